// Colour reduction for an explicit --depth: on photographs the 8-bit result
// is at least as close to the original as netpbm's pnmquant and ppmtopcx
// make it; 1 bit gives black and white; dithering spreads a flat tone over
// the palette and --dither none keeps it flat; --depth auto changes nothing.
#include <gtest/gtest.h>

#include <math.h>

#include <set>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// Measures what pcxconv export does to colours when a depth is asked for. Photographs from the
// corpus are reduced to 8 bits by pcxconv and by netpbm, both results are decoded by netpbm, and
// their distances from the original are compared. A made picture, half flat grey and half bands,
// then shows where dithering adds noise and where it must not. Counting distinct colours is the
// common tool for both.
TEST(PcxconvColourReduction, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

// Peak signal-to-noise ratio in dB over all samples, higher meaning closer. If every sample is off
// by 1, the mean square error is 1 and the result about 48.1. Both images must have the same size
// and at least one pixel, since b is read at a's indices and a's sample count is the divisor.
double Psnr(const RgbImage& a, const RgbImage& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.rgb.size());
    // Equal images would divide by zero, so they get 99, above what 8-bit pictures with a visible
    // difference reach.
    return mse == 0 ? 99 : 10 * log10(255.0 * 255.0 / mse);
}

std::set<uint32_t> ColoursOf(const RgbImage& image)
{
    std::set<uint32_t> colours;
    // Adding 2 to the index, rather than subtracting it from the unsigned size, keeps the test
    // right for an empty image.
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        // Packs a pixel as 0xRRGGBB, so mid grey becomes 0x808080 and black and white can be
        // compared as plain numbers.
        colours.insert(uint32_t{image.rgb[i]} << 16 | image.rgb[i + 1] << 8 | image.rgb[i + 2]);
    }
    return colours;
}

// Left half a flat mid grey, right half flat bands of 40 colours.
RgbImage GreyAndBands()
{
    RgbImage image;
    image.width = 80;
    image.height = 40;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            if (x < 40) {
                image.rgb.insert(image.rgb.end(), {128, 128, 128});
            } else {
                // With y up to 39 the red stops at 234 and the green at 21, so nothing wraps. Red
                // differs in each row, which gives 40 colours, and blue is 0 or 200, so none
                // equals the grey: 41 colours in all.
                image.rgb.insert(image.rgb.end(),
                                 {uint8_t(y * 6), uint8_t(255 - y * 6), uint8_t(y % 2 * 200)});
            }
        }
    }
    return image;
}

}  // namespace

TEST(PcxconvColourReduction, PhotographsAtLeastAsCloseAsPnmquant)
{
    if (!FileExists(CorpusDir() + "/hopper.dcx") || !HaveReferenceTool("pnmquant") ||
        !HaveReferenceTool("pcxtoppm")) {
        SKIP_OR_FAIL("needs the corpus and netpbm");
    }
    const std::string dir = FreshDir("reduce-psnr");
    const std::string photos[] = {"hopper.dcx", "input.pcx", "MARBLES.PCX"};
    for (const std::string& photo : photos) {
        SCOPED_TRACE(photo);
        // Picking a page makes the output take exactly the given name; without it the pages of a
        // DCX file get numbered names.
        ASSERT_EQ(RunPcxconv("import " + ShellQuote(CorpusDir() + "/" + photo) + " " +
                             ShellQuote(dir + "photo.ppm") + " --page 1").status, 0);
        RgbImage original;
        ASSERT_TRUE(ReadPnmFile(dir + "photo.ppm", &original));
        const ProgramRun run = RunPcxconv("export " + ShellQuote(dir + "photo.ppm") + " " +
                                          ShellQuote(dir + "ours.pcx") + " --depth 8");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("photo.ppm: more than 256 colours reduced to 256 (Floyd-Steinberg dithering)"),
                  std::string::npos) << run.err;
        // The yardstick is made from the same photo.ppm, so both results are measured against one
        // original.
        ASSERT_EQ(RunShell("pnmquant 256 " + ShellQuote(dir + "photo.ppm") + " 2>/dev/null | ppmtopcx -8bit > " +
                           ShellQuote(dir + "theirs.pcx") + " 2>/dev/null").status, 0);
        RgbImage ours;
        RgbImage theirs;
        ASSERT_TRUE(DecodePcxWithNetpbm(dir + "ours.pcx", &ours));
        ASSERT_TRUE(DecodePcxWithNetpbm(dir + "theirs.pcx", &theirs));
        EXPECT_LE(ColoursOf(ours).size(), 256u);
        const double ourPsnr = Psnr(original, ours);
        const double theirPsnr = Psnr(original, theirs);
        // No fixed threshold: how close 256 colours can come depends on the photograph, so
        // netpbm's own result sets the bar for each.
        EXPECT_GE(ourPsnr, theirPsnr) << ourPsnr << " dB against " << theirPsnr << " dB";
        // auto keeps every colour: 24 bits, the same pixels, nothing said.
        const ProgramRun kept = RunPcxconv("export " + ShellQuote(dir + "photo.ppm") + " " +
                                           ShellQuote(dir + "kept.pcx") + " --depth auto");
        ASSERT_EQ(kept.status, 0) << kept.err;
        EXPECT_TRUE(kept.err.empty()) << kept.err;
        RgbImage back;
        ASSERT_TRUE(DecodePcxWithNetpbm(dir + "kept.pcx", &back));
        EXPECT_TRUE(back == original) << FirstDifference(back, original);
    }
}

