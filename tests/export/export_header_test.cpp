// The exported header: fields by depth, the resolution rule, the colour map
// and the images refused before anything is written.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "export_fixture.h"
#include "export_steps.h"
#include "export_resolution.h"
#include "pcx_format.h"
#include "test_host.h"
#include "win32_api.h"

namespace {

class ExportHeaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Restored before as well as after each test, since screen metrics left by other tests
        // would change the resolution fields.
        RestoreDefaultScreen();
        host_.record.Width = 100;
        host_.record.Height = 50;
        host_.record.BitsPerPixel = 8;
        // Comes out as 72 dots per inch, so the screen is not consulted unless a test sets a
        // resolution to 0.
        host_.record.XResolution = 2834645;
        host_.record.YResolution = 2834645;
    }
    void TearDown() override { RestoreDefaultScreen(); }

    // Runs the header step and returns what the host received.
    Bytes Write(int32_t expectedResult = 1)
    {
        uint8_t header[PCX_HEADER_SIZE];
        // A filling other than zero, so that a field the header step forgets to set cannot pass
        // for a zero.
        memset(header, 0xAA, sizeof(header));
        // Reset for every call because the header step only ever sets the flag and never clears
        // it.
        padded_ = false;
        EXPECT_EQ(expectedResult, WriteExportHeader(&host_.record, header, &padded_));
        if (expectedResult == 1) {
            // The whole header must arrive in a single write. The host keeps earlier writes, so a
            // test that calls this more than once clears `output` and `writes` in between.
            EXPECT_EQ(1u, host_.writes.size());
            if (!host_.writes.empty()) {
                EXPECT_EQ(Bytes(header, header + PCX_HEADER_SIZE), host_.writes[0].bytes)
                    << "the host got the caller's buffer";
                EXPECT_EQ(0, host_.writes[0].percentDone);
            }
        }
        return host_.output;
    }

    TestHost host_;
    bool padded_ = false;
};

TEST_F(ExportHeaderTest, FixedFieldsAndWindow)
{
    const Bytes header = Write();
    ASSERT_EQ(128u, header.size());
    EXPECT_EQ(10, header[0]);
    EXPECT_EQ(5, header[1]);
    EXPECT_EQ(1, header[2]);
    EXPECT_EQ(0, Word(header, 4));
    EXPECT_EQ(0, Word(header, 6));
    // The window holds the last coordinates and not the sizes: 100 x 50 gives 99 and 49.
    EXPECT_EQ(99, Word(header, 8));
    EXPECT_EQ(49, Word(header, 10));
    EXPECT_EQ(72, Word(header, 12));
    EXPECT_EQ(72, Word(header, 14));
    EXPECT_EQ(0, header[64]);
    EXPECT_EQ(0, Word(header, 68));
    // The buffer was filled with AA, so these zeros show that the header step clears the unused
    // tail itself.
    EXPECT_EQ(Bytes(58, 0), Bytes(header.begin() + 70, header.end()));
    EXPECT_EQ(0, host_.record.ErrorCode);
}

struct LayoutCase {
    int32_t bitsPerPixel;
    int32_t width;
    uint8_t bitsPerPlane;
    uint8_t planes;
    uint16_t bytesPerLine;
    bool padded;
};

