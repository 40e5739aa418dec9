// Exported files read back by this filter's own import: the same pixels, the
// same palette, the same size and resolution.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exported_image.h"
#include "image_colours.h"
#include "test_host.h"

namespace {

// Each case starts from an ExportCase: the filter exports it, a separate host imports the bytes,
// and the two images are compared.
class ExportRoundTrip : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportRoundTrip, ImportGivesBackTheImage)
{
    const ExportedImage exported = ExportThroughFilter(GetParam());
    // Stops here on a failed export, since there would be no valid file to read back.
    ASSERT_EQ(1, exported.exportResult);
    const int32_t depth = exported.what.bitsPerPixel;
    const int32_t width = exported.what.width;

    // A second host that gets only the file bytes, so whatever it reports came through the file.
    TestHost reader;
    reader.SetInput(exported.file);
    ASSERT_EQ(1, reader.Run(FLTCMD_IMPORT)) << "error " << reader.record.ErrorCode;
    EXPECT_EQ(0, reader.record.ErrorCode);
    EXPECT_EQ(width, reader.record.Width);
    EXPECT_EQ(exported.height, reader.record.Height);
    EXPECT_EQ(depth, reader.record.BitsPerPixel);
    // The two axes expect different values, so swapping them would show.
    EXPECT_EQ(11811023, reader.record.XResolution);
    EXPECT_EQ(3937007, reader.record.YResolution);
    EXPECT_EQ("RLE compressed", CompressionText(reader.record));

    const std::vector<Bytes> rows = reader.RowsTopDown();
    // Must hold before the loops below, which index both images by the same y.
    ASSERT_EQ(static_cast<size_t>(exported.height), rows.size());
    const ColourImage seen = ColoursOf(rows, width, depth, reader.record.Palette,
                                       reader.record.PaletteSize);
    EXPECT_EQ("", FirstDifference(exported.colours, seen));

    // 1-bit images are left out because their indices may swap with the palette order; the colour
    // comparison above covers them.
    if (depth == 4 || depth == 8 || depth == 24) {
        // Indexed images keep their indices and the palette they index.
        for (size_t y = 0; y < rows.size(); ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // ASSERT ends the test at the first wrong pixel instead of reporting every later
                // one.
                ASSERT_EQ(PixelValue(exported.rows[y], x, depth), PixelValue(rows[y], x, depth))
                    << "pixel (" << x << ", " << y << ")";
            }
        }
    }
    if (depth == 4 || depth == 8) {
        // Size and pointer are checked first because the comparison reads 3 * paletteSize bytes
        // from the record.
        ASSERT_EQ(exported.paletteSize, reader.record.PaletteSize);
        ASSERT_NE(nullptr, reader.record.Palette);
        EXPECT_EQ(exported.palette,
                  Bytes(reader.record.Palette, reader.record.Palette + 3 * exported.paletteSize));
    }
    if (depth == 1) {
        // A 1-bit file reads as black and white; the pixels keep their colours
        // whichever order the host's palette had.
        ASSERT_EQ(2, reader.record.PaletteSize);
        ASSERT_NE(nullptr, reader.record.Palette);
        EXPECT_EQ(PaletteBytes({{0, 0, 0}, {255, 255, 255}}),
                  Bytes(reader.record.Palette, reader.record.Palette + 6));
    }
    // Comes after the last palette check, because a release clears the record's palette.
    EXPECT_EQ(1, reader.Run(FLTCMD_RELEASE));
}

INSTANTIATE_TEST_SUITE_P(EveryDepthAndWidth, ExportRoundTrip, ::testing::ValuesIn(ExportCases()),
                         [](const ::testing::TestParamInfo<ExportCase>& param) {
                             return param.param.Name();
                         });

}  // namespace
