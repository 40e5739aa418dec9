// What pcx_decode adds to the filter: a 4000 x 4000 photographic file (24
// bits, or 8 bits with a palette) decoded by the C library, beside the
// filter's own import of the same file through the lean benchmark host
// (rows counted, not kept). Each iteration runs, in turn, the filter's
// import, pcx_decode as the library chooses (a second thread for the
// buffer when there is a processor for it) and pcx_decode kept on the
// calling thread (pcx_set_threads(1)), so all three see the same machine.
// The counters are ratios of best times: `api_over_filter` and
// `one_thread_over_filter`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "bench_host.h"
#include "pcxflt/pcx.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const std::vector<uint8_t>& PhotoFile(int32_t size, int32_t bitsPerPixel)
{
    static std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> files;
    std::vector<uint8_t>& file = files[{size, bitsPerPixel}];
    if (file.empty()) {
        file = EncodeBenchPcx(MakeBenchImage(size, size, bitsPerPixel, BenchContent::Photographic));
    }
    return file;
}

// Arguments: side, bits per pixel of the file, pcx_format.
void BM_PcxDecodeBesideFilterImport(benchmark::State& state)
{
    const int32_t size = static_cast<int32_t>(state.range(0));
    const int32_t bitsPerPixel = static_cast<int32_t>(state.range(1));
    const pcx_format format = static_cast<pcx_format>(state.range(2));
    const std::vector<uint8_t>& file = PhotoFile(size, bitsPerPixel);
    const size_t stride = pcx_row_size(format, size);
    std::vector<uint8_t> pixels(stride * size);
    double bestFilter = 1e9;
    double bestApi = 1e9;
    double bestOneThread = 1e9;
    for (auto _ : state) {
        BenchHost host;
        host.SetInput(file);
        Clock::time_point start = Clock::now();
        const bool imported = host.Run(FLTCMD_IMPORT) == 1 && host.deliveredRows == size;
        bestFilter = std::min(bestFilter, Seconds(start));
        start = Clock::now();
        const int status = pcx_decode(file.data(), file.size(), format, pixels.data(),
                                      pixels.size(), stride);
        bestApi = std::min(bestApi, Seconds(start));
        benchmark::DoNotOptimize(pixels.data());
        pcx_set_threads(1);
        start = Clock::now();
        const int oneThreadStatus = pcx_decode(file.data(), file.size(), format, pixels.data(),
                                               pixels.size(), stride);
        bestOneThread = std::min(bestOneThread, Seconds(start));
        pcx_set_threads(0);
        benchmark::DoNotOptimize(pixels.data());
        if (!imported || status != PCX_OK || oneThreadStatus != PCX_OK) {
            state.SkipWithError("a decoding failed");
            return;
        }
    }
    state.counters["filter_ms"] = bestFilter * 1000;
    state.counters["api_ms"] = bestApi * 1000;
    state.counters["one_thread_ms"] = bestOneThread * 1000;
    state.counters["api_over_filter"] = bestApi / bestFilter;
    state.counters["one_thread_over_filter"] = bestOneThread / bestFilter;
}

BENCHMARK(BM_PcxDecodeBesideFilterImport)
    ->ArgNames({"side", "bits", "format"})
    ->Args({4000, 24, PCX_FORMAT_RGB8})
    ->Args({4000, 8, PCX_FORMAT_RGB8})
    ->Args({4000, 8, PCX_FORMAT_RGBA8})
    ->Args({4000, 8, PCX_FORMAT_INDEXED8})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace
