// pcxconv import --region and --scale on images whose every pixel is
// known, at every depth the filter delivers.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvRegionScale, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

// One way of storing pixels in the file. The product of the two numbers is the depth of a pixel: 1
// x 4 and 4 x 1 both hold 4-bit pixels, stored differently.
struct Layout {
    int bitsPerPlane;
    int planes;
};

// One-plane 1, 2, 4 and 8 bits (packed pixels, where a region's left edge
// can fall inside a byte), four planes (4-bit pixels assembled from planes)
// and true colour.
const Layout kLayouts[] = {{1, 1}, {2, 1}, {4, 1}, {8, 1}, {1, 4}, {8, 3}};

// Cuts out the pixels that --region should deliver. All four bounds are inclusive, hence the + 1:
// 3,2,10,8 gives 8 x 7 pixels, and equal corners give a single one. The bounds must lie inside the
// image, as they are not checked here.
RgbImage Crop(const RgbImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    RgbImage part;
    part.width = right - left + 1;
    part.height = bottom - top + 1;
    for (int32_t y = top; y <= bottom; ++y) {
        for (int32_t x = left; x <= right; ++x) {
            part.rgb.insert(part.rgb.end(), image.At(x, y), image.At(x, y) + 3);
        }
    }
    return part;
}

// Nearest neighbour as the filter picks rows (its step accumulator) and
// pcxconv picks columns (by the same rule).
int32_t Nearest(int32_t x, int32_t source, int32_t destination)
{
    // Shrinking rounds x * source / destination up. From 23 columns to 10, column 1 takes source
    // column 3 (32 / 10) and column 9 takes 21 (216 / 10). Equal sizes give x itself, and the
    // result stays below source. The 64-bit product cannot overflow.
    if (destination <= source) {
        return static_cast<int32_t>((int64_t{x} * source + destination - 1) / destination);
    }
    // Growing rounds (x + 1) * source / destination up and then subtracts one. From 17 rows to 40,
    // rows 0 and 1 take source row 0, row 2 takes row 1 and row 39 takes row 16, so both edges of
    // the source are reached.
    return static_cast<int32_t>(((int64_t{x} + 1) * source + destination - 1) / destination - 1);
}

// Each axis picks its own rule, so a size such as 7 x 30 made from 23 x 17 shrinks the columns
// while it grows the rows. Pixels are copied whole and never blended.
RgbImage Scale(const RgbImage& image, int32_t width, int32_t height)
{
    RgbImage scaled;
    scaled.width = width;
    scaled.height = height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* pixel =
                image.At(Nearest(x, image.width, width), Nearest(y, image.height, height));
            scaled.rgb.insert(scaled.rgb.end(), pixel, pixel + 3);
        }
    }
    return scaled;
}

std::string LayoutName(const Layout& layout)
{
    return std::to_string(layout.bitsPerPlane) + "x" + std::to_string(layout.planes);
}

}  // namespace

TEST(PcxconvRegionScale, RegionsAtEveryDepth)
{
    const std::string dir = FreshDir("region");
    // An odd width leaves the last byte of a row partly used in the packed layouts: 23 pixels fill
    // 2 bytes and 7 bits at 1 bit, and 11 and a half bytes at 4 bits.
    const int32_t width = 23;
    const int32_t height = 17;
    // Each entry is left, top, right, bottom, counted from 0 and inclusive, so the far corner of
    // the 23 x 17 image is 22, 16. Left edge 3 starts at bit 3, 6 or 12 of the row at 1, 2 and 4
    // bits.
    const int32_t regions[][4] = {
        {3, 2, 10, 8},    // left edge inside a byte at 1, 2 and 4 bits
        {0, 0, 22, 16},   // the whole image
        {5, 5, 5, 9},     // one column
        {4, 7, 12, 7},    // one row
        {22, 16, 22, 16}, // the bottom right pixel
        {13, 0, 22, 16},  // to the right edge
        {7, 3, 7, 3},     // one pixel inside
    };
    for (const Layout& layout : kLayouts) {
        const PcxFixture fixture = PatternFixture(layout.bitsPerPlane, layout.planes, 5, width, height);
        const std::string pcx = dir + "r.pcx";
        ASSERT_TRUE(WriteFileBytes(pcx, PcxFileOf(fixture)));
        const RgbImage full = ExpectedColours(fixture);
        for (const auto& r : regions) {
            const std::string region = std::to_string(r[0]) + "," + std::to_string(r[1]) + "," +
                                       std::to_string(r[2]) + "," + std::to_string(r[3]);
            SCOPED_TRACE(LayoutName(layout) + " region " + region);
            for (const char* output : {"r.ppm", "r.png"}) {
                const ProgramRun run = RunPcxconv("import " + ShellQuote(pcx) + " " +
                                                  ShellQuote(dir + output) + " --region " + region);
                ASSERT_EQ(run.status, 0) << run.err;
                RgbImage got;
                // The loop variable is a plain character pointer, so it is made a string to
                // compare the text and not the address.
                if (std::string(output) == "r.ppm") {
                    ASSERT_TRUE(ReadPnmFile(dir + output, &got));
                } else if (HaveReferenceTool("pngtopnm")) {
                    ASSERT_TRUE(DecodePngWithNetpbm(dir + output, &got));
                } else {
                    SKIP_OR_FAIL("netpbm's pngtopnm is not installed");
                }
                const RgbImage expected = Crop(full, r[0], r[1], r[2], r[3]);
                EXPECT_TRUE(got == expected) << output << ": " << FirstDifference(got, expected);
            }
        }
    }
}

