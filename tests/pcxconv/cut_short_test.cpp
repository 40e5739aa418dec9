// pcxconv import of files that end early: every cut that loses a pixel is
// refused (or, with --partial, converted with a one-line warning), missing
// padding alone is sound, an 8-bit file cut inside its palette is refused
// while one without a palette is only warned about, and a tiny file that
// claims a huge image is refused at once whatever --region or --scale asks.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "hostile_files.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvCutShort, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

#include <algorithm>
#include <chrono>

namespace {

std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes, size_t size)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size));
}

std::string ImportArguments(const std::string& in, const std::string& out,
                            const std::string& options = "")
{
    return "import -q " + ShellQuote(in) + " " + ShellQuote(out) + options;
}

TEST(PcxconvCutShort, ACutThatLosesPixelsIsRefusedOrWithPartialWarned)
{
    const std::string path = CorpusDir() + "/CGA_BW.PCX";
    if (!FileExists(path)) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    const std::string dir = FreshDir("cut-short");
    const std::vector<uint8_t> whole = ReadFileBytes(path);
    // One byte short: its last code makes pixels.
    ASSERT_TRUE(WriteFileBytes(dir + "cut.pcx", Head(whole, whole.size() - 1)));
    const ProgramRun refused = RunPcxconv(ImportArguments(dir + "cut.pcx", dir + "cut.ppm"));
    EXPECT_EQ(1, refused.status);
    EXPECT_TRUE(OneLine(refused.err)) << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find("cut.pcx: the file is cut short")) << refused.err;
    EXPECT_FALSE(FileExists(dir + "cut.ppm"));

    const ProgramRun partial =
        RunPcxconv(ImportArguments(dir + "cut.pcx", dir + "cut.ppm", " --partial"));
    EXPECT_EQ(0, partial.status) << partial.err;
    EXPECT_TRUE(OneLine(partial.err)) << partial.err;
    EXPECT_NE(std::string::npos, partial.err.find("warning: ")) << partial.err;
    EXPECT_NE(std::string::npos, partial.err.find("cut short")) << partial.err;
    RgbImage cut;
    RgbImage complete;
    ASSERT_TRUE(ReadPnmFile(dir + "cut.ppm", &cut));
    ASSERT_EQ(0, RunPcxconv(ImportArguments(path, dir + "whole.ppm")).status);
    ASSERT_TRUE(ReadPnmFile(dir + "whole.ppm", &complete));
    // Everything but the end of the last row is as in the whole file.
    ASSERT_EQ(complete.width, cut.width);
    ASSERT_EQ(complete.height, cut.height);
    const size_t rowBytes = static_cast<size_t>(cut.width) * 3;
    EXPECT_TRUE(std::equal(cut.rgb.begin(), cut.rgb.end() - rowBytes, complete.rgb.begin()));
    EXPECT_FALSE(cut.rgb == complete.rgb);
}

TEST(PcxconvCutShort, MissingPaddingAloneConvertsWithoutAWord)
{
    // 5 x 3 at 8 bits in 3 planes, plane lines of 6 bytes (one of padding),
    // coded as literals; the file ends before the last line's padding.
    PcxFixture fixture = PatternFixture(8, 3, 5, 5, 3);
    std::vector<uint8_t> file = PcxFileOf(fixture);
    const std::string dir = FreshDir("padding-only");
    ASSERT_TRUE(WriteFileBytes(dir + "whole.pcx", file));
    const ProgramRun reference = RunPcxconv(ImportArguments(dir + "whole.pcx", dir + "whole.ppm"));
    ASSERT_EQ(0, reference.status) << reference.err;
    // The padding byte (0) follows a pixel byte of another value, so it is
    // the file's last code, a literal of its own.
    ASSERT_EQ(6, file[66] | file[67] << 8);
    ASSERT_EQ(0, file.back());
    ASSERT_NE(0, file[file.size() - 2]);
    ASSERT_LT(file[file.size() - 2], 0xC0);
    ASSERT_TRUE(WriteFileBytes(dir + "short.pcx", Head(file, file.size() - 1)));
    const ProgramRun run = RunPcxconv(ImportArguments(dir + "short.pcx", dir + "short.ppm"));
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    RgbImage a;
    RgbImage b;
    ASSERT_TRUE(ReadPnmFile(dir + "whole.ppm", &a));
    ASSERT_TRUE(ReadPnmFile(dir + "short.ppm", &b));
    EXPECT_TRUE(a == b) << FirstDifference(a, b);
}

TEST(PcxconvCutShort, ACutPaletteIsRefusedAMissingOneWarned)
{
    const std::vector<uint8_t> file = PcxFileOf(PatternFixture(8, 1, 5, 20, 6));
    const std::string dir = FreshDir("palette");
    const size_t body = file.size() - 769;
    ASSERT_TRUE(WriteFileBytes(dir + "cut.pcx", Head(file, body + 300)));
    ASSERT_TRUE(WriteFileBytes(dir + "none.pcx", Head(file, body)));
    const ProgramRun cut = RunPcxconv(ImportArguments(dir + "cut.pcx", dir + "cut.png"));
    EXPECT_EQ(1, cut.status);
    EXPECT_TRUE(OneLine(cut.err)) << cut.err;
    EXPECT_NE(std::string::npos, cut.err.find("cut short")) << cut.err;
    EXPECT_FALSE(FileExists(dir + "cut.png"));
    const ProgramRun none = RunPcxconv(ImportArguments(dir + "none.pcx", dir + "none.png"));
    EXPECT_EQ(0, none.status) << none.err;
    EXPECT_TRUE(OneLine(none.err)) << none.err;
    EXPECT_NE(std::string::npos, none.err.find("warning: ")) << none.err;
    EXPECT_NE(std::string::npos, none.err.find("(FLTERR_FORMAT 26485)")) << none.err;
    EXPECT_TRUE(FileExists(dir + "none.png"));
}

TEST(PcxconvCutShort, TinyFilesClaimingHugeImagesAreRefusedAtOnce)
{
    const std::string dir = FreshDir("huge-claims");
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } files[] = {
        {"planes.pcx", ClaimingPcx(1, 32769, 4, 1, 65534, 8)},     // 136 bytes
        {"lines.pcx", ClaimingPcx(64, 65536, 1, 8, 65535, 1500)},  // 1.6 KB
        {"colour.pcx", ClaimingPcx(26000, 27000, 3, 8, 26000, 8)},  // 136 bytes, 24 bits
    };
    const char* options[] = {"", " --region 0,20000,0,20000", " --scale 1x3", " --partial"};
    for (const auto& f : files) {
        ASSERT_TRUE(WriteFileBytes(dir + f.name, f.file));
        for (const char* option : options) {
            SCOPED_TRACE(std::string(f.name) + option);
            const auto start = std::chrono::steady_clock::now();
            const ProgramRun run = RunPcxconv(ImportArguments(dir + f.name, dir + "out.ppm", option));
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(1, run.status);
            EXPECT_TRUE(OneLine(run.err)) << run.err;
            EXPECT_NE(std::string::npos, run.err.find("cut short")) << run.err;
            EXPECT_LT(seconds, 1.0);
        }
    }
    ExpectFolderHolds(dir, {"planes.pcx", "lines.pcx", "colour.pcx"});
}

}  // namespace

#endif
