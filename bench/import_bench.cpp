// Import throughput through FilterEntry with the lean in-memory host, in
// delivered megabytes per second, each case beside a memcpy of the same
// output size in the same run (the memory floor: report the ratio):
// whole images of 4000 x 4000 pixels at 8 and 24 bits with photographic,
// flat and smooth content, regions and scaled imports that skip most of an 8000 x 8000
// file, the whole-image cost at three sizes (it grows linearly with the
// decoded bytes), the filter's decoder at each of its processor levels
// against the plain byte-at-a-time reference decoder of the tests, and
// netpbm's pcxtoppm on the same files.
//
// With PCXFLT_BASELINE_FILTER naming another build of the filter library,
// every FilterEntry case runs a second time with that library, as
// ".../baseline", so before and after come from one run.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench_host.h"
#include "decoder_level.h"
#include "filter_library.h"
#include "open_pcx_file.h"
#include "pcx_state.h"
#include "reference_decoder.h"
#include "scan_line_decoder.h"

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
    int64_t RowBytes() const { return bitsPerPixel == 24 ? 3 * int64_t{width} : width; }
};

// Smooth content, as of a plasma: neighbouring pixels close, so that the
// coded body is mostly short runs of 3 to 12 (the case between the
// photographic literals and the flat long runs). Value noise: random
// heights on lattices from 1024 pixels down to 4, blended smoothly between
// them, each half the size and about half the height of the one before.
uint8_t SmoothValue(int32_t x, int32_t y, uint32_t seed)
{
    static const struct Octave {
        int32_t cell;
        float amplitude;
    } kOctaves[] = {{1024, 120.f}, {512, 60.f}, {256, 32.f}, {128, 17.f}, {64, 9.f},
                   {32, 6.f},     {16, 4.f},    {8, 2.5f},    {4, 1.6f}};
    float sum = 4.f;
    for (const Octave& octave : kOctaves) {
        const int32_t cx = x / octave.cell, cy = y / octave.cell;
        const float fx = static_cast<float>(x % octave.cell) / octave.cell;
        const float fy = static_cast<float>(y % octave.cell) / octave.cell;
        const auto height = [&](int32_t i, int32_t j) {
            uint32_t h = static_cast<uint32_t>(i) * 0x9E3779B1u ^ static_cast<uint32_t>(j) * 0x85EBCA77u ^
                         seed * 0xC2B2AE3Du ^ static_cast<uint32_t>(octave.cell);
            h ^= h >> 15;
            h *= 0x2C1B3C6Du;
            h ^= h >> 12;
            return static_cast<float>(h & 0xFFFF) / 65535.f;
        };
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float top = height(cx, cy) + (height(cx + 1, cy) - height(cx, cy)) * sx;
        const float bottom = height(cx, cy + 1) + (height(cx + 1, cy + 1) - height(cx, cy + 1)) * sx;
        sum += (top + (bottom - top) * sy) * octave.amplitude;
    }
    return static_cast<uint8_t>(sum < 0.f ? 0.f : sum > 255.f ? 255.f : sum);
}

BenchImage SmoothImage(int32_t size, int32_t bitsPerPixel)
{
    BenchImage image = MakeBenchImage(size, size, bitsPerPixel, BenchContent::Flat);  // palette, stride
    const int32_t channels = bitsPerPixel == 24 ? 3 : 1;
    for (int32_t y = 0; y < size; ++y) {
        uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
        for (int32_t x = 0; x < size; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                row[channels * x + c] = SmoothValue(x, y, static_cast<uint32_t>(c + 1));
            }
        }
    }
    return image;
}

// Generated once per program run and kept; content 2 is the smooth image.
const BenchFile& File(int32_t size, int32_t bitsPerPixel, int32_t content)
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
    file.bytes = EncodeBenchPcx(content == 2 ? SmoothImage(size, bitsPerPixel)
                                             : MakeBenchImage(size, size, bitsPerPixel, static_cast<BenchContent>(content)));
    return file;
}

