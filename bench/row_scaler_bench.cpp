// The host's row scaler alone, in destination pixels per second, beside a
// memcpy of the destination row (the floor): the sizes the scaled imports
// ask for, a whole-number ratio, a fractional one and an enlargement, at
// 8 and 24 bits (one and three bytes a pixel) and 4 bits (packed). Each
// iteration scales the same row many times, as an import does.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "row_scaler.h"

namespace {

constexpr int32_t kRowsPerIteration = 1000;

std::vector<uint8_t> SourceRow(int32_t width, int32_t bitsPerPixel)
{
    std::vector<uint8_t> row((static_cast<size_t>(width) * bitsPerPixel + 7) / 8 + 4);
    uint32_t noise = 0x9E3779B9u;
    for (uint8_t& byte : row) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        byte = static_cast<uint8_t>(noise);
    }
    return row;
}

// Args (bits per pixel, source width, destination width).
void BM_ScaleRow(benchmark::State& state)
{
    const auto bitsPerPixel = static_cast<uint32_t>(state.range(0));
    const auto sourceWidth = static_cast<int32_t>(state.range(1));
    const auto destinationWidth = static_cast<int32_t>(state.range(2));
    std::vector<uint8_t> source = SourceRow(sourceWidth, static_cast<int32_t>(bitsPerPixel));
    std::vector<uint8_t> destination((static_cast<size_t>(destinationWidth) * bitsPerPixel + 7) / 8 + 1);
    state.SetLabel(std::to_string(bitsPerPixel) + "-bit, " + std::to_string(sourceWidth) + " to " +
                   std::to_string(destinationWidth));
    for (auto _ : state) {
        for (int32_t row = 0; row < kRowsPerIteration; ++row) {
            ScaleRowNearest(source.data(), destination.data(), sourceWidth, destinationWidth,
                            bitsPerPixel);
            benchmark::DoNotOptimize(destination.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRowsPerIteration *
                            destinationWidth);
}
BENCHMARK(BM_ScaleRow)
    ->Args({8, 4000, 1000})
    ->Args({8, 4000, 1500})
    ->Args({8, 1000, 4000})
    ->Args({24, 4000, 1000})
    ->Args({24, 4000, 1500})
    ->Args({24, 1000, 4000})
    ->Args({4, 4000, 1500})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The floor: a memcpy of the destination row, as many times.
void BM_ScaleRowFloor(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes, 0);
    for (auto _ : state) {
        for (int32_t row = 0; row < kRowsPerIteration; ++row) {
            memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowsPerIteration *
                            state.range(0));
}
BENCHMARK(BM_ScaleRowFloor)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
