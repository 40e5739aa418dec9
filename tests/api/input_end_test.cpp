// Where the input ends: every cut that loses a wanted pixel is cut short
// and no other, a body too short for its image is refused before decoding,
// the row after the end is refused, a partial decoding goes on as the
// filter decodes, and cancellation ends the work promptly.
#include <signal.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_fixtures.h"
#include "hostile_files.h"
#include "pcxflt/pcx.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock keeps the time limits below from being upset when the system's clock is set
// during a run.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decodes the first `size` bytes of `file` to RGB8 with no gap between rows and returns the status
// of the decoding itself. The statuses of the setters and of the size query are dropped, so an
// earlier refusal shows only in how the decoding ends.
int DecodeStatus(const std::vector<uint8_t>& file, size_t size, int (*setUp)(pcx_decoder*) = nullptr)
{
    pcx_decoder* decoder = pcx_decoder_new();
    pcx_decoder_set_memory(decoder, file.data(), size);
    if (setUp != nullptr) {
        setUp(decoder);
    }
    int32_t width = 0;
    int32_t height = 0;
    // Asked after setUp, so that a scale chosen there sizes the buffer: 5 x 6 gives 90 bytes of
    // pixels and a stride of 15.
    pcx_decoder_output_size(decoder, &width, &height);
    // The extra byte keeps data() from being null when the size stays 0 x 0, so the decoding is
    // still judged by its input and not by a null buffer.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3 + 1);
    const int status = pcx_decoder_decode(decoder, PCX_FORMAT_RGB8, pixels.data(), pixels.size(),
                                          static_cast<size_t>(width) * 3);
    pcx_decoder_free(decoder);
    return status;
}

// Compares the decoder with a count made apart from it: a cut must be told exactly when fewer
// decoded bytes are available than reach to the last pixel. Three kinds of decoding are held to
// the same answer: plain, scaled and partial.
TEST(InputEnd, ACutIsCutShortExactlyWhenItLosesAPixel)
{
    std::vector<std::vector<uint8_t>> files;
    if (FileExists(CorpusDir() + "/CGA_BW.PCX")) {
        files.push_back(ReadFileBytes(CorpusDir() + "/CGA_BW.PCX"));
    } else if (RunningUnderCi()) {
        // A missing corpus file fails the test only under CI. Elsewhere the generated layouts are
        // tested without it.
        FAIL() << "no corpus at " << CorpusDir();
    }
    // Layouts without a trailing palette, with padding after the pixels of
    // every plane line.
    for (const Layout& layout : AllLayouts()) {
        // One plane of 8 bits from version 2 on is left out because a cut there can fall in the
        // trailing palette, which follows another rule and has its own test below.
        if (!(layout.planes == 1 && layout.bitsPerPlane == 8 && layout.version >= 2)) {
            files.push_back(LayoutFile(layout, 13, 6, 17, 3));
        }
    }
    int paddingOnly = 0;
    for (const std::vector<uint8_t>& file : files) {
        const int64_t pixels = DecodedBytesOfPixels(file);
        // Cuts are tried near the end, where pixels, padding and file end meet. A file of 1000
        // bytes is cut from 700 on, one of 250 from 129, the first size with a byte after the
        // 128-byte header.
        const size_t first = file.size() > 300 ? file.size() - 300 : 129;
        for (size_t size = first; size <= file.size(); ++size) {
            const bool loses = DecodedBytesAvailable(file, size) < pixels;
            // Counts the cuts that drop bytes but no pixel. The whole file is left out, since it
            // loses nothing.
            paddingOnly += !loses && size < file.size();
            for (int kind = 0; kind < 3; ++kind) {
                int (*setUp)(pcx_decoder*) = nullptr;
                if (kind == 1) {
                    // Scaled to the image's height: every row is decoded.
                    setUp = [](pcx_decoder* d) { return pcx_decoder_set_scale(d, 5, 6); };
                    // Byte 10 is the low byte of the last row's number, so 5 means six rows, the
                    // height the scale asks for. A file of another height, where scaling could
                    // pass over rows, skips this kind.
                    if (file[10] != 5) {
                        continue;
                    }
                } else if (kind == 2) {
                    // Partial decoding must report the cut all the same; it changes which rows are
                    // delivered, not the status.
                    setUp = [](pcx_decoder* d) { return pcx_decoder_set_partial(d, 1); };
                }
                EXPECT_EQ(loses ? PCX_ERROR_CUT_SHORT : PCX_OK, DecodeStatus(file, size, setUp))
                    << "layout " << int(file[3]) << "x" << int(file[65]) << ", " << size << " of "
                    << file.size() << " bytes, kind " << kind;
            }
        }
    }
    // Cuts inside the padding alone were among them, and none was told.
    EXPECT_GT(paddingOnly, 10);
}

