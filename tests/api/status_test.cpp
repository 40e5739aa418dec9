// Every status of the C interface reached from bad input, and nothing
// written outside the caller's buffers when a call is refused.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_fixtures.h"
#include "filter_allocation_hooks.h"
#include "filter_library.h"
#include "pcxflt/pcx.h"
#include "test_support.h"

namespace {

// Built once and shared by the tests: 9 x 5 pixels of 8 bits with a palette. Its RGB8 row is 27
// bytes, the number behind most strides below. A test that alters it works on a copy.
const std::vector<uint8_t>& SmallFile()
{
    static const std::vector<uint8_t> file = LayoutFile(AllLayouts()[4], 9, 5, 1);
    return file;
}

// The same size at 24 bits, for the request that only a file with a palette could meet: pixels as
// indices.
const std::vector<uint8_t>& TrueColourFile()
{
    static const std::vector<uint8_t> file = LayoutFile(AllLayouts()[11], 9, 5, 1);
    return file;
}

// Without `pixels` a shared buffer of 65536 bytes is used, whatever size is claimed. A null
// pointer therefore never reaches pcx_decode from here, and the null pixels case has to call it
// directly.
int DecodeSmall(pcx_format format, size_t pixelsSize, size_t stride, void* pixels = nullptr)
{
    static std::vector<uint8_t> buffer(1 << 16, 0);
    return pcx_decode(SmallFile().data(), SmallFile().size(), format,
                      pixels != nullptr ? pixels : buffer.data(), pixelsSize, stride);
}

// Any value but 0 stops the decoding. Row 2 is the third of five, so the stop comes in the middle
// of the work.
int StopAtRow(void*, int32_t y, const void*, size_t)
{
    return y == 2 ? 1 : 0;
}

int TakeRow(void*, int32_t, const void*, size_t)
{
    return 0;
}

int StopAtHalf(void*, int percent)
{
    return percent >= 50 ? 1 : 0;
}

size_t FailingRead(void*, void*, size_t)
{
    return PCX_READ_ERROR;
}

// Claims an input of 1000 bytes and lets every seek succeed, so that the failure in its test can
// come only from the read.
int64_t AnySeek(void*, int64_t offset, int origin)
{
    return origin == PCX_SEEK_END ? 1000 : offset;
}

int RefuseWrite(void*, const void*, size_t)
{
    return -1;
}

// Rows of `file` through a decoder that `setUp` prepared.
int DecoderStatus(const std::vector<uint8_t>& file, int (*setUp)(pcx_decoder*), pcx_row_fn row)
{
    pcx_decoder* decoder = pcx_decoder_new();
    pcx_decoder_set_memory(decoder, file.data(), file.size());
    // A refusal by setUp is returned as it is and no row is decoded. This lets the same helper
    // test the setters, as with a thread count of -1, and the decoding after them.
    int status = setUp(decoder);
    if (status == PCX_OK) {
        status = pcx_decoder_decode_rows(decoder, PCX_FORMAT_RGB8, row, nullptr);
    }
    pcx_decoder_free(decoder);
    return status;
}

TEST(Statuses, EveryStatusHasItsOwnSentence)
{
    std::vector<std::string> sentences;
    // Relies on the statuses being consecutive numbers that go down from PCX_OK. One added below
    // PCX_ERROR_TOO_LARGE is not covered until this bound is moved.
    for (int status = PCX_OK; status >= PCX_ERROR_TOO_LARGE; --status) {
        const char* text = pcx_strerror(status);
        ASSERT_NE(nullptr, text);
        for (const std::string& other : sentences) {
            EXPECT_NE(other, text) << status;
        }
        sentences.push_back(text);
    }
    // A number that is no status must still give a text, so callers can print the result without a
    // check.
    EXPECT_NE(nullptr, pcx_strerror(12345));
}

TEST(Statuses, EachIsReachedFromBadInput)
{
    const std::vector<uint8_t> text(200, 'x');
    const std::vector<uint8_t>& file = SmallFile();
    // The header's 128 bytes and 12 of the body, so the header is whole and only the image is cut.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + 140);
    std::vector<uint8_t> rgb(9 * 5 * 3, 0);
    std::vector<uint8_t> out(1 << 16);
    void* encoded = nullptr;
    size_t encodedSize = 0;
    struct pcx_info info;
    const uint8_t palette[3 * 2] = {0, 0, 0, 255, 255, 255};
    const uint8_t badIndex[4] = {0, 1, 2, 1};  // 2 is past the palette

    // Most cases miss a limit by little: 134 bytes where 27 x 5 = 135 are needed, a stride of 35
    // where nine RGBA pixels take 36, a region from column 5 of width 5 in an image of 9. The
    // sixteen colours at 1 bit are the 48 bytes from offset 16 of the file, read as one row of 16
    // RGB pixels.
    const struct {
        const char* what;
        int expected;
        // The calls run while the table is being filled, one after another, so every status is in
        // place before the first check, and one wrong status does not keep the others from being
        // reported.
        int got;
    } cases[] = {
        {"text", PCX_ERROR_NOT_PCX, pcx_read_info(text.data(), text.size(), &info)},
        {"cut inside the image", PCX_ERROR_CUT_SHORT,
         pcx_decode(cut.data(), cut.size(), PCX_FORMAT_RGB8, out.data(), out.size(), 27)},
        {"header cut", PCX_ERROR_CUT_SHORT, pcx_read_info(file.data(), 100, &info)},
        {"row callback stops", PCX_ERROR_CALLBACK,
         DecoderStatus(file, [](pcx_decoder*) -> int { return PCX_OK; }, StopAtRow)},
        {"progress stops", PCX_ERROR_CALLBACK,
         DecoderStatus(file, [](pcx_decoder* d) {
             return pcx_decoder_set_progress(d, StopAtHalf, nullptr);
         }, TakeRow)},
        {"pixels_size below stride x height", PCX_ERROR_BUFFER_TOO_SMALL,
         DecodeSmall(PCX_FORMAT_RGB8, 27 * 5 - 1, 27)},
        {"stride below the row", PCX_ERROR_BUFFER_TOO_SMALL, DecodeSmall(PCX_FORMAT_RGBA8, 1000, 35)},
        {"null data", PCX_ERROR_ARGUMENT,
         pcx_decode(nullptr, 100, PCX_FORMAT_RGB8, out.data(), out.size(), 27)},
        {"zero size", PCX_ERROR_ARGUMENT,
         pcx_decode(file.data(), 0, PCX_FORMAT_RGB8, out.data(), out.size(), 27)},
        {"null pixels", PCX_ERROR_ARGUMENT,
         pcx_decode(file.data(), file.size(), PCX_FORMAT_RGB8, nullptr, out.size(), 27)},
        {"unknown format", PCX_ERROR_ARGUMENT, DecodeSmall(static_cast<pcx_format>(7), 1000, 27)},
        {"zero stride", PCX_ERROR_ARGUMENT, DecodeSmall(PCX_FORMAT_RGB8, 1000, 0)},
        {"negative threads", PCX_ERROR_ARGUMENT, pcx_set_threads(-1)},
        {"negative threads of a context", PCX_ERROR_ARGUMENT,
         DecoderStatus(file, [](pcx_decoder* d) { return pcx_decoder_set_threads(d, -1); },
                       TakeRow)},
        {"stride that overflows", PCX_ERROR_ARGUMENT,
         DecodeSmall(PCX_FORMAT_RGB8, SIZE_MAX, SIZE_MAX / 2)},
        {"null info", PCX_ERROR_ARGUMENT, pcx_read_info(file.data(), file.size(), nullptr)},
        {"region outside the image", PCX_ERROR_ARGUMENT,
         pcx_decode_region(file.data(), file.size(), PCX_FORMAT_RGB8, 5, 0, 5, 5, out.data(),
                           out.size(), 15)},
        {"negative region", PCX_ERROR_ARGUMENT,
         pcx_decode_region(file.data(), file.size(), PCX_FORMAT_RGB8, -1, 0, 5, 5, out.data(),
                           out.size(), 15)},
        {"scale to nothing", PCX_ERROR_ARGUMENT,
         pcx_decode_scaled(file.data(), file.size(), PCX_FORMAT_RGB8, 0, 5, out.data(), out.size(),
                           15)},
        {"huge width", PCX_ERROR_ARGUMENT,
         pcx_encode(rgb.data(), PCX_FORMAT_RGB8, 1 << 30, 1, 3, nullptr, 0, 0, &encoded,
                    &encodedSize)},
        {"zero height", PCX_ERROR_ARGUMENT,
         pcx_encode(rgb.data(), PCX_FORMAT_RGB8, 9, 0, 27, nullptr, 0, 0, &encoded, &encodedSize)},
        {"palette above 256", PCX_ERROR_ARGUMENT,
         pcx_encode(rgb.data(), PCX_FORMAT_INDEXED8, 9, 5, 9, rgb.data(), 257, 0, &encoded,
                    &encodedSize)},
        {"indexed without palette", PCX_ERROR_ARGUMENT,
         pcx_encode(rgb.data(), PCX_FORMAT_INDEXED8, 9, 5, 9, nullptr, 0, 0, &encoded, &encodedSize)},
        {"index past the palette", PCX_ERROR_ARGUMENT,
         pcx_encode(badIndex, PCX_FORMAT_INDEXED8, 2, 2, 2, palette, 2, 0, &encoded, &encodedSize)},
        {"depth 2", PCX_ERROR_ARGUMENT,
         pcx_encode(rgb.data(), PCX_FORMAT_RGB8, 9, 5, 27, nullptr, 0, 2, &encoded, &encodedSize)},
        {"encoder stride below the row", PCX_ERROR_BUFFER_TOO_SMALL,
         pcx_encode(rgb.data(), PCX_FORMAT_RGB8, 9, 5, 26, nullptr, 0, 0, &encoded, &encodedSize)},
        {"true colour as indices", PCX_ERROR_UNSUPPORTED,
         pcx_decode(TrueColourFile().data(), TrueColourFile().size(), PCX_FORMAT_INDEXED8,
                    out.data(), out.size(), 9)},
        {"sixteen colours at 1 bit", PCX_ERROR_DEPTH,
         pcx_encode(file.data() + 16, PCX_FORMAT_RGB8, 16, 1, 48, nullptr, 0, 1, &encoded,
                    &encodedSize)},
        {"cancel flag set", PCX_ERROR_CANCELLED,
         DecoderStatus(file, [](pcx_decoder* d) {
             // Static, because the decoder keeps the pointer and reads the flag only after this
             // lambda has returned. It is already set when decoding begins, so the first look at
             // it must end the work.
             static volatile sig_atomic_t flag = 1;
             return pcx_decoder_set_cancel_flag(d, &flag);
         }, TakeRow)},
        {"read callback fails", PCX_ERROR_READ,
         [] {
             // The lambda is called on the spot, so the decoder is freed before its status enters
             // the table.
             pcx_decoder* decoder = pcx_decoder_new();
             pcx_decoder_set_callbacks(decoder, FailingRead, AnySeek, nullptr);
             struct pcx_info described;
             const int status = pcx_decoder_read_info(decoder, &described);
             pcx_decoder_free(decoder);
             return status;
         }()},
        {"write callback fails", PCX_ERROR_WRITE,
         pcx_encode_to_callback(rgb.data(), PCX_FORMAT_RGB8, 9, 5, 27, nullptr, 0, 0, RefuseWrite,
                                nullptr)},
        {"decoder without input", PCX_ERROR_STATE,
         [] {
             // Given no input at all, which is an error of the order of calls and not of an
             // argument, hence PCX_ERROR_STATE.
             pcx_decoder* decoder = pcx_decoder_new();
             struct pcx_info described;
             const int status = pcx_decoder_read_info(decoder, &described);
             pcx_decoder_free(decoder);
             return status;
         }()},
        {"encoder without image", PCX_ERROR_STATE,
         [] {
             pcx_encoder* encoder = pcx_encoder_new();
             void* bytes = nullptr;
             size_t size = 0;
             // Both output pointers are valid here, so the missing image is the only thing left to
             // refuse.
             const int status = pcx_encoder_encode_to_memory(encoder, &bytes, &size);
             pcx_encoder_free(encoder);
             return status;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, c.got) << c.what << ": " << pcx_strerror(c.got);
    }
    // The last refusal of a description left none behind.
    memset(&info, 0x5A, sizeof(info));
    ASSERT_EQ(PCX_ERROR_NOT_PCX, pcx_read_info(text.data(), text.size(), &info));
    // The struct was filled with 0x5A, so a zero proves that the refusal cleared it and did not
    // merely leave it alone.
    EXPECT_EQ(0, info.width);
    EXPECT_EQ(0, info.palette_size);
}

TEST(Statuses, RefusedBuffersAreNotWritten)
{
    std::vector<uint8_t> pixels = Poisoned(27 * 5);
    EXPECT_EQ(PCX_ERROR_BUFFER_TOO_SMALL, DecodeSmall(PCX_FORMAT_RGB8, pixels.size() - 1, 27,
                                                      pixels.data()));
    EXPECT_EQ(PCX_ERROR_BUFFER_TOO_SMALL, DecodeSmall(PCX_FORMAT_RGB8, pixels.size(), 26,
                                                      pixels.data()));
    // One comparison serves both refusals above: a single byte written by either would differ from
    // the fill.
    EXPECT_TRUE(pixels == Poisoned(pixels.size()));
    // The exact size is enough, and a larger stride leaves the gaps alone.
    EXPECT_EQ(PCX_OK, DecodeSmall(PCX_FORMAT_RGB8, pixels.size(), 27, pixels.data()));
    std::vector<uint8_t> wide = Poisoned(30 * 5);
    EXPECT_EQ(PCX_OK, DecodeSmall(PCX_FORMAT_RGB8, wide.size(), 30, wide.data()));
    for (int32_t y = 0; y < 5; ++y) {
        // Rows start 30 bytes apart in one buffer and 27 in the other, yet must hold the same 27
        // bytes of pixels.
        EXPECT_EQ(0, memcmp(&wide[30 * y], &pixels[27 * y], 27));
        // The three bytes between the end of a row and the next stride must still hold the fill
        // value.
        EXPECT_EQ(std::vector<uint8_t>(3, 0xA7), std::vector<uint8_t>(&wide[30 * y + 27], &wide[30 * y + 30]));
    }
}

TEST(Statuses, NoMemoryInTheFilterIsTold)
{
    ASSERT_TRUE(FilterLibrary::Shared().IsLoaded()) << FilterLibrary::Shared().LastError();
    std::string error;
    // Without the hooks no failure can be caused, so the test is skipped and not failed.
    if (!InstallFilterAllocationHooks(FilterLibrary::Shared().Entry(), &error)) {
        GTEST_SKIP() << error;
    }
    std::vector<uint8_t> pixels(27 * 5);
    // Each allocation of the filter's in turn: the ones it cannot do
    // without end the decoding with no memory, a failed text costs nothing.
    int noMemory = 0;
    for (int32_t n = 1; n <= 20; ++n) {
        ArmFilterAllocationFailure(n, false);
        ResetFilterAllocationCounts();
        const int status = DecodeSmall(PCX_FORMAT_RGB8, pixels.size(), 27, pixels.data());
        // No failure was met, so this decoding needed fewer than n allocations and every one has
        // had its turn. It ran undisturbed and must succeed. The limit of 20 only bounds the loop.
        if (GetFilterAllocationCounts().failures == 0) {
            EXPECT_EQ(PCX_OK, status);
            break;
        }
        EXPECT_TRUE(status == PCX_ERROR_NO_MEMORY || status == PCX_OK)
            << "allocation " << n << ": " << pcx_strerror(status);
        noMemory += status == PCX_ERROR_NO_MEMORY;
    }
    // Both steps are needed before the test ends, or later tests in this process would decode with
    // a failure still armed. The loop's checks do not end the test, so this is always reached.
    DisarmFilterAllocationFailure();
    RemoveFilterAllocationHooks();
    // Guards against a test that passes because its failures never had an effect: at least three
    // must have ended a decoding.
    EXPECT_GE(noMemory, 3);
}

#if !defined(_WIN32)
TEST(Statuses, NoFilterBesideTheLibraryIsTold)
{
    // A copy of the library alone in a folder, in a program that has none
    // of the host's libraries loaded, finds no filter; beside the filter it
    // reads the file.
    const std::string bin = FilterLibrary::DefaultPath().substr(
        0, FilterLibrary::DefaultPath().find_last_of('/') + 1);
    const std::string folder = ScratchDir() + "alone/";
    const std::string sample = ScratchDir() + "probe.pcx";
    ASSERT_TRUE(WriteFileBytes(sample, SmallFile()));
    // Only the library is copied, so the folder holds no filter to be found beside it.
    ASSERT_EQ(0, RunCommand("mkdir -p " + folder + " && cp " + bin + "libpcx.so.1 " + folder));
    std::string alone;
    std::string beside;
    // A separate program is run because this process has the filter loaded already. The probe
    // prints nothing when it cannot load the library or open the file, so such a failure shows up
    // below as an empty text.
    RunCommand(bin + "filter_lookup_probe " + folder + "libpcx.so.1 " + sample, &alone);
    // The same program and sample as before; only the place of the library differs, so a different
    // result must come from the lookup.
    RunCommand(bin + "filter_lookup_probe " + bin + "libpcx.so.1 " + sample, &beside);
    EXPECT_EQ(std::to_string(PCX_ERROR_FILTER) + "\n", alone);
    EXPECT_EQ("0\n", beside);
}
#endif

TEST(Statuses, AllocationBeyondTheAddressSpaceIsTooLarge)
{
    // The largest size needs 65535 x 65535 x 4 = 17179344900 bytes, which is beyond 32 bits but
    // far within 64.
    if (sizeof(size_t) > 4) {
        GTEST_SKIP() << "every PCX image fits a 64-bit address space";
    }
    std::vector<uint8_t> file = SmallFile();
    // Bytes 8 to 11 hold the last column and row, low byte first. 0xFFFE is 65534, and counting
    // from 0 that makes 65535.
    file[8] = 0xFE;  // 65535 x 65535
    file[9] = 0xFF;
    file[10] = 0xFE;
    file[11] = 0xFF;
    void* pixels = nullptr;
    size_t size = 0;
    EXPECT_EQ(PCX_ERROR_TOO_LARGE,
              pcx_decode_alloc(file.data(), file.size(), PCX_FORMAT_RGBA8, nullptr, &pixels, &size));
    // The pointer must stay null after the refusal, so the caller has nothing to free.
    EXPECT_EQ(nullptr, pixels);
}

}  // namespace
