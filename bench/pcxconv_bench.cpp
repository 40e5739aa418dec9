// pcxconv against its peers, whole program against whole program, on four
// 4000 x 4000 images: a smooth plasma and a noisy photograph-like picture,
// each at 24 bits and as an 8-bit palette image. Each benchmark runs pcxconv
// and its peer in pairs, alternating which goes first, and reports the
// medians of the pairs and their ratio (below 1: pcxconv is faster), so
// that the load of a shared machine falls on both alike.
//
//   import_ppm     pcxconv import F out.ppm         pcxtoppm F > out.ppm
//   import_stdout  pcxconv import F - | cat         pcxtoppm F | cat
//   export_ppm     pcxconv export P out.pcx         ppmtopcx P > out.pcx
//   import_png     pcxconv import F out.png         the fastest of pcxtoppm F | pnmtopng,
//                                                   convert F out.png and Pillow
//   export_png     pcxconv export G out.pcx         pngtopnm G | ppmtopcx
//   png settings   pcxconv import --png-compression fast|default|best F out.png
//                  beside pcxtoppm F | pnmtopng, on the four images and on a
//                  flat chart at 24 and 8 bits, with the size against pnmtopng's
//   png strips     in process, one thread: the PNG writer's strip deflater at
//                  zlib's and libdeflate's levels beside zlib's level 6, with
//                  the image data's size against pnmtopng's and, for
//                  libdeflate, the share of the block walk that joins strips
//
// The import to a file is also set beside its floor: a cp of the output
// file and a cat of the input. Counters: ours_ms, peer_ms, ratio,
// floor_ratio (ours over the floor), peak_MiB (pcxconv's largest resident
// set, from GNU time), and for PNG size_ratio (our file over pnmtopng's
// default).
//
// PCXCONV_BENCH_PAIRS sets the number of pairs (5). PCXCONV_BENCH_BEFORE
// names an earlier build's pcxconv (its folder holding what it loads): the
// imports to PPM and PNG then run it in the same pairs too, with counters
// before_ms and before_ratio (ours over it; for PNG also before_size_ratio),
// so that a change is measured against the build before it. PCXCONV_BENCH_LARGE=1
// adds the peak memory of every job on a 16000 x 16000 photograph (about
// 2.5 GB of scratch files in TMPDIR).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <libdeflate.h>

#include <chrono>

#include "bench_host.h"
#include "bench_programs.h"
#include "deflate_stream_join.h"
#include "png_strip_deflater.h"

extern char** environ;

namespace {

const int32_t kSide = 4000;
const int32_t kLargeSide = 16000;

// ---- images ----

uint32_t NextRandom(uint32_t* state)
{
    uint32_t s = *state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    *state = s;
    return s;
}

// Diamond-square plasma in 0..1.
std::vector<float> Plasma(int32_t width, int32_t height, uint32_t seed)
{
    int32_t n = 1;
    while (n < width || n < height) {
        n <<= 1;
    }
    const size_t m = static_cast<size_t>(n) + 1;
    std::vector<float> grid(m * m, 0.f);
    uint32_t state = seed;
    auto offset = [&](float amplitude) {
        return ((NextRandom(&state) & 0xFFFF) / 65535.f - 0.5f) * amplitude;
    };
    grid[0] = offset(1);
    grid[n] = offset(1);
    grid[n * m] = offset(1);
    grid[n * m + n] = offset(1);
    float amplitude = 1.f;
    for (size_t step = static_cast<size_t>(n); step > 1; step /= 2, amplitude *= 0.55f) {
        const size_t half = step / 2;
        for (size_t y = half; y < m; y += step) {
            for (size_t x = half; x < m; x += step) {
                grid[y * m + x] = (grid[(y - half) * m + x - half] + grid[(y - half) * m + x + half] +
                                   grid[(y + half) * m + x - half] + grid[(y + half) * m + x + half]) /
                                      4 +
                                  offset(amplitude);
            }
        }
        for (size_t y = 0; y < m; y += half) {
            for (size_t x = (y / half % 2) ? 0 : half; x < m; x += step) {
                float sum = 0;
                int count = 0;
                if (y >= half) {
                    sum += grid[(y - half) * m + x];
                    ++count;
                }
                if (y + half < m) {
                    sum += grid[(y + half) * m + x];
                    ++count;
                }
                if (x >= half) {
                    sum += grid[y * m + x - half];
                    ++count;
                }
                if (x + half < m) {
                    sum += grid[y * m + x + half];
                    ++count;
                }
                grid[y * m + x] = sum / count + offset(amplitude);
            }
        }
    }
    std::vector<float> values(static_cast<size_t>(width) * height);
    float low = 1e9f;
    float high = -1e9f;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float v = grid[static_cast<size_t>(y) * m + x];
            values[static_cast<size_t>(y) * width + x] = v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    for (float& v : values) {
        v = (v - low) / (high - low);
    }
    return values;
}

BenchImage EmptyImage(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    BenchImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    image.stride = static_cast<int32_t>((int64_t{width} * bitsPerPixel / 8 + 3) / 4 * 4);
    image.pixels.assign(static_cast<size_t>(image.stride) * height, 0);
    return image;
}

BenchImage PlasmaImage(int32_t side, int32_t bitsPerPixel)
{
    BenchImage image = EmptyImage(side, side, bitsPerPixel);
    if (bitsPerPixel == 24) {
        const std::vector<float> channels[3] = {Plasma(side, side, 3), Plasma(side, side, 2),
                                                Plasma(side, side, 1)};  // blue, green, red
        for (int32_t y = 0; y < side; ++y) {
            uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
            for (int32_t x = 0; x < side; ++x) {
                for (int c = 0; c < 3; ++c) {
                    row[3 * x + c] = static_cast<uint8_t>(
                        channels[c][static_cast<size_t>(y) * side + x] * 255.f + .5f);
                }
            }
        }
        return image;
    }
    const std::vector<float> value = Plasma(side, side, 7);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            image.pixels[static_cast<size_t>(y) * image.stride + x] =
                static_cast<uint8_t>(value[static_cast<size_t>(y) * side + x] * 255.f + .5f);
        }
    }
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0 * 6.2831853;
        image.paletteBgr.push_back(static_cast<uint8_t>(127.5 + 127.5 * sin(t + 4.189)));
        image.paletteBgr.push_back(static_cast<uint8_t>(127.5 + 127.5 * sin(t + 2.094)));
        image.paletteBgr.push_back(static_cast<uint8_t>(127.5 + 127.5 * sin(t)));
    }
    return image;
}

