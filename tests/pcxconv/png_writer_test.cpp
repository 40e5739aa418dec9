// PNG writing end to end on images of several strips, at each compression:
// pngcheck's strict checks pass (chunk CRCs, the zlib stream and its
// checksum, the rows' filters), and netpbm and Pillow both decode the
// filter's colours; the file is the same byte for byte on one core and on
// all of them.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// On Windows this skipped test is all the suite holds, so a run there reports a skip with its
// reason instead of no tests.
TEST(PcxconvPngWriter, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

// One image to convert. With three planes a pixel is a 24-bit colour; with one it is a palette
// index below 1 << bitsPerPlane. Width and height decide the strips: 700 pixels of three bytes
// over 300 rows are 630,000 bytes, more than the 524,288 of one strip.
struct Case {
    const char* name;
    int bitsPerPlane;
    int planes;
    int32_t width;
    int32_t height;
    bool noisy;  // else flat blocks, which pack to almost nothing (palette
                 // images: flat above, noisy below, strips that pack each way)
};

// Every size spans at least two strips of half a MiB of rows.
const Case kCases[] = {
    {"24-bit noisy", 8, 3, 700, 300, true}, {"24-bit flat", 8, 3, 900, 700, false},
    {"8-bit", 8, 1, 1000, 1100, true},      {"4-bit", 4, 1, 2001, 600, true},
    {"2-bit", 2, 1, 3000, 800, true},       {"1-bit", 1, 1, 4100, 1100, true},
    {"8-bit flat above noisy", 8, 1, 1000, 1600, false},
};

// The order matters: the settings test compares the sizes by position, first against last.
const char* const kCompressions[] = {"fast", "default", "best"};

PcxFixture FixtureFor(const Case& c)
{
    PcxFixture fixture = PatternFixture(c.bitsPerPlane, c.planes, 5, c.width, c.height);
    // The generator starts from a fixed non-zero value, which these shifts never turn into zero,
    // and steps once per pixel whichever branch follows. A case therefore gives the same image on
    // each call and each run.
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < fixture.pixels.size(); ++i) {
        const int32_t x = static_cast<int32_t>(i % c.width);
        const int32_t y = static_cast<int32_t>(i / c.width);
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        if (c.planes == 3) {
            // Blocks are 128 pixels wide and 96 high. At x = 130, y = 0 the block number is 1, so
            // the value is 40 and the multiplication spreads it to the bytes 40, 80 and 120
            // (0x285078).
            const uint32_t flat = uint32_t((x / 128 + y / 96) * 40 & 255) * 0x010203u & 0xFFFFFFu;
            // The mask lets the noise change just the low three bits of each colour byte, so the
            // pattern's upper five stay.
            fixture.pixels[i] = c.noisy ? (fixture.pixels[i] ^ (state & 0x070707u)) : flat;
        } else if (!c.noisy && y < c.height / 2) {
            // The remainder keeps the index inside the palette: in an 8-bit image block 7 gives
            // 280, stored as 24.
            fixture.pixels[i] = uint32_t((x / 128 + y / 96) * 40) % (1u << c.bitsPerPlane);
        } else if ((state & 7) == 0) {
            // About one pixel in eight is replaced. The low three bits are zero whenever this
            // branch runs, so the index is taken from higher bits.
            fixture.pixels[i] = (state >> 8) % (1u << c.bitsPerPlane);
        }
    }
    return fixture;
}

// Pillow expands palette images to RGB and saves a PPM, so one reader serves both kinds of image.
bool DecodeWithPillow(const std::string& png, const std::string& dir, RgbImage* image)
{
    const std::string ppm = dir + "pillow.ppm";
    const ProgramRun run = RunShell(
        "/usr/bin/python3 -c 'import sys; from PIL import Image; "
        "Image.open(sys.argv[1]).convert(\"RGB\").save(sys.argv[2], \"PPM\")' " +
        ShellQuote(png) + " " + ShellQuote(ppm));
    // The status is tested first because pillow.ppm keeps its name between calls: after a failed
    // run, a picture from the previous call could still be there.
    return run.status == 0 && ReadPnmFile(ppm, image);
}

}  // namespace