TEST(PcxconvRegionScale, RegionOutsideTheImageIsRefused)
{
    const std::string dir = FreshDir("region-outside");
    const std::string pcx = dir + "r.pcx";
    ASSERT_TRUE(WriteFileBytes(pcx, PcxFileOf(PatternFixture(8, 1, 5, 23, 17))));
    // The first two regions pass the last column (22) and the last row (16) by exactly one, which
    // catches a bound taken as exclusive; the third lies wholly outside.
    for (const char* region : {"0,0,23,5", "0,0,5,17", "30,30,40,40"}) {
        SCOPED_TRACE(region);
        const ProgramRun run = RunPcxconv("import " + ShellQuote(pcx) + " " +
                                          ShellQuote(dir + "out.png") + " --region " + region);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is not inside the 23 x 17 image"), std::string::npos) << run.err;
        // A refused region must leave no output behind. The three runs share the name, so a file
        // left by one would fail the later ones too.
        EXPECT_FALSE(FileExists(dir + "out.png"));
    }
}

TEST(PcxconvRegionScale, ScaledImportAtEveryDepth)
{
    const std::string dir = FreshDir("scale");
    // The sizes shrink both axes, grow both, keep both, reduce to the top left pixel, shrink the
    // rows alone, and shrink the columns while growing the rows.
    const int32_t sizes[][2] = {{10, 5}, {50, 40}, {23, 17}, {1, 1}, {23, 3}, {7, 30}};
    for (const Layout& layout : kLayouts) {
        const PcxFixture fixture = PatternFixture(layout.bitsPerPlane, layout.planes, 5, 23, 17);
        const std::string pcx = dir + "s.pcx";
        ASSERT_TRUE(WriteFileBytes(pcx, PcxFileOf(fixture)));
        const RgbImage full = ExpectedColours(fixture);
        for (const auto& size : sizes) {
            const std::string scale = std::to_string(size[0]) + "x" + std::to_string(size[1]);
            SCOPED_TRACE(LayoutName(layout) + " scale " + scale);
            const ProgramRun run = RunPcxconv("import " + ShellQuote(pcx) + " " +
                                              ShellQuote(dir + "s.ppm") + " --scale " + scale);
            ASSERT_EQ(run.status, 0) << run.err;
            RgbImage got;
            ASSERT_TRUE(ReadPnmFile(dir + "s.ppm", &got));
            const RgbImage expected = Scale(full, size[0], size[1]);
            EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
        }
    }
}

TEST(PcxconvRegionScale, ScaledPngKeepsThePalette)
{
    const std::string dir = FreshDir("scale-png");
    const PcxFixture fixture = PatternFixture(4, 1, 5, 23, 17);
    ASSERT_TRUE(WriteFileBytes(dir + "s.pcx", PcxFileOf(fixture)));
    const ProgramRun run = RunPcxconv("import " + ShellQuote(dir + "s.pcx") + " " +
                                      ShellQuote(dir + "s.png") + " --scale 9x4");
    ASSERT_EQ(run.status, 0) << run.err;
    PngChunks chunks;
    ASSERT_TRUE(ReadPngChunks(dir + "s.png", &chunks));
    EXPECT_EQ(chunks.width, 9u);
    EXPECT_EQ(chunks.height, 4u);
    // Colour type 3 is PNG's indexed colour. Picking existing pixels creates no new colours, so
    // the scaled image can keep its 4-bit indices and the fixture's palette.
    EXPECT_EQ(chunks.colourType, 3);
    EXPECT_EQ(chunks.bitDepth, 4);
    EXPECT_EQ(chunks.plte, ExpectedPalette(fixture));
}

#endif  // _WIN32