// Gradients, waves and a disc with sensor-like noise of +-8.
double PhotoBase(int32_t x, int32_t y, int32_t side, int channel)
{
    const double fx = x / static_cast<double>(side);
    const double fy = y / static_cast<double>(side);
    double v = 0.45 + 0.3 * sin(6.0 * fx + 2.0 * channel + 3.0 * fy) * cos(4.0 * fy - channel) +
               0.2 * sin(40.0 * fx * fy + channel);
    const double dx = fx - 0.6;
    const double dy = fy - 0.4;
    if (dx * dx + dy * dy < 0.05) {
        v = 0.85 - channel * 0.2 + 0.1 * fx;
    }
    return v;
}

// One row of the photograph as red, green, blue, or as 3-3-2 palette
// indices for the 8-bit version.
void PhotoRow(int32_t y, int32_t side, int32_t bitsPerPixel, uint32_t* state, uint8_t* out)
{
    for (int32_t x = 0; x < side; ++x) {
        int levels[3];
        for (int c = 0; c < 3; ++c) {
            const int noise = static_cast<int>(NextRandom(state) % 17) - 8;
            if (bitsPerPixel == 24) {
                const int v = static_cast<int>(PhotoBase(x, y, side, c) * 255) + noise;
                out[3 * x + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            } else {
                const int most = c < 2 ? 7 : 3;
                const int k = static_cast<int>((PhotoBase(x, y, side, c) + noise / 255.0) * most + 0.5);
                levels[c] = k < 0 ? 0 : k > most ? most : k;
            }
        }
        if (bitsPerPixel != 24) {
            out[x] = static_cast<uint8_t>(levels[0] << 5 | levels[1] << 2 | levels[2]);
        }
    }
}

void PhotoPalette(BenchImage* image)
{
    for (int i = 0; i < 256; ++i) {
        image->paletteBgr.push_back(static_cast<uint8_t>((i & 3) * 255 / 3));
        image->paletteBgr.push_back(static_cast<uint8_t>((i >> 2 & 7) * 255 / 7));
        image->paletteBgr.push_back(static_cast<uint8_t>((i >> 5) * 255 / 7));
    }
}

BenchImage PhotoImage(int32_t side, int32_t bitsPerPixel)
{
    BenchImage image = EmptyImage(side, side, bitsPerPixel);
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(side));
    uint32_t state = 12345;
    for (int32_t y = 0; y < side; ++y) {
        uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
        PhotoRow(y, side, bitsPerPixel, &state, bitsPerPixel == 24 ? rgb.data() : row);
        for (int32_t x = 0; bitsPerPixel == 24 && x < side; ++x) {
            row[3 * x] = rgb[3 * x + 2];
            row[3 * x + 1] = rgb[3 * x + 1];
            row[3 * x + 2] = rgb[3 * x];
        }
    }
    if (bitsPerPixel != 24) {
        PhotoPalette(&image);
    }
    return image;
}

