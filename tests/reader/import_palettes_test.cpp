// The palette an opened image gets, by layout and version, including the
// trailing 256-colour palette found from the end of the file.
#include <stdint.h>

#include <vector>

#include "open_pcx_file.h"
#include "reader_fixtures.h"

namespace {

// Opens small synthetic PCX files through OpenPcxFile on a fake host and compares the palette left
// in the host's record byte by byte. The headers vary by layout and version and mostly carry a
// recognisable colour map or trailing palette, so the source of an entry shows in its value.
// Colours lie in the file as red, green, blue but in the record as blue, green, red, so expected
// values are turned round by MapEntryBgr or ReversedEntries. The host's log of seeks and reads
// shows whether the end of the file was visited at all.
const char kBuiltInTable[] =
    "000000" "004040" "c00000" "ff4040" "00c000" "40ff40" "c0c000" "ffff40"
    "0000c0" "4040ff" "c000c0" "ff40ff" "00c0c0" "40ffff" "c0c0c0" "ffffff";

// A colour map whose entry i is red 16i+1, green 16i+2, blue 16i+3.
void FillColourMap(PcxHeaderFields& fields)
{
    // The largest byte is 16 * 15 + 3 = 243, so nothing wraps and all 48 values differ. A wrong
    // entry or a swapped channel therefore shows up.
    for (int i = 0; i < 16; ++i) {
        fields.colourMap[3 * i] = static_cast<uint8_t>(16 * i + 1);
        fields.colourMap[3 * i + 1] = static_cast<uint8_t>(16 * i + 2);
        fields.colourMap[3 * i + 2] = static_cast<uint8_t>(16 * i + 3);
    }
}

// Colour map entry i of FillColourMap as the record stores it.
std::vector<uint8_t> MapEntryBgr(int i)
{
    // Entry 1 is red 17, green 18, blue 19 in the header and is expected back as 19, 18, 17.
    return {static_cast<uint8_t>(16 * i + 3), static_cast<uint8_t>(16 * i + 2),
            static_cast<uint8_t>(16 * i + 1)};
}

// Reads straight through Palette with no range check, so the open must have succeeded and the
// palette must hold more than i entries.
std::vector<uint8_t> Entry(const FLTCLIPDATA& record, int i)
{
    return std::vector<uint8_t>(record.Palette + 3 * i, record.Palette + 3 * i + 3);
}

// The three channels of an entry are equal, so the byte order does not matter here. The index is
// cut to a byte, so more than 256 entries would start again at black.
std::vector<uint8_t> GreyRamp(int entries)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < entries; ++i) {
        bytes.insert(bytes.end(), 3, static_cast<uint8_t>(i));
    }
    return bytes;
}

// 256 red, green, blue entries that differ in every byte position.
std::vector<uint8_t> TrailingRgb()
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 256; ++i) {
        rgb.push_back(static_cast<uint8_t>(i));
        rgb.push_back(static_cast<uint8_t>(255 - i));
        // The cast wraps modulo 256, so entry 85 gives 256 and is stored as 0. Within an entry the
        // three bytes are never equal, so an entry left unreversed cannot pass by chance.
        rgb.push_back(static_cast<uint8_t>(i * 3 + 1));
    }
    return rgb;
}

std::vector<uint8_t> ReversedEntries(const std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> bgr;
    // Testing i + 2 against the size leaves out an incomplete last entry and also holds for an
    // empty vector, where size() - 2 would wrap to a huge value.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        bgr.push_back(rgb[i + 2]);
        bgr.push_back(rgb[i + 1]);
        bgr.push_back(rgb[i]);
    }
    return bgr;
}

// Builds a 16 by 2 image of one 8-bit plane with the palette at its very end. The tests rely on
// the marker byte standing 769 bytes before the end, with the 768 colour bytes after it.
std::vector<uint8_t> EightBitFileWithTrailingPalette(uint8_t version)
{
    const PcxHeaderFields fields = LayoutHeader(version, 8, 1, 16, 2);
    const std::vector<uint8_t> rgb = TrailingRgb();
    return MakePcxFile(fields, {std::vector<uint8_t>(16, 7), std::vector<uint8_t>(16, 9)}, &rgb);
}

TEST(ImportPalettes, FourPlanesOfOldVersionsGetTheBuiltInTable)
{
    for (uint8_t version : {0, 3}) {
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(version, 1, 4);
        FillColourMap(fields);  // not used without a colour map version
        host.SetInput(FileWithBody(fields));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        // The version is a uint8_t, which a stream would print as a character, hence the int.
        EXPECT_EQ(HexBytes(kBuiltInTable), PaletteBytes(host.record)) << int(version);
        // One entry is also checked by itself: dark yellow has blue 00, green 40, red 40, which
        // would read 404000 in the file's order.
        EXPECT_EQ(HexBytes("004040"), Entry(host.record, 1));
    }
}

