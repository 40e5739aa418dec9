// pcx_decode and the decoder context against the record-level host: every
// corpus file and every layout, whole, as regions and scaled, in all three
// formats, from memory, callbacks and a FILE*.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_fixtures.h"
#include "pcxflt/pcx.h"
#include "test_support.h"

namespace {

// Holds the library's decoding byte for byte against the record host's rows, which the fixtures
// convert to the same format. DecodeWhole supplies the pixels of a whole image, and
// ExpectSameAsRecordHost compares them with the reference and then with the one-call pcx_decode.
// The region and scale tests call the library directly, and one-pixel regions are compared with a
// Crop of the whole image. Buffers compared with an image are filled by Poisoned first, so a pixel
// left unwritten shows as a difference. MemoryFile and RowCollector stand for a caller's own
// stream and row sink.
const pcx_format kFormats[] = {PCX_FORMAT_RGB8, PCX_FORMAT_RGBA8, PCX_FORMAT_INDEXED8};

const char* FormatName(pcx_format format)
{
    // Whatever is neither of the first two is called INDEXED8, so a format added to kFormats needs
    // a name here or its failures are traced under the wrong one.
    return format == PCX_FORMAT_RGB8 ? "RGB8" : format == PCX_FORMAT_RGBA8 ? "RGBA8" : "INDEXED8";
}

// The whole image through a decoder that goes on past a cut, as the filter
// decodes it; the status says whether the file was cut short.
int DecodeWhole(const std::vector<uint8_t>& file, pcx_format format, int32_t width, int32_t height,
                std::vector<uint8_t>* pixels)
{
    pcx_decoder* decoder = pcx_decoder_new();
    pcx_decoder_set_memory(decoder, file.data(), file.size());
    // Without this a cut file could not be compared with the host's rows; with it,
    // PCX_ERROR_CUT_SHORT comes together with pixels that the caller still checks.
    pcx_decoder_set_partial(decoder, 1);
    // The stride is the packed row size, so the buffer has no gaps and compares as one vector with
    // RecordImport::Pixels. An RGB8 image of 37 x 23 has 111 bytes a row and 2553 in all.
    const size_t stride = pcx_row_size(format, width);
    *pixels = Poisoned(stride * static_cast<size_t>(height));
    const int status = pcx_decoder_decode(decoder, format, pixels->data(), pixels->size(), stride);
    pcx_decoder_free(decoder);
    // Handed back unchecked, because callers expect different outcomes: success, a cut or a
    // refusal.
    return status;
}

// The file through pcx_decode and the context, against the record host.
void ExpectSameAsRecordHost(const std::vector<uint8_t>& file)
{
    const RecordImport reference = ImportWithRecordHost(file, nullptr, false);
    struct pcx_info info;
    const int described = pcx_read_info(file.data(), file.size(), &info);
    // Both conditions are needed: a result of 0 with some rows delivered is no refusal, and those
    // rows still have to match below.
    if (reference.result == 0 && reference.rows.empty()) {
        // Refused by the filter: refused here too.
        if (described == PCX_OK) {
            // A readable header may still belong to an image the filter refuses, so the refusal is
            // then demanded of the decoding. With any other status info gives no size to decode
            // with, and that status counts as the refusal.
            std::vector<uint8_t> pixels;
            EXPECT_NE(PCX_OK, DecodeWhole(file, PCX_FORMAT_RGB8, info.width, info.height, &pixels));
        }
        return;
    }
    // The sizes in info are used from here on, hence ASSERT. It leaves just this function, so a
    // caller's loop goes on to its next file.
    ASSERT_EQ(PCX_OK, described) << pcx_strerror(described);
    EXPECT_EQ(reference.width, info.width);
    EXPECT_EQ(reference.height, info.height);
    EXPECT_EQ(reference.bitsPerPixel, info.bits_per_pixel);
    for (pcx_format format : kFormats) {
        SCOPED_TRACE(FormatName(format));
        std::vector<uint8_t> pixels;
        const int status = DecodeWhole(file, format, info.width, info.height, &pixels);
        // True colour has no indices to give. This check stands before the one for a short body,
        // so a 24-bit file with too few bytes is also expected to answer PCX_ERROR_UNSUPPORTED.
        if (format == PCX_FORMAT_INDEXED8 && info.bits_per_pixel == 24) {
            EXPECT_EQ(PCX_ERROR_UNSUPPORTED, status);
            continue;
        }
        if (BodyTooShortForImage(file)) {
            // Refused before decoding, partial or not.
            EXPECT_EQ(PCX_ERROR_CUT_SHORT, status);
            // Poisoned gives the same bytes for the same size, so equality means the refusal left
            // the whole buffer as it was.
            EXPECT_TRUE(pixels == Poisoned(pixels.size()));
            continue;
        }
        ASSERT_TRUE(status == PCX_OK || status == PCX_ERROR_CUT_SHORT) << pcx_strerror(status);
        // Compared after a cut as well: what stands past the cut must also be what the filter
        // delivers.
        EXPECT_TRUE(pixels == reference.Pixels(format));
        // The one call agrees, and refuses a cut-short file.
        std::vector<uint8_t> once = Poisoned(pixels.size());
        const size_t stride = pcx_row_size(format, info.width);
        EXPECT_EQ(status, pcx_decode(file.data(), file.size(), format, once.data(), once.size(),
                                     stride));
        // After a cut the two calls have to agree on the status alone; what pcx_decode then leaves
        // in its buffer is not compared.
        if (status == PCX_OK) {
            EXPECT_TRUE(once == pixels);
        }
    }
}

// Rows [top, top + height) and columns [left, left + width) of a packed image.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& pixels, int32_t imageWidth, size_t pixelBytes,
                          int32_t left, int32_t top, int32_t width, int32_t height)
{
    std::vector<uint8_t> cropped;
    for (int32_t y = top; y < top + height; ++y) {
        // The cast comes before the multiplication, so the offset is computed in size_t rather
        // than int32_t. Pixel (5, 2) of an RGB8 image 37 wide starts at (2 * 37 + 5) * 3 = 237.
        // The rectangle must lie inside the image, as nothing here checks it.
        const uint8_t* row = pixels.data() + (static_cast<size_t>(y) * imageWidth + left) * pixelBytes;
        cropped.insert(cropped.end(), row, row + static_cast<size_t>(width) * pixelBytes);
    }
    return cropped;
}