TEST_F(ExportHeaderTest, BitsPlanesBytesPerLineAndPaddingByDepth)
{
    // Bytes per line are counted for one plane and rounded up to an even number; `padded` tells
    // whether that added a byte. 17 pixels of 1 bit need 3 bytes and get 4, while 9 need 2 and get
    // none. At 24 bits a plane has one byte per pixel, so width 3 gives 4, and 65533 gives 65534,
    // the largest even count the 16-bit field can hold.
    const std::vector<LayoutCase> cases = {
        {1, 1, 1, 1, 2, true},        {1, 16, 1, 1, 2, false},     {1, 17, 1, 1, 4, true},
        {1, 9, 1, 1, 2, false},       {4, 5, 4, 1, 4, true},       {4, 4, 4, 1, 2, false},
        {8, 640, 8, 1, 640, false},   {8, 641, 8, 1, 642, true},   {24, 3, 8, 3, 4, true},
        {24, 640, 8, 3, 640, false},  {1, 65536, 1, 1, 8192, false},
        {4, 65536, 4, 1, 32768, false}, {8, 65534, 8, 1, 65534, false},
        {24, 65533, 8, 3, 65534, true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bitsPerPixel << " bits, width " << c.width);
        host_.output.clear();
        host_.writes.clear();
        host_.record.BitsPerPixel = c.bitsPerPixel;
        host_.record.Width = c.width;
        const Bytes header = Write();
        ASSERT_EQ(128u, header.size());
        EXPECT_EQ(c.bitsPerPlane, header[3]);
        EXPECT_EQ(c.planes, header[65]);
        EXPECT_EQ(c.bytesPerLine, Word(header, 66));
        EXPECT_EQ(c.padded, padded_);
        // Width 65536 still fits the field, because the last column is 65535.
        EXPECT_EQ(static_cast<uint16_t>(c.width - 1), Word(header, 8));
    }
}

TEST_F(ExportHeaderTest, PaddingFlagIsOnlyEverSetToTrue)
{
    uint8_t header[PCX_HEADER_SIZE];
    // 16 pixels of 1 bit fill exactly 2 bytes, so no padding is needed, yet the flag stays true. A
    // caller must therefore start it at false.
    bool padded = true;
    host_.record.Width = 16;
    host_.record.BitsPerPixel = 1;
    ASSERT_EQ(1, WriteExportHeader(&host_.record, header, &padded));
    EXPECT_TRUE(padded);
}

struct ResolutionCase {
    int32_t resolution;
    uint16_t dpi;
};

TEST(ResolutionToDotsPerInch, MultipliesFirstAndRoundsUpOnlyAboveOneHalf)
{
    // The result is the resolution times 0.0000254. 2500000 gives exactly 63.5 and stays at 63,
    // while 2519685 gives 63.999999 and becomes 64. Even INT32_MAX stays within the 16-bit field.
    const std::vector<ResolutionCase> cases = {
        {2834645, 72},   // 71.999983 rounds up
        {3937007, 100},  // 99.999978
        {11811023, 300},
        {2500000, 63},   // exactly 63.5: the half rounds down
        {2519685, 64},   // 63.999999
        {19685, 0},      // 0.499999
        {39370, 1},      // 0.999998
        {1, 0},
        {INT32_MAX, 54546},  // 54546.08, the largest value a record can hold
    };
    for (const ResolutionCase& c : cases) {
        EXPECT_EQ(c.dpi, ResolutionToDotsPerInch(c.resolution)) << c.resolution;
    }
}

TEST_F(ExportHeaderTest, RecordResolutionGoesToBothFields)
{
    // Two different values, so that swapped fields would be noticed.
    host_.record.XResolution = 2500000;
    host_.record.YResolution = 11811023;
    const Bytes header = Write();
    EXPECT_EQ(63, Word(header, 12));
    EXPECT_EQ(300, Word(header, 14));
}

#if !defined(_WIN32)

struct ScreenCase {
    int widthPixels;
    int widthMillimetres;
    int heightPixels;
    int heightMillimetres;
    uint16_t horizontal;
    uint16_t vertical;
};

TEST_F(ExportHeaderTest, ZeroResolutionTakesTheScreensValueTruncated)
{
    // Pixels times 25.4 divided by millimetres, with the fraction dropped: 1920 x 25.4 / 531 is
    // 91.8 and gives 91. A record's own resolution would be rounded up there. A size of 0 or less
    // in one direction leaves the other untouched.
    const std::vector<ScreenCase> cases = {
        {1920, 508, 1080, 286, 96, 95},   // 96.0 and 95.9
        {1920, 531, 1080, 286, 91, 95},   // 91.8: not 92
        {1024, 271, 768, 203, 95, 96},    // 95.97: not 96; 96.09
        {1024, 0, 768, 203, 0, 96},       // no physical width: no resolution
        {1024, 271, 768, 0, 95, 0},
        {1024, -5, 768, 203, 0, 96},
    };
    // Zero in the record is what makes the header step ask the screen.
    host_.record.XResolution = 0;
    host_.record.YResolution = 0;
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.widthPixels << " px on " << c.widthMillimetres
                                          << " mm");
        // The order differs from the case's fields: both pixel sizes first, then both millimetre
        // sizes.
        PlatformSetScreenMetrics(c.widthPixels, c.heightPixels, c.widthMillimetres,
                                 c.heightMillimetres);
        host_.output.clear();
        host_.writes.clear();
        const Bytes header = Write();
        EXPECT_EQ(c.horizontal, Word(header, 12));
        EXPECT_EQ(c.vertical, Word(header, 14));
    }
}