TEST(ImportPalettes, SixteenColourFilesWithAColourMapGetItReversed)
{
    struct Case {
        uint8_t version, bitsPerPlane, planes;
    };
    // Two planes can only make four pixel values, yet the full map of 16 entries is expected for
    // them too.
    for (const Case& c : {Case{5, 4, 1}, Case{2, 4, 1}, Case{5, 1, 4}, Case{2, 1, 4}, Case{5, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << int(c.version) << " " << int(c.bitsPerPlane) << "x"
                                        << int(c.planes));
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(c.version, c.bitsPerPlane, c.planes);
        FillColourMap(fields);
        host.SetInput(FileWithBody(fields));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        // Entry does not check its index, so a smaller palette has to stop the test before the
        // loop reads past its end.
        ASSERT_EQ(16, host.record.PaletteSize);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(MapEntryBgr(i), Entry(host.record, i)) << i;
        }
    }
    // The same reversal once more with literal bytes, independent of the two helpers: 0a 14 1e in
    // the header must become 1e 14 0a.
    ReaderHost host;
    PcxHeaderFields fields = LayoutHeader(5, 4, 1);
    fields.colourMap[0] = 0x0A;
    fields.colourMap[1] = 0x14;
    fields.colourMap[2] = 0x1E;
    host.SetInput(FileWithBody(fields));
    ASSERT_EQ(1, OpenPcxFile(&host.record));
    EXPECT_EQ(HexBytes("1e140a"), Entry(host.record, 0));
}

// Three one-bit planes make the pixel values 0, 2, ... 14; a file with a
// colour map keeps its eight colours in entries 0-7.
TEST(ImportPalettes, EightColourFilesMapEvenPixelsToTheFirstEightColours)
{
    for (uint8_t version : {2, 5}) {
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(version, 1, 3);
        FillColourMap(fields);
        host.SetInput(FileWithBody(fields));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        ASSERT_EQ(16, host.record.PaletteSize);
        for (int pixel = 0; pixel < 16; pixel += 2) {
            // Pixel 6, for example, must show map entry 3, which is blue 51, green 50, red 49.
            EXPECT_EQ(MapEntryBgr(pixel / 2), Entry(host.record, pixel)) << pixel;
        }
        // Entry 15 is odd, so no pixel uses it; it still holds the last of the eight colours, as
        // 15 / 2 = 7.
        EXPECT_EQ(MapEntryBgr(7), Entry(host.record, 15));
    }
    // Without a colour map version there is no doubling: the built-in table is expected in its
    // plain order, even for three planes.
    for (uint8_t version : {0, 3}) {
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(version, 1, 3);
        FillColourMap(fields);
        host.SetInput(FileWithBody(fields));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        EXPECT_EQ(HexBytes(kBuiltInTable), PaletteBytes(host.record));
    }
}

TEST(ImportPalettes, TwoBitImagesGetUsableColours)
{
    for (uint8_t version : {2, 5}) {
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(version, 2, 1);
        FillColourMap(fields);
        host.SetInput(FileWithBody(fields));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        ASSERT_EQ(4, host.record.PaletteSize);
        // The expected bytes are map entries 0 to 3 in a row, 12 bytes in all, so the comparison
        // also catches a palette of the wrong length.
        std::vector<uint8_t> expected;
        for (int i = 0; i < 4; ++i) {
            const std::vector<uint8_t> entry = MapEntryBgr(i);
            expected.insert(expected.end(), entry.begin(), entry.end());
        }
        EXPECT_EQ(expected, PaletteBytes(host.record)) << int(version);
    }
    for (uint8_t version : {0, 3}) {
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(version, 2, 1);
        FillColourMap(fields);
        host.SetInput(FileWithBody(fields));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        // Four evenly spaced greys, 0, 85, 170 and 255, stand in for the filled map that these
        // versions must ignore.
        EXPECT_EQ(HexBytes("000000555555aaaaaaffffff"), PaletteBytes(host.record))
            << int(version);
    }
}

TEST(ImportPalettes, OneBitImagesAreBlackAndWhiteWhateverTheColourMap)
{
    // Versions 2 and 5 are the ones that use the map in other layouts. Its first two entries are
    // neither black nor white, so using it here would show.
    for (uint8_t version : {0, 2, 3, 5}) {
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(version, 1, 1);
        FillColourMap(fields);
        host.SetInput(FileWithBody(fields));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        EXPECT_EQ(HexBytes("000000ffffff"), PaletteBytes(host.record)) << int(version);
    }
}

TEST(ImportPalettes, EightBitPlanesGetTheGreyRampInEveryVersion)
{
    for (uint8_t version : {0, 2, 3, 5}) {
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(version, 1, 8);
        FillColourMap(fields);
        // A complete trailing palette is supplied on purpose, so that a grey result means it was
        // ignored and not that it was absent.
        const std::vector<uint8_t> rgb = TrailingRgb();
        host.SetInput(MakePcxFile(fields, {}, &rgb));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        EXPECT_EQ(GreyRamp(256), PaletteBytes(host.record)) << int(version);
        EXPECT_EQ(HexBytes("c8c8c8"), Entry(host.record, 200));
        // The single seek is the one made when the stream is created. The extra parentheses keep
        // the preprocessor from splitting the braces at their comma.
        EXPECT_EQ((std::vector<std::vector<int64_t>>{{0, 0}}), SeekArgs(host));
    }
}