const BenchFile& File(int32_t size, int32_t bitsPerPixel, BenchContent content)
{
    return File(size, bitsPerPixel, static_cast<int32_t>(content));
}

const std::string& OnDisk(const BenchFile& file)
{
    BenchFile& writable = const_cast<BenchFile&>(file);
    if (writable.path.empty()) {
        const char* temp = getenv("TMPDIR");
        writable.path = std::string(temp != nullptr ? temp : "/tmp") + "/pcxflt-bench-" +
                        std::to_string(getpid()) + "-" + std::to_string(file.width) + "-" +
                        std::to_string(file.bitsPerPixel) + "-" +
                        std::to_string(reinterpret_cast<uintptr_t>(&file) & 0xFFFF) + ".pcx";
        FILE* out = fopen(writable.path.c_str(), "wb");
        if (out != nullptr) {
            fwrite(file.bytes.data(), 1, file.bytes.size(), out);
            fclose(out);
        }
    }
    return writable.path;
}

const char* ContentName(int64_t arg)
{
    return arg == 0 ? "photographic" : arg == 1 ? "flat" : "smooth";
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

// The filter library a case runs: this build's, or the baseline's.
void UseFilter(bool baseline)
{
    const char* other = getenv("PCXFLT_BASELINE_FILTER");
    const std::string path = baseline && other != nullptr ? other : FilterLibrary::DefaultPath();
    FilterLibrary& library = FilterLibrary::Shared();
    if (!library.IsLoaded() || library.Path() != path) {
        library.Load(path);
    }
}

// One import per iteration; fails the benchmark on any unexpected outcome.
// `skipped` counts the decoded bytes the import passes over, for a counter
// of skipped bytes per second.
void RunImports(benchmark::State& state, bool baseline, const BenchFile& file, uint32_t flags,
                RECT region, int64_t expectedBytes, int64_t skipped = 0)
{
    UseFilter(baseline);
    BenchHost host;
    int64_t delivered = 0;
    for (auto _ : state) {
        host.ResetRecord();
        host.SetInput(file.bytes);
        host.record.Flags = flags;
        host.record.Region = region;
        if (host.Run(FLTCMD_IMPORT) != 1 || host.deliveredBytes != expectedBytes) {
            state.SkipWithError("import failed or delivered other rows");
            break;
        }
        delivered += host.deliveredBytes;
        benchmark::DoNotOptimize(host.checksum);
    }
    host.ResetRecord();
    state.SetBytesProcessed(delivered);
    state.counters["file_MB"] = static_cast<double>(file.bytes.size()) / 1e6;
    if (skipped > 0) {
        state.counters["skipped_per_second"] = benchmark::Counter(
            static_cast<double>(skipped), benchmark::Counter::kIsIterationInvariantRate,
            benchmark::Counter::kIs1000);
    }
    UseFilter(false);
}

// The memory floor: memcpy of `bytes` from one buffer to another.
void BM_Memcpy(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes, 0);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Memcpy)
    ->Arg(4000 * 4000)
    ->Arg(3 * 4000 * 4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Whole image, region import: args (bits per pixel, content, baseline).
void BM_ImportWhole(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(4000, depth, static_cast<int32_t>(state.range(1)));
    state.SetLabel(std::to_string(depth) + "-bit " + ContentName(state.range(1)));
    RunImports(state, state.range(2) != 0, file, 0, Rect(0, 0, 0, 0), file.RowBytes() * 4000);
}

// A 2000 x 2000 region from the middle: the rows above it are skipped, the
// rows below it not read.
void BM_ImportRegion(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(4000, depth, BenchContent::Photographic);
    state.SetLabel(std::to_string(depth) + "-bit photographic, 2000 x 2000 at (1000, 1000)");
    const int64_t rowBytes = depth == 24 ? 3 * 2000 : 4000;
    RunImports(state, state.range(1) != 0, file, 0, Rect(1000, 1000, 2999, 2999), rowBytes * 2000);
}

// The whole image scaled to 1000 x 1000: one row in four decoded, the host
// scaling each to a quarter of its width.
void BM_ImportScaled(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(4000, depth, BenchContent::Photographic);
    state.SetLabel(std::to_string(depth) + "-bit photographic to 1000 x 1000");
    // Each delivered row reports the full-row length.
    RunImports(state, state.range(1) != 0, file, 0x40, Rect(0, 0, 999, 999),
               file.RowBytes() * 1000);
}

// Skipping most of an 8000 x 8000 photographic file: the last row alone (the
// import is almost all skipping), a 1000 x 1000 region at the bottom, and
// the whole image scaled to 500 x 500. Args (bits per pixel, case, baseline).
void BM_ImportSkipping(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(8000, depth, BenchContent::Photographic);
    const int64_t fullRow = file.RowBytes();
    const int64_t pixelBytes = depth / 8;
    const bool baseline = state.range(2) != 0;
    switch (state.range(1)) {
    case 0:
        state.SetLabel(std::to_string(depth) + "-bit, the last of 8000 rows");
        RunImports(state, baseline, file, 0, Rect(0, 7999, 7999, 8000), fullRow, fullRow * 7999);
        break;
    case 1:
        state.SetLabel(std::to_string(depth) + "-bit, 1000 x 1000 at the bottom");
        RunImports(state, baseline, file, 0, Rect(3500, 7000, 4499, 7999),
                   (depth == 24 ? 1000 * pixelBytes : fullRow) * 1000, fullRow * 7000);
        break;
    default:
        state.SetLabel(std::to_string(depth) + "-bit, scaled to 500 x 500");
        RunImports(state, baseline, file, 0x40, Rect(0, 0, 499, 499), fullRow * 500,
                   fullRow * 7485);
        break;
    }
}

// The whole-image cost against the decoded bytes: 24-bit photographic
// images of 1000, 2000 and 4000 pixels square.
void BM_ImportWholeBySize(benchmark::State& state)
{
    const int32_t size = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(size, 24, BenchContent::Photographic);
    const int64_t bytes = static_cast<int64_t>(size) * size * 3;
    RunImports(state, false, file, 0, Rect(0, 0, 0, 0), bytes);
    state.SetComplexityN(bytes);
}
BENCHMARK(BM_ImportWholeBySize)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

const char* LevelName(int64_t level)
{
    switch (level) {
    case 0:
        return "plain";
    case 1:
        return "SSE2";
    case 2:
        return "SSSE3";
    default:
        return "AVX2";
    }
}

// The filter's decoder at each of its levels and the reference decoder of
// the tests, straight on an opened file (no row delivery): every scan line
// of a 4000 x 4000 file decoded, or all of them skipped. Args (bits per
// pixel, content, skip, level: -1 for the reference decoder).
void BM_Decoder(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const bool skip = state.range(2) != 0;
    const int64_t level = state.range(3);
    const bool reference = level < 0;
    const BenchFile& file = File(4000, depth, static_cast<int32_t>(state.range(1)));
    state.SetLabel(std::to_string(depth) + "-bit " + ContentName(state.range(1)) + ", " +
                   (skip ? "skipped" : "decoded") +
                   (reference ? std::string(" by the reference decoder")
                              : std::string(" by the filter's decoder, ") + LevelName(level)));
    if (!reference && level > static_cast<int64_t>(SupportedDecoderLevel())) {
        state.SkipWithError("the processor does not have this level");
        return;
    }
    BenchHost host;
    host.SetInput(file.bytes);
    if (OpenPcxFile(&host.record) != 1) {
        state.SkipWithError("the file does not open");
        return;
    }
    const PcxState* pcx = GetPcxState(&host.record);
    const int64_t planeBytes = static_cast<int64_t>(pcx->Planes) * pcx->BytesPerLine;
    std::vector<uint8_t> row(static_cast<size_t>(3 * planeBytes + 64));
    std::vector<uint8_t> lines(static_cast<size_t>(ScanLineStoreBytes(pcx) + 1));
    if (!reference) {
        SetDecoderLevelCeiling(static_cast<DecoderLevel>(level));
    }
    for (auto _ : state) {
        if (reference) {
            ReferenceDecoder decoder;
            ReferenceStart(&host.record, &decoder);
            if (skip) {
                ReferenceSkip(&host.record, &decoder, pcx->Height);
            } else {
                for (int32_t y = 0; y < pcx->Height; ++y) {
                    for (int32_t line = 0; line < pcx->Planes; ++line) {
                        const bool colour = pcx->Planes == 3;
                        ReferenceDecodeLine(&host.record, &decoder,
                                            colour ? ReferenceLayout::ColourPlanes
                                                   : ReferenceLayout::OnePlane,
                                            row.data(), colour ? 2 - line : 0, 0);
                    }
                }
            }
        } else {
            ScanLineDecoder decoder;
            StartScanLineDecoder(&decoder, pcx, 0, lines.data());
            if (skip) {
                SkipScanLines(&decoder, pcx->Height);
            } else {
                for (int32_t y = 0; y < pcx->Height; ++y) {
                    DecodeScanLine(&decoder, row.data());
                }
            }
            FinishScanLineDecoder(&decoder);
        }
        benchmark::DoNotOptimize(row.data());
    }
    ClearDecoderLevelCeiling();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.RowBytes() * 4000);
}

