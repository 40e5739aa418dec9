// What pcx_decode adds to the filter: a 4000 x 4000 24-bit file decoded to
// RGB by the C library, beside the filter's own import of the same file
// through the lean benchmark host (rows counted, not kept), the two taking
// turns in each iteration so that both see the same machine. The counter
// `api_over_filter` is the ratio of their best times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_host.h"
#include "pcxflt/pcx.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const std::vector<uint8_t>& PhotoFile(int32_t size)
{
    static std::vector<uint8_t> file;
    static int32_t made = 0;
    if (made != size) {
        file = EncodeBenchPcx(MakeBenchImage(size, size, 24, BenchContent::Photographic));
        made = size;
    }
    return file;
}

void BM_PcxDecodeBesideFilterImport(benchmark::State& state)
{
    const int32_t size = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t>& file = PhotoFile(size);
    const size_t stride = static_cast<size_t>(size) * 3;
    std::vector<uint8_t> pixels(stride * size);
    double bestFilter = 1e9;
    double bestApi = 1e9;
    for (auto _ : state) {
        BenchHost host;
        host.SetInput(file);
        Clock::time_point start = Clock::now();
        const bool imported = host.Run(FLTCMD_IMPORT) == 1 && host.deliveredRows == size;
        bestFilter = std::min(bestFilter, Seconds(start));
        start = Clock::now();
        const int status = pcx_decode(file.data(), file.size(), PCX_FORMAT_RGB8, pixels.data(),
                                      pixels.size(), stride);
        bestApi = std::min(bestApi, Seconds(start));
        if (!imported || status != PCX_OK) {
            state.SkipWithError("a decoding failed");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["filter_ms"] = bestFilter * 1000;
    state.counters["api_ms"] = bestApi * 1000;
    state.counters["api_over_filter"] = bestApi / bestFilter;
}

BENCHMARK(BM_PcxDecodeBesideFilterImport)->Arg(4000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