TEST(PcxconvPngWriter, StripsJoinIntoValidFilesOfTheFiltersColours)
{
    if (!HaveReferenceTool("pngcheck") || !HaveReferenceTool("pngtopnm") || !HavePillow()) {
        SKIP_OR_FAIL("pngcheck, netpbm's pngtopnm or python3-pil is not installed");
    }
    const std::string dir = FreshDir("png-writer");
    for (const Case& c : kCases) {
        const PcxFixture fixture = FixtureFor(c);
        const std::string pcx = dir + "in.pcx";
        ASSERT_TRUE(WriteFileBytes(pcx, PcxFileOf(fixture)));
        const RgbImage expected = ExpectedColours(fixture);
        for (const char* compression : kCompressions) {
            SCOPED_TRACE(std::string(c.name) + ", " + compression);
            const std::string png = dir + "out.png";
            const ProgramRun run = RunPcxconv("import -q --png-compression " +
                                              std::string(compression) + " " + ShellQuote(pcx) +
                                              " " + ShellQuote(png));
            // The run has to stop here on failure, since out.png may still hold the file of the
            // previous compression.
            ASSERT_EQ(run.status, 0) << run.err;
            const ProgramRun check = RunShell("pngcheck " + ShellQuote(png));
            EXPECT_EQ(check.status, 0) << check.out << check.err;
            EXPECT_EQ(check.out.compare(0, 3, "OK:"), 0) << check.out;
            RgbImage netpbm;
            ASSERT_TRUE(DecodePngWithNetpbm(png, &netpbm));
            EXPECT_TRUE(netpbm == expected) << FirstDifference(netpbm, expected);
            RgbImage pillow;
            ASSERT_TRUE(DecodeWithPillow(png, dir, &pillow));
            EXPECT_TRUE(pillow == expected) << FirstDifference(pillow, expected);
        }
    }
    RemoveDir(dir);
}

TEST(PcxconvPngWriter, OneCoreWritesTheSameBytesAsAll)
{
    if (!HaveReferenceTool("taskset")) {
        SKIP_OR_FAIL("taskset is not installed");
    }
    const std::string dir = FreshDir("png-writer-cores");
    // Both over a MiB of rows, the least that gets worker threads.
    for (const Case& c : {kCases[1], kCases[2]}) {
        SCOPED_TRACE(c.name);
        const std::string pcx = dir + "in.pcx";
        ASSERT_TRUE(WriteFileBytes(pcx, PcxFileOf(FixtureFor(c))));
        // The command is built as text so that taskset can be put in front of it. The processor
        // limit set by taskset carries over to the program it starts, threads included.
        const std::string import = ShellQuote(PcxconvPath()) + " import -q " + ShellQuote(pcx);
        ASSERT_EQ(RunShell(import + " " + ShellQuote(dir + "all.png")).status, 0);
        ASSERT_EQ(RunShell("taskset -c 0 " + import + " " + ShellQuote(dir + "one.png")).status, 0);
        const std::vector<uint8_t> all = ReadFileBytes(dir + "all.png");
        // Without this check two unreadable outputs, both read as empty, would count as equal.
        EXPECT_FALSE(all.empty());
        EXPECT_TRUE(all == ReadFileBytes(dir + "one.png"));
    }
    RemoveDir(dir);
}

TEST(PcxconvPngWriter, CompressionSettingsDifferAndBadOnesAreRefused)
{
    const std::string dir = FreshDir("png-writer-settings");
    const std::string pcx = dir + "in.pcx";
    ASSERT_TRUE(WriteFileBytes(pcx, PcxFileOf(FixtureFor(kCases[1]))));
    std::vector<size_t> sizes;
    for (const char* compression : kCompressions) {
        const std::string png = dir + compression + ".png";
        // This uses the form with an equals sign; the strip test passes the value as a separate
        // argument, so both spellings are exercised.
        const ProgramRun run = RunPcxconv("import -q --png-compression=" +
                                          std::string(compression) + " " + ShellQuote(pcx) + " " +
                                          ShellQuote(png));
        ASSERT_EQ(run.status, 0) << run.err;
        sizes.push_back(ReadFileBytes(png).size());
    }
    EXPECT_LT(sizes[2], sizes[0]) << "best is not smaller than fast";

    const ProgramRun bad = RunPcxconv("import --png-compression small " + ShellQuote(pcx) + " " +
                                      ShellQuote(dir + "x.png"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--png-compression wants fast, default or best"), std::string::npos)
        << bad.err;
    // The input is the PNG the loop has just written with the fast setting, so the refusal is
    // about the option and not about a missing file.
    const ProgramRun misplaced = RunPcxconv("export --png-compression fast " +
                                            ShellQuote(dir + "fast.png") + " " +
                                            ShellQuote(dir + "x.pcx"));
    EXPECT_EQ(misplaced.status, 2);
    EXPECT_NE(misplaced.err.find("is an option of import"), std::string::npos) << misplaced.err;
}

#endif