// Flat blocks, a gradient bar, a repeated pattern with thin lines and a
// checker: a chart or a screenshot, made of runs and repeats.
BenchImage ChartImage(int32_t side, int32_t bitsPerPixel)
{
    BenchImage image = EmptyImage(side, side, bitsPerPixel);
    for (int32_t y = 0; y < side; ++y) {
        uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
        for (int32_t x = 0; x < side; ++x) {
            int c = 0;
            if (y < side / 4) {
                c = x / (side / 8) * 30 + 10;
            } else if (y < side / 2) {
                c = x * 255 / side;
            } else if (y < 3 * side / 4) {
                c = (x / 7 + y / 5) % 3 * 80 + (x % 50 == 0 ? 5 : 0);
            } else {
                c = ((x / (side / 16)) ^ (y / (side / 16))) & 1 ? 200 : 20;
            }
            if (bitsPerPixel == 24) {
                row[3 * x] = static_cast<uint8_t>(255 - c);  // blue, green, red
                row[3 * x + 1] = static_cast<uint8_t>(c * 3);
                row[3 * x + 2] = static_cast<uint8_t>(c);
            } else {
                row[x] = static_cast<uint8_t>(c);
            }
        }
    }
    for (int i = 0; bitsPerPixel != 24 && i < 256; ++i) {
        image.paletteBgr.push_back(static_cast<uint8_t>(255 - i));
        image.paletteBgr.push_back(static_cast<uint8_t>(i * 91));
        image.paletteBgr.push_back(static_cast<uint8_t>(i * 37));
    }
    return image;
}

// ---- files ----

std::string TempPath(const std::string& name)
{
    const char* temp = getenv("TMPDIR");
    return std::string(temp != nullptr ? temp : "/tmp") + "/pcxconv-bench-" +
           std::to_string(getpid()) + "-" + name;
}

int64_t FileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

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

struct Run {
    double seconds = 0;
    bool ok = false;
};

std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Runs the program with standard output to `output`, standard error thrown
// away; its wall time.
Run RunProgram(const std::vector<std::string>& arguments, const std::string& output)
{
    Run run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = ArgumentVector(arguments);
    timespec start;
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return run;
    }
    int status = 0;
    const bool waited = waitpid(child, &status, 0) == child;
    clock_gettime(CLOCK_MONOTONIC, &end);
    run.seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                  static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
    run.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The program's largest resident set in MiB, or -1. A child started from
// this process would count the pages of this one, which it shares until it
// runs the program, so GNU time starts it and reports it.
double PeakMiB(const std::vector<std::string>& arguments, const std::string& output)
{
    const std::string report = TempPath("peak");
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    if (access(timed[0].c_str(), X_OK) != 0 || !RunProgram(timed, output).ok) {
        return -1;
    }
    FILE* file = fopen(report.c_str(), "r");
    long kib = -1;
    if (file != nullptr) {
        if (fscanf(file, "%ld", &kib) != 1) {
            kib = -1;
        }
        fclose(file);
    }
    unlink(report.c_str());
    return kib < 0 ? -1 : static_cast<double>(kib) / 1024.0;
}

// A command: the program and its arguments, with standard output to a file.
// `fresh` is a file removed before each run: a program that replaces a file
// makes the file system write the new one out at once (ext4 does so for a
// rename or truncation over an existing file), which a new file is spared.
struct Command {
    std::vector<std::string> arguments;
    std::string output = "/dev/null";
    std::string fresh;
};

Command Shell(const std::string& line, const std::string& fresh = std::string())
{
    return Command{{"/bin/sh", "-c", line}, "/dev/null", fresh};
}

struct Subject {
    std::string name;  // plasma24, photo24, plasma8, photo8
    std::string pcx;
    std::string ppm;
    std::string png;  // pnmtopng's file of the image, at its defaults
    std::string out;  // a scratch output for each program
    std::string out2;
};

struct SubjectFiles {
    std::map<std::string, Subject> made;
    ~SubjectFiles()
    {
        for (auto& entry : made) {
            for (const std::string* path : {&entry.second.pcx, &entry.second.ppm, &entry.second.png,
                                             &entry.second.out, &entry.second.out2}) {
                unlink(path->c_str());
            }
            unlink((entry.second.out + ".png").c_str());
        }
    }
};