// Rows 5 to 7, and row 4 beyond its fifth byte, may be missing without harm. The 85 decoded bytes
// that must be there are four lines of 20 and five bytes of the next.
TEST(InputEnd, ARegionIsCutShortOnlyWhenItsOwnPixelsAreLost)
{
    const std::vector<uint8_t> file = LayoutFile(AllLayouts()[2], 40, 8, 23);  // 4 bits, 20 bytes a line
    // Columns 0 to 9 of rows 2 to 4 are the bytes 0 to 4 of those rows' lines.
    const int64_t lastWanted = 4 * 20 + 5;
    for (size_t size = 129; size <= file.size(); ++size) {
        const bool loses = DecodedBytesAvailable(file, size) < lastWanted;
        std::vector<uint8_t> pixels(10 * 3 * 3);
        EXPECT_EQ(loses ? PCX_ERROR_CUT_SHORT : PCX_OK,
                  pcx_decode_region(file.data(), size, PCX_FORMAT_RGB8, 0, 2, 10, 3, pixels.data(),
                                    pixels.size(), 30))
            << size;
    }
}

// The palette block is one marker byte and 768 bytes of colours. With all 769 gone the file counts
// as one that has no palette and decodes; with 1, 400 or 768 of them left it is cut short.
TEST(InputEnd, AnEightBitFileCutInsideItsPaletteIsCutShortOneWithoutIsNot)
{
    const std::vector<uint8_t> whole = LayoutFile(AllLayouts()[4], 21, 7, 9);  // 8 bits, version 5
    const size_t body = whole.size() - 769;
    struct pcx_info info;
    for (size_t size : {body, body + 1, body + 400, body + 768, whole.size()}) {
        SCOPED_TRACE(size - body);
        const bool complete = size == whole.size();
        const bool none = size == body;
        EXPECT_EQ(complete || none ? PCX_OK : PCX_ERROR_CUT_SHORT, DecodeStatus(whole, size));
        // Describing the file succeeds at every one of these sizes, even where decoding is
        // refused, and the flag tells that no whole palette was found.
        ASSERT_EQ(PCX_OK, pcx_read_info(whole.data(), size, &info));
        EXPECT_EQ(complete ? 0u : PCX_INFO_NO_PALETTE, info.flags);
    }
}

// Two bytes of a PCX run give at most 63 decoded bytes, so a body of 8 bytes yields 252 at most,
// while the first case claims 262136 for each row. Its whole image comes to 8589934584 bytes, more
// than 32 bits can count.
TEST(InputEnd, BodiesTooShortForTheirImageAreRefusedBeforeDecoding)
{
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"136 bytes claiming 1 x 32769, 4 planes of 65534 bytes", ClaimingPcx(1, 32769, 4, 1, 65534, 8)},
        {"1.6 KB claiming 64 x 65536 at 65535 bytes a line", ClaimingPcx(64, 65536, 1, 8, 65535, 1500)},
        {"136 bytes claiming 26000 x 27000 at 24 bits", ClaimingPcx(26000, 27000, 3, 8, 26000, 8)},
    };
    int rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int kind = 0; kind < 3; ++kind) {
            const Clock::time_point start = Clock::now();
            pcx_decoder* decoder = pcx_decoder_new();
            pcx_decoder_set_memory(decoder, c.file.data(), c.file.size());
            // Partial decoding is on in each case, so the refusal has to hold even where missing
            // rows would otherwise be filled in.
            pcx_decoder_set_partial(decoder, 1);
            if (kind == 1) {
                // Row 20000 lies inside all three images, the lowest of which has 27000 rows, so
                // the region itself is valid and only the short body can be refused.
                pcx_decoder_set_region(decoder, 0, 20000, 1, 1);  // low in the image
            } else if (kind == 2) {
                pcx_decoder_set_scale(decoder, 1, 3);
            }
            EXPECT_EQ(PCX_ERROR_CUT_SHORT,
                      pcx_decoder_decode_rows(decoder, PCX_FORMAT_RGB8,
                                              [](void* user, int32_t, const void*, size_t) {
                                                  ++*static_cast<int*>(user);
                                                  return 0;
                                              },
                                              &rows));
            pcx_decoder_free(decoder);
            // The limit catches a decoder that gives the right status only after working through
            // the rows the header claims.
            EXPECT_LT(SecondsSince(start), 0.5) << "kind " << kind;
        }
    }
    EXPECT_EQ(0, rows);
}

