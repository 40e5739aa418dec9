// pcxconv against netpbm's converters, whole program against whole
// program, on 4000 x 4000 photographic images at 8 and 24 bits: the wall
// time of one run of each, repeated, so the median of the repetitions is
// the figure to compare.
//
//   import: pcxconv import big.pcx - > /dev/null   against   pcxtoppm big.pcx > /dev/null
//   export: pcxconv export big.ppm out.pcx         against   ppmtopcx big.ppm > out.pcx
//
// The programs are started directly (posix_spawn), not through a shell.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench_host.h"

extern char** environ;

namespace {

const int32_t kSide = 4000;
const char kPcxToPpm[] = "/usr/bin/pcxtoppm";
const char kPpmToPcx[] = "/usr/bin/ppmtopcx";

std::string PcxconvPath()
{
    char path[PATH_MAX] = {0};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
    return folder.substr(0, folder.find_last_of('/') + 1) + "pcxconv";
}

std::string TempPath(const std::string& name)
{
    const char* temp = getenv("TMPDIR");
    return std::string(temp != nullptr ? temp : "/tmp") + "/pcxconv-bench-" +
           std::to_string(getpid()) + "-" + name;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return fclose(out) == 0 && written;
}

// The bitmap image as a raw PPM.
std::vector<uint8_t> PpmOf(const BenchImage& image)
{
    const std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> ppm(header.begin(), header.end());
    ppm.reserve(ppm.size() + static_cast<size_t>(image.width) * image.height * 3);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* bgr = image.bitsPerPixel == 24 ? row + 3 * x
                                                          : image.paletteBgr.data() + 3 * row[x];
            ppm.push_back(bgr[2]);
            ppm.push_back(bgr[1]);
            ppm.push_back(bgr[0]);
        }
    }
    return ppm;
}

struct BenchFiles {
    std::string pcx;
    std::string ppm;
    std::string output;

    ~BenchFiles()
    {
        for (const std::string* path : {&pcx, &ppm, &output}) {
            if (!path->empty()) {
                unlink(path->c_str());
            }
        }
    }
};

// The PCX file and the same image as PPM, made once per depth.
const BenchFiles& Files(int32_t bitsPerPixel)
{
    static std::map<int32_t, BenchFiles> made;
    auto found = made.find(bitsPerPixel);
    if (found != made.end()) {
        return found->second;
    }
    BenchFiles& files = made[bitsPerPixel];
    const BenchImage image = MakeBenchImage(kSide, kSide, bitsPerPixel, BenchContent::Photographic);
    const std::string depth = std::to_string(bitsPerPixel);
    files.pcx = TempPath(depth + ".pcx");
    files.ppm = TempPath(depth + ".ppm");
    files.output = TempPath(depth + "-out.pcx");
    if (!WriteBytes(files.pcx, EncodeBenchPcx(image)) || !WriteBytes(files.ppm, PpmOf(image))) {
        files.pcx.clear();
    }
    return files;
}

// Runs the program with standard output to `output` and standard error
// thrown away; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& arguments, const std::string& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return false;
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunTimed(benchmark::State& state, const std::vector<std::string>& arguments,
              const std::string& output)
{
    if (access(arguments[0].c_str(), X_OK) != 0) {
        state.SkipWithError((arguments[0] + " is not there").c_str());
        return;
    }
    for (auto _ : state) {
        if (!RunProgram(arguments, output)) {
            state.SkipWithError((arguments[0] + " failed").c_str());
            return;
        }
    }
    state.SetLabel(std::to_string(state.range(0)) + "-bit " + std::to_string(kSide) + " x " +
                   std::to_string(kSide));
}

void BM_PcxconvImport(benchmark::State& state)
{
    const BenchFiles& files = Files(static_cast<int32_t>(state.range(0)));
    if (files.pcx.empty()) {
        state.SkipWithError("cannot write the benchmark files");
        return;
    }
    RunTimed(state, {PcxconvPath(), "import", "-q", files.pcx, "-"}, "/dev/null");
}

void BM_PcxtoppmImport(benchmark::State& state)
{
    const BenchFiles& files = Files(static_cast<int32_t>(state.range(0)));
    if (files.pcx.empty()) {
        state.SkipWithError("cannot write the benchmark files");
        return;
    }
    RunTimed(state, {kPcxToPpm, files.pcx}, "/dev/null");
}

void BM_PcxconvExport(benchmark::State& state)
{
    const BenchFiles& files = Files(static_cast<int32_t>(state.range(0)));
    if (files.pcx.empty()) {
        state.SkipWithError("cannot write the benchmark files");
        return;
    }
    RunTimed(state, {PcxconvPath(), "export", "-q", files.ppm, files.output}, "/dev/null");
}

void BM_PpmtopcxExport(benchmark::State& state)
{
    const BenchFiles& files = Files(static_cast<int32_t>(state.range(0)));
    if (files.pcx.empty()) {
        state.SkipWithError("cannot write the benchmark files");
        return;
    }
    RunTimed(state, {kPpmToPcx, files.ppm}, files.output);
}

// One run a repetition, seven repetitions: the median is the figure.
#define PCXCONV_PROCESS_BENCHMARK(name)                                                   \
    BENCHMARK(name)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1) \
        ->Repetitions(7)->ReportAggregatesOnly(true)

PCXCONV_PROCESS_BENCHMARK(BM_PcxconvImport);
PCXCONV_PROCESS_BENCHMARK(BM_PcxtoppmImport);
PCXCONV_PROCESS_BENCHMARK(BM_PcxconvExport);
PCXCONV_PROCESS_BENCHMARK(BM_PpmtopcxExport);

}  // namespace