TEST(PcxconvColourReduction, DitheringSpreadsAToneAndNoneKeepsItFlat)
{
    if (!HaveReferenceTool("pcxtoppm")) {
        SKIP_OR_FAIL("netpbm's pcxtoppm is not installed");
    }
    const std::string dir = FreshDir("reduce-dither");
    const RgbImage image = GreyAndBands();
    ASSERT_TRUE(WritePpmFile(dir + "in.ppm", image));
    const struct {
        const char* options;
        size_t colours;      // at most
        bool blackAndWhite;  // only black and white
        bool flatGrey;       // the grey half stays one colour
    } cases[] = {
        {"--depth 1", 2, true, false},
        {"--depth 1 --dither none", 2, true, true},
        {"--depth 4", 16, false, true},  // the grey has an entry of its own: no noise added
        {"--depth 4 --dither none", 16, false, true},
        {"--depth 8 --dither fs", 256, false, true},  // 41 colours fit: nothing to reduce
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const ProgramRun run = RunPcxconv("export " + ShellQuote(dir + "in.ppm") + " " +
                                          ShellQuote(dir + "out.pcx") + " " + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        // The message is expected exactly where the 41 colours do not fit: at 2 and 16 colours it
        // must appear, at 256 it must be absent.
        EXPECT_EQ(run.err.find("reduced to") == std::string::npos, c.colours == 256) << run.err;
        RgbImage out;
        ASSERT_TRUE(DecodePcxWithNetpbm(dir + "out.pcx", &out));
        const std::set<uint32_t> colours = ColoursOf(out);
        EXPECT_LE(colours.size(), c.colours);
        if (c.blackAndWhite) {
            // Either value may be missing altogether, but no third colour may turn up.
            EXPECT_TRUE(colours == (std::set<uint32_t>{0x000000, 0xFFFFFF}) ||
                        (colours.size() == 1 && (*colours.begin() == 0 || *colours.begin() == 0xFFFFFF)));
        }
        RgbImage greyHalf;
        greyHalf.width = 40;
        greyHalf.height = out.height;
        for (int32_t y = 0; y < out.height; ++y) {
            // Copies the samples from column 0 up to, but not including, column 40, which is the
            // grey half of row y.
            greyHalf.rgb.insert(greyHalf.rgb.end(), out.At(0, y), out.At(40, y));
        }
        EXPECT_EQ(ColoursOf(greyHalf).size() == 1, c.flatGrey);
        if (c.blackAndWhite && !c.flatGrey) {
            // Mid grey dithered to about half white.
            size_t white = 0;
            for (uint8_t sample : greyHalf.rgb) {
                white += sample == 255;
            }
            // Samples are counted, not pixels, but black and white have three equal samples, so
            // the share is the same. Of 40 x 40 x 3 = 4800 samples, between 2160 and 2640 must be
            // white.
            EXPECT_NEAR(double(white) / greyHalf.rgb.size(), 0.5, 0.05);
        }
    }
}

#endif  // _WIN32