// Pixels are joined in the order of the calls, not by y, so they equal a packed image just when
// the rows come top first. The order vector shows which row was missing, repeated or misplaced.
struct RowCollector {
    std::vector<uint8_t> pixels;
    std::vector<int32_t> order;
};

// Copies the row during the call, so nothing depends on the pointer afterwards. The test counts on
// a return of 0 letting the decoding run through to its last row.
int CollectRow(void* user, int32_t y, const void* row, size_t rowSize)
{
    RowCollector* collector = static_cast<RowCollector*>(user);
    collector->order.push_back(y);
    const uint8_t* bytes = static_cast<const uint8_t*>(row);
    collector->pixels.insert(collector->pixels.end(), bytes, bytes + rowSize);
    return 0;
}

// Borrows the vector, which must outlive the reads. The position is shared by ReadMemory and
// SeekMemory and may lie past the end.
struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    int64_t position = 0;
};

size_t ReadMemory(void* user, void* buffer, size_t size)
{
    MemoryFile* file = static_cast<MemoryFile*>(user);
    // Signed, because a seek may go past the end: 100 bytes and position 120 leave -20, which is
    // raised to 0 below. Cast to size_t unraised, it would become a huge count and the limit of
    // 1000 would win.
    const int64_t left = static_cast<int64_t>(file->bytes->size()) - file->position;
    // Short reads, as pipes and sockets give them.
    const size_t got = std::min<size_t>({size, static_cast<size_t>(std::max<int64_t>(left, 0)), 1000});
    memcpy(buffer, file->bytes->data() + file->position, got);
    // Advances by what was given, not by what was asked: a 2500-byte file read 4096 at a time
    // gives 1000, 1000, 500 and then 0.
    file->position += static_cast<int64_t>(got);
    return got;
}

int64_t SeekMemory(void* user, int64_t offset, int origin)
{
    MemoryFile* file = static_cast<MemoryFile*>(user);
    // An origin that is neither PCX_SEEK_CUR nor PCX_SEEK_END counts from the start. An offset of
    // -769 from the end of 1000 bytes gives 231.
    const int64_t base = origin == PCX_SEEK_CUR   ? file->position
                         : origin == PCX_SEEK_END ? static_cast<int64_t>(file->bytes->size())
                                                  : 0;
    // A seek before the start fails and leaves the position as it was.
    if (base + offset < 0) {
        return -1;
    }
    file->position = base + offset;
    return file->position;
}

TEST(Decode, CorpusFilesInEveryFormatMatchTheRecordHost)
{
    const std::vector<std::string> files = CorpusPcxFiles();
    // With no files the loop would run zero times and the test would pass having compared nothing.
    if (files.empty()) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        ExpectSameAsRecordHost(ReadFileBytes(path));
    }
}

TEST(Decode, EveryLayoutInEveryFormatMatchesTheRecordHost)
{
    for (const Layout& layout : AllLayouts()) {
        // Padding makes lines longer than their pixels need, and the extra bytes must not reach
        // the image. At 1 bit, 37 pixels take 5 bytes, 6 when made even, and 9 with the padding of
        // 3.
        for (int padding : {0, 3}) {
            SCOPED_TRACE(std::string(layout.name) + " padding " + std::to_string(padding));
            ExpectSameAsRecordHost(LayoutFile(layout, 37, 23, 7, padding));
        }
        // Rows of one and two pixels: no room for a pixel's whole-word store.
        for (int32_t width : {1, 2}) {
            SCOPED_TRACE(std::string(layout.name) + " width " + std::to_string(width));
            ExpectSameAsRecordHost(LayoutFile(layout, width, 5, 9));
        }
    }
}

TEST(Decode, RegionsAndScalesMatchTheRecordHost)
{
    // Regions at odd columns (inside bytes at every depth), and targets
    // smaller and larger than the image.
    const int32_t regions[][4] = {{3, 2, 20, 9}, {0, 0, 36, 22}, {13, 17, 35, 22}};
    // The last target is the image's own size, so scaling has to cope with a ratio of one too.
    const int32_t scales[][2] = {{11, 5}, {50, 40}, {37, 23}};
    for (const Layout& layout : AllLayouts()) {
        SCOPED_TRACE(layout.name);
        const std::vector<uint8_t> file = LayoutFile(layout, 37, 23, 11);
        for (pcx_format format : {PCX_FORMAT_RGB8, PCX_FORMAT_INDEXED8}) {
            if (format == PCX_FORMAT_INDEXED8 && layout.planes == 3 && layout.bitsPerPlane == 8) {
                continue;
            }
            SCOPED_TRACE(FormatName(format));
            for (const auto& r : regions) {
                const RecordImport reference = ImportWithRecordHost(file, r, false);
                ASSERT_EQ(1, reference.result);
                // The host takes inclusive edges, the library a corner and a size, hence the 1:
                // columns 3 to 20 are 18 wide and rows 2 to 9 are 8 high.
                const int32_t width = r[2] - r[0] + 1;
                const int32_t height = r[3] - r[1] + 1;
                const size_t stride = pcx_row_size(format, width);
                std::vector<uint8_t> pixels = Poisoned(stride * height);
                ASSERT_EQ(PCX_OK, pcx_decode_region(file.data(), file.size(), format, r[0], r[1],
                                                    width, height, pixels.data(), pixels.size(),
                                                    stride));
                EXPECT_TRUE(pixels == reference.Pixels(format)) << "region at " << r[0] << "," << r[1];
            }
            for (const auto& s : scales) {
                // For a scaled import the four numbers are the target rectangle, also inclusive:
                // 11 x 5 is passed as 0, 0, 10, 4.
                const int32_t target[4] = {0, 0, s[0] - 1, s[1] - 1};
                const RecordImport reference = ImportWithRecordHost(file, target, true);
                ASSERT_EQ(1, reference.result);
                const size_t stride = pcx_row_size(format, s[0]);
                std::vector<uint8_t> pixels = Poisoned(stride * s[1]);
                ASSERT_EQ(PCX_OK, pcx_decode_scaled(file.data(), file.size(), format, s[0], s[1],
                                                    pixels.data(), pixels.size(), stride));
                EXPECT_TRUE(pixels == reference.Pixels(format)) << "scaled to " << s[0] << "x" << s[1];
            }
        }
    }
}

// The filter takes a region one pixel wide or high for empty; the library
// still delivers just that line.
TEST(Decode, OnePixelRegionsAreCutFromTheWholeImage)
{
    for (const Layout& layout : AllLayouts()) {
        SCOPED_TRACE(layout.name);
        const std::vector<uint8_t> file = LayoutFile(layout, 37, 23, 3);
        std::vector<uint8_t> whole;
        ASSERT_EQ(PCX_OK, DecodeWhole(file, PCX_FORMAT_RGB8, 37, 23, &whole));
        // Left, top, width and height here, unlike the inclusive edges of the test above. {36, 22,
        // 1, 1} is the last pixel of the image, and {9, 22, 28, 1} runs to the end of its last
        // row.
        const int32_t regions[][4] = {{5, 0, 1, 23}, {0, 7, 37, 1}, {36, 22, 1, 1}, {9, 22, 28, 1}};
        for (const auto& r : regions) {
            std::vector<uint8_t> pixels = Poisoned(3 * r[2] * r[3]);
            ASSERT_EQ(PCX_OK, pcx_decode_region(file.data(), file.size(), PCX_FORMAT_RGB8, r[0], r[1],
                                                r[2], r[3], pixels.data(), pixels.size(), 3 * r[2]));
            EXPECT_TRUE(pixels == Crop(whole, 37, 3, r[0], r[1], r[2], r[3]))
                << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
        }
    }
}

