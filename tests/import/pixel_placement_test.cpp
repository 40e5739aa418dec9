// The placement routines, a decoded scan line at a time, and the choice of
// layout.
#include <gtest/gtest.h>

#include "decoder_fixture.h"
#include "pixel_placement.h"

namespace {

// One routine with one decoded scan line as input. lines has to hold planes x bytesPerLine bytes,
// and the size of row decides how many output bytes are compared.
struct PlaceCase {
    const char* name;
    PlaceScanLineProc routine;
    int32_t planes;
    std::vector<uint8_t> lines;  // plane 0 first, each bytesPerLine long
    int32_t bytesPerLine;
    std::vector<uint8_t> row;    // what the row holds afterwards
};

TEST(PixelPlacement, PlacesEveryPlaneOfAScanLine)
{
    // In 0xA5 the bit pairs from the top are 10, 10, 01, 01. Plane 0 puts the left pixel of a pair
    // in bit 4 and the right one in bit 0, hence 0x10, 0x10, 0x01, 0x01; plane p of the nibble
    // layouts uses bits 4 + p and p, and with three planes both move up by one.
    const std::vector<PlaceCase> cases = {
        {"nibble planes, plane 0 sets bits 4 and 0", PlaceNibblePlanes, 2, Bytes({0xA5, 0x00}), 1,
         Bytes({0x10, 0x10, 0x01, 0x01})},
        {"nibble planes, plane 1 adds bits 5 and 1", PlaceNibblePlanes, 2, Bytes({0xA5, 0xA5}), 1,
         Bytes({0x30, 0x30, 0x03, 0x03})},
        {"nibble planes, plane 3 adds bits 7 and 3 at byte index 1", PlaceNibblePlanes, 4,
         Bytes({0, 0, 0, 0, 0, 0, 0, 0x81}), 2, Bytes({0, 0, 0, 0, 0x80, 0, 0, 0x08})},
        {"three bit planes, plane 0 gives value 2", PlaceThreeBitPlanes, 3, Bytes({0x80, 0, 0}), 1,
         Bytes({0x20, 0, 0, 0})},
        {"three bit planes, plane 2 gives bit 3 of the low pixel", PlaceThreeBitPlanes, 3,
         Bytes({0x80, 0, 0x01}), 1, Bytes({0x20, 0, 0, 0x08})},
        {"eight bit planes, plane 7 source 01 sets bit 7 of byte 8k+7", PlaceEightBitPlanes, 8,
         Bytes({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}), 2,
         Bytes({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x81})},
        {"eight bit planes, plane 0 alone", PlaceEightBitPlanes, 8, Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}),
         1, Bytes({1, 0, 0, 0, 0, 0, 0, 0})},
        {"colour planes: red, green, blue become blue, green, red", PlaceColourPlanes, 3,
         Bytes({0xFF, 0x01, 0x42, 0x02, 0x11, 0x03}), 2,
         Bytes({0x11, 0x42, 0xFF, 0x03, 0x02, 0x01})},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The row starts as 0xA6, not zero, so a routine that only adds bits to what the row
        // already holds fails: plane 0 has to overwrite.
        std::vector<uint8_t> row(c.row.size(), 0xA6);
        c.routine(row.data(), c.lines.data(), c.bytesPerLine, c.planes);
        EXPECT_EQ(Hex(c.row), Hex(row));
    }
}

