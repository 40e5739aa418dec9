// The open step on small synthetic files: the header checks in their order,
// the layout table, sizes, resolutions, and what stays attached when the
// open fails.
#include <stdint.h>

#include <string>
#include <vector>

#include "open_pcx_file.h"
#include "reader_fixtures.h"

namespace {

// Opens files built from header fields on a fake host, then looks at the result, the error code,
// the record and the PcxState behind it. The open creates its stream, reads the 128-byte header,
// checks the marks, fills in the description and then judges layout and window, so the fields that
// are set tell how far it came. A rejected file gives 0 and FLTERR_BADFILE but keeps its state
// attached, which is why the tests still read the state after a failure. A new ReaderHost for each
// file keeps one case from affecting the next.
struct LayoutCase {
    uint8_t version;
    uint8_t bitsPerPlane;
    uint8_t planes;
    bool accepted;
    int32_t bitsPerPixel;  // when accepted
    int32_t paletteSize;   // when accepted; -1: left as the record had it
};

TEST(OpenPcxFile, LayoutTableDecidesDepthAndPaletteSize)
{
    // Two or three one-bit planes are raised to 4 bits and 16 entries, and eight of them count as
    // 8 bits. Three 8-bit planes are accepted for version 5 alone; the same layout with version 0,
    // 2 or 3 is among the rejected rows.
    const LayoutCase cases[] = {
        {5, 1, 1, true, 1, 2},     {0, 1, 1, true, 1, 2},    {5, 2, 1, true, 2, 4},
        {3, 2, 1, true, 2, 4},     {5, 4, 1, true, 4, 16},   {0, 4, 1, true, 4, 16},
        {5, 8, 1, true, 8, 256},   {3, 8, 1, true, 8, 256},  {5, 1, 2, true, 4, 16},
        {0, 1, 2, true, 4, 16},    {5, 1, 3, true, 4, 16},   {3, 1, 3, true, 4, 16},
        {5, 8, 3, true, 24, -1},   {5, 1, 4, true, 4, 16},   {2, 1, 4, true, 4, 16},
        {5, 1, 8, true, 8, 256},   {0, 1, 8, true, 8, 256},
        // Rejected layouts.
        {3, 8, 3, false, 0, 0},    {2, 8, 3, false, 0, 0},   {0, 8, 3, false, 0, 0},
        {5, 2, 2, false, 0, 0},    {5, 8, 2, false, 0, 0},   {5, 2, 3, false, 0, 0},
        {5, 4, 4, false, 0, 0},    {5, 2, 8, false, 0, 0},   {5, 1, 5, false, 0, 0},
        {5, 1, 0, false, 0, 0},    {5, 8, 0, false, 0, 0},   {5, 1, 6, false, 0, 0},
        {5, 1, 7, false, 0, 0},    {5, 1, 9, false, 0, 0},   {5, 1, 255, false, 0, 0},
        // One plane of a depth no import path decodes.
        {5, 0, 1, false, 0, 0},    {5, 3, 1, false, 0, 0},   {5, 5, 1, false, 0, 0},
        {5, 16, 1, false, 0, 0},   {5, 24, 1, false, 0, 0},  {5, 31, 1, false, 0, 0},
        {5, 32, 1, false, 0, 0},   {5, 255, 1, false, 0, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << ", "
                                        << int(c.bitsPerPlane) << " x " << int(c.planes));
        ReaderHost host;
        // No row of the table yields 77 or 99, so a field that still has its value afterwards was
        // not written by the open.
        host.record.BitsPerPixel = 77;
        host.record.PaletteSize = 99;
        // The 8-bit rows need a palette at the end of the file to come out with ErrorCode 0. The
        // bytes are not zero, so that the black palette of true colour cannot have been read from
        // the file.
        const std::vector<uint8_t> palette(768, 0x40);
        host.SetInput(MakePcxFile(LayoutHeader(c.version, c.bitsPerPlane, c.planes), {}, &palette));
        const int32_t result = OpenPcxFile(&host.record);
        const PcxState* state = GetPcxState(&host.record);
        ASSERT_NE(nullptr, state);
        // The source depth is the plain product, even where the record's depth differs: 1 x 3
        // gives 3 here and 4 in BitsPerPixel. It is checked for rejected layouts too, since it is
        // filled in before the layout is judged.
        EXPECT_EQ(c.bitsPerPlane * c.planes, host.record.SourceBitsPerPixel);
        EXPECT_EQ(c.bitsPerPlane, state->BitsPerPlane);
        EXPECT_EQ(c.planes, state->Planes);
        if (c.accepted) {
            EXPECT_EQ(1, result);
            EXPECT_EQ(0, host.record.ErrorCode);
            EXPECT_EQ(1, state->Opened);
            EXPECT_EQ(c.bitsPerPixel, host.record.BitsPerPixel);
            EXPECT_EQ(c.paletteSize < 0 ? 99 : c.paletteSize, host.record.PaletteSize);
            // True colour keeps the record's 99 entries, and gets them black.
            ASSERT_NE(nullptr, host.record.Palette);
            if (c.bitsPerPixel == 24) {
                // The 99 entries of 3 bytes make 297.
                EXPECT_EQ(std::vector<uint8_t>(297, 0),
                          std::vector<uint8_t>(host.record.Palette, host.record.Palette + 297));
            }
        } else {
            EXPECT_EQ(0, result);
            EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
            EXPECT_EQ(0, state->Opened);
            EXPECT_EQ(77, host.record.BitsPerPixel);
            EXPECT_EQ(99, host.record.PaletteSize);
            // A rejected layout must stop before a palette is allocated and before the depth and
            // palette size of the record are touched.
            EXPECT_EQ(nullptr, host.record.Palette);
        }
    }
}

TEST(OpenPcxFile, HeaderMarksAreCheckedInOrder)
{
    struct Case {
        const char* what;
        uint8_t manufacturer, version, encoding;
        bool accepted;
        const char* text;  // the compression text afterwards
    };
    const Case cases[] = {
        {"manufacturer 0", 0, 5, 1, false, ""},
        {"manufacturer 11", 11, 5, 1, false, ""},
        {"manufacturer 10 with bad version and encoding", 10, 1, 7, false, ""},
        {"version 1", 10, 1, 1, false, ""},
        {"version 4", 10, 4, 1, false, ""},
        {"version 6", 10, 6, 1, false, ""},
        {"version 255", 10, 255, 1, false, ""},
        {"encoding 2", 10, 5, 2, false, ""},
        {"encoding 32", 10, 0, 32, false, ""},
        {"encoding 255", 10, 3, 255, false, ""},
        {"version 0, rle", 10, 0, 1, true, "RLE compressed"},
        {"version 2, rle", 10, 2, 1, true, "RLE compressed"},
        {"version 3, not encoded", 10, 3, 0, true, "Uncompressed"},
        {"version 5, not encoded", 10, 5, 0, true, "Uncompressed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderHost host;
        // A layout of one 4-bit plane is valid in the accepted versions and needs no trailing
        // palette, so the marks alone decide these cases.
        PcxHeaderFields fields = LayoutHeader(c.version, 4, 1);
        fields.manufacturer = c.manufacturer;
        fields.encoding = c.encoding;
        // A resolution other than zero makes it visible whether the open got as far as the
        // description: 300 dpi gives 11811023, an early stop leaves 0.
        fields.horizontalDpi = 300;
        host.SetInput(FileWithBody(fields));
        EXPECT_EQ(c.accepted ? 1 : 0, OpenPcxFile(&host.record));
        EXPECT_EQ(c.accepted ? 0 : FLTERR_BADFILE, host.record.ErrorCode);
        // The text is compared in both outcomes, so a file refused for its marks must not have
        // been given one.
        EXPECT_EQ(std::string(c.text), CompressionText(host.record));
        // The description is filled only past the marks.
        EXPECT_EQ(c.accepted ? 11811023 : 0, host.record.XResolution);
        EXPECT_EQ(c.accepted ? 4 : 0, host.record.SourceBitsPerPixel);
    }
}

TEST(OpenPcxFile, RejectedLayoutKeepsTheDescriptionSoFar)
{
    ReaderHost host;
    // The marks are good but five planes are not a known layout, so the open fails after the
    // description and before depth and palette.
    PcxHeaderFields fields = LayoutHeader(5, 1, 5);
    fields.horizontalDpi = 96;
    fields.verticalDpi = 0;
    fields.encoding = 0;
    host.SetInput(FileWithBody(fields));
    EXPECT_EQ(0, OpenPcxFile(&host.record));
    EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
    EXPECT_EQ("Uncompressed", CompressionText(host.record));
    EXPECT_EQ(5, host.record.SourceBitsPerPixel);
    EXPECT_EQ(3779527, host.record.XResolution);
    // A vertical resolution of 0 is treated as 72 dpi, and 72 * 5000000 / 127 is 2834645 when cut
    // to a whole number.
    EXPECT_EQ(2834645, host.record.YResolution);
    const PcxState* state = GetPcxState(&host.record);
    ASSERT_NE(nullptr, state);
    // The stream outlives the failure and stays reachable through the state, so that a later
    // release can find it.
    ASSERT_NE(nullptr, state->Stream);
    EXPECT_EQ(0, state->Opened);
    // The release (in ReaderHost) takes back the state, the stream and the text.
}

// Both corners of the window belong to the image, so 0 to 639 is 640 wide. ImageSize is the height
// times a row rounded up to 4 bytes: 38 pixels of 4 bits take 19 bytes, stored as 20, and 48 rows
// make 960.
TEST(OpenPcxFile, WindowGivesWidthHeightAndImageSize)
{
    struct Case {
        uint16_t xMin, yMin, xMax, yMax;
        uint8_t bitsPerPlane, planes;
        bool accepted;
        int32_t width, height, imageSize;
    };
    // Limits are tried from both sides: 65536 * 32767 is 2147418112 and fits, while one more row
    // gives 2^31 and does not. Sizes of zero or less are rejected as well, such as 4 - 5 + 1 = 0.
    const Case cases[] = {
        {0, 0, 639, 479, 8, 1, true, 640, 480, 307200},
        {0, 0, 0, 0, 1, 1, true, 1, 1, 4},
        {1, 1, 447, 144, 1, 1, true, 447, 144, 144 * 56},
        {100, 200, 100, 200, 8, 3, true, 1, 1, 4},
        {0, 0, 37, 47, 1, 4, true, 38, 48, 48 * 20},
        {0, 0, 69, 45, 8, 3, true, 70, 46, 46 * 212},
        {0, 0, 65535, 0, 1, 1, true, 65536, 1, 8192},
        // The largest sizes that still fit a signed 32-bit ImageSize.
        {0, 0, 65535, 32766, 8, 1, true, 65536, 32767, 2147418112},
        {0, 0, 65535, 10921, 8, 3, true, 65536, 10922, 2147352576},
        {0, 0, 65535, 32767, 8, 1, false, 65536, 32768, 0},
        {0, 0, 65535, 10922, 8, 3, false, 65536, 10923, 0},
        {0, 0, 65535, 65535, 8, 3, false, 65536, 65536, 0},
        {5, 0, 4, 9, 8, 1, false, 0, 10, 0},
        {6, 0, 4, 9, 8, 1, false, -1, 10, 0},
        {0, 5, 9, 4, 8, 1, false, 10, 0, 0},
        {65535, 65535, 0, 0, 1, 1, false, -65534, -65534, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xMin << "," << c.yMin << " - " << c.xMax << ","
                                        << c.yMax << " at " << int(c.bitsPerPlane) << " x "
                                        << int(c.planes));
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(5, c.bitsPerPlane, c.planes);
        fields.xMin = c.xMin;
        fields.yMin = c.yMin;
        fields.xMax = c.xMax;
        fields.yMax = c.yMax;
        host.SetInput(FileWithBody(fields));
        EXPECT_EQ(c.accepted ? 1 : 0, OpenPcxFile(&host.record));
        const PcxState* state = GetPcxState(&host.record);
        ASSERT_NE(nullptr, state);
        // Width and height are kept even for a rejected window, including negative ones, because
        // they are stored before they are judged.
        EXPECT_EQ(c.width, state->Width);
        EXPECT_EQ(c.height, state->Height);
        // A size that does not fit is left at 0 and not stored wrapped.
        EXPECT_EQ(c.imageSize, state->ImageSize);
        EXPECT_EQ(c.accepted ? 1 : 0, state->Opened);
        if (!c.accepted) {
            // The code is checked for rejected files only, since an 8-bit file can be accepted and
            // still carry an error from its palette.
            EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
        }
    }
}

TEST(OpenPcxFile, BytesPerLineIsTakenAsItStands)
{
    // Neither 0 nor a value too small for a row nor an odd one is refused; the open stores the
    // number without comparing it with the width.
    for (uint16_t bytesPerLine : {0, 1, 7, 371, 65535}) {
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(5, 8, 1);
        fields.bytesPerLine = bytesPerLine;
        host.SetInput(FileWithBody(fields));
        EXPECT_EQ(1, OpenPcxFile(&host.record));
        EXPECT_EQ(bytesPerLine, GetPcxState(&host.record)->BytesPerLine);
    }
}

TEST(OpenPcxFile, ResolutionsInPixelsPerThousandMetres)
{
    struct Case {
        uint16_t dpi;
        int32_t resolution;
    };
    // The value is dpi * 5000000 / 127, cut to a whole number, because an inch is 0.0254 m; 127
    // dpi comes out exact. 54546 is the last value that fits a signed 32-bit field, and from 54547
    // on the result stays at 2147483647.
    const Case cases[] = {
        {0, 2834645},       {1, 39370},          {72, 2834645},
        {96, 3779527},      {127, 5000000},      {300, 11811023},
        {54546, 2147480314}, {54547, 2147483647}, {65535, 2147483647},
    };
    for (const Case& c : cases) {
        ReaderHost host;
        PcxHeaderFields fields = LayoutHeader(5, 1, 1);
        fields.horizontalDpi = c.dpi;
        // The vertical field gets 0 when the horizontal one is set, and 300 when it is 0. This
        // shows that each axis falls back to 72 dpi by itself and that the two are not mixed up.
        fields.verticalDpi = static_cast<uint16_t>(c.dpi == 0 ? 300 : 0);
        host.SetInput(FileWithBody(fields));
        ASSERT_EQ(1, OpenPcxFile(&host.record));
        EXPECT_EQ(c.resolution, host.record.XResolution) << c.dpi;
        EXPECT_EQ(c.dpi == 0 ? 11811023 : 2834645, host.record.YResolution) << c.dpi;
    }
}

TEST(OpenPcxFile, CreatesItsStreamWithOneSeekAndOneFullRead)
{
    ReaderHost host;
    // A 4-bit layout takes its palette from the header, so no second seek to the end of the file
    // disturbs the call list.
    host.SetInput(FileWithBody(LayoutHeader(5, 4, 1)));
    ASSERT_EQ(1, OpenPcxFile(&host.record));
    ASSERT_EQ(2u, host.calls.size());
    EXPECT_EQ("SeekProc", host.calls[0].name);
    EXPECT_EQ((std::vector<int64_t>{0, 0}), host.calls[0].args);
    EXPECT_EQ("ReadProc", host.calls[1].name);
    EXPECT_EQ((std::vector<int64_t>{2048}), host.calls[1].args);
    // The stream sits after the header, where the open left it.
    EXPECT_EQ(128, GetPcxState(&host.record)->Stream->Position);
}

TEST(OpenPcxFile, ShortFilesAreJudgedOnZerosBeyondTheirEnd)
{
    const std::vector<uint8_t> whole = FileWithBody(LayoutHeader(5, 1, 1, 16, 3), 0);
    // Cut inside the planes byte's neighbourhood: with 66 bytes the layout is
    // there and the zero bytes per line do not matter to the open.
    {
        ReaderHost host;
        // The planes byte is at offset 65, so 66 bytes just include it, while bytes per line
        // begins at offset 66 and reads as 0.
        host.SetInput(std::vector<uint8_t>(whole.begin(), whole.begin() + 66));
        EXPECT_EQ(1, OpenPcxFile(&host.record));
        // The open succeeds, so nothing replaces the read error left by the short header.
        EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
        EXPECT_EQ(0, GetPcxState(&host.record)->BytesPerLine);
        EXPECT_EQ(16, GetPcxState(&host.record)->Width);
    }
    // Without the planes byte the layout is 1 x 0.
    {
        ReaderHost host;
        host.SetInput(std::vector<uint8_t>(whole.begin(), whole.begin() + 65));
        EXPECT_EQ(0, OpenPcxFile(&host.record));
        // Here the rejected layout comes after the failed read, and its code replaces FLTERR_READ.
        EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
    }
    // With one byte the manufacturer is right, and the zeros for version and encoding are valid
    // values too. It is the layout 0 x 0 that refuses the file.
    for (size_t length : {0, 1, 2, 3}) {
        ReaderHost host;
        host.SetInput(std::vector<uint8_t>(whole.begin(), whole.begin() + length));
        EXPECT_EQ(0, OpenPcxFile(&host.record)) << length;
        EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
        EXPECT_NE(nullptr, host.record.FilterData);
    }
}

TEST(OpenPcxFile, FailedFirstReadIsJudgedOnZeros)
{
    ReaderHost host;
    host.SetInput(FileWithBody(LayoutHeader(5, 8, 1)));
    // Even the first fill fails, so the manufacturer reads as 0 and the header is refused. The
    // stream's Failed flag is then the remaining sign of the read error.
    host.failReadsAfter = 0;
    EXPECT_EQ(0, OpenPcxFile(&host.record));
    EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
    EXPECT_EQ(1, GetPcxState(&host.record)->Stream->Failed);
}

TEST(OpenPcxFile, StreamCapacityFollowsTheRecordAsTheHostBringsIt)
{
    ReaderHost host;
    host.record.Width = 2000;
    host.record.BitsPerPixel = 24;
    host.SetInput(FileWithBody(LayoutHeader(5, 4, 1)));
    ASSERT_EQ(1, OpenPcxFile(&host.record));
    // The file is a 4-bit image, but the stream is created before its header is known, so the
    // record's earlier values count: 2000 * 24 / 8 is 6000 bytes a row, and two rows make 12000.
    EXPECT_EQ(12000, GetPcxState(&host.record)->Stream->Capacity);
    EXPECT_EQ((std::vector<int64_t>{12000}), host.CallsOf("ReadProc")[0].args);
}

}  // namespace
