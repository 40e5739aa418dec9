// What pcxconv costs at the edges: whole runs of the program on inputs built
// to cost as much as they can (tiny files claiming huge images or chunks,
// endless streams), and on every kind of input and output of a large image
// (16000 x 16000 unless PCXCONV_LIMITS_SIDE says otherwise). Each case is one
// run, reported with its wall time, its peak resident memory (the largest of
// the processes of its shell command), its exit status, and the same two
// figures as ratios to the floor measured in the same run: `pcxconv
// --version`, a start and an exit with nothing read.
//
//   pcxflt_bench --benchmark_filter=Limits
//
// A run is ended after 60 s (timed_out 1). The Ctrl-C case sends SIGINT to
// the program's process group 0.3 s after the start, as a terminal does, and
// reports how long the program took to stop after it (stop_ms).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_host.h"
#include "bench_programs.h"
#include "hostile_files.h"

namespace {

const double kTimeLimitSeconds = 60;
const double kInterruptAfterSeconds = 0.3;

double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A folder of this run's files, removed at exit.
struct WorkFolder {
    std::string path;
    WorkFolder()
    {
        const char* temp = getenv("TMPDIR");
        path = std::string(temp != nullptr ? temp : "/tmp") + "/pcxconv-limits-" +
               std::to_string(getpid()) + "/";
        const std::string make = "mkdir -p " + ShellQuote(path);
        if (system(make.c_str()) != 0) {
            path.clear();
        }
    }
    ~WorkFolder()
    {
        if (!path.empty()) {
            const std::string remove = "rm -rf " + ShellQuote(path);
            if (system(remove.c_str()) != 0) {
                fprintf(stderr, "could not remove %s\n", path.c_str());
            }
        }
    }
};

const std::string& Work()
{
    static WorkFolder folder;
    return folder.path;
}

struct Measured {
    bool started = false;
    double seconds = 0;
    double peakMegabytes = 0;
    int exitStatus = -1;  // 128 + n when ended by signal n
    bool timedOut = false;
    double stopSeconds = -1;  // after the interrupt
};

// One run of `command` through the shell, in a process group of its own,
// its output thrown away unless the command sends it elsewhere. A helper
// process starts the shell and waits for it: the peak memory of its
// children is then that of the shell's processes alone.
Measured RunCase(const std::string& command, bool interrupt)
{
    Measured measured;
    int report[2];
    if (pipe(report) != 0) {
        return measured;
    }
    const double start = Now();
    const pid_t helper = fork();
    if (helper < 0) {
        close(report[0]);
        close(report[1]);
        return measured;
    }
    if (helper == 0) {
        setpgid(0, 0);
        close(report[0]);
        const pid_t shell = fork();
        if (shell == 0) {
            const int none = open("/dev/null", O_RDWR);
            dup2(none, STDIN_FILENO);
            dup2(none, STDOUT_FILENO);
            dup2(none, STDERR_FILENO);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        signal(SIGINT, SIG_IGN);  // the interrupt is for the shell's processes
        int status = 0;
        while (shell > 0 && waitpid(shell, &status, 0) < 0) {
        }
        struct rusage usage;
        getrusage(RUSAGE_CHILDREN, &usage);
        const long figures[2] = {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                                 usage.ru_maxrss};
        const ssize_t written = write(report[1], figures, sizeof(figures));
        _exit(written == sizeof(figures) ? 0 : 1);
    }
    close(report[1]);
    setpgid(helper, helper);
    measured.started = true;
    double interruptedAt = -1;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(helper, &status, WNOHANG);
        const double now = Now();
        if (done == helper) {
            measured.seconds = now - start;
            if (interruptedAt >= 0) {
                measured.stopSeconds = now - interruptedAt;
            }
            break;
        }
        if (interrupt && interruptedAt < 0 && now - start >= kInterruptAfterSeconds) {
            kill(-helper, SIGINT);
            interruptedAt = now;
        }
        if (now - start > kTimeLimitSeconds && !measured.timedOut) {
            kill(-helper, SIGKILL);
            measured.timedOut = true;
        }
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    long figures[2] = {-1, 0};
    if (read(report[0], figures, sizeof(figures)) == sizeof(figures)) {
        measured.exitStatus = static_cast<int>(figures[0]);
        measured.peakMegabytes = static_cast<double>(figures[1]) / 1024.0;
    } else {
        measured.exitStatus = 128 + SIGKILL;
    }
    close(report[0]);
    return measured;
}

// The floor: a start and an exit, the median of five.
const Measured& Floor()
{
    static Measured floor;
    if (floor.started) {
        return floor;
    }
    std::vector<Measured> runs;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(RunCase(ShellQuote(ProgramBeside("pcxconv")) + " --version", false));
    }
    std::sort(runs.begin(), runs.end(),
              [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
    floor = runs[2];
    return floor;
}

void Report(benchmark::State& state, const Measured& measured)
{
    const Measured& floor = Floor();
    state.SetIterationTime(measured.seconds);
    state.counters["peak_MB"] = measured.peakMegabytes;
    state.counters["exit"] = measured.exitStatus;
    state.counters["peak_vs_floor"] = measured.peakMegabytes / floor.peakMegabytes;
    state.counters["time_vs_floor"] = measured.seconds / floor.seconds;
    if (measured.timedOut) {
        state.counters["timed_out"] = 1;
    }
    if (measured.stopSeconds >= 0) {
        state.counters["stop_ms"] = measured.stopSeconds * 1000;
    }
}

// --- hostile inputs, as the tests make them (hostile_files.h) ---

// A body of `bytes` bytes of runs of 63, and a trailing palette if asked.
std::vector<uint8_t> RunsBody(size_t bytes, bool palette)
{
    std::vector<uint8_t> body;
    for (size_t i = 0; i < bytes; ++i) {
        body.push_back(i % 2 == 0 ? 0xFF : static_cast<uint8_t>(i));
    }
    if (palette) {
        body.push_back(12);
        body.insert(body.end(), 768, 0x80);
    }
    return body;
}

struct HostileCase {
    const char* name;
    const char* file;  // written into the work folder; null for none
    std::vector<uint8_t> (*make)();
    const char* command;  // IN and OUT stand for the file and an output in the work folder
    bool interrupt;
};

std::vector<uint8_t> MakeHugePng()
{
    return TinyPng(2147483647u, 2147483647u, 0);
}
std::vector<uint8_t> MakeSidePng()
{
    return TinyPng(65536, 65536, 0);
}
std::vector<uint8_t> MakeInterlacedPng()
{
    return TinyPng(65536, 65536, 1);
}
std::vector<uint8_t> MakeIdatPng()
{
    return HugeChunkPng("IDAT");
}
std::vector<uint8_t> MakeTextPng()
{
    return HugeChunkPng("zTXt");
}
// 136 bytes: 1 x 32769 pixels, 4 planes of 65534 bytes per line.
std::vector<uint8_t> MakeTallPlanes()
{
    return ClaimingPcx(1, 32769, 4, 1, 65534, RunsBody(8, false));
}
// About 1.6 KB: 64 x 65536 at 8 bits, 65535 bytes per line.
std::vector<uint8_t> MakeWideLines()
{
    return ClaimingPcx(64, 65536, 1, 8, 65535, RunsBody(700, true));
}
// 136 bytes: 26000 x 27000 at 24 bits.
std::vector<uint8_t> MakeHugeTrueColour()
{
    return ClaimingPcx(26000, 27000, 3, 8, 26000, RunsBody(8, false));
}
// An 8-bit header alone, to stand before endless zeros.
std::vector<uint8_t> MakeHeader()
{
    return ClaimingPcx(320, 240, 1, 8, 320, RunsBody(0, false));
}
// A sound 64 x 64 image, as the stand-in filter describes it.
std::vector<uint8_t> MakeSmallImage()
{
    return EncodeBenchPcx(MakeBenchImage(64, 64, 24, BenchContent::Photographic));
}
// A PPM header claiming 65536 x 65536 and nothing after it.
std::vector<uint8_t> MakeHugePpm()
{
    const std::string header = "P6\n65536 65536\n255\n";
    return std::vector<uint8_t>(header.begin(), header.end());
}

const HostileCase kHostileCases[] = {
    {"png 2147483647 x 2147483647 (69 B)", "huge.png", MakeHugePng, "P export IN OUT.pcx", false},
    {"png 65536 x 65536 (69 B)", "side.png", MakeSidePng, "P export IN OUT.pcx", false},
    {"png 65536 x 65536 interlaced (69 B)", "interlaced.png", MakeInterlacedPng, "P export IN OUT.pcx", false},
    {"png 2 GB IDAT (51 B)", "idat.png", MakeIdatPng, "P export IN OUT.pcx", false},
    {"png 2 GB zTXt (51 B)", "text.png", MakeTextPng, "P export IN OUT.pcx", false},
    {"ppm 65536 x 65536 header only", "huge.ppm", MakeHugePpm, "P export IN OUT.pcx", false},
    {"head -c 300M /dev/zero | info -", nullptr, nullptr, "head -c 300M /dev/zero | P info -", false},
    {"info /dev/zero", nullptr, nullptr, "P info /dev/zero", false},
    {"export /dev/zero", nullptr, nullptr, "P export /dev/zero OUT.pcx", false},
    {"8-bit header + endless zeros | import -", "header.pcx", MakeHeader, "cat IN /dev/zero | P import - OUT.ppm", false},
    {"pcx 1 x 32769, 4 planes of 65534 B (136 B): info", "tall.pcx", MakeTallPlanes, "P info IN", false},
    {"pcx 1 x 32769, 4 planes of 65534 B (136 B): import", "tall.pcx", MakeTallPlanes, "P import IN OUT.ppm", false},
    {"pcx 1 x 32769, 4 planes of 65534 B (136 B): import --scale 64x64", "tall.pcx", MakeTallPlanes, "P import IN OUT.ppm --scale 64x64", false},
    {"pcx 1 x 32769, 4 planes of 65534 B (136 B): import --region low", "tall.pcx", MakeTallPlanes, "P import IN OUT.ppm --region 0,32000,0,32768", false},
    {"pcx 64 x 65536 at 65535 B a line (1.6 KB): import", "wide.pcx", MakeWideLines, "P import IN OUT.ppm", false},
    {"pcx 64 x 65536 at 65535 B a line (1.6 KB): import --scale 64x64", "wide.pcx", MakeWideLines, "P import IN OUT.ppm --scale 64x64", false},
    {"pcx 26000 x 27000 at 24 bits (136 B): import", "truecolour.pcx", MakeHugeTrueColour, "P import IN OUT.ppm", false},
    {"pcx 26000 x 27000 at 24 bits (136 B): import --scale 100x100", "truecolour.pcx", MakeHugeTrueColour, "P import IN OUT.ppm --scale 100x100", false},
    {"Ctrl-C: pcx 1 x 32769 import --scale 64x64", "tall.pcx", MakeTallPlanes, "exec P import IN OUT.ppm --scale 64x64", true},
    {"Ctrl-C: pcx 26000 x 27000 import --region low", "truecolour.pcx", MakeHugeTrueColour, "exec P import IN OUT.ppm --region 0,26000,99,26999", true},
    // The stand-in filter of the tests, which never calls back once an
    // import has begun: where the real one decodes to a region low in a
    // huge file.
    {"Ctrl-C: a filter that never calls back", "small.pcx", MakeSmallImage, "exec P --filter FILTER import IN OUT.ppm", true},
};

std::string Expand(std::string command, const std::string& input, const std::string& output)
{
    const std::string program = ShellQuote(ProgramBeside("pcxconv"));
    const std::string stuckFilter =
        ShellQuote(program.substr(1, program.find_last_of('/')) + "libstuck_filter.so");
    const std::pair<std::string, std::string> words[] = {{"P ", program + " "},
                                                         {"FILTER", stuckFilter},
                                                         {"IN", ShellQuote(input)},
                                                         {"OUT", ShellQuote(output)}};
    for (const auto& word : words) {
        for (size_t at = command.find(word.first); at != std::string::npos;
             at = command.find(word.first, at + word.second.size())) {
            // "P " only as the program's name: at the start or after a space.
            if (word.first == "P " && at > 0 && command[at - 1] != ' ') {
                continue;
            }
            command.replace(at, word.first.size(), word.second);
        }
    }
    return command;
}

void BM_LimitsHostile(benchmark::State& state, const HostileCase* hostile)
{
    const std::string& work = Work();
    const std::string input = hostile->file != nullptr ? work + hostile->file : std::string();
    if (work.empty() || (hostile->make != nullptr && !WriteWholeFile(input, hostile->make()))) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const std::string output = work + "out";
    for (auto _ : state) {
        const Measured measured = RunCase(Expand(hostile->command, input, output), hostile->interrupt);
        Report(state, measured);
    }
    const std::string clean = "rm -f " + ShellQuote(output) + "* " + ShellQuote(work) + ".out*";
    if (system(clean.c_str()) != 0) {
        state.SkipWithError("cannot remove the output");
    }
}

// --- every verb on every kind of input and output of a large image ---

int32_t LargeSide()
{
    const char* side = getenv("PCXCONV_LIMITS_SIDE");
    const int value = side != nullptr ? atoi(side) : 0;
    return value > 0 ? value : 16000;
}

// The large inputs, made once: PCX at 24, 8 and 1 bits, and from them (by
// pcxconv itself) PNG and PPM.
bool MakeLargeInputs()
{
    static int made = 0;  // 0 not yet, 1 made, -1 failed
    if (made != 0) {
        return made > 0;
    }
    made = -1;
    const std::string& work = Work();
    const int32_t side = LargeSide();
    const struct {
        const char* name;
        int32_t bits;
        BenchContent content;
    } images[] = {{"p24.pcx", 24, BenchContent::Photographic},
                  {"p8.pcx", 8, BenchContent::Photographic},
                  {"p1.pcx", 1, BenchContent::Flat}};
    for (const auto& image : images) {
        if (!WriteWholeFile(work + image.name,
                        EncodeBenchPcx(MakeBenchImage(side, side, image.bits, image.content)))) {
            return false;
        }
    }
    const std::string derived[] = {
        "P import -q IN/p24.pcx IN/rgb.png", "P import -q IN/p8.pcx IN/pal.png",
        "P import -q IN/p24.pcx IN/rgb.ppm", "P import -q IN/p8.pcx IN/grey.pgm --format pgm"};
    for (const std::string& command : derived) {
        // IN/name: the quoted folder, then the name.
        if (RunCase(Expand(command, work.substr(0, work.size() - 1), ""), false).exitStatus != 0) {
            // The 8-bit photographic image is not grey: the PGM is optional.
            if (command.find("pgm") == std::string::npos) {
                return false;
            }
        }
    }
    made = 1;
    return true;
}

struct LargeCase {
    const char* name;
    const char* command;  // IN/name for an input, OUT for the output
};

const LargeCase kLargeCases[] = {
    {"info 24-bit pcx", "P info IN/p24.pcx"},
    {"info 8-bit pcx", "P info IN/p8.pcx"},
    {"info 24-bit pcx from a pipe", "cat IN/p24.pcx | P info -"},
    {"check 24-bit pcx", "P check IN/p24.pcx"},
    {"import 24-bit pcx to png", "P import -q IN/p24.pcx OUT.png"},
    {"import 24-bit pcx to ppm", "P import -q IN/p24.pcx OUT.ppm"},
    {"import 24-bit pcx to pam", "P import -q IN/p24.pcx OUT.pam"},
    {"import 24-bit pcx to standard output", "P import -q IN/p24.pcx - > /dev/null"},
    {"import 24-bit pcx to standard output as png", "P import -q IN/p24.pcx - --format png > /dev/null"},
    {"import 24-bit pcx region near the bottom", "P import -q IN/p24.pcx OUT.ppm --region 0,15000,999,15999"},
    {"import 24-bit pcx scaled to a quarter", "P import -q IN/p24.pcx OUT.png --scale 4000x4000"},
    {"import 24-bit pcx from a pipe", "cat IN/p24.pcx | P import -q - OUT.ppm"},
    {"import 8-bit pcx to png", "P import -q IN/p8.pcx OUT.png"},
    {"import 8-bit pcx from a pipe", "cat IN/p8.pcx | P import -q - OUT.png"},
    {"import 1-bit pcx to pbm", "P import -q IN/p1.pcx OUT.pbm"},
    {"export rgb ppm", "P export -q IN/rgb.ppm OUT.pcx"},
    {"export rgb ppm from a pipe", "cat IN/rgb.ppm | P export -q - OUT.pcx"},
    {"export rgb png", "P export -q IN/rgb.png OUT.pcx"},
    {"export rgb png from a pipe", "cat IN/rgb.png | P export -q - OUT.pcx"},
    {"export rgb png to standard output", "P export -q IN/rgb.png - --format pcx > /dev/null"},
    {"export palette png", "P export -q IN/pal.png OUT.pcx"},
    {"export palette png at 24 bits", "P export -q IN/pal.png OUT.pcx --depth 24"},
};

void BM_LimitsLarge(benchmark::State& state, const LargeCase* large)
{
    if (Work().empty() || !MakeLargeInputs()) {
        state.SkipWithError("cannot make the large inputs");
        return;
    }
    const std::string& work = Work();
    const std::string output = work + "out";
    for (auto _ : state) {
        const Measured measured =
            RunCase(Expand(large->command, work.substr(0, work.size() - 1), output), false);
        Report(state, measured);
        if (measured.exitStatus != 0) {
            state.SkipWithError("the run failed");
        }
    }
    state.SetLabel(std::to_string(LargeSide()) + " x " + std::to_string(LargeSide()));
    const std::string clean = "rm -f " + ShellQuote(output) + ".*";
    if (system(clean.c_str()) != 0) {
        state.SkipWithError("cannot remove the output");
    }
}

bool RegisterLimitCases()
{
    benchmark::RegisterBenchmark("Limits/floor: pcxconv --version", [](benchmark::State& state) {
        for (auto _ : state) {
            Report(state, Floor());
        }
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const HostileCase& hostile : kHostileCases) {
        benchmark::RegisterBenchmark((std::string("Limits/hostile: ") + hostile.name).c_str(),
                                     BM_LimitsHostile, &hostile)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const LargeCase& large : kLargeCases) {
        benchmark::RegisterBenchmark((std::string("Limits/large: ") + large.name).c_str(),
                                     BM_LimitsLarge, &large)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}

const bool kRegistered = RegisterLimitCases();

}  // namespace