TEST_F(ExportHeaderTest, ScreenAnswersOnlyTheDirectionWhoseResolutionIsZero)
{
    PlatformSetScreenMetrics(1024, 768, 271, 203);
    // The record gives 300 across, and the screen gives 768 x 25.4 / 203 = 96.09 down, cut to 96.
    // The second half turns the roles round.
    host_.record.XResolution = 11811023;
    host_.record.YResolution = 0;
    Bytes header = Write();
    EXPECT_EQ(300, Word(header, 12));
    EXPECT_EQ(96, Word(header, 14));

    host_.output.clear();
    host_.writes.clear();
    host_.record.XResolution = 0;
    host_.record.YResolution = 3937007;
    header = Write();
    EXPECT_EQ(95, Word(header, 12));
    EXPECT_EQ(100, Word(header, 14));
}

#else

TEST_F(ExportHeaderTest, ZeroResolutionTakesTheRealScreensValueTruncated)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(nullptr, screen);
    const int horizontalPixels = GetDeviceCaps(screen, HORZRES);
    const int horizontalMillimetres = GetDeviceCaps(screen, HORZSIZE);
    const int verticalPixels = GetDeviceCaps(screen, VERTRES);
    const int verticalMillimetres = GetDeviceCaps(screen, VERTSIZE);
    // Released before the assertions below, which may leave the test early.
    ReleaseDC(nullptr, screen);
    // The expected values divide by these sizes, so a screen without a physical size ends the test
    // here.
    ASSERT_GT(horizontalMillimetres, 0);
    ASSERT_GT(verticalMillimetres, 0);
    host_.record.XResolution = 0;
    host_.record.YResolution = 0;
    const Bytes header = Write();
    // Exact arithmetic: 25.4 mm is 254 tenths.
    EXPECT_EQ(int64_t{horizontalPixels} * 254 / (int64_t{horizontalMillimetres} * 10),
              Word(header, 12))
        << horizontalPixels << " px on " << horizontalMillimetres << " mm";
    EXPECT_EQ(int64_t{verticalPixels} * 254 / (int64_t{verticalMillimetres} * 10),
              Word(header, 14));
}

#endif

TEST(ScreenDotsPerInch, TruncatesAndNeverDividesByZero)
{
    // 1920 x 25.4 / 508 is exactly 96, so a result that fell just short of it would be cut to 95.
    EXPECT_EQ(96, ScreenDotsPerInch(1920, 508));
    EXPECT_EQ(91, ScreenDotsPerInch(1920, 531));
    EXPECT_EQ(95, ScreenDotsPerInch(1024, 271));
    EXPECT_EQ(0, ScreenDotsPerInch(1024, 0));
    EXPECT_EQ(0, ScreenDotsPerInch(0, 0));
    EXPECT_EQ(0, ScreenDotsPerInch(1024, -1));
    // 2^31 - 1 pixels on 1 mm: 54,546,084,633 dpi, kept to its low 16 bits.
    EXPECT_EQ(54546084633LL & 0xFFFF, ScreenDotsPerInch(INT32_MAX, 1));
}

