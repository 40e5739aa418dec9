// What pcx_decode adds to the filter: a 4000 x 4000 photographic file (24
// bits, or 8 bits with a palette) decoded by the C library, beside the
// filter's own import of the same file through the lean benchmark host
// (rows counted, not kept). Each iteration runs, in turn, the filter's
// import, pcx_decode as the library chooses (bands on threads of their
// own, as many as `bands` says, when there are processors for them) and
// pcx_decode kept on the calling thread (pcx_set_threads(1)), so all three
// see the same machine. The counters are ratios of best times:
// `api_over_filter` and `one_thread_over_filter`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "band_decode.h"
#include "bench_host.h"
#include "buffer_receiver.h"
#include "byte_source.h"
#include "filter_module.h"
#include "image_import.h"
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
    state.counters["bands"] = static_cast<double>(
        BandsForDecoding(size, static_cast<int64_t>(stride) * size, 0).size());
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

// The bands' split, measured: a whole image decoded into memory in
// `bands` bands planned for a skipped-row share of `share` percent, beside
// the same decoding on one conversation, in the same iteration. Arguments:
// side, bits per pixel of the file, pcx_format, bands, share. Counter
// `banded_over_serial`, a ratio of best times; the share at which it is
// lowest is the one the library plans with, and the smaller sides show
// from which size on bands pay.
void BM_BandedDecodeSplit(benchmark::State& state)
{
    const int32_t size = static_cast<int32_t>(state.range(0));
    const int32_t bitsPerPixel = static_cast<int32_t>(state.range(1));
    const pcx_format format = static_cast<pcx_format>(state.range(2));
    const int bands = static_cast<int>(state.range(3));
    const double share = static_cast<double>(state.range(4)) / 100;
    const std::vector<uint8_t>& file = PhotoFile(size, bitsPerPixel);
    const size_t stride = pcx_row_size(format, size);
    std::vector<uint8_t> pixels(stride * size);
    std::string error;
    const FilterModule* filter = SharedFilterModule(std::string(), &error);
    const std::vector<DecodeBand> plan = PlanDecodeBands(size, bands, share, 16);
    double bestSerial = 1e9;
    double bestBanded = 1e9;
    for (auto _ : state) {
        MemorySource source(file.data(), file.size());
        FilterImage image;
        Clock::time_point start = Clock::now();
        BufferReceiver serial(format, pixels.data(), stride, false);
        const ConversationResult one = DecodePcx(filter, &source, DecodeRequest(), &serial, &image);
        serial.Finish();
        bestSerial = std::min(bestSerial, Seconds(start));
        benchmark::DoNotOptimize(pixels.data());
        start = Clock::now();
        std::vector<std::unique_ptr<BufferReceiver>> receivers;
        std::vector<RowReceiver*> bandReceivers;
        for (size_t k = 0; k < plan.size(); ++k) {
            receivers.emplace_back(new BufferReceiver(format, pixels.data(), stride, false));
            bandReceivers.push_back(receivers.back().get());
        }
        ConversationResult whole;
        const bool clean = DecodePcxInBands(filter, &source, DecodeRequest(), plan,
                                            bandReceivers.data(), &image, &whole);
        bestBanded = std::min(bestBanded, Seconds(start));
        benchmark::DoNotOptimize(pixels.data());
        if (one.status != PCX_OK || !clean) {
            state.SkipWithError("a decoding failed");
            return;
        }
    }
    state.counters["first_band_rows"] = plan[0].height;
    state.counters["serial_ms"] = bestSerial * 1000;
    state.counters["banded_ms"] = bestBanded * 1000;
    state.counters["banded_over_serial"] = bestBanded / bestSerial;
}

BENCHMARK(BM_BandedDecodeSplit)
    ->ArgNames({"side", "bits", "format", "bands", "share"})
    ->ArgsProduct({{4000}, {24}, {PCX_FORMAT_RGB8}, {2, 3, 4}, {0, 25, 35, 45, 55}})
    ->ArgsProduct({{4000}, {8}, {PCX_FORMAT_RGB8, PCX_FORMAT_INDEXED8}, {2, 3, 4}, {25, 35, 45}})
    ->ArgsProduct({{300, 500, 800, 1200}, {24, 8}, {PCX_FORMAT_RGB8}, {2, 4}, {35}})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace
