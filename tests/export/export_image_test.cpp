// Command 2 end to end through the filter library: the rows, bottom-up
// fetching, inversion, progress, the trailing palette and every refusal.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "export_fixture.h"
#include "fltclipdata.h"
#include "test_host.h"
#include "test_support.h"

namespace {

// The length is capped at what was written, so a run that produced less than 128 bytes yields a
// shorter result instead of a range past the end.
Bytes Header(const TestHost& host)
{
    return Bytes(host.output.begin(), host.output.begin() + std::min<size_t>(128, host.output.size()));
}

// The encoded rows the host received, one per WriteProc call after the header.
std::vector<Bytes> RowWrites(const TestHost& host, size_t rows)
{
    std::vector<Bytes> written;
    // Write 0 is the header, so rows start at write 1. The loop ends early when fewer writes
    // arrived, so a caller has to check the count before it indexes the result.
    for (size_t i = 1; i <= rows && i < host.writes.size(); ++i) {
        written.push_back(host.writes[i].bytes);
    }
    return written;
}

TEST(ExportImage, SmallEightBitImageIsWrittenExactly)
{
    TestHost host;
    host.SetExportImage(3, 2, 8, {{0x01, 0x01, 0xC9}, {0x07, 0x08, 0x08}});
    Bytes palette = PaletteBytes({{0, 0, 0}, {0, 128, 255}});
    UsePalette(host, palette, 2);
    host.record.XResolution = 11811023;
    host.record.YResolution = 3937007;
    ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
    EXPECT_EQ(0, host.record.ErrorCode);

    Bytes expected(128, 0);
    // Bytes 8 to 11 hold the last column and row, 3 - 1 = 2 and 2 - 1 = 1, not the width and
    // height. Bytes 12 to 15 hold the resolutions low byte first: 44 + 1 * 256 = 300, then 100.
    const uint8_t fields[] = {10, 5, 1, 8, 0, 0, 0, 0, 2, 0, 1, 0, 44, 1, 100, 0};
    memcpy(expected.data(), fields, sizeof(fields));
    expected[65] = 1;
    expected[66] = 4;  // 3 bytes, rounded up
    // The top row 01 01 C9 becomes C2 01 (a run of two), C1 C9 and the padding byte 00. C9 stands
    // alone but still needs a run byte, because a byte with both top bits set would itself be read
    // as a count.
    const Bytes rows = {0xC2, 0x01, 0xC1, 0xC9, 0x00, 0x07, 0xC2, 0x08, 0x00};
    expected.insert(expected.end(), rows.begin(), rows.end());
    Bytes trailing(769, 0);
    // The block is a marker and 256 entries of three bytes, 1 + 256 * 3 = 769. Entry 1 is given as
    // blue 0, green 128, red 255 and stored red first, so FF and 80 land at 4 and 5.
    trailing[0] = 0x0C;
    trailing[4] = 0xFF;
    trailing[5] = 0x80;
    expected.insert(expected.end(), trailing.begin(), trailing.end());
    EXPECT_EQ(Hex(expected), Hex(host.output));

    // Header, one write per row, the palette: each with its share done.
    ASSERT_EQ(4u, host.writes.size());
    EXPECT_EQ(128u, host.writes[0].bytes.size());
    EXPECT_EQ(Hex({0xC2, 0x01, 0xC1, 0xC9, 0x00}), Hex(host.writes[1].bytes));
    EXPECT_EQ(769u, host.writes[3].bytes.size());
    EXPECT_EQ(0, host.writes[0].percentDone);
    EXPECT_EQ(0, host.writes[1].percentDone);
    EXPECT_EQ(50, host.writes[2].percentDone);
    EXPECT_EQ(0, host.writes[3].percentDone);
}

TEST(ExportImage, RowsAreFetchedBottomUpIntoOneBufferBeforeEachWrite)
{
    TestHost host;
    host.SetExportImage(5, 4, 24, PatternRows(5, 4, 24, 1));
    ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
    std::vector<int64_t> rowIndices;
    const void* rowBuffer = nullptr;
    const void* encodedBuffer = nullptr;
    std::vector<std::string> order;
    for (const CallbackCall& call : host.calls) {
        order.push_back(call.name);
        if (call.name == "GetRowProc") {
            // The row index is compared with itself here, so this pins only the other three
            // arguments; the sequence of indices is checked after the loop.
            EXPECT_EQ((std::vector<int64_t>{0, call.args[1], 5, 1}), call.args);
            rowIndices.push_back(call.args[1]);
            if (rowBuffer == nullptr) {
                rowBuffer = call.pointer;
            }
            EXPECT_EQ(rowBuffer, call.pointer) << "one row buffer for every row";
        } else if (call.name == "WriteProc" && call.args[0] != 128) {
            // The size of 128 singles out the header. No row here can have it: 3 planes of 6 bytes
            // are 18 bytes, at most 36 once encoded.
            if (encodedBuffer == nullptr) {
                encodedBuffer = call.pointer;
            }
            EXPECT_EQ(encodedBuffer, call.pointer) << "one encoded-line buffer for every row";
        }
    }
    // Index 3 is the top row, since the host counts rows from the bottom while the file starts at
    // the top.
    EXPECT_EQ((std::vector<int64_t>{3, 2, 1, 0}), rowIndices);
    EXPECT_EQ((std::vector<std::string>{"WriteProc", "GetRowProc", "WriteProc", "GetRowProc",
                                        "WriteProc", "GetRowProc", "WriteProc", "GetRowProc",
                                        "WriteProc"}),
              order)
        << "no seek, no read, nothing after the last row of a 24-bit image";
}

TEST(ExportImage, TouchesNoFieldButErrorCode)
{
    TestHost host;
    host.SetExportImage(9, 3, 4, PatternRows(9, 3, 4, 2));
    Bytes palette = DistinctPalette(16);
    UsePalette(host, palette, 16);
    int sentinel = 0;
    host.record.FilterData = &sentinel;
    // A successful export leaves ErrorCode at 0, so presetting 0 lets the byte comparison run over
    // it without a special case.
    host.record.ErrorCode = 0;
    host.record.Region = RECT{1, 2, 3, 4};
    FLTCLIPDATA before;
    memcpy(static_cast<void*>(&before), &host.record, sizeof(before));
    const Bytes paletteBefore = palette;
    ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
    EXPECT_EQ(0, memcmp(&before, &host.record, offsetof(FLTCLIPDATA, HostStorage)));
    EXPECT_EQ(paletteBefore, palette);
}

// Split into planes, each row is 12 equal bytes that would fit one run, CC 09. Three runs of four
// show that the encoder starts anew at each plane's 4-byte line.
TEST(ExportImage, TwentyFourBitRunsStopAtEachPlaneLine)
{
    TestHost host;
    host.SetExportImage(4, 2, 24, {Bytes(12, 0x09), Bytes(12, 0x09)});
    ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
    ASSERT_EQ(3u, host.writes.size());
    const Bytes header = Header(host);
    EXPECT_EQ(8, header[3]);
    EXPECT_EQ(3, header[65]);
    EXPECT_EQ(4, Word(header, 66));
    for (const Bytes& row : RowWrites(host, 2)) {
        EXPECT_EQ(Hex({0xC4, 0x09, 0xC4, 0x09, 0xC4, 0x09}), Hex(row));
    }
}

// One export of a single row. Palette entries are blue, green, red, so {0, 0, 255} is pure red;
// written is the encoded row, run bytes and padding included.
struct InversionCase {
    const char* what;
    int32_t bitsPerPixel;
    int32_t width;
    Bytes hostRow;
    std::vector<Bgr> palette;
    bool withPalette;
    int32_t paletteSize;
    Bytes written;
};

TEST(ExportImage, OneBitRowsAreInvertedWhenTheFirstColourHasRed)
{
    // Inverting F0 0F gives 0F F0, written as 0F C1 F0 because F0 needs a run byte; left alone it
    // is written C1 F0 0F. In the one-pixel case 80 turns into 7F, while the padding byte stays
    // 00.
    const std::vector<InversionCase> cases = {
        {"red first colour", 1, 16, {0xF0, 0x0F}, {{0, 0, 255}, {0, 0, 0}}, true, 2,
         {0x0F, 0xC1, 0xF0}},
        {"bits after the pixel are inverted too, then padded", 1, 1, {0x80},
         {{0, 0, 255}, {0, 0, 0}}, true, 2, {0x7F, 0x00}},
        {"white first", 1, 16, {0xF0, 0x0F}, {{255, 255, 255}, {0, 0, 0}}, true, 2,
         {0x0F, 0xC1, 0xF0}},
        {"red is the only byte looked at", 1, 16, {0xF0, 0x0F}, {{255, 255, 0}, {0, 0, 0}},
         true, 2, {0xC1, 0xF0, 0x0F}},
        {"no palette", 1, 16, {0xF0, 0x0F}, {}, false, 2, {0xC1, 0xF0, 0x0F}},
        {"a palette without entries has no first colour", 1, 16, {0xF0, 0x0F},
         {{0, 0, 255}}, true, 0, {0xC1, 0xF0, 0x0F}},
        {"only 1-bit rows", 4, 4, {0x12, 0x34}, {{0, 0, 255}, {0, 0, 0}}, true, 2,
         {0x12, 0x34}},
        {"only 1-bit rows", 8, 2, {0x12, 0x34}, {{0, 0, 255}, {0, 0, 0}}, true, 2,
         {0x12, 0x34}},
    };
    for (const InversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        host.SetExportImage(c.width, 1, c.bitsPerPixel, {c.hostRow});
        Bytes palette = PaletteBytes(c.palette);
        if (c.withPalette) {
            UsePalette(host, palette, c.paletteSize);
        }
        ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
        // The 8-bit case adds a palette write, so the count is only a lower bound.
        ASSERT_GE(host.writes.size(), 2u);
        EXPECT_EQ(Hex(c.written), Hex(host.writes[1].bytes));
    }
}

TEST(ExportImage, PercentagesAreTheShareOfRowsWrittenBefore)
{
    struct Case {
        int32_t height;
        std::vector<int32_t> first;
        int32_t last;
    };
    // Before row i of h the figure is 100 * i / h rounded to nearest, halves up: with 3 rows 66.7
    // gives 67, with 200 rows 0.5 gives 1 and 1.5 gives 2. The last of 200 rows stands at 99.5 and
    // so already shows 100.
    for (const Case& c : {Case{3, {0, 33, 67}, 67}, Case{200, {0, 1, 1, 2}, 100},
                          Case{1, {0}, 0}, Case{7, {0, 14, 29, 43}, 86}}) {
        SCOPED_TRACE(c.height);
        TestHost host;
        // The rows are left empty because only their number matters here. At 1 bit no palette
        // follows, so the last write is a row.
        host.SetExportImage(2, c.height, 1, std::vector<Bytes>(static_cast<size_t>(c.height)));
        ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
        ASSERT_EQ(static_cast<size_t>(c.height) + 1, host.writes.size());
        for (size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(c.first[i], host.writes[1 + i].percentDone) << "row " << i;
        }
        EXPECT_EQ(c.last, host.writes.back().percentDone);
    }
}

TEST(ExportImage, TrailingPaletteForEightBitImagesOnly)
{
    Bytes full = DistinctPalette(256);
    struct Case {
        const char* what;
        int32_t bitsPerPixel;
        bool withPalette;
        int32_t paletteSize;
        bool trailing;
        int32_t entries;  // entries expected from the palette
    };
    const std::vector<Case> cases = {
        {"256 entries", 8, true, 256, true, 256},
        {"a few entries, the rest black", 8, true, 5, true, 5},
        {"no entries: 256 black", 8, true, 0, true, 0},
        {"a negative size: 256 black", 8, true, -4, true, 0},
        {"no palette: 256 black", 8, false, 200, true, 0},
        {"1 bit", 1, true, 256, false, 0},
        {"4 bits", 4, true, 16, false, 0},
        {"24 bits", 24, true, 256, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        host.SetExportImage(3, 2, c.bitsPerPixel, PatternRows(3, 2, c.bitsPerPixel, 3));
        if (c.withPalette) {
            UsePalette(host, full, c.paletteSize);
        } else {
            // The size is set without a palette to show that the count alone adds no entries: 200
            // still gives 256 black ones.
            host.record.PaletteSize = c.paletteSize;
        }
        ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
        ASSERT_EQ(c.trailing ? 4u : 3u, host.writes.size());
        if (!c.trailing) {
            continue;
        }
        // Starting from zeros makes the entries beyond c.entries black: with 5 entries, bytes 16
        // to 768 must be 0. The loop swaps blue, green, red to red, green, blue.
        Bytes expected(769, 0);
        expected[0] = 12;
        for (int i = 0; i < c.entries; ++i) {
            expected[1 + 3 * i] = full[3 * i + 2];
            expected[2 + 3 * i] = full[3 * i + 1];
            expected[3 + 3 * i] = full[3 * i];
        }
        EXPECT_EQ(Hex(expected), Hex(host.writes.back().bytes));
        EXPECT_EQ(0, host.writes.back().percentDone);
    }
}

// The colour count makes the export fail only once the rows are out, so the host is left with a
// header and rows but no palette.
TEST(ExportImage, MoreThan256ColoursFailAfterEveryRow)
{
    TestHost host;
    host.SetExportImage(3, 4, 8, PatternRows(3, 4, 8, 4));
    Bytes palette = DistinctPalette(257);
    UsePalette(host, palette, 257);
    EXPECT_EQ(0, host.Run(FLTCMD_EXPORT));
    EXPECT_EQ(FLTERR_TOOMANYCOLORS, host.record.ErrorCode);
    EXPECT_EQ(4u, host.CallsOf("GetRowProc").size());
    ASSERT_EQ(5u, host.writes.size()) << "the header and every row, no palette";
    EXPECT_NE(769u, host.writes.back().bytes.size());
}

TEST(ExportImage, HeightOfZeroOrLessWritesNoRows)
{
    struct Case {
        int32_t bitsPerPixel;
        int32_t height;
        size_t writes;
    };
    Bytes palette = PaletteBytes({{1, 2, 3}});
    // An image without rows still succeeds: 8 bits gives the header and the palette, 1 and 24 bits
    // the header alone.
    for (const Case c : {Case{8, 0, 2}, Case{8, -5, 2}, Case{24, 0, 1}, Case{1, 0, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.bitsPerPixel << " bits, height " << c.height);
        TestHost host;
        host.SetExportImage(6, c.height, c.bitsPerPixel, {});
        UsePalette(host, palette, 1);
        ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
        EXPECT_TRUE(host.CallsOf("GetRowProc").empty());
        ASSERT_EQ(c.writes, host.writes.size());
        EXPECT_EQ(128u, host.writes[0].bytes.size());
        if (c.writes == 2) {
            EXPECT_EQ(Hex({12, 3, 2, 1, 0}), Hex(Bytes(host.writes[1].bytes.begin(),
                                                       host.writes[1].bytes.begin() + 5)));
        }
    }
}

TEST(ExportImage, RowBufferIsEncodedAsTheHostLeftIt)
{
    // The host answers only the second request (its row 0); the first row
    // finds the zero-filled buffer, and GetRowProc's result is not looked at.
    TestHost host;
    host.SetExportImage(4, 3, 8, {{}, {}, {0x21, 0x22, 0x23, 0x24}});
    host.getRowHook = [](TestHost& self, uint8_t* buffer, int32_t rowIndex, int32_t) {
        // Requests come as 2, 1, 0, so index 1 is the second one. The hook leaves the buffer alone
        // for the other two.
        if (rowIndex == 1) {
            memcpy(buffer, self.exportRows[2].data(), 4);
        }
    };
    ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
    const std::vector<Bytes> rows = RowWrites(host, 3);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(Hex({0xC4, 0x00}), Hex(rows[0]));
    EXPECT_EQ(Hex({0x21, 0x22, 0x23, 0x24}), Hex(rows[1]));
    EXPECT_EQ(Hex({0x21, 0x22, 0x23, 0x24}), Hex(rows[2])) << "the buffer is reused as it was";
}

struct RefusedWriteCase {
    const char* what;
    int32_t refusedWrite;  // 1-based: 1 the header, 2 the first row, ...
    bool setHostError;
};

TEST(ExportImage, RefusedWritesEndTheExportAndKeepWhatWasWritten)
{
    const int32_t height = 5;
    // An undisturbed run supplies the reference bytes. With 5 rows it makes 7 writes: 1 is the
    // header, 2 to 6 are the rows and 7 is the palette, which is how refusedWrite counts.
    TestHost complete;
    complete.SetExportImage(7, height, 8, PatternRows(7, height, 8, 5));
    Bytes palette = DistinctPalette(256);
    UsePalette(complete, palette, 256);
    ASSERT_EQ(1, complete.Run(FLTCMD_EXPORT));
    ASSERT_EQ(static_cast<size_t>(height) + 2, complete.writes.size());

    const std::vector<RefusedWriteCase> cases = {
        {"header", 1, false},       {"header, host's own code", 1, true},
        {"third row", 4, false},    {"third row, host's own code", 4, true},
        {"last row", 6, false},     {"palette", 7, false},
        {"palette, host's own code", 7, true},
    };
    for (const RefusedWriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        host.SetExportImage(7, height, 8, complete.exportRows);
        UsePalette(host, palette, 256);
        host.Refuse("WriteProc", c.refusedWrite, c.setHostError);
        EXPECT_EQ(0, host.Run(FLTCMD_EXPORT));
        // A code the host set while refusing is kept; FLTERR_CALLBACK is reported when it set
        // none.
        EXPECT_EQ(c.setHostError ? FLTERR_HOST : FLTERR_CALLBACK, host.record.ErrorCode);
        EXPECT_EQ(static_cast<size_t>(c.refusedWrite), host.CallsOf("WriteProc").size())
            << "nothing is tried after a refusal";
        // Rows up to the refused one are fetched, and none after it.
        EXPECT_EQ(static_cast<size_t>(std::min(std::max(c.refusedWrite - 1, 0), height)),
                  host.CallsOf("GetRowProc").size());
        // The refused call counts as a call above but leaves no entry in writes, hence one less.
        ASSERT_EQ(static_cast<size_t>(c.refusedWrite - 1), host.writes.size());
        for (size_t i = 0; i < host.writes.size(); ++i) {
            EXPECT_EQ(complete.writes[i].bytes, host.writes[i].bytes) << "write " << i;
        }
    }
}

// The depth is refused before the first callback, so the host sees no call at all.
TEST(ExportImage, UnsupportedDepthWritesNothing)
{
    TestHost host;
    host.SetExportImage(4, 2, 16, PatternRows(4, 2, 16, 6));
    EXPECT_EQ(0, host.Run(FLTCMD_EXPORT));
    EXPECT_EQ(FLTERR_FORMAT, host.record.ErrorCode);
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
