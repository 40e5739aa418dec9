// Several threads decoding and encoding distinct images at once, from the
// very first call (the filter's start-up among them), give what one thread
// alone gives; so do large images, whose buffers the library writes from a
// thread of its own. Run under ThreadSanitizer by the tsan preset.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <sched.h>
#endif

#include <gtest/gtest.h>

#include "api_fixtures.h"
#include "hostile_files.h"
#include "pcxflt/pcx.h"
#include "test_support.h"

namespace {

// Work fills both lists in file order, with decoded holding three entries for each file and
// encoded one. File f therefore has its decodings at 3 * f to 3 * f + 2 and its encoding at f. The
// comparison goes by position, so results made in another file order must be put back first.
struct Outcome {
    std::vector<std::vector<uint8_t>> decoded;  // per file: whole, region, scaled
    std::vector<std::vector<uint8_t>> encoded;  // per file: its decoding written again
    bool operator==(const Outcome& other) const
    {
        return decoded == other.decoded && encoded == other.encoded;
    }
};

// An empty result stands for failure, whether the header could not be read or the decoding did not
// end in PCX_OK. Callers tell success by the vector not being empty.
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& file, int kind)
{
    struct pcx_info info;
    if (pcx_read_info(file.data(), file.size(), &info) != PCX_OK) {
        return {};
    }
    // Kind 0 takes the full size, kind 1 half of each side and kind 2 a fixed 17 x 9. A 64 x 40
    // image gives 64 x 40, 32 x 20 and 17 x 9.
    const int32_t width = kind == 2 ? 17 : kind == 1 ? info.width / 2 : info.width;
    const int32_t height = kind == 2 ? 9 : kind == 1 ? info.height / 2 : info.height;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    const size_t stride = static_cast<size_t>(width) * 4;
    int status = 0;
    if (kind == 0) {
        status = pcx_decode(file.data(), file.size(), PCX_FORMAT_RGBA8, pixels.data(), pixels.size(), stride);
    } else if (kind == 1) {
        // Width and height are already halved here, so halving them again starts the region a
        // quarter of the way in. For a 64 x 40 image that is a 32 x 20 region from (16, 10), clear
        // of every edge.
        status = pcx_decode_region(file.data(), file.size(), PCX_FORMAT_RGBA8, width / 2, height / 2,
                                   width, height, pixels.data(), pixels.size(), stride);
    } else {
        status = pcx_decode_scaled(file.data(), file.size(), PCX_FORMAT_RGBA8, width, height,
                                   pixels.data(), pixels.size(), stride);
    }
    return status == PCX_OK ? pixels : std::vector<uint8_t>();
}