void DecoderArgs(benchmark::internal::Benchmark* b)
{
    for (int64_t depth : {8, 24}) {
        for (int64_t content : {0, 1, 2}) {
            for (int64_t skip : {0, 1}) {
                for (int64_t level : {-1, 0, 1, 2, 3}) {
                    if (content == 0 || (level >= 0 && (content == 1 || skip == 0))) {
                        b->Args({depth, content, skip, level});
                    }
                }
            }
        }
    }
}
BENCHMARK(BM_Decoder)->Apply(DecoderArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// pcxtoppm decoding the same files (written to disk once), output thrown
// away: wall time of the whole program, and the same measure of bytes as
// the filter's (the image at the file's depth).
void BM_PcxToPpm(benchmark::State& state)
{
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const BenchFile& file = File(4000, depth, static_cast<int32_t>(state.range(1)));
    state.SetLabel(std::to_string(depth) + "-bit " + ContentName(state.range(1)) + " (reference)");
    if (access(kPcxToPpm, X_OK) != 0) {
        state.SkipWithError("pcxtoppm is not installed (Debian package netpbm)");
        return;
    }
    const std::string command = std::string(kPcxToPpm) + " '" + OnDisk(file) + "' > /dev/null 2>&1";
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

// The FilterEntry cases, for this build and, when named, the baseline.
const bool kRegistered = [] {
    const int64_t runs = getenv("PCXFLT_BASELINE_FILTER") != nullptr ? 2 : 1;
    for (int64_t baseline = 0; baseline < runs; ++baseline) {
        benchmark::internal::Benchmark* whole = benchmark::RegisterBenchmark("BM_ImportWhole", BM_ImportWhole);
        for (int64_t depth : {8, 24}) {
            for (int64_t content : {0, 1, 2}) {
                whole->Args({depth, content, baseline});
            }
        }
        benchmark::internal::Benchmark* region = benchmark::RegisterBenchmark("BM_ImportRegion", BM_ImportRegion);
        benchmark::internal::Benchmark* scaled = benchmark::RegisterBenchmark("BM_ImportScaled", BM_ImportScaled);
        benchmark::internal::Benchmark* skipping = benchmark::RegisterBenchmark("BM_ImportSkipping", BM_ImportSkipping);
        for (int64_t depth : {8, 24}) {
            region->Args({depth, baseline});
            scaled->Args({depth, baseline});
            for (int64_t kind : {0, 1, 2}) {
                skipping->Args({depth, kind, baseline});
            }
        }
        for (benchmark::internal::Benchmark* b : {whole, region, scaled, skipping}) {
            b->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