// The files of one image, made on first use.
const Subject* SubjectNamed(const std::string& name)
{
    static SubjectFiles files;
    auto found = files.made.find(name);
    if (found != files.made.end()) {
        return found->second.pcx.empty() ? nullptr : &found->second;
    }
    Subject& subject = files.made[name];
    const int32_t bits = name.back() == '4' ? 24 : 8;
    const BenchImage image = name.compare(0, 6, "plasma") == 0 ? PlasmaImage(kSide, bits)
                             : name.compare(0, 5, "chart") == 0 ? ChartImage(kSide, bits)
                                                                : PhotoImage(kSide, bits);
    subject.name = name;
    subject.pcx = TempPath(name + ".pcx");
    subject.ppm = TempPath(name + ".ppm");
    subject.png = TempPath(name + ".png");
    subject.out = TempPath(name + "-out");
    subject.out2 = TempPath(name + "-out2");
    if (!WriteWholeFile(subject.pcx, EncodeBenchPcx(image)) || !WriteWholeFile(subject.ppm, PpmOf(image)) ||
        !RunProgram({"/usr/bin/pnmtopng", subject.ppm}, subject.png).ok) {
        subject.pcx.clear();
        return nullptr;
    }
    return &subject;
}

int Pairs()
{
    const char* text = getenv("PCXCONV_BENCH_PAIRS");
    const int pairs = text != nullptr ? atoi(text) : 5;
    return pairs > 0 ? pairs : 5;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The sum of the commands' times, or a negative time when one failed.
double TimeCommands(const std::vector<Command>& commands)
{
    double total = 0;
    for (const Command& command : commands) {
        unlink(command.fresh.c_str());
        if (command.output != "/dev/null") {
            unlink(command.output.c_str());
        }
        const Run run = RunProgram(command.arguments, command.output);
        if (!run.ok) {
            return -1;
        }
        total += run.seconds;
    }
    return total;
}

bool Available(const std::vector<Command>& commands)
{
    for (const Command& command : commands) {
        if (access(command.arguments[0].c_str(), X_OK) != 0) {
            return false;
        }
    }
    return true;
}

// pcxconv against each peer (and the floor, if any) in pairs: the peer
// that is fastest by its median is the one reported.
void RunPaired(benchmark::State& state, const std::vector<Command>& ours,
               const std::vector<std::vector<Command>>& peers,
               const std::vector<Command>& floor = {}, const std::vector<Command>& before = {})
{
    std::vector<std::vector<Command>> all = peers;
    if (!floor.empty()) {
        all.push_back(floor);
    }
    if (!before.empty()) {
        all.push_back(before);
    }
    if (!Available(ours)) {
        state.SkipWithError("pcxconv is not there");
        return;
    }
    for (const auto& peer : all) {
        if (!Available(peer)) {
            state.SkipWithError((peer[0].arguments[0] + " is not there").c_str());
            return;
        }
    }
    const int pairs = Pairs();
    std::vector<double> oursTimes;
    std::vector<std::vector<double>> peerTimes(all.size());
    for (auto _ : state) {
        for (int i = 0; i < pairs; ++i) {
            for (size_t p = 0; p < all.size(); ++p) {
                const bool oursFirst = (i + p) % 2 == 0;
                double oursTime = 0;
                if (oursFirst) {
                    oursTime = TimeCommands(ours);
                }
                const double peerTime = TimeCommands(all[p]);
                if (!oursFirst) {
                    oursTime = TimeCommands(ours);
                }
                if (oursTime < 0 || peerTime < 0) {
                    state.SkipWithError("a program failed");
                    return;
                }
                oursTimes.push_back(oursTime);
                peerTimes[p].push_back(peerTime);
            }
        }
        state.SetIterationTime(Median(oursTimes));
    }
    const double oursMedian = Median(oursTimes);
    double best = -1;
    for (size_t p = 0; p < peers.size(); ++p) {
        const double median = Median(peerTimes[p]);
        if (best < 0 || median < best) {
            best = median;
        }
    }
    state.counters["ours_ms"] = oursMedian * 1000;
    state.counters["peer_ms"] = best * 1000;
    state.counters["ratio"] = best > 0 ? oursMedian / best : 0;
    if (!before.empty()) {
        const double beforeMedian = Median(peerTimes.back());
        state.counters["before_ms"] = beforeMedian * 1000;
        state.counters["before_ratio"] = beforeMedian > 0 ? oursMedian / beforeMedian : 0;
    }
    if (!floor.empty()) {
        const double floorMedian = Median(peerTimes[peers.size()]);
        state.counters["floor_ms"] = floorMedian * 1000;
        state.counters["floor_ratio"] = floorMedian > 0 ? oursMedian / floorMedian : 0;
    }
    if (ours.size() == 1 && ours[0].arguments[0] != "/bin/sh") {
        state.counters["peak_MiB"] = PeakMiB(ours[0].arguments, ours[0].output);
    }
}

// The first four for every job; the charts for the PNG settings too.
const char* const kImageNames[] = {"plasma24", "photo24", "plasma8", "photo8", "chart24", "chart8"};

const Subject* SubjectFor(benchmark::State& state)
{
    const std::string name = kImageNames[state.range(0)];
    state.SetLabel(name + " " + std::to_string(kSide) + " x " + std::to_string(kSide));
    const Subject* subject = SubjectNamed(name);
    if (subject == nullptr) {
        state.SkipWithError("cannot make the benchmark files");
    }
    return subject;
}

// The earlier build's pcxconv to set beside this one, or empty.
std::string BeforePcxconv()
{
    const char* path = getenv("PCXCONV_BENCH_BEFORE");
    return path != nullptr ? path : "";
}

void BM_ImportToPpmFile(benchmark::State& state)
{
    const Subject* s = SubjectFor(state);
    if (s == nullptr) {
        return;
    }
    const std::string ours = s->out + ".ppm";
    const std::string before = BeforePcxconv();
    const std::string beforeOutput = s->out2 + ".ppm";
    std::vector<Command> beforeRun;
    if (!before.empty()) {
        beforeRun = {{{before, "import", "-q", s->pcx, beforeOutput}, "/dev/null", beforeOutput}};
    }
    RunPaired(state, {{{ProgramBeside("pcxconv"), "import", "-q", s->pcx, ours}, "/dev/null", ours}},
              {{{{"/usr/bin/pcxtoppm", s->pcx}, s->out2, ""}}},
              {{{"/bin/cp", ours, s->out2}, "/dev/null", s->out2}, {{"/bin/cat", s->pcx}, "/dev/null", ""}},
              beforeRun);
    unlink(ours.c_str());
    unlink(beforeOutput.c_str());
}

void BM_ImportToStandardOutput(benchmark::State& state)
{
    const Subject* s = SubjectFor(state);
    if (s == nullptr) {
        return;
    }
    const std::string before = BeforePcxconv();
    std::vector<Command> beforeRun;
    if (!before.empty()) {
        beforeRun = {Shell(ShellQuote(before) + " import -q " + ShellQuote(s->pcx) + " - | cat")};
    }
    RunPaired(state, {Shell(ShellQuote(ProgramBeside("pcxconv")) + " import -q " + ShellQuote(s->pcx) + " - | cat")},
              {{Shell("/usr/bin/pcxtoppm " + ShellQuote(s->pcx) + " | cat")}}, {}, beforeRun);
}

void BM_ExportFromPpm(benchmark::State& state)
{
    const Subject* s = SubjectFor(state);
    if (s == nullptr) {
        return;
    }
    const std::string ours = s->out + ".pcx";
    RunPaired(state, {{{ProgramBeside("pcxconv"), "export", "-q", s->ppm, ours}, "/dev/null", ours}},
              {{{{"/usr/bin/ppmtopcx", s->ppm}, s->out2, ""}}});
    unlink(ours.c_str());
}

void BM_ImportToPng(benchmark::State& state)
{
    const Subject* s = SubjectFor(state);
    if (s == nullptr) {
        return;
    }
    const std::string ours = s->out + ".png";
    const std::string before = BeforePcxconv();
    const std::string beforeOutput = s->out2 + ".before.png";
    std::vector<Command> beforeRun;
    if (!before.empty()) {
        beforeRun = {{{before, "import", "-q", s->pcx, beforeOutput}, "/dev/null", beforeOutput}};
    }
    RunPaired(state, {{{ProgramBeside("pcxconv"), "import", "-q", s->pcx, ours}, "/dev/null", ours}},
              {{Shell("/usr/bin/pcxtoppm " + ShellQuote(s->pcx) + " | /usr/bin/pnmtopng > " +
                          ShellQuote(s->out2),
                      s->out2)},
               {{{"/usr/bin/convert", s->pcx, "png:" + s->out2}, "/dev/null", s->out2}},
               {{{"/usr/bin/python3", "-c",
                  "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
                  "'PNG')",
                  s->pcx, s->out2},
                 "/dev/null",
                 s->out2}}},
              {}, beforeRun);
    const int64_t reference = FileSize(s->png);
    state.counters["size_ratio"] =
        reference > 0 ? static_cast<double>(FileSize(ours)) / static_cast<double>(reference) : 0;
    if (!before.empty()) {
        state.counters["before_size_ratio"] =
            reference > 0 ? static_cast<double>(FileSize(beforeOutput)) / static_cast<double>(reference)
                          : 0;
        unlink(beforeOutput.c_str());
    }
    unlink(ours.c_str());
}

void BM_ExportFromPng(benchmark::State& state)
{
    const Subject* s = SubjectFor(state);
    if (s == nullptr) {
        return;
    }
    const std::string ours = s->out + ".pcx";
    RunPaired(state, {{{ProgramBeside("pcxconv"), "export", "-q", s->png, ours}, "/dev/null", ours}},
              {{Shell("/usr/bin/pngtopnm " + ShellQuote(s->png) + " | /usr/bin/ppmtopcx > " +
                          ShellQuote(s->out2),
                      s->out2)}});
    unlink(ours.c_str());
}

// Each --png-compression setting against pcxtoppm | pnmtopng, whose file
// at its defaults is the size to stay near: the figures the settings were
// chosen by.
void BM_PngCompression(benchmark::State& state)
{
    const Subject* s = SubjectFor(state);
    if (s == nullptr) {
        return;
    }
    const char* const settings[] = {"fast", "default", "best"};
    const std::string setting = settings[state.range(1)];
    state.SetLabel(std::string(kImageNames[state.range(0)]) + " --png-compression " + setting);
    const std::string ours = s->out + ".png";
    RunPaired(state,
              {{{ProgramBeside("pcxconv"), "import", "-q", "--png-compression", setting, s->pcx, ours},
                "/dev/null",
                ours}},
              {{Shell("/usr/bin/pcxtoppm " + ShellQuote(s->pcx) + " | /usr/bin/pnmtopng > " +
                          ShellQuote(s->out2),
                      s->out2)}});
    const int64_t reference = FileSize(s->png);
    state.counters["size_ratio"] =
        reference > 0 ? static_cast<double>(FileSize(ours)) / static_cast<double>(reference) : 0;
    unlink(ours.c_str());
}

struct StripSetting {
    const char* name;
    PngDeflateEngine engine;
    int level;
    int strategy;
    int maxChain;  // with good 4, lazy 16, nice 128 as the old fast palette setting
    int repeatLevel;
    bool slow;  // minutes on one core for a smooth 24-bit image
};

const StripSetting kStripSettings[] = {
    {"zlib 6", PngDeflateEngine::Zlib, 6, 0, 0, 0, false},
    {"zlib 4 tuned", PngDeflateEngine::Zlib, 4, 0, 32, 0, false},
    {"zlib 9", PngDeflateEngine::Zlib, 9, 0, 0, 0, true},
    {"zlib rle + repeats at 6", PngDeflateEngine::Zlib, 1, 3, 0, 6, false},
    {"libdeflate 1", PngDeflateEngine::Libdeflate, 1, 0, 0, 0, false},
    {"libdeflate 4", PngDeflateEngine::Libdeflate, 4, 0, 0, 0, false},
    {"libdeflate 5", PngDeflateEngine::Libdeflate, 5, 0, 0, 0, false},
    {"libdeflate 6", PngDeflateEngine::Libdeflate, 6, 0, 0, 0, false},
    {"libdeflate 9", PngDeflateEngine::Libdeflate, 9, 0, 0, 0, true},
    {"libdeflate 12", PngDeflateEngine::Libdeflate, 12, 0, 0, 0, true},
};

// The pixels of the benchmark's images, made once.
const BenchImage& ImageNamed(const std::string& name)
{
    static std::map<std::string, BenchImage> made;
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    const int32_t bits = name.back() == '4' ? 24 : 8;
    return made[name] = name.compare(0, 6, "plasma") == 0 ? PlasmaImage(kSide, bits)
                        : name.compare(0, 5, "chart") == 0 ? ChartImage(kSide, bits)
                                                           : PhotoImage(kSide, bits);
}

// The bytes of a PNG file's IDAT chunks.
int64_t ImageDataBytes(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return -1;
    }
    int64_t total = 0;
    uint8_t head[8];
    fseek(file, 8, SEEK_SET);
    while (fread(head, 1, 8, file) == 8) {
        const uint32_t length = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 |
                                uint32_t{head[2]} << 8 | head[3];
        if (memcmp(head + 4, "IDAT", 4) == 0) {
            total += length;
        }
        fseek(file, static_cast<long>(length) + 4, SEEK_CUR);
    }
    fclose(file);
    return total;
}