TEST_F(ExportHeaderTest, ColourMapFromThePaletteForOneAndFourBits)
{
    Bytes palette = DistinctPalette(16);
    host_.record.BitsPerPixel = 4;
    UsePalette(host_, palette, 16);
    Bytes header = Write();
    // The palette holds blue, green, red and the header red, green, blue, so the outer two
    // channels trade places. Entry i starts at byte 16 + 3i, and the last one ends at byte 63.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(palette[3 * i + 2], header[16 + 3 * i]) << "red " << i;
        EXPECT_EQ(palette[3 * i + 1], header[17 + 3 * i]) << "green " << i;
        EXPECT_EQ(palette[3 * i + 0], header[18 + 3 * i]) << "blue " << i;
    }

    // The first colour is black, so the order is kept. 10, 20, 30 in the palette appears as 30,
    // 20, 10 in the header.
    Bytes blackWhite = PaletteBytes({{0, 0, 0}, {10, 20, 30}});
    host_.output.clear();
    host_.writes.clear();
    host_.record.BitsPerPixel = 1;
    UsePalette(host_, blackWhite, 2);
    header = Write();
    EXPECT_EQ(Hex({0, 0, 0, 30, 20, 10}), Hex(Bytes(header.begin() + 16, header.begin() + 22)));
    // Two colours fill 6 of the map's 48 bytes, and the other 42 stay zero.
    EXPECT_EQ(Bytes(42, 0), Bytes(header.begin() + 22, header.begin() + 64));
}

TEST_F(ExportHeaderTest, ColourMapTakesTheFirstSixteenOfALargerPalette)
{
    Bytes palette = DistinctPalette(40);
    host_.record.BitsPerPixel = 4;
    UsePalette(host_, palette, 40);
    const Bytes header = Write();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(palette[3 * i + 2], header[16 + 3 * i]) << i;
    }
    // A seventeenth entry would start at byte 64 and overwrite the plane count at 65 and the bytes
    // per line at 66. For 100 pixels of 4 bits those are 1 and 50.
    EXPECT_EQ(0, header[64]) << "nothing spills past the colour map";
    EXPECT_EQ(1, header[65]);
    EXPECT_EQ(50, Word(header, 66));
}

TEST_F(ExportHeaderTest, ColourMapStaysZeroWithoutAPaletteAndForEightAndTwentyFourBits)
{
    Bytes palette = DistinctPalette(16);
    struct Case {
        int32_t bitsPerPixel;
        bool withPalette;
    };
    // At 1 and 4 bits the map is empty for want of a palette. At 8 and 24 bits it stays empty
    // although a palette is given.
    for (const Case c : {Case{1, false}, Case{4, false}, Case{8, true}, Case{24, true}}) {
        SCOPED_TRACE(c.bitsPerPixel);
        host_.output.clear();
        host_.writes.clear();
        host_.record.BitsPerPixel = c.bitsPerPixel;
        host_.record.Palette = c.withPalette ? palette.data() : nullptr;
        host_.record.PaletteSize = 16;  // a null palette is never read, whatever the size
        const Bytes header = Write();
        EXPECT_EQ(Bytes(48, 0), Bytes(header.begin() + 16, header.begin() + 64));
    }
}

TEST_F(ExportHeaderTest, InvertedOneBitRowsGetTheirFirstTwoColoursSwapped)
{
    // White first: the rows are written inverted, so bit 1 is the host's
    // index 0 and the map must say so.
    Bytes palette = PaletteBytes({{255, 255, 255}, {0, 0, 0}, {1, 2, 3}});
    host_.record.BitsPerPixel = 1;
    UsePalette(host_, palette, 3);
    const Bytes header = Write();
    // White and black change places, while the third colour keeps its own and only has its
    // channels turned round, from 1, 2, 3 to 3, 2, 1.
    EXPECT_EQ(Hex({0, 0, 0, 255, 255, 255, 3, 2, 1}),
              Hex(Bytes(header.begin() + 16, header.begin() + 25)));

    // Only red decides: a first colour of blue and green keeps the order.
    Bytes cyan = PaletteBytes({{255, 255, 0}, {0, 0, 0}});
    host_.output.clear();
    host_.writes.clear();
    UsePalette(host_, cyan, 2);
    const Bytes kept = Write();
    // The first colour has full blue and green but a red of 0, so it stays in front and is written
    // as 0, 255, 255.
    EXPECT_EQ(Hex({0, 255, 255, 0, 0, 0}), Hex(Bytes(kept.begin() + 16, kept.begin() + 22)));
}

struct RefusalCase {
    const char* what;
    int32_t bitsPerPixel;
    int32_t width;
    int32_t height;
};