Outcome Work(const std::vector<std::vector<uint8_t>>& files)
{
    Outcome outcome;
    for (const std::vector<uint8_t>& file : files) {
        for (int kind = 0; kind < 3; ++kind) {
            outcome.decoded.push_back(Decoded(file, kind));
        }
        struct pcx_info info;
        // The result needs no check: info is used only when rgba is not empty, and Decoded gives
        // pixels only after reading the same header successfully.
        pcx_read_info(file.data(), file.size(), &info);
        // The loop above has just added three entries, so the third from the end is this file's
        // whole decoding. The reference stays valid because only encoded grows from here on.
        const std::vector<uint8_t>& rgba = outcome.decoded[outcome.decoded.size() - 3];
        void* out = nullptr;
        size_t size = 0;
        if (!rgba.empty() && pcx_encode(rgba.data(), PCX_FORMAT_RGBA8, info.width, info.height,
                                        static_cast<size_t>(info.width) * 4, nullptr, 0, 0, &out,
                                        &size) == PCX_OK) {
            // The library allocated this buffer, so its bytes are copied out before pcx_free gives
            // it back.
            outcome.encoded.emplace_back(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
            pcx_free(out);
        } else {
            // An empty entry keeps one encoding for each file. Without it later files would move
            // up a place and the rotation in the test would line up the wrong ones.
            outcome.encoded.emplace_back();
        }
    }
    return outcome;
}

TEST(Threads, DecodingAndEncodingAtOnceGiveWhatOneThreadGives)
{
    std::vector<std::vector<uint8_t>> files;
    for (const Layout& layout : AllLayouts()) {
        files.push_back(LayoutFile(layout, 64, 40, 31));
    }
    const int threads = 6;
    std::vector<Outcome> outcomes(threads);
    // Start gate: each worker takes one off and spins until the count is zero, which happens only
    // once all six are running.
    std::atomic<int> waiting{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread's number is captured by value because the loop goes on changing t. The rest
        // is captured by reference and outlives the workers, which are joined below.
        workers.emplace_back([&, t] {
            // All start together, so the first calls race.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            // Each thread takes the files in its own order.
            std::vector<std::vector<uint8_t>> mine(files.begin() + t % files.size(), files.end());
            // With t = 2 and files 0 to n - 1 the order becomes 2, 3, ... n - 1, 0, 1.
            mine.insert(mine.end(), files.begin(), files.begin() + t % files.size());
            Outcome outcome = Work(mine);
            // Undoes the shift so that results can be compared by position. With t = 2 the last
            // six decodings belong to files 0 and 1, and the rotation brings them to the front;
            // encodings move by two, having one entry a file.
            std::rotate(outcome.decoded.begin(),
                        outcome.decoded.end() - static_cast<ptrdiff_t>(3 * (t % files.size())),
                        outcome.decoded.end());
            std::rotate(outcome.encoded.begin(),
                        outcome.encoded.end() - static_cast<ptrdiff_t>(t % files.size()),
                        outcome.encoded.end());
            // Each worker writes only its own element, and the vector was sized before the threads
            // began, so no lock is needed.
            outcomes[t] = std::move(outcome);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // The reference is worked out after the threads have finished. Doing it first would let this
    // thread make the early calls that the workers are meant to race for.
    const Outcome alone = Work(files);
    // Two failed decodings are both empty and would compare equal, so the reference itself must
    // hold pixels for the comparison to mean anything.
    for (const std::vector<uint8_t>& decoded : alone.decoded) {
        ASSERT_FALSE(decoded.empty());
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_TRUE(outcomes[t] == alone) << "thread " << t;
    }
}

}  // namespace

// ---- The library's own thread for a large image's buffer ----

namespace {

const Layout& LayoutNamed(const char* name)
{
    for (const Layout& layout : AllLayouts()) {
        if (std::string(layout.name) == name) {
            return layout;
        }
    }
    // Static because a reference to it is returned. An unknown name is recorded as a failure, and
    // the caller goes on with this empty layout.
    static const Layout none{"none", 0, 0, 0};
    ADD_FAILURE() << "no layout " << name;
    return none;
}

// A MiB of RGB rows or more: large enough for a second thread where it
// pays off.
std::vector<uint8_t> LargeTrueColourFile()
{
    // 700 x 520 pixels at three bytes each are 1,092,000 bytes, just over the 1,048,576 of a MiB.
    return LayoutFile(LayoutNamed("24 bits"), 700, 520, 7);
}

std::vector<uint8_t> LargePaletteFile()
{
    // As RGB this is 620 x 600 x 3 = 1,116,000 bytes, but as palette indices only 372,000.
    return LayoutFile(LayoutNamed("8 bits"), 620, 600, 11);
}

// The pixels are kept whatever the status, so that the rows filled by a decoding that ended early
// can be compared too.
struct Decoding {
    int status = 0;
    std::vector<uint8_t> pixels;
};

using SetUpDecoder = int (*)(pcx_decoder* decoder);

// The whole image through a context, `threads` as the context's setting.
Decoding DecodeWithContext(const std::vector<uint8_t>& file, pcx_format format, int threads,
                           SetUpDecoder setUp = nullptr)
{
    Decoding decoding;
    struct pcx_info info;
    if (pcx_read_info(file.data(), file.size(), &info) != PCX_OK) {
        ADD_FAILURE() << "not described";
        return decoding;
    }
    const size_t stride = pcx_row_size(format, info.width);
    // Every run starts from the same Poisoned content for its size. Rows that were not reached
    // then compare equal between two runs, and a row filled in only one of them shows up.
    decoding.pixels = Poisoned(stride * info.height);
    pcx_decoder* decoder = pcx_decoder_new();
    EXPECT_EQ(pcx_decoder_set_memory(decoder, file.data(), file.size()), PCX_OK);
    EXPECT_EQ(pcx_decoder_set_threads(decoder, threads), PCX_OK);
    // The hook runs once the source and thread setting are in place and before decoding starts, so
    // a callback it installs sees the whole decoding.
    if (setUp != nullptr) {
        EXPECT_EQ(setUp(decoder), PCX_OK);
    }
    decoding.status = pcx_decoder_decode(decoder, format, decoding.pixels.data(),
                                         decoding.pixels.size(), stride);
    pcx_decoder_free(decoder);
    return decoding;
}

// The same decoding through the single call, which takes no thread setting of its own and so
// follows the one given to pcx_set_threads.
Decoding DecodeOnce(const std::vector<uint8_t>& file, pcx_format format)
{
    Decoding decoding;
    struct pcx_info info;
    if (pcx_read_info(file.data(), file.size(), &info) != PCX_OK) {
        return decoding;
    }
    const size_t stride = pcx_row_size(format, info.width);
    decoding.pixels = Poisoned(stride * info.height);
    decoding.status = pcx_decode(file.data(), file.size(), format, decoding.pixels.data(),
                                 decoding.pixels.size(), stride);
    return decoding;
}

}  // namespace

TEST(Threads, LargeImagesDecodedAtOnceOnTheLibrarysThreadsGiveWhatTheCallingThreadGives)
{
    const std::vector<std::vector<uint8_t>> files = {LargeTrueColourFile(), LargePaletteFile()};
    // Two files in three formats make six cases, numbered with the format changing fastest: case i
    // is file i / 3 in format i % 3. Case 4, for example, is the palette file as RGBA.
    const pcx_format formats[] = {PCX_FORMAT_RGB8, PCX_FORMAT_RGBA8, PCX_FORMAT_INDEXED8};
    // On the calling thread alone: the process's setting for the one call,
    // the context's own for the context.
    ASSERT_EQ(pcx_set_threads(1), PCX_OK);
    std::vector<Decoding> alone;
    for (const std::vector<uint8_t>& file : files) {
        for (pcx_format format : formats) {
            alone.push_back(DecodeOnce(file, format));
        }
    }
    // Put back before the runs below, since the setting holds for the whole process and a 1 left
    // in place would keep the single calls on their calling thread.
    ASSERT_EQ(pcx_set_threads(0), PCX_OK);
    for (size_t i = 0; i < alone.size(); ++i) {
        // Case 2 is the 24-bit file asked for as palette indices, which the library refuses. It
        // stays in the list so that the refusal is compared across threads as well.
        const bool trueColourAsIndices = i == 2;
        EXPECT_EQ(alone[i].status, trueColourAsIndices ? PCX_ERROR_UNSUPPORTED : PCX_OK) << i;
        // The process's setting is 0 by now, so the 1 given here tests the context's own setting.
        const Decoding context = DecodeWithContext(files[i / 3], formats[i % 3], 1);
        EXPECT_EQ(context.status, alone[i].status) << i;
        EXPECT_TRUE(context.pixels == alone[i].pixels) << i;
    }
    const int threads = 4;
    std::vector<std::vector<Decoding>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (size_t n = 0; n < alone.size(); ++n) {
                // Each thread starts one case further on, so different cases run side by side:
                // thread 1 takes 1, 2, 3, 4, 5, 0.
                const size_t i = (n + t) % alone.size();
                // Even threads use the single call and odd ones a context, so both ways in run at
                // the same time.
                results[t].push_back(t % 2 == 0 ? DecodeOnce(files[i / 3], formats[i % 3])
                                                : DecodeWithContext(files[i / 3], formats[i % 3], 0));
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int t = 0; t < threads; ++t) {
        for (size_t n = 0; n < alone.size(); ++n) {
            // The same formula as in the workers turns the place in a thread's results back into
            // the case number.
            const size_t i = (n + t) % alone.size();
            EXPECT_EQ(results[t][n].status, alone[i].status) << "thread " << t << ", case " << i;
            EXPECT_TRUE(results[t][n].pixels == alone[i].pixels) << "thread " << t << ", case " << i;
        }
    }
}

namespace {

// A callback result other than 0 ends the decoding, which then reports PCX_ERROR_CALLBACK.
int StopAtHalf(pcx_decoder* decoder)
{
    return pcx_decoder_set_progress(decoder, [](void*, int percent) { return percent >= 50 ? 1 : 0; },
                                    nullptr);
}

// Cancels from inside the callback, with the decoder handed to itself as the user pointer.
int CancelAtAThird(pcx_decoder* decoder)
{
    return pcx_decoder_set_progress(
        decoder,
        [](void* user, int percent) {
            if (percent >= 33) {
                pcx_decoder_cancel(static_cast<pcx_decoder*>(user));
            }
            // Returning 0 asks to go on, so the cancellation alone ends the decoding and the
            // status is PCX_ERROR_CANCELLED, not PCX_ERROR_CALLBACK.
            return 0;
        },
        decoder);
}

}  // namespace

// A decoding that ends early leaves the same rows filled with the library's
// thread as without it, and that thread writes nothing once the call has
// returned (ThreadSanitizer would see the test's reads race with it).
TEST(Threads, ALargeDecodingEndedEarlyFillsTheSameRowsWithTheLibrarysThread)
{
    const std::vector<uint8_t> whole = LargePaletteFile();
    // Into the rows; its palette is gone with the end, so the rows are black.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 3 / 5);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* file;
        SetUpDecoder setUp;
        int status;
    } cases[] = {
        {"cut short", &cut, nullptr, PCX_ERROR_CUT_SHORT},
        {"progress stops", &whole, StopAtHalf, PCX_ERROR_CALLBACK},
        {"cancelled", &whole, CancelAtAThird, PCX_ERROR_CANCELLED},
    };
    const Decoding complete = DecodeWithContext(whole, PCX_FORMAT_RGB8, 1);
    ASSERT_EQ(complete.status, PCX_OK);
    // The starting content of a buffer of this size. A result that differs both from this and from
    // the complete image must have been filled in part.
    const std::vector<uint8_t> untouched = Poisoned(complete.pixels.size());
    for (const Case& c : cases) {
        // The two runs differ only in the thread setting, 1 against 0, so a difference in status
        // or in filled rows comes from the library's thread.
        const Decoding alone = DecodeWithContext(*c.file, PCX_FORMAT_RGB8, 1, c.setUp);
        const Decoding threaded = DecodeWithContext(*c.file, PCX_FORMAT_RGB8, 0, c.setUp);
        EXPECT_EQ(alone.status, c.status) << c.name;
        EXPECT_EQ(threaded.status, c.status) << c.name;
        // Some rows filled, not all of them.
        EXPECT_TRUE(alone.pixels != untouched && alone.pixels != complete.pixels) << c.name;
        EXPECT_TRUE(threaded.pixels == alone.pixels) << c.name;
    }
}

#if defined(__linux__)
namespace {

// Linux lists one directory for each thread of the process in /proc/self/task. The result is -1 if
// the list cannot be opened.
int ThreadsOfProcess()
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    while (const dirent* entry = readdir(tasks)) {
        // Leaves out the entries "." and "..", which are not threads.
        count += entry->d_name[0] != '.';
    }
    closedir(tasks);
    return count;
}

// What the progress callback saw: the threads of the process half-way, and
// whether it was always called on the decoding's own thread, in order.
struct ProgressWatch {
    // Set where the object is created, so a watch must be created on the thread that will call the
    // decoder.
    std::thread::id caller = std::this_thread::get_id();
    int threadsHalfWay = 0;
    int lastPercent = -1;
    bool inOrder = true;
    bool onCaller = true;
};

int WatchProgress(void* user, int percent)
{
    ProgressWatch* watch = static_cast<ProgressWatch*>(user);
    watch->onCaller = watch->onCaller && std::this_thread::get_id() == watch->caller;
    // Percentages must strictly rise; the same value reported twice counts as out of order.
    watch->inOrder = watch->inOrder && percent > watch->lastPercent;
    // True only for the first report at 50 or above, as when 48 is followed by 51. It relies on
    // lastPercent still holding the previous report, so that is updated last.
    if (watch->lastPercent < 50 && percent >= 50) {
        watch->threadsHalfWay = ThreadsOfProcess();
    }
    watch->lastPercent = percent;
    return 0;
}

}  // namespace

TEST(Threads, OnlyALargePaletteImageInColoursAddsAThreadAndItHasEndedOnReturn)
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    // Asks which processors this process may use, not how many the machine has, since a process
    // can be confined to one of many.
    if (sched_getaffinity(0, sizeof(usable), &usable) != 0 || CPU_COUNT(&usable) < 2) {
        SKIP_OR_FAIL("one processor: the library keeps to the calling thread");
    }
    const std::vector<uint8_t> trueColour = LargeTrueColourFile();
    const std::vector<uint8_t> palette = LargePaletteFile();
    // 300 x 200 pixels are 180,000 bytes as RGB, far below the large files.
    const std::vector<uint8_t> small = LayoutFile(LayoutNamed("8 bits"), 300, 200, 7);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* file;
        pcx_format format;
        int threads;
        int added;  // threads running half-way
    } cases[] = {
        {"palette to RGB", &palette, PCX_FORMAT_RGB8, 0, 1},
        {"palette to RGBA", &palette, PCX_FORMAT_RGBA8, 0, 1},
        {"palette to RGB, one thread asked", &palette, PCX_FORMAT_RGB8, 1, 0},
        // Nothing gained where the rows handed over are as large as the
        // buffer's.
        {"palette indices", &palette, PCX_FORMAT_INDEXED8, 0, 0},
        {"true colour", &trueColour, PCX_FORMAT_RGB8, 0, 0},
        {"small", &small, PCX_FORMAT_RGB8, 0, 0},
    };
    // A thread started and joined first: a sanitizer's runtime starts one
    // of its own with the process's first thread.
    std::thread([] {}).join();
    int before = ThreadsOfProcess();
    // Goes on until two counts taken 5 ms apart agree. Starting from -1, which no real count
    // equals, makes at least one pass certain.
    for (int settled = -1; settled != before;) {
        // The joined thread may take a moment to leave the process's list.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        settled = before;
        before = ThreadsOfProcess();
    }
    // Rejects the -1 of an unreadable list, which would make the later comparisons of counts
    // meaningless.
    ASSERT_GT(before, 0);
    for (const Case& c : cases) {
        ProgressWatch watch;
        const Decoding alone = DecodeWithContext(*c.file, c.format, 1);
        pcx_decoder* decoder = pcx_decoder_new();
        ASSERT_EQ(pcx_decoder_set_memory(decoder, c.file->data(), c.file->size()), PCX_OK);
        ASSERT_EQ(pcx_decoder_set_threads(decoder, c.threads), PCX_OK);
        ASSERT_EQ(pcx_decoder_set_progress(decoder, WatchProgress, &watch), PCX_OK);
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_EQ(pcx_decoder_output_size(decoder, &width, &height), PCX_OK);
        const size_t stride = pcx_row_size(c.format, width);
        // Starts from zeros while the run it is compared with starts from Poisoned, so a byte that
        // neither run wrote shows up wherever the two fills differ.
        std::vector<uint8_t> pixels(stride * height);
        EXPECT_EQ(pcx_decoder_decode(decoder, c.format, pixels.data(), pixels.size(), stride),
                  PCX_OK)
            << c.name;
        pcx_decoder_free(decoder);
        EXPECT_EQ(watch.threadsHalfWay, before + c.added) << c.name;
        EXPECT_EQ(watch.lastPercent, 100) << c.name;
        EXPECT_TRUE(watch.inOrder && watch.onCaller) << c.name;
        EXPECT_TRUE(pixels == alone.pixels) << c.name;
        // Joined: gone from the process once the kernel has let it go.
        int after = ThreadsOfProcess();
        // Polls every millisecond, at most 1000 times, so a slow exit passes but a thread that
        // stays on still fails the check below.
        for (int wait = 0; wait < 1000 && after != before; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            after = ThreadsOfProcess();
        }
        EXPECT_EQ(after, before) << c.name;
    }
}
#endif