bool CountStreamBytes(void* context, const uint8_t*, size_t count)
{
    *static_cast<size_t*>(context) += count;
    return true;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole image through the strip deflater on the calling thread, rows
// as the PNG writer hands them over (red, green, blue). Seconds, or -1.
double DeflateImageInStrips(const BenchImage& image, const PngDeflateSettings& settings,
                            size_t* streamBytes)
{
    const bool palette = image.bitsPerPixel != 24;
    const size_t rowBytes = static_cast<size_t>(image.width) * (palette ? 1 : 3);
    PngStripDeflater deflater;
    *streamBytes = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!StartPngStrips(&deflater, settings, rowBytes, palette ? 1 : 3, 0, CountStreamBytes,
                        streamBytes)) {
        return -1;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
        uint8_t* out = NextPngStripRow(&deflater);
        if (palette) {
            memcpy(out, row, rowBytes);
        } else {
            for (size_t i = 0; i < rowBytes; i += 3) {
                out[i] = row[i + 2];
                out[i + 1] = row[i + 1];
                out[i + 2] = row[i];
            }
        }
        if (!CommitPngStripRow(&deflater)) {
            return -1;
        }
    }
    return FinishPngStrips(&deflater) ? SecondsSince(start) : -1;
}

// Seconds to pack the image's palette strips (filter bytes of none) with
// libdeflate at `level`, and to walk the packed strips' blocks.
bool TimeWalk(const BenchImage& image, int level, double* packSeconds, double* walkSeconds)
{
    const size_t line = static_cast<size_t>(image.width) + 1;
    const size_t stripRows = 512 * 1024 / (line - 1);
    std::vector<uint8_t> strip(stripRows * line);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) {
        return false;
    }
    std::vector<uint8_t> packed(libdeflate_deflate_compress_bound(compressor, strip.size()));
    *packSeconds = 0;
    *walkSeconds = 0;
    bool walked = true;
    for (int32_t y = 0; y < image.height && walked; y += static_cast<int32_t>(stripRows)) {
        const size_t rows = std::min<size_t>(stripRows, static_cast<size_t>(image.height - y));
        for (size_t r = 0; r < rows; ++r) {
            strip[r * line] = 0;
            memcpy(strip.data() + r * line + 1, image.pixels.data() + (y + r) * image.stride,
                   line - 1);
        }
        auto start = std::chrono::steady_clock::now();
        const size_t size = libdeflate_deflate_compress(compressor, strip.data(), rows * line,
                                                        packed.data(), packed.size());
        *packSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        DeflateStreamShape shape;
        walked = size > 0 && WalkDeflateStream(packed.data(), size, &shape) &&
                 shape.inflatedBytes == rows * line;
        *walkSeconds += SecondsSince(start);
    }
    libdeflate_free_compressor(compressor);
    return walked;
}

