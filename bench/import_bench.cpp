// Import throughput through FilterEntry with the lean in-memory host, in
// delivered megabytes per second: whole images of 4000 x 4000 pixels at 8
// and 24 bits with photographic and flat content, a region and a scaled
// case, the whole-image cost at three sizes (it grows linearly with the
// decoded bytes), and netpbm's pcxtoppm on the same files for comparison.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <tuple>

#include "bench_host.h"

namespace {

const char kPcxToPpm[] = "/usr/bin/pcxtoppm";

struct BenchFile {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    std::vector<uint8_t> bytes;
    std::string path;  // the same file on disk, for pcxtoppm

    BenchFile() = default;
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;
    ~BenchFile()
    {
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
};

// Generated once per program run and kept.
const BenchFile& File(int32_t size, int32_t bitsPerPixel, BenchContent content)
{
    static std::map<std::tuple<int32_t, int32_t, int>, BenchFile> files;
    const auto key = std::make_tuple(size, bitsPerPixel, static_cast<int>(content));
    auto found = files.find(key);
    if (found != files.end()) {
        return found->second;
    }
    BenchFile& file = files[key];
    file.width = size;
    file.height = size;
    file.bitsPerPixel = bitsPerPixel;
    file.bytes = EncodeBenchPcx(MakeBenchImage(size, size, bitsPerPixel, content));
    const char* temp = getenv("TMPDIR");
    file.path = std::string(temp != nullptr ? temp : "/tmp") + "/pcxflt-bench-" +
                std::to_string(getpid()) + "-" + std::to_string(size) + "-" +
                std::to_string(bitsPerPixel) + "-" + std::to_string(static_cast<int>(content)) + ".pcx";
    FILE* out = fopen(file.path.c_str(), "wb");
    if (out != nullptr) {
        fwrite(file.bytes.data(), 1, file.bytes.size(), out);
        fclose(out);
    }
    return file;
}

BenchContent ContentOf(int64_t arg)
{
    return arg == 0 ? BenchContent::Photographic : BenchContent::Flat;
}

const char* ContentName(int64_t arg)
{
    return arg == 0 ? "photographic" : "flat";
}

// One import per iteration; fails the benchmark on any unexpected outcome.
void RunImports(benchmark::State& state, const BenchFile& file, uint32_t flags, RECT region,
                int64_t expectedBytes)
{
    BenchHost host;
    host.SetInput(file.bytes);
    int64_t delivered = 0;
    for (auto _ : state) {
        host.ResetRecord();
        host.SetInput(file.bytes);
        host.record.Flags = flags;
        host.record.Region = region;
        if (host.Run(FLTCMD_IMPORT) != 1 || host.deliveredBytes != expectedBytes) {
            state.SkipWithError("import failed or delivered other rows");
            return;
        }
        delivered += host.deliveredBytes;
        benchmark::DoNotOptimize(host.checksum);
    }
    state.SetBytesProcessed(delivered);
    state.counters["file_MB"] = static_cast<double>(file.bytes.size()) / 1e6;
}

RECT Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    RECT rect;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    return rect;
}

// Whole image, region import: args (bits per pixel, content).
void BM_ImportWhole(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(4000, depth, ContentOf(state.range(1)));
    state.SetLabel(std::to_string(depth) + "-bit " + ContentName(state.range(1)));
    const int64_t rowBytes = depth == 24 ? 3 * 4000 : 4000;
    RunImports(state, file, 0, Rect(0, 0, 0, 0), rowBytes * 4000);
}
BENCHMARK(BM_ImportWhole)
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({24, 0})
    ->Args({24, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 2000 x 2000 region from the middle: the rows above it are skipped, the
// rows below it not read.
void BM_ImportRegion(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(4000, depth, BenchContent::Photographic);
    state.SetLabel(std::to_string(depth) + "-bit photographic, 2000 x 2000 at (1000, 1000)");
    const int64_t rowBytes = depth == 24 ? 3 * 2000 : 4000;
    RunImports(state, file, 0, Rect(1000, 1000, 2999, 2999), rowBytes * 2000);
}
BENCHMARK(BM_ImportRegion)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole image scaled to 1000 x 1000: one row in four decoded, the host
// scaling each to a quarter of its width.
void BM_ImportScaled(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(4000, depth, BenchContent::Photographic);
    state.SetLabel(std::to_string(depth) + "-bit photographic to 1000 x 1000");
    // Each delivered row reports the full-row length.
    const int64_t fullRowBytes = depth == 24 ? 3 * 4000 : 4000;
    RunImports(state, file, 0x40, Rect(0, 0, 999, 999), fullRowBytes * 1000);
}
BENCHMARK(BM_ImportScaled)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole-image cost against the decoded bytes: 24-bit photographic
// images of 1000, 2000 and 4000 pixels square.
void BM_ImportWholeBySize(benchmark::State& state)
{
    const int32_t size = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(size, 24, BenchContent::Photographic);
    const int64_t bytes = static_cast<int64_t>(size) * size * 3;
    RunImports(state, file, 0, Rect(0, 0, 0, 0), bytes);
    state.SetComplexityN(bytes);
}
BENCHMARK(BM_ImportWholeBySize)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

// pcxtoppm decoding the same files (written to disk once), output thrown
// away: wall time of the whole program, and the same measure of bytes as
// the filter's (the image at the file's depth).
void BM_PcxToPpm(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(4000, depth, ContentOf(state.range(1)));
    state.SetLabel(std::to_string(depth) + "-bit " + ContentName(state.range(1)) + " (reference)");
    if (access(kPcxToPpm, X_OK) != 0) {
        state.SkipWithError("pcxtoppm is not installed (Debian package netpbm)");
        return;
    }
    const std::string command = std::string(kPcxToPpm) + " '" + file.path + "' > /dev/null 2>&1";
    for (auto _ : state) {
        if (system(command.c_str()) != 0) {
            state.SkipWithError("pcxtoppm failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4000 * 4000 * (depth / 8));
}
BENCHMARK(BM_PcxToPpm)
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({24, 0})
    ->Args({24, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