TEST_F(ExportHeaderTest, RefusedImagesFailWithFormatBeforeAnyByteIsWritten)
{
    // The whole depth value is compared, so 0x108 is refused although its low byte is 8. Width
    // 65537 would need a last column of 65536, one more than 16 bits hold. At 8 bits, width 65535
    // is padded to 65536 bytes per line, which does not fit its field either, and at 24 bits the
    // same holds for each plane.
    const std::vector<RefusalCase> cases = {
        {"16 bits", 16, 10, 10},
        {"32 bits", 32, 10, 10},
        {"2 bits", 2, 10, 10},
        {"0 bits", 0, 10, 10},
        {"negative depth", -1, 10, 10},
        {"low byte 8 but not 8", 0x108, 10, 10},
        {"low byte 24 but not 24", 0x118, 10, 10},
        {"width 0", 8, 0, 10},
        {"negative width", 8, -3, 10},
        {"most negative width", 1, INT32_MIN, 10},
        {"width 65537", 1, 65537, 10},
        {"height 65537", 1, 10, 65537},
        {"8 bits, width 65535: 65536 bytes per line", 8, 65535, 1},
        {"8 bits, width 65536", 8, 65536, 1},
        {"24 bits, width 65535", 24, 65535, 1},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case, so that the error code and the recorded calls belong to that
        // image alone.
        TestHost host;
        host.record.BitsPerPixel = c.bitsPerPixel;
        host.record.Width = c.width;
        host.record.Height = c.height;
        uint8_t header[PCX_HEADER_SIZE];
        bool padded = false;
        EXPECT_EQ(0, WriteExportHeader(&host.record, header, &padded));
        EXPECT_EQ(FLTERR_FORMAT, host.record.ErrorCode);
        EXPECT_TRUE(host.CallsOf("WriteProc").empty());
        // The flag stays untouched on refusal, even for the odd width 65535, which would have
        // needed padding.
        EXPECT_FALSE(padded);
    }
}

TEST_F(ExportHeaderTest, LargestImagesAndHeightsOfZeroOrLessAreWritten)
{
    struct Case {
        int32_t width;
        int32_t height;
        uint16_t xMax;
        uint16_t yMax;
    };
    host_.record.BitsPerPixel = 1;
    // Only the low 16 bits of height - 1 are stored: 0 gives FFFF, -1 gives FFFE, and INT32_MIN
    // gives FFFF again. Unlike the width, the height has no lower limit.
    for (const Case c : {Case{65536, 65536, 65535, 65535}, Case{1, 0, 0, 0xFFFF},
                         Case{7, -1, 6, 0xFFFE}, Case{7, INT32_MIN, 6, 0xFFFF}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        host_.output.clear();
        host_.writes.clear();
        host_.record.Width = c.width;
        host_.record.Height = c.height;
        const Bytes header = Write();
        EXPECT_EQ(c.xMax, Word(header, 8));
        EXPECT_EQ(c.yMax, Word(header, 10));
    }
}

TEST_F(ExportHeaderTest, RefusedWriteIsAReportedCallbackFailure)
{
    struct Case {
        bool setHostError;
        int32_t errorCode;
    };
    // A refusal is reported as a callback failure, unless the host set its own error during the
    // call, which then gives FLTERR_HOST.
    for (const Case c : {Case{false, FLTERR_CALLBACK}, Case{true, FLTERR_HOST}}) {
        TestHost host;
        host.record.BitsPerPixel = 24;
        host.record.Width = 3;
        host.record.Height = 2;
        host.Refuse("WriteProc", 1, c.setHostError);
        uint8_t header[PCX_HEADER_SIZE];
        bool padded = false;
        EXPECT_EQ(0, WriteExportHeader(&host.record, header, &padded));
        EXPECT_EQ(c.errorCode, host.record.ErrorCode);
        // The write is tried once, with all 128 bytes, and not repeated after the refusal.
        ASSERT_EQ(1u, host.CallsOf("WriteProc").size());
        EXPECT_EQ(128, host.CallsOf("WriteProc")[0].args[0]);
    }
}

}  // namespace