// The strip deflater at one setting beside zlib's level 6 (the palette
// images' setting before libdeflate), alternating, medians of three each.
void BM_PngStripDeflate(benchmark::State& state)
{
    const Subject* s = SubjectFor(state);
    if (s == nullptr) {
        return;
    }
    const BenchImage& image = ImageNamed(kImageNames[state.range(0)]);
    const StripSetting& setting = kStripSettings[state.range(1)];
    state.SetLabel(std::string(kImageNames[state.range(0)]) + " " + setting.name);
    const PngFilterChoice filter =
        image.bitsPerPixel == 24 ? PngFilterChoice::Adaptive : PngFilterChoice::None;
    PngDeflateSettings ours;
    ours.engine = setting.engine;
    ours.level = setting.level;
    ours.strategy = setting.strategy;
    ours.filter = filter;
    ours.repeatLevel = setting.repeatLevel;
    if (setting.maxChain != 0) {
        ours.goodLength = 4;
        ours.maxLazy = 16;
        ours.niceLength = 128;
        ours.maxChain = setting.maxChain;
    }
    PngDeflateSettings reference;
    reference.filter = filter;
    std::vector<double> oursTimes;
    std::vector<double> referenceTimes;
    size_t oursBytes = 0;
    size_t referenceBytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const double first = DeflateImageInStrips(image, i % 2 == 0 ? ours : reference,
                                                      i % 2 == 0 ? &oursBytes : &referenceBytes);
            const double second = DeflateImageInStrips(image, i % 2 == 0 ? reference : ours,
                                                       i % 2 == 0 ? &referenceBytes : &oursBytes);
            if (first < 0 || second < 0) {
                state.SkipWithError("the strip deflater failed");
                return;
            }
            oursTimes.push_back(i % 2 == 0 ? first : second);
            referenceTimes.push_back(i % 2 == 0 ? second : first);
        }
        state.SetIterationTime(Median(oursTimes));
    }
    const double oursMedian = Median(oursTimes);
    const double referenceMedian = Median(referenceTimes);
    state.counters["ours_ms"] = oursMedian * 1000;
    state.counters["zlib6_ms"] = referenceMedian * 1000;
    state.counters["ratio"] = referenceMedian > 0 ? oursMedian / referenceMedian : 0;
    const int64_t pnmtopng = ImageDataBytes(s->png);
    state.counters["size_ratio"] =
        pnmtopng > 0 ? static_cast<double>(oursBytes) / static_cast<double>(pnmtopng) : 0;
    double packSeconds = 0;
    double walkSeconds = 0;
    if (setting.engine == PngDeflateEngine::Libdeflate && image.bitsPerPixel != 24) {
        if (!TimeWalk(image, setting.level, &packSeconds, &walkSeconds)) {
            state.SkipWithError("a packed strip did not walk");
            return;
        }
        state.counters["walk_share"] = packSeconds > 0 ? walkSeconds / packSeconds : 0;
    }
}