// ---- A large whole image decoded in bands, one thread a band ----

namespace {

// Over 2 MiB of RGB: decoded in bands where there are processors for them.
std::vector<std::pair<std::string, std::vector<uint8_t>>> BandedFiles()
{
    // 1300 x 1100 pixels at three bytes each are 4,290,000 bytes, about twice the 2 MiB needed.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back("photo-like", LayoutFile(LayoutNamed("24 bits"), 1300, 1100, 5));
    // Runs across line ends and markers of count 0 everywhere.
    files.emplace_back("random codes",
                       ClaimingPcx(1300, 1100, 3, 8, 1300, RandomCodes(9, int64_t{1300} * 3 * 1100)));
    // A copy and not a reference, because the additions below may move the elements of files in
    // memory.
    const std::vector<uint8_t> whole = files[0].second;
    // A PCX header takes 128 bytes. The cuts are measured in the body after it, so every shortened
    // file keeps a whole header and can still be described.
    const size_t body = whole.size() - 128;
    files.emplace_back("cut at a third", std::vector<uint8_t>(whole.begin(), whole.begin() + 128 + body / 3));
    files.emplace_back("cut at two thirds",
                       std::vector<uint8_t>(whole.begin(), whole.begin() + 128 + body * 2 / 3));
    files.emplace_back("last byte gone", std::vector<uint8_t>(whole.begin(), whole.end() - 1));
    return files;
}

}  // namespace

