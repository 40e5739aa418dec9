// pcxconv's many-files form, whole runs against their peers in the same
// iteration, the ratio as a counter:
//
//   small: 1000 files of 64 x 64, `pcxconv import IN -o OUT --jobs CORES`
//          against a shell loop of `pcxtoppm F | pnmtopng > OUT/F.png`, on
//          every processor and on two (taskset -c 0,1, --jobs 2)
//   large: 16 files of 2000 x 2000 on two processors (taskset -c 0,1),
//          --jobs 2 against --jobs 1, to PPM and to PNG; and one job on one
//          processor against two jobs on two (one job of a large image
//          already keeps two processors busy: the PNG writer deflates on a
//          thread a processor, and rows are converted and written on a
//          thread beside the filter's)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_host.h"
#include "bench_programs.h"

extern char** environ;

namespace {

// A shell command line, its output thrown away; its wall time in seconds,
// or a negative number when it failed to run.
double TimeShell(const std::string& command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    const int started =
        posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started != 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    // pcxconv's batch exits 1 when a file fails; none should here.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

int Processors()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A folder of `count` PCX files of one photographic image, made once and
// removed with everything written into it when the program ends.
struct Batch {
    std::string folder;
    bool made = false;
};

struct Batches {
    std::vector<std::pair<std::string, Batch>> made;
    ~Batches()
    {
        for (const auto& entry : made) {
            TimeShell("rm -rf " + ShellQuote(entry.second.folder));
        }
    }
};

const Batch& BatchOf(int count, int32_t side, int32_t bitsPerPixel)
{
    static Batches batches;
    std::vector<std::pair<std::string, Batch>>& made = batches.made;
    const std::string key = std::to_string(count) + "x" + std::to_string(side);
    for (const auto& entry : made) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    made.emplace_back(key, Batch());
    Batch& batch = made.back().second;
    const char* temp = getenv("TMPDIR");
    batch.folder = std::string(temp != nullptr ? temp : "/tmp") + "/pcxconv-batch-bench-" +
                   std::to_string(getpid()) + "-" + key;
    if (TimeShell("rm -rf " + ShellQuote(batch.folder) + " && mkdir -p " + ShellQuote(batch.folder + "/in")) < 0) {
        return batch;
    }
    const std::vector<uint8_t> pcx =
        EncodeBenchPcx(MakeBenchImage(side, side, bitsPerPixel, BenchContent::Photographic));
    for (int i = 0; i < count; ++i) {
        FILE* out = fopen((batch.folder + "/in/f" + std::to_string(i) + ".pcx").c_str(), "wb");
        if (out == nullptr || fwrite(pcx.data(), 1, pcx.size(), out) != pcx.size() || fclose(out) != 0) {
            return batch;
        }
    }
    batch.made = true;
    return batch;
}

void BM_SmallBatchAgainstShellLoop(benchmark::State& state)
{
    const Batch& batch = BatchOf(1000, 64, 8);
    const std::string pcxconv = ProgramBeside("pcxconv");
    if (!batch.made || access(pcxconv.c_str(), X_OK) != 0 || access("/usr/bin/pcxtoppm", X_OK) != 0) {
        state.SkipWithError("needs the batch files, pcxconv and netpbm");
        return;
    }
    const bool two = state.range(0) == 1;
    const int jobs = two ? 2 : Processors();
    const std::string pinned = two ? "taskset -c 0,1 " : "";
    const std::string in = ShellQuote(batch.folder + "/in");
    const std::string ours = pinned + pcxconv + " import " + in + " -o " + ShellQuote(batch.folder + "/ours") +
                             " --force -q --jobs " + std::to_string(jobs);
    const std::string loop = pinned + "sh -c '" + "mkdir -p " + batch.folder + "/loop && for f in " +
                             batch.folder + "/in" +
                             "/*.pcx; do n=${f##*/}; pcxtoppm \"$f\" | pnmtopng > " + batch.folder +
                             "/loop/\"${n%.pcx}.png\" || exit 1; done'";
    double oursTotal = 0;
    double loopTotal = 0;
    for (auto _ : state) {
        const double theirs = TimeShell(loop);
        const double mine = TimeShell(ours);
        if (theirs < 0 || mine < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(mine);
        oursTotal += mine;
        loopTotal += theirs;
    }
    state.counters["loop_s"] = loopTotal / double(state.iterations());
    state.counters["pcxconv_s"] = oursTotal / double(state.iterations());
    state.counters["speedup"] = loopTotal / oursTotal;
    state.SetLabel("1000 x 64x64 8-bit, --jobs " + std::to_string(jobs) + (two ? ", taskset -c 0,1" : ""));
}

void BM_LargeBatchOneAgainstTwoJobs(benchmark::State& state)
{
    const Batch& batch = BatchOf(16, 2000, 24);
    const std::string pcxconv = ProgramBeside("pcxconv");
    if (!batch.made || access(pcxconv.c_str(), X_OK) != 0 || access("/usr/bin/taskset", X_OK) != 0) {
        state.SkipWithError("needs the batch files, pcxconv and taskset");
        return;
    }
    // 0, 1: PPM, PNG with one job and two on two processors; 2, 3: PNG,
    // PPM with one job on one processor and two on two.
    const char* format = state.range(0) == 0 || state.range(0) == 3 ? "ppm" : "png";
    const bool oneProcessor = state.range(0) >= 2;
    const std::string command = pcxconv + " import " + ShellQuote(batch.folder + "/in") + " -o " +
                                ShellQuote(batch.folder + "/large") + " --force -q --format " + format +
                                " --jobs ";
    const std::string single = std::string(oneProcessor ? "taskset -c 0 " : "taskset -c 0,1 ") + command + "1";
    const std::string both = "taskset -c 0,1 " + command + "2";
    double oneTotal = 0;
    double twoTotal = 0;
    for (auto _ : state) {
        const double one = TimeShell(single);
        const double two = TimeShell(both);
        if (one < 0 || two < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(two);
        oneTotal += one;
        twoTotal += two;
    }
    state.counters["jobs1_s"] = oneTotal / double(state.iterations());
    state.counters["jobs2_s"] = twoTotal / double(state.iterations());
    state.counters["speedup"] = oneTotal / twoTotal;
    state.SetLabel(std::string("16 x 2000x2000 24-bit to ") + format +
                   (oneProcessor ? ", 1 job on cpu 0 against 2 on cpus 0,1" : ", taskset -c 0,1"));
}

BENCHMARK(BM_SmallBatchAgainstShellLoop)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBatchOneAgainstTwoJobs)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