// The colour planes go sixteen pixels at a time: every length up to a few
// blocks, each pixel in its place, and nothing written past the row.
// The colour routine of every level this machine runs, at every length
// across the sixteen-pixel blocks, nothing stored past the row's pixels.
TEST(PixelPlacement, ColourPlanesOfEveryLength)
{
    for (DecoderLevel level : DecoderLevelsHere()) {
        const PlaceScanLineProc place = ColourPlacementFor(level);
        // 70 pixels are four blocks and six over, so every remainder modulo 16 occurs both with
        // and without whole blocks before it. Length 0 must store nothing.
        for (int32_t length = 0; length <= 70; ++length) {
            SCOPED_TRACE(testing::Message() << DecoderLevelName(level) << ", " << length << " pixels");
            std::vector<uint8_t> lines(3 * static_cast<size_t>(length));
            for (size_t i = 0; i < lines.size(); ++i) {
                // 7 is odd and there are at most 210 bytes, so no value repeats within a case and
                // a byte taken from the wrong place cannot match by chance.
                lines[i] = static_cast<uint8_t>(i * 7 + 3);
            }
            // The eight bytes past the last pixel keep their 0xA6 unless a block store runs over
            // the end.
            std::vector<uint8_t> row(3 * static_cast<size_t>(length) + 8, 0xA6);
            place(row.data(), lines.data(), length, 3);
            for (int32_t k = 0; k < length; ++k) {
                ASSERT_EQ(lines[2 * length + k], row[3 * k]) << k;
                ASSERT_EQ(lines[length + k], row[3 * k + 1]) << k;
                ASSERT_EQ(lines[k], row[3 * k + 2]) << k;
            }
            for (size_t i = 3 * static_cast<size_t>(length); i < row.size(); ++i) {
                ASSERT_EQ(0xA6, row[i]) << "byte " << i;
            }
        }
    }
}

TEST(PixelPlacement, RowsMoveTowardsTheirStart)
{
    std::vector<uint8_t> row = Bytes({0x0F, 0x81, 0xC3});
    // The bits move up by three across byte borders: 0x0F becomes 0x78 and takes the top 100 of
    // 0x81, giving 0x7C. The last byte is filled from the 0xFF passed in, which stands for the
    // byte after the row.
    ShiftOnePlaneRow(row.data(), 3, 0xFF, 3);
    EXPECT_EQ(Hex(Bytes({0x7C, 0x0E, 0x1F})), Hex(row));
    row = Bytes({0x12, 0x34, 0x56});
    // A pixel is a nibble here, and the low nibble left free at the end becomes 0.
    MoveRowByOnePixel(row.data(), 3);
    EXPECT_EQ(Hex(Bytes({0x23, 0x45, 0x60})), Hex(row));
}

TEST(PixelPlacement, OneLayoutPerFileLayout)
{
    // The first argument is the number of planes, the second the bits per plane.
    EXPECT_EQ(PixelLayout::OnePlane, LayoutOf(1, 1));
    EXPECT_EQ(PixelLayout::OnePlane, LayoutOf(1, 2));
    EXPECT_EQ(PixelLayout::OnePlane, LayoutOf(1, 8));
    EXPECT_EQ(PixelLayout::NibblePlanes, LayoutOf(2, 1));
    EXPECT_EQ(PixelLayout::ThreeBitPlanes, LayoutOf(3, 1));
    EXPECT_EQ(PixelLayout::ColourPlanes, LayoutOf(3, 8));
    EXPECT_EQ(PixelLayout::NibblePlanes, LayoutOf(4, 1));
    EXPECT_EQ(PixelLayout::EightBitPlanes, LayoutOf(8, 1));
    EXPECT_EQ(PixelLayout::None, LayoutOf(2, 2));
    EXPECT_EQ(PixelLayout::None, LayoutOf(5, 1));
    EXPECT_EQ(PixelLayout::None, LayoutOf(0, 8));
    // One plane has no routine, so a caller has to test for null before calling through the
    // result.
    EXPECT_EQ(nullptr, PlacementFor(PixelLayout::OnePlane));
    EXPECT_EQ(PlaceColourPlanes, PlacementFor(PixelLayout::ColourPlanes));
    EXPECT_EQ(7, AssembledRowBytes(PixelLayout::OnePlane, 7));
    EXPECT_EQ(21, AssembledRowBytes(PixelLayout::ColourPlanes, 7));
    // Each plane byte carries eight pixels, stored two to a byte, so 7 plane bytes make 7 x 4 =
    // 28.
    EXPECT_EQ(28, AssembledRowBytes(PixelLayout::NibblePlanes, 7));
    EXPECT_EQ(28, AssembledRowBytes(PixelLayout::ThreeBitPlanes, 7));
    EXPECT_EQ(56, AssembledRowBytes(PixelLayout::EightBitPlanes, 7));
    EXPECT_EQ(0, AssembledRowBytes(PixelLayout::None, 7));
}

}  // namespace