TEST(Threads, ALargeImageDecodedInBandsGivesWhatTheCallingThreadGives)
{
    const pcx_format formats[] = {PCX_FORMAT_RGB8, PCX_FORMAT_RGBA8};
    for (const auto& named : BandedFiles()) {
        const std::vector<uint8_t>& file = named.second;
        for (pcx_format format : formats) {
            SCOPED_TRACE(named.first + ", format " + std::to_string(format));
            ASSERT_EQ(pcx_set_threads(1), PCX_OK);
            const Decoding alone = DecodeOnce(file, format);
            ASSERT_EQ(pcx_set_threads(0), PCX_OK);
            const Decoding banded = DecodeOnce(file, format);
            EXPECT_EQ(alone.status, banded.status);
            EXPECT_TRUE(alone.pixels == banded.pixels);
            // Three threads asked for through the context, while the process's setting is back at
            // 0.
            const Decoding context = DecodeWithContext(file, format, 3);
            EXPECT_EQ(alone.status, context.status);
            EXPECT_TRUE(alone.pixels == context.pixels);
            // These names must match those given in BandedFiles. Any other file is expected to be
            // cut short, so a new intact one has to be added here.
            const bool complete = named.first == "photo-like" || named.first == "random codes";
            EXPECT_EQ(complete ? PCX_OK : PCX_ERROR_CUT_SHORT, alone.status);
        }
    }
}