void StripDeflateCases(benchmark::internal::Benchmark* benchmark)
{
    const size_t settings = sizeof(kStripSettings) / sizeof(kStripSettings[0]);
    for (int64_t image = 0; image < 6; ++image) {
        const bool trueColour = std::string(kImageNames[image]).back() == '4';
        for (size_t setting = 0; setting < settings; ++setting) {
            if (!(trueColour && kStripSettings[setting].slow)) {
                benchmark->Args({image, static_cast<int64_t>(setting)});
            }
        }
    }
}

// The largest resident set of pcxconv in every job on a 16000 x 16000
// photograph at 8 and 24 bits (the PCX and PNG files made by pcxconv from
// a PPM written a row at a time).
void BM_PeakMemoryLarge(benchmark::State& state)
{
    const char* wanted = getenv("PCXCONV_BENCH_LARGE");
    if (wanted == nullptr || strcmp(wanted, "1") != 0) {
        state.SkipWithError("set PCXCONV_BENCH_LARGE=1 to run");
        return;
    }
    const int32_t bits = static_cast<int32_t>(state.range(0));
    const std::string ppm = TempPath("large.ppm");
    const std::string pcx = TempPath("large.pcx");
    const std::string png = TempPath("large.png");
    const std::string out = TempPath("large-out");
    FILE* file = fopen(ppm.c_str(), "wb");
    if (file == nullptr) {
        state.SkipWithError("cannot write the PPM");
        return;
    }
    fprintf(file, "P6\n%d %d\n255\n", kLargeSide, kLargeSide);
    std::vector<uint8_t> row(3 * static_cast<size_t>(kLargeSide));
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(kLargeSide));
    BenchImage paletteHolder;
    PhotoPalette(&paletteHolder);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kLargeSide; ++y) {
        PhotoRow(y, kLargeSide, bits, &seed, row.data());
        for (int32_t x = 0; bits != 24 && x < kLargeSide; ++x) {
            const uint8_t* bgr = paletteHolder.paletteBgr.data() + 3 * row[x];
            rgb[3 * x] = bgr[2];
            rgb[3 * x + 1] = bgr[1];
            rgb[3 * x + 2] = bgr[0];
        }
        fwrite(bits == 24 ? row.data() : rgb.data(), 1, rgb.size(), file);
    }
    fclose(file);
    const std::string pcxconv = ProgramBeside("pcxconv");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } jobs[] = {
        {"export_ppm", {pcxconv, "export", "-q", ppm, pcx}},
        {"import_ppm", {pcxconv, "import", "-q", pcx, out + ".ppm"}},
        {"import_png", {pcxconv, "import", "-q", pcx, png}},
        {"export_png", {pcxconv, "export", "-q", png, out + ".pcx"}},
    };
    for (auto _ : state) {
        double total = 0;
        for (const auto& job : jobs) {
            const Run run = RunProgram(job.arguments, "/dev/null");
            const double peak = run.ok ? PeakMiB(job.arguments, "/dev/null") : -1;
            if (peak < 0) {
                state.SkipWithError((std::string(job.name) + " failed").c_str());
                break;
            }
            state.counters[std::string(job.name) + "_MiB"] = peak;
            total += run.seconds;
            unlink((out + ".ppm").c_str());
        }
        state.SetIterationTime(total);
    }
    state.SetLabel(std::to_string(bits) + "-bit " + std::to_string(kLargeSide) + " x " +
                   std::to_string(kLargeSide));
    for (const std::string& path : {ppm, pcx, png, out + ".pcx", out + ".ppm"}) {
        unlink(path.c_str());
    }
}

#define PCXCONV_PAIRED_BENCHMARK(name)                                                           \
    BENCHMARK(name)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)

PCXCONV_PAIRED_BENCHMARK(BM_ImportToPpmFile);
PCXCONV_PAIRED_BENCHMARK(BM_ImportToStandardOutput);
PCXCONV_PAIRED_BENCHMARK(BM_ExportFromPpm);
PCXCONV_PAIRED_BENCHMARK(BM_ImportToPng);
PCXCONV_PAIRED_BENCHMARK(BM_ExportFromPng);
BENCHMARK(BM_PngCompression)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_PngStripDeflate)
    ->Apply(StripDeflateCases)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_PeakMemoryLarge)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(1);

}  // namespace
