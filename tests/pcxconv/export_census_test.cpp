// The 8-bit export's colour census: a true-colour image is counted as its
// rows go out, and exported again when the count ends up settling another
// plan; standard output, which cannot start again, is counted first; a
// palette image is counted from its palette. Whichever way, the file reads
// back as the image, pixel for pixel, at the depth the colours call for
// (or, reduced, the same pixels both ways).
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvExportCensus, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

// `colours` colours over every row, and `lateColours` more in the last
// row only, where a count that goes with the rows meets them last.
RgbImage ImageWithLateColours(int colours, int lateColours, int32_t width, int32_t height)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int c = (x * 7 + y * 3) % colours;
            if (y == height - 1 && x < lateColours) {
                c = colours + x;
            }
            image.rgb.push_back(static_cast<uint8_t>(c * 5));
            image.rgb.push_back(static_cast<uint8_t>(c / 51 * 40));
            image.rgb.push_back(static_cast<uint8_t>(255 - c));
        }
    }
    return image;
}

struct Read {
    int depth = -1;
    RgbImage pixels;
};

Read ReadBack(const std::string& pcx)
{
    Read read;
    const ProgramRun info = RunPcxconv("info " + ShellQuote(pcx));
    const size_t at = info.out.find("bits per pixel: ");
    if (at != std::string::npos) {
        read.depth = atoi(info.out.c_str() + at + 16);
    }
    if (!DecodePcxWithNetpbm(pcx, &read.pixels)) {
        read.depth = -1;
    }
    return read;
}

}  // namespace

TEST(PcxconvExportCensus, TrueColourCountedAsItGoesOrFirst)
{
    if (!HaveReferenceTool("pcxtoppm")) {
        SKIP_OR_FAIL("netpbm's pcxtoppm is not installed");
    }
    const std::string dir = FreshDir("export-census");
    const struct {
        const char* name;
        int colours;
        int lateColours;
        const char* depth;
        int expectedDepth;
        bool reduced;  // the colours are reduced: the two ways must agree
    } cases[] = {
        {"256 colours, auto", 256, 0, "auto", 8, false},
        {"257th colour in the last row, auto", 256, 1, "auto", 24, false},
        {"257th colour in the last row, --depth 8", 256, 1, "8", 8, true},
        {"200 colours, the last 60 late, --depth 8", 140, 60, "8", 8, false},
        {"16 colours, auto", 16, 0, "auto", 4, false},
        {"black and white, auto", 2, 0, "auto", 1, false},
    };
    for (const auto& c : cases) {
        RgbImage image = ImageWithLateColours(c.colours, c.lateColours, 301, 40);
        if (c.colours == 2) {
            for (size_t i = 0; i < image.rgb.size(); i += 3) {
                const uint8_t value = image.rgb[i] == 0 ? 0 : 255;
                image.rgb[i] = image.rgb[i + 1] = image.rgb[i + 2] = value;
            }
        }
        ASSERT_TRUE(WritePpmFile(dir + "in.ppm", image));
        Read reads[2];
        for (const bool toStandardOutput : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (toStandardOutput ? ", to standard output" : ""));
            const std::string out = dir + (toStandardOutput ? "piped.pcx" : "out.pcx");
            const ProgramRun run =
                toStandardOutput
                    ? RunShell(ShellQuote(PcxconvPath()) + " export -q --depth " + c.depth + " " +
                               ShellQuote(dir + "in.ppm") + " - > " + ShellQuote(out))
                    : RunPcxconv("export -q --depth " + std::string(c.depth) + " " +
                                 ShellQuote(dir + "in.ppm") + " " + ShellQuote(out));
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err.find("reduced") != std::string::npos, c.reduced) << run.err;
            Read& read = reads[toStandardOutput ? 1 : 0];
            read = ReadBack(out);
            EXPECT_EQ(read.depth, c.expectedDepth);
            if (!c.reduced) {
                EXPECT_TRUE(read.pixels == image) << FirstDifference(read.pixels, image);
            }
        }
        EXPECT_TRUE(reads[0].pixels == reads[1].pixels)
            << c.name << ": " << FirstDifference(reads[0].pixels, reads[1].pixels);
        // Nothing left behind by the export that started again.
        EXPECT_EQ(FolderEntries(dir).size(), 3u) << c.name;
    }
    RemoveDir(dir);
}

TEST(PcxconvExportCensus, DcxPagesStartAgainWhereTheyBegan)
{
    const std::string dir = FreshDir("export-census-dcx");
    // At 4 bits after a count at 8; at 24 after a 257th colour; at 8 as counted.
    const RgbImage pages[] = {ImageWithLateColours(16, 0, 45, 12),
                              ImageWithLateColours(256, 1, 301, 12),
                              ImageWithLateColours(140, 60, 201, 12)};
    std::string inputs;
    for (size_t i = 0; i < 3; ++i) {
        const std::string path = dir + "page" + std::to_string(i + 1) + ".ppm";
        ASSERT_TRUE(WritePpmFile(path, pages[i]));
        inputs += " " + ShellQuote(path);
    }
    const ProgramRun run = RunPcxconv("export -q" + inputs + " " + ShellQuote(dir + "all.dcx"));
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const ProgramRun page = RunPcxconv("import -q --page " + std::to_string(i + 1) + " " +
                                           ShellQuote(dir + "all.dcx") + " " +
                                           ShellQuote(dir + "back.ppm"));
        ASSERT_EQ(page.status, 0) << page.err;
        RgbImage back;
        ASSERT_TRUE(ReadPnmFile(dir + "back.ppm", &back));
        EXPECT_TRUE(back == pages[i]) << FirstDifference(back, pages[i]);
    }
    RemoveDir(dir);
}

TEST(PcxconvExportCensus, PaletteImageCountedFromItsPaletteUnlessTheDepthAskedForIsSmaller)
{
    if (!HavePillow() || !HaveReferenceTool("pcxtoppm")) {
        SKIP_OR_FAIL("python3-pil or netpbm's pcxtoppm is not installed");
    }
    const std::string dir = FreshDir("export-census-palette");
    // 256 distinct entries, of which the pixels use ten.
    const std::string script =
        "from PIL import Image\n"
        "pal=[v for i in range(256) for v in (i, (i*3)%256, 255-i)]\n"
        "im=Image.new('P',(37,9)); im.putpalette(pal)\n"
        "im.putdata([(x*y+x)%10*25 for y in range(9) for x in range(37)])\n"
        "im.save('" + dir + "in.png')\n"
        "im.convert('RGB').save('" + dir + "expected.ppm')\n";
    ASSERT_TRUE(WriteFileBytes(dir + "make.py", std::vector<uint8_t>(script.begin(), script.end())));
    ASSERT_EQ(RunShell("/usr/bin/python3 " + ShellQuote(dir + "make.py")).status, 0);
    RgbImage expected;
    ASSERT_TRUE(ReadPnmFile(dir + "expected.ppm", &expected));
    for (const auto& c : {std::make_pair("auto", 8), std::make_pair("4", 4), std::make_pair("8", 8)}) {
        SCOPED_TRACE(std::string("--depth ") + c.first);
        const ProgramRun run = RunPcxconv("export -q --depth " + std::string(c.first) + " " +
                                          ShellQuote(dir + "in.png") + " " +
                                          ShellQuote(dir + "out.pcx"));
        ASSERT_EQ(run.status, 0) << run.err;
        const Read read = ReadBack(dir + "out.pcx");
        EXPECT_EQ(read.depth, c.second);
        EXPECT_TRUE(read.pixels == expected) << FirstDifference(read.pixels, expected);
    }
    RemoveDir(dir);
}

#endif
