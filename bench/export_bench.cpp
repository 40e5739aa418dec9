// Export throughput: command 2 through FilterEntry on generated 4000 x 4000
// host images, in megabytes (10^6 bytes) of host rows per second; and, for
// comparison in the same run, netpbm's ppmtopcx writing the same image.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_host.h"

namespace {

constexpr int32_t kSide = 4000;

// The first call builds all four images, whichever is asked for, and they stay until the program
// ends: two of 16 MB and two of 48 MB, 128 MB in all. Callers fetch theirs before the timed loop,
// so generating them is not measured.
const BenchImage& Image(int32_t bitsPerPixel, BenchContent content)
{
    static const BenchImage flat8 = MakeBenchImage(kSide, kSide, 8, BenchContent::Flat);
    static const BenchImage noisy8 = MakeBenchImage(kSide, kSide, 8, BenchContent::Photographic);
    static const BenchImage flat24 = MakeBenchImage(kSide, kSide, 24, BenchContent::Flat);
    static const BenchImage noisy24 =
        MakeBenchImage(kSide, kSide, 24, BenchContent::Photographic);
    if (bitsPerPixel == 8) {
        return content == BenchContent::Flat ? flat8 : noisy8;
    }
    return content == BenchContent::Flat ? flat24 : noisy24;
}

void SetRowCounters(benchmark::State& state, const BenchImage& image, size_t fileBytes)
{
    const double rowBytes = static_cast<double>(image.stride) * image.height;
    // Shown as M/s: millions of bytes of host rows a second.
    state.counters["host_rows"] =
        benchmark::Counter(rowBytes, benchmark::Counter::kIsIterationInvariantRate,
                           benchmark::Counter::OneK::kIs1000);
    state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
}

void BM_Export(benchmark::State& state, int32_t bitsPerPixel, BenchContent content)
{
    const BenchImage& image = Image(bitsPerPixel, content);
    BenchHost host;
    host.SetExportImage(image);
    size_t fileBytes = 0;
    for (auto _ : state) {
        // Empties the output and releases what the last export left attached; without it the files
        // would pile up and fileBytes would grow with each iteration. It also sets the image's
        // fields in the record again, so SetExportImage is needed just once.
        host.ResetRecord();
        if (host.Run(FLTCMD_EXPORT) != 1) {
            state.SkipWithError("the export failed");
            return;
        }
        fileBytes = host.output.size();
        benchmark::DoNotOptimize(host.output.data());
    }
    SetRowCounters(state, image, fileBytes);
}

// The image as a binary PPM, for ppmtopcx.
std::string WritePpm(const BenchImage& image, const char* name)
{
    const char* temp = getenv("TMPDIR");
    // The process id keeps benchmark programs running at the same time from sharing a file. An
    // empty path tells the caller that the file could not be opened.
    const std::string path = std::string(temp != nullptr ? temp : "/tmp") + "/pcxflt-bench-" +
                             std::to_string(getpid()) + "-" + name + ".ppm";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return std::string();
    }
    fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
    // PPM rows have no padding, so a row is exactly width * 3 bytes and not the image's stride.
    std::string row(static_cast<size_t>(image.width) * 3, '\0');
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* pixels = image.pixels.data() + static_cast<size_t>(y) * image.stride;
        for (int32_t x = 0; x < image.width; ++x) {
            // A 24-bit pixel is read in place; otherwise the pixel's byte is an index into the
            // palette, which fits images of 8 bits but not packed ones of 1 or 4. Both ways give
            // blue, green, red, which the lines below reverse.
            const uint8_t* bgr = image.bitsPerPixel == 24 ? pixels + 3 * x
                                                          : image.paletteBgr.data() + 3 * pixels[x];
            row[3 * x] = static_cast<char>(bgr[2]);
            row[3 * x + 1] = static_cast<char>(bgr[1]);
            row[3 * x + 2] = static_cast<char>(bgr[0]);
        }
        fwrite(row.data(), 1, row.size(), file);
    }
    fclose(file);
    return path;
}

// Wall time of one ppmtopcx run, process start included, as `time` shows it.
void BM_Ppmtopcx(benchmark::State& state, int32_t bitsPerPixel, BenchContent content)
{
    if (system("command -v ppmtopcx >/dev/null 2>&1") != 0) {
        state.SkipWithError("ppmtopcx (netpbm) is not installed");
        return;
    }
    const BenchImage& image = Image(bitsPerPixel, content);
    // Written before the loop, so making the input is not part of the measured time.
    const std::string ppm = WritePpm(image, bitsPerPixel == 24 ? "24" : "8");
    if (ppm.empty()) {
        state.SkipWithError("cannot write the PPM file");
        return;
    }
    const std::string pcx = ppm + ".pcx";
    const std::string command = std::string("ppmtopcx ") + (bitsPerPixel == 24 ? "-24bit" : "-8bit") +
                                " " + ppm + " > " + pcx + " 2>/dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = system(command.c_str());
        const auto stop = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("ppmtopcx failed");
            // Leaves the loop without returning, so that the temporary files are still removed
            // below.
            break;
        }
        // Hands over the wall time measured around the command, as the work is done in a child
        // process and would not show in this one's processor time.
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    FILE* file = fopen(pcx.c_str(), "rb");
    // Stays 0 when the output cannot be opened. Otherwise it is the size of the file from the last
    // run, as each run overwrites it.
    long fileBytes = 0;
    if (file != nullptr) {
        fseek(file, 0, SEEK_END);
        fileBytes = ftell(file);
        fclose(file);
    }
    // Counts host rows here too, not PPM bytes, so the rate compares directly with that of
    // BM_Export.
    SetRowCounters(state, image, static_cast<size_t>(fileBytes));
    remove(pcx.c_str());
    remove(ppm.c_str());
}

BENCHMARK_CAPTURE(BM_Export, 8bit_flat, 8, BenchContent::Flat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, 8bit_noisy, 8, BenchContent::Photographic)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, 24bit_flat, 24, BenchContent::Flat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, 24bit_noisy, 24, BenchContent::Photographic)
    ->Unit(benchmark::kMillisecond);
// UseManualTime makes the library use the times given to SetIterationTime; the fixed count keeps
// it from choosing the number of runs itself.
BENCHMARK_CAPTURE(BM_Ppmtopcx, 8bit_noisy, 8, BenchContent::Photographic)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Ppmtopcx, 24bit_noisy, 24, BenchContent::Photographic)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Ppmtopcx, 24bit_flat, 24, BenchContent::Flat)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