TEST(Decode, MemoryCallbacksAndFileGiveTheSameRowsOneAtATime)
{
    const std::vector<uint8_t> file = LayoutFile(AllLayouts()[4], 41, 19, 5);
    std::vector<uint8_t> expected;
    ASSERT_EQ(PCX_OK, DecodeWhole(file, PCX_FORMAT_RGBA8, 41, 19, &expected));
    const std::string path = ScratchDir() + "rows.pcx";
    ASSERT_TRUE(WriteFileBytes(path, file));
    for (int input = 0; input < 3; ++input) {
        SCOPED_TRACE(input);
        pcx_decoder* decoder = pcx_decoder_new();
        // Made anew for each input, so reading starts at position 0, and declared outside the
        // branches so that it lives until the decoder is freed.
        MemoryFile memory{&file};
        FILE* stream = nullptr;
        if (input == 0) {
            ASSERT_EQ(PCX_OK, pcx_decoder_set_memory(decoder, file.data(), file.size()));
        } else if (input == 1) {
            ASSERT_EQ(PCX_OK, pcx_decoder_set_callbacks(decoder, ReadMemory, SeekMemory, &memory));
        } else {
            stream = fopen(path.c_str(), "rb");
            ASSERT_EQ(PCX_OK, pcx_decoder_set_file(decoder, stream));
        }
        struct pcx_info info;
        // Asked on the same decoder before the rows: reading the header from a stream must not
        // cost the decoding its start.
        ASSERT_EQ(PCX_OK, pcx_decoder_read_info(decoder, &info));
        EXPECT_EQ(41, info.width);
        RowCollector rows;
        ASSERT_EQ(PCX_OK, pcx_decoder_decode_rows(decoder, PCX_FORMAT_RGBA8, CollectRow, &rows));
        EXPECT_TRUE(rows.pixels == expected);
        // The count is settled before the loop below indexes the vector.
        ASSERT_EQ(19u, rows.order.size());
        for (int32_t y = 0; y < 19; ++y) {
            EXPECT_EQ(y, rows.order[y]);
        }
        // The decoder goes first, so it never holds a closed stream. Closing the stream remains
        // the test's job.
        pcx_decoder_free(decoder);
        if (stream != nullptr) {
            fclose(stream);
        }
    }
}

TEST(Decode, InfoDescribesTheFilesOwnLayout)
{
    // The expectations below need entry 8 to stay a layout of 4 planes with 1 bit each, and entry
    // 11 further down a 24-bit one.
    std::vector<uint8_t> file = LayoutFile(AllLayouts()[8], 30, 10, 1);
    // The low byte comes first: 44 + 1 * 256 = 300.
    file[12] = 44;  // 300 dots per inch across
    file[13] = 1;
    file[4] = 5;  // Xmin 5, Xmax 34: still 30 wide
    file[8] = 34;
    struct pcx_info info;
    ASSERT_EQ(PCX_OK, pcx_read_info(file.data(), file.size(), &info));
    EXPECT_EQ(30, info.width);
    EXPECT_EQ(4, info.bits_per_pixel);
    EXPECT_EQ(16, info.palette_size);
    // The 16 entries of 3 bytes stand in the header itself, from offset 16.
    EXPECT_EQ(0, memcmp(info.palette, &file[16], 48));
    EXPECT_EQ(300, info.x_dpi);
    EXPECT_EQ(72, info.y_dpi);
    EXPECT_EQ(5, info.version);
    EXPECT_EQ(4, info.planes);
    EXPECT_EQ(1, info.bits_per_plane);
    // 30 pixels at 1 bit need 4 bytes, which is already even, so no padding is added.
    EXPECT_EQ(4, info.bytes_per_line);
    EXPECT_EQ(1, info.encoding);
    EXPECT_EQ(5, info.left);
    EXPECT_EQ(0u, info.flags);
    // True colour: no palette.
    const std::vector<uint8_t> rgb = LayoutFile(AllLayouts()[11], 4, 4, 1);
    ASSERT_EQ(PCX_OK, pcx_read_info(rgb.data(), rgb.size(), &info));
    EXPECT_EQ(24, info.bits_per_pixel);
    EXPECT_EQ(0, info.palette_size);
}

}  // namespace