struct RowLog {
    std::vector<std::vector<uint8_t>> rows;
};

// Copies the row, because the log is read after the decoder is freed. The row number is ignored:
// the log's index stands for it, which relies on rows coming from the top down.
int KeepRow(void* user, int32_t, const void* row, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(row);
    static_cast<RowLog*>(user)->rows.emplace_back(bytes, bytes + size);
    return 0;
}

// Cuts a true colour file in the middle of its body and decodes it strictly and partially. The
// filter's own import of the whole file and of the same cut file provide the pixels to compare
// with.
TEST(InputEnd, TheRowAfterTheEndIsRefusedUnlessPartial)
{
    const std::vector<uint8_t> file = LayoutFile(AllLayouts()[11], 30, 20, 4);  // 24 bits
    const size_t cut = 128 + (file.size() - 128) / 2;
    const RecordImport reference = ImportWithRecordHost(file, nullptr, false);
    const std::vector<uint8_t> expected = reference.Pixels(PCX_FORMAT_RGB8);
    const RecordImport cutReference =
        ImportWithRecordHost(std::vector<uint8_t>(file.begin(), file.begin() + cut), nullptr, false);
    const std::vector<uint8_t> asTheFilterDecodes = cutReference.Pixels(PCX_FORMAT_RGB8);
    const int64_t rowBytes = 3 * 30;  // three plane lines of 30 bytes
    // The division drops a row that is only begun: 950 decoded bytes would make 10 complete rows
    // of 90.
    const int64_t completeRows = DecodedBytesAvailable(file, cut) / rowBytes;
    for (int partial = 0; partial < 2; ++partial) {
        SCOPED_TRACE(partial);
        pcx_decoder* decoder = pcx_decoder_new();
        pcx_decoder_set_memory(decoder, file.data(), cut);
        pcx_decoder_set_partial(decoder, partial);
        RowLog log;
        EXPECT_EQ(PCX_ERROR_CUT_SHORT, pcx_decoder_decode_rows(decoder, PCX_FORMAT_RGB8, KeepRow, &log));
        pcx_decoder_free(decoder);
        if (partial) {
            // All 20 rows arrive although the status is still an error, so a caller of partial
            // decoding must not take the error to mean that no rows came.
            ASSERT_EQ(20u, log.rows.size());
        } else {
            // The rows whose bytes are all there (the last of them may come
            // after the filter already looked past the end).
            ASSERT_LE(log.rows.size(), static_cast<size_t>(completeRows));
            // One row fewer is accepted, but not two: with 10 complete rows, 9 or 10 may arrive.
            ASSERT_GE(log.rows.size() + 1, static_cast<size_t>(completeRows));
        }
        for (size_t y = 0; y < log.rows.size(); ++y) {
            // Strict rows must equal those of the whole file. Partial rows are held to the import
            // of the cut file, which also settles what the rows after the end contain.
            const std::vector<uint8_t>& want = partial ? asTheFilterDecodes : expected;
            EXPECT_EQ(0, memcmp(log.rows[y].data(), &want[y * 90], 90)) << "row " << y;
        }
    }
}

// A signal handler is given only the signal's number, so the decoder to cancel has to be reached
// through a global.
pcx_decoder* g_signalled = nullptr;

void CancelOnSignal(int)
{
    pcx_decoder_cancel(g_signalled);
}

// The state behind both input callbacks. It must outlive the decoding, since the decoder holds a
// pointer to it.
struct CancellingInput {
    const std::vector<uint8_t>* file;
    int64_t position = 0;
    int64_t cancelAt = 0;  // raise the signal once this much was read
    bool signalled = false;
    int readsAfterSignal = 0;
};