TEST(ImportPalettes, OldVersionEightBitFilesGetTheGreyRampWithoutSeeking)
{
    for (uint8_t version : {0, 3}) {
        ReaderHost host;
        const std::vector<uint8_t> rgb = TrailingRgb();
        host.SetInput(MakePcxFile(LayoutHeader(version, 8, 1), {}, &rgb));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        EXPECT_EQ(GreyRamp(256), PaletteBytes(host.record));
        EXPECT_EQ((std::vector<std::vector<int64_t>>{{0, 0}}), SeekArgs(host));
        // Skipping the palette at the end is normal for these versions, so no error may be left
        // behind.
        EXPECT_EQ(0, host.record.ErrorCode);
    }
}

TEST(ImportPalettes, TrailingPaletteIsReadFrom769BeforeTheEnd)
{
    for (uint8_t version : {2, 5}) {
        ReaderHost host;
        host.SetInput(EightBitFileWithTrailingPalette(version));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        EXPECT_EQ(0, host.record.ErrorCode);
        EXPECT_EQ(ReversedEntries(TrailingRgb()), PaletteBytes(host.record));
        // One marker byte and 256 * 3 colour bytes make 769, counted back from the end of the file
        // (origin 2).
        EXPECT_EQ((std::vector<std::vector<int64_t>>{{0, 0}, {-769, 2}}), SeekArgs(host));
        // One fill at creation, one after the seek: the 769 bytes fit the buffer.
        EXPECT_EQ(2, host.readCalls);
    }
}

TEST(ImportPalettes, WrongMarkerLeavesThePaletteBlackAndTheFileOpen)
{
    // The value 12 is left out because it is the PCX palette marker; its neighbours 11 and 13 are
    // there to catch a loose comparison.
    for (uint8_t marker : {0, 10, 11, 13, 255}) {
        ReaderHost host;
        std::vector<uint8_t> file = EightBitFileWithTrailingPalette(5);
        file[file.size() - 769] = marker;
        host.SetInput(file);
        // A bad palette does not fail the open: the result stays 1 and the trouble is told through
        // ErrorCode alone.
        EXPECT_EQ(1, OpenPcxFile(&host.record)) << int(marker);
        EXPECT_EQ(FLTERR_FORMAT, host.record.ErrorCode);
        EXPECT_EQ(std::vector<uint8_t>(768, 0), PaletteBytes(host.record));
        EXPECT_EQ(1, GetPcxState(&host.record)->Opened);
    }
}

TEST(ImportPalettes, UnreadablePaletteFailsAtTheMarker)
{
    ReaderHost host;
    host.SetInput(EightBitFileWithTrailingPalette(5));
    host.failReadsAfter = 1;  // the header comes, the palette does not
    EXPECT_EQ(1, OpenPcxFile(&host.record));
    // The failed fill reports FLTERR_READ and leaves a zero where the marker should be. The marker
    // check then replaces that code, so the format error is what remains.
    EXPECT_EQ(FLTERR_FORMAT, host.record.ErrorCode);
    EXPECT_EQ(std::vector<uint8_t>(768, 0), PaletteBytes(host.record));
}

TEST(ImportPalettes, PaletteBytesThatCannotBeReadCountAsZero)
{
    ReaderHost host;
    host.SetInput(EightBitFileWithTrailingPalette(2));
    // 100 bytes a call: two calls for the header, then the marker and 33
    // entries after the seek, then nothing.
    host.maxBytesPerRead = 100;
    // The third call brings 100 bytes, one marker and 99 colour bytes. The fourth fails, so
    // entries 33 to 255 have no data.
    host.failReadsAfter = 3;
    EXPECT_EQ(1, OpenPcxFile(&host.record));
    // The marker was good here, so the read error is not replaced as it is when the marker itself
    // is missing.
    EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
    std::vector<uint8_t> expected = ReversedEntries(TrailingRgb());
    // Reversal moves bytes only inside an entry, so the cut at 33 * 3 = 99 falls at the same place
    // in both byte orders.
    std::fill(expected.begin() + 99, expected.end(), 0);
    EXPECT_EQ(expected, PaletteBytes(host.record));
}

TEST(ImportPalettes, FileShorterThanThePaletteFailsAtTheMarker)
{
    ReaderHost host;
    const PcxHeaderFields fields = LayoutHeader(5, 8, 1, 16, 2);
    // The pixels have the marker's value 12, so taking a byte of image data for the marker would
    // wrongly let the palette through.
    host.SetInput(MakePcxFile(fields, {std::vector<uint8_t>(16, 12), std::vector<uint8_t>(16, 12)}));
    ASSERT_LT(host.input.size(), 769u);
    EXPECT_EQ(1, OpenPcxFile(&host.record));
    EXPECT_EQ(FLTERR_FORMAT, host.record.ErrorCode);
    EXPECT_EQ(std::vector<uint8_t>(768, 0), PaletteBytes(host.record));
}

}  // namespace