size_t ReadAndCancel(void* user, void* buffer, size_t size)
{
    CancellingInput* input = static_cast<CancellingInput*>(user);
    // Checked before the signal is raised further down, so the read that raises it is not counted,
    // only those that follow.
    if (input->signalled) {
        ++input->readsAfterSignal;
    }
    const int64_t left = static_cast<int64_t>(input->file->size()) - input->position;
    // A position past the end makes `left` negative; it is raised to 0, so the read returns no
    // bytes instead of a huge size.
    const size_t got = std::min<size_t>(size, static_cast<size_t>(std::max<int64_t>(left, 0)));
    memcpy(buffer, input->file->data() + input->position, got);
    input->position += static_cast<int64_t>(got);
    // The position is compared, not a sum of bytes read, so a seek beyond the mark followed by a
    // read raises the signal too.
    if (!input->signalled && input->position >= input->cancelAt) {
        input->signalled = true;
#if defined(_WIN32)
        CancelOnSignal(0);  // no SIGUSR1: the handler's work, called directly
#else
        // raise returns only after the handler has run, so the decoder is already cancelled when
        // this callback hands back its bytes.
        raise(SIGUSR1);
#endif
    }
    return got;
}

int64_t SeekInput(void* user, int64_t offset, int origin)
{
    CancellingInput* input = static_cast<CancellingInput*>(user);
    const int64_t base = origin == PCX_SEEK_CUR   ? input->position
                         : origin == PCX_SEEK_END ? static_cast<int64_t>(input->file->size())
                                                  : 0;
    input->position = base + offset;
    return input->position;
}

TEST(InputEnd, CancellingFromASignalHandlerEndsPromptlyWhileRowsAreSkipped)
{
    // 4000 x 4000 of one colour: 16 MB decoded from 500 KB of long runs; a
    // region at the bottom skips every row above it with no callback.
    PcxHeaderFields header;
    // The header stores the last column and row, not the size, so 3999 means 4000. Each line of
    // 4000 equal bytes takes 63 runs of 63 and one of 31, about 128 bytes.
    header.xMax = 3999;
    header.yMax = 3999;
    header.bytesPerLine = 4000;
    const std::vector<uint8_t> line(4000, 0x42);
    const std::vector<std::vector<uint8_t>> lines(4000, line);
    const std::vector<uint8_t> palette(768, 0x42);
    const std::vector<uint8_t> file = MakePcxFile(header, lines, &palette);
#if !defined(_WIN32)
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = CancelOnSignal;
    struct sigaction before;
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &before));
#endif
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "region at the bottom" : "scaled to 2 rows");
        CancellingInput input{&file};
        input.cancelAt = 128 + 4096;
        // Set before the decoding starts, since the handler uses it in the middle of a read.
        g_signalled = pcx_decoder_new();
        pcx_decoder_set_callbacks(g_signalled, ReadAndCancel, SeekInput, &input);
        if (kind == 0) {
            pcx_decoder_set_region(g_signalled, 0, 3999, 4000, 1);
        } else {
            pcx_decoder_set_scale(g_signalled, 4000, 2);
        }
        RowLog log;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(PCX_ERROR_CANCELLED,
                  pcx_decoder_decode_rows(g_signalled, PCX_FORMAT_RGB8, KeepRow, &log));
        EXPECT_LT(SecondsSince(start), 0.5);
        EXPECT_TRUE(input.signalled);
        // The input is not read again once cancelled.
        EXPECT_EQ(0, input.readsAfterSignal);
        // Neither kind may have delivered a row: the region's only row is the last of the image.
        EXPECT_TRUE(log.rows.empty());
        pcx_decoder_free(g_signalled);
        g_signalled = nullptr;
    }
#if !defined(_WIN32)
    // Puts the earlier handler back for the tests that follow. The loop uses only EXPECT checks,
    // so a failed one does not skip this.
    sigaction(SIGUSR1, &before, nullptr);
#endif
}

// The percentages must rise strictly, so none is told twice, and must end at exactly 100.
TEST(InputEnd, ProgressRisesToAHundred)
{
    const std::vector<uint8_t> file = LayoutFile(AllLayouts()[0], 16, 50, 2);
    std::vector<int> percents;
    pcx_decoder* decoder = pcx_decoder_new();
    pcx_decoder_set_memory(decoder, file.data(), file.size());
    pcx_decoder_set_progress(decoder, [](void* user, int percent) {
        static_cast<std::vector<int>*>(user)->push_back(percent);
        return 0;
    }, &percents);
    std::vector<uint8_t> pixels(16 * 50);
    ASSERT_EQ(PCX_OK, pcx_decoder_decode(decoder, PCX_FORMAT_INDEXED8, pixels.data(), pixels.size(), 16));
    pcx_decoder_free(decoder);
    // This has to end the test on failure, because back() of an empty vector is undefined.
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(100, percents.back());
    for (size_t i = 1; i < percents.size(); ++i) {
        EXPECT_LT(percents[i - 1], percents[i]);
    }
}

}  // namespace
