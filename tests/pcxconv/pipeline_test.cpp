// Rows written behind the filter and read ahead of it on threads of their
// own, for images of a MiB and more: the files are the same byte for byte
// as on one core, where no thread is started, and a failure on the other
// thread (a full disk behind, a cut-short input ahead) ends the command
// with its own message.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvPipeline, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

// 1000 x 500 pixels at 24 bits: 1.5 MB of rows.
RgbImage LargeImage()
{
    RgbImage image;
    image.width = 1000;
    image.height = 500;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            image.rgb.push_back(static_cast<uint8_t>(x * 7 + y));
            image.rgb.push_back(static_cast<uint8_t>(y * 3));
            image.rgb.push_back(static_cast<uint8_t>((x ^ y) & 0xF0));
        }
    }
    return image;
}

}  // namespace

TEST(PcxconvPipeline, OneCoreAndAllGiveTheSameFiles)
{
    if (!HaveReferenceTool("taskset")) {
        SKIP_OR_FAIL("taskset is not installed");
    }
    const std::string dir = FreshDir("pipeline");
    const RgbImage image = LargeImage();
    ASSERT_TRUE(WritePpmFile(dir + "in.ppm", image));
    const std::string pcxconv = ShellQuote(PcxconvPath());
    const struct {
        const char* name;
        std::string command;  // OUT stands for the output
    } jobs[] = {
        {"export", " export -q " + ShellQuote(dir + "in.ppm") + " OUT.pcx"},
        {"import to PPM", " import -q " + ShellQuote(dir + "ref.pcx") + " OUT.ppm"},
        {"import through a pipe", " import -q " + ShellQuote(dir + "ref.pcx") + " - > OUT.piped"},
    };
    ASSERT_EQ(RunShell(pcxconv + " export -q " + ShellQuote(dir + "in.ppm") + " " +
                       ShellQuote(dir + "ref.pcx"))
                  .status,
              0);
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        std::vector<uint8_t> outputs[2];
        for (int one = 0; one < 2; ++one) {
            std::string command = job.command;
            const std::string out = dir + (one ? "one" : "all");
            command.replace(command.find("OUT"), 3, ShellQuote(out));
            const ProgramRun run = RunShell((one ? "taskset -c 0 " : "") + pcxconv + command);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string extension = command.substr(command.find_last_of('.'));
            outputs[one] = ReadFileBytes(out + extension.substr(0, extension.find('\'')));
        }
        EXPECT_FALSE(outputs[0].empty());
        EXPECT_TRUE(outputs[0] == outputs[1]);
    }
    RgbImage back;
    ASSERT_TRUE(ReadPnmFile(dir + "all.ppm", &back));
    EXPECT_TRUE(back == image) << FirstDifference(back, image);
    RemoveDir(dir);
}

TEST(PcxconvPipeline, NetpbmRowsGoBehindInBlocksOfTheFilesBytes)
{
    if (!HaveReferenceTool("taskset")) {
        SKIP_OR_FAIL("taskset is not installed");
    }
    const std::string dir = FreshDir("pipeline-blocks");
    const std::string pcxconv = ShellQuote(PcxconvPath());
    // Each a MiB of the filter's rows or more, so that rows go behind;
    // heights that leave a last block short.
    const struct {
        const char* name;
        int planes;
        int32_t width;
        int32_t height;
        bool grey;
        const char* extension;
        bool piped;
    } cases[] = {
        {"palette to PPM", 1, 1001, 1100, false, ".ppm", false},
        {"palette through a pipe", 1, 1001, 1100, false, ".ppm", true},
        {"palette rows of more than half a block, through a pipe", 1, 65001, 17, false, ".ppm", true},
        {"greys to PGM", 1, 1500, 701, true, ".pgm", false},
        {"true colour to PAM", 3, 1003, 401, false, ".pam", false},
        {"true colour through a pipe", 3, 1003, 401, false, ".ppm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PcxFixture fixture = PatternFixture(8, c.planes, 5, c.width, c.height);
        for (int i = 0; c.grey && i < 256; ++i) {
            memset(&fixture.trailingRgb[3 * i], 255 - i, 3);
        }
        ASSERT_TRUE(WriteFileBytes(dir + "in.pcx", PcxFileOf(fixture)));
        // One core: no thread. Planned for two: the layout shared by the
        // threads; for three: laid out behind; and laid out ahead of the
        // thread behind (one conversation, not bands). Shared, with a
        // reader that starts late: the first blocks are left to the thread
        // behind, and once it is held up by the full pipe the next are laid
        // out ahead, both kinds in one file.
        const struct {
            const char* settings;
            const char* reader;
        } runs[] = {
            {"taskset -c 0 ", "cat"},
            {"PCXCONV_BANDS=1 PCXCONV_PROCESSORS=2 ", "cat"},
            {"PCXCONV_BANDS=1 PCXCONV_PROCESSORS=3 ", "cat"},
            {"PCXCONV_BANDS=1 PCXCONV_PROCESSORS=2 PCXCONV_LAYOUT=ahead ", "cat"},
            {"PCXCONV_BANDS=1 PCXCONV_PROCESSORS=2 ", "{ sleep 0.3; cat; }"},
        };
        std::vector<uint8_t> outputs[5];
        for (int k = 0; k < 5; ++k) {
            if (!c.piped && k == 4) {
                continue;
            }
            SCOPED_TRACE(std::string(runs[k].settings) + runs[k].reader);
            const std::string out = dir + "out" + std::to_string(k) + c.extension;
            const std::string command =
                runs[k].settings + pcxconv + " import -q " + ShellQuote(dir + "in.pcx") + " " +
                (c.piped ? "- | " + std::string(runs[k].reader) + " > " + ShellQuote(out)
                         : ShellQuote(out));
            const ProgramRun run = RunShell(command);
            ASSERT_EQ(run.status, 0) << run.err;
            outputs[k] = ReadFileBytes(out);
            EXPECT_TRUE(outputs[k] == outputs[0]);
        }
        const RgbImage expected = ExpectedColours(fixture);
        if (std::string(c.extension) == ".pam") {
            EXPECT_TRUE(PamRaster(outputs[0]) == expected.rgb);
            continue;
        }
        RgbImage got;
        ASSERT_TRUE(ParsePnm(std::string(outputs[0].begin(), outputs[0].end()), &got));
        EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
    }
    RemoveDir(dir);
}

// True-colour rows for a regular file's pages are swapped 32 pixels at a
// time, then in the smaller steps: rows a group short, exact and over, of
// two and three groups with remainders, each image over a MiB so that its
// rows go through the blocks written behind.
TEST(PcxconvPipeline, TrueColourRowsOfThirtyTwoPixelGroupsToAFileGiveTheFiltersColours)
{
    const std::string dir = FreshDir("pipeline-true-colour-widths");
    const std::string pcxconv = ShellQuote(PcxconvPath());
    for (int32_t width : {31, 32, 33, 37, 63, 64, 65, 95, 96, 100}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int32_t height = (int32_t{1} << 20) / (3 * width) + 2;
        const PcxFixture fixture = PatternFixture(8, 3, 5, width, height);
        ASSERT_TRUE(WriteFileBytes(dir + "in.pcx", PcxFileOf(fixture)));
        const ProgramRun run = RunShell("PCXCONV_BANDS=1 PCXCONV_PROCESSORS=2 " + pcxconv + " import -q " +
                                        ShellQuote(dir + "in.pcx") + " " + ShellQuote(dir + "out.ppm"));
        ASSERT_EQ(run.status, 0) << run.err;
        RgbImage got;
        ASSERT_TRUE(ReadPnmFile(dir + "out.ppm", &got));
        const RgbImage expected = ExpectedColours(fixture);
        EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
    }
    RemoveDir(dir);
}

// Blocks written to a regular file at its own offset end on the file's
// pages, the bytes past the last whole page going out with the next block
// or at the end: standard output appended to a file of an odd length, and
// images whose bytes end inside a page and on one, come out whole after
// what was there.
TEST(PcxconvPipeline, StandardOutputAppendedToAFileComesOutWhole)
{
    if (!HaveReferenceTool("taskset")) {
        SKIP_OR_FAIL("taskset is not installed");
    }
    const std::string dir = FreshDir("pipeline-append");
    const std::string pcxconv = ShellQuote(PcxconvPath());
    const struct {
        int planes;
        int32_t width;
        int32_t height;
        size_t before;  // bytes already in the file
    } cases[] = {
        {1, 1001, 1100, 1},
        {3, 1003, 401, 4095},
        // 17 bytes of header and 258 pages of rows after 4079: the image
        // ends on a page.
        {3, 1024, 344, 4079},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const PcxFixture fixture = PatternFixture(8, c.planes, 5, c.width, c.height);
        ASSERT_TRUE(WriteFileBytes(dir + "in.pcx", PcxFileOf(fixture)));
        const std::vector<uint8_t> before(c.before, 'x');
        ASSERT_TRUE(WriteFileBytes(dir + "out.ppm", before));
        for (const char* settings :
             {"taskset -c 0 ", "PCXCONV_PROCESSORS=2 ", "PCXCONV_PROCESSORS=3 PCXCONV_BANDS=1 "}) {
            SCOPED_TRACE(settings);
            ASSERT_TRUE(WriteFileBytes(dir + "out.ppm", before));
            const ProgramRun run = RunShell(settings + pcxconv + " import -q " + ShellQuote(dir + "in.pcx") +
                                            " - >> " + ShellQuote(dir + "out.ppm"));
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<uint8_t> out = ReadFileBytes(dir + "out.ppm");
            ASSERT_GE(out.size(), before.size());
            EXPECT_TRUE(std::vector<uint8_t>(out.begin(), out.begin() + before.size()) == before);
            RgbImage got;
            ASSERT_TRUE(ParsePnm(std::string(out.begin() + before.size(), out.end()), &got));
            const RgbImage expected = ExpectedColours(fixture);
            EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
        }
    }
    RemoveDir(dir);
}

// The room a regular file's blocks take ahead of their writes is given
// back when the image is cut short: standard output to a file that meets
// the file-size limit part of the way.
TEST(PcxconvPipeline, AFileCutShortKeepsNoRoomPastItsEnd)
{
    const std::string dir = FreshDir("pipeline-room");
    const PcxFixture fixture = PatternFixture(8, 1, 5, 1001, 1100);  // 3.3 MB of PPM
    ASSERT_TRUE(WriteFileBytes(dir + "in.pcx", PcxFileOf(fixture)));
    for (const char* settings : {"PCXCONV_PROCESSORS=2 ", "PCXCONV_PROCESSORS=3 PCXCONV_BANDS=1 "}) {
        SCOPED_TRACE(settings);
        const std::string out = dir + "out.ppm";
        const ProgramRun run = RunShell("ulimit -f 1024 && " + std::string(settings) +
                                        ShellQuote(PcxconvPath()) + " import -q " +
                                        ShellQuote(dir + "in.pcx") + " - > " + ShellQuote(out));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(strerror(EFBIG)), std::string::npos) << run.err;
        struct stat status;
        ASSERT_EQ(stat(out.c_str(), &status), 0);
        EXPECT_GT(status.st_size, 0);
        EXPECT_LE(status.st_size, 1 << 20);
        // Blocks of the file system past the last byte's, at the most.
        EXPECT_LE(int64_t{status.st_blocks} * 512, int64_t{status.st_size} + (64 << 10));
    }
    RemoveDir(dir);
}

TEST(PcxconvPipeline, FailuresOnTheOtherThreadKeepTheirMessage)
{
    const std::string dir = FreshDir("pipeline-failures");
    const RgbImage image = LargeImage();
    ASSERT_TRUE(WritePpmFile(dir + "in.ppm", image));
    const std::string pcxconv = ShellQuote(PcxconvPath());
    ASSERT_EQ(RunShell(pcxconv + " export -q " + ShellQuote(dir + "in.ppm") + " " +
                       ShellQuote(dir + "in.pcx"))
                  .status,
              0);
    // Written behind: the disk fills.
    const ProgramRun full = RunShell(pcxconv + " import -q " + ShellQuote(dir + "in.pcx") +
                                     " - > /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "pcxconv: standard output: cannot write: " +
                            std::string(strerror(ENOSPC)) + "\n");
    // Read ahead: the input ends two thirds of the way down.
    std::vector<uint8_t> ppm = ReadFileBytes(dir + "in.ppm");
    ppm.resize(ppm.size() * 2 / 3);
    ASSERT_TRUE(WriteFileBytes(dir + "short.ppm", ppm));
    for (const char* depth : {"24", "auto"}) {
        SCOPED_TRACE(depth);
        const ProgramRun cut = RunShell(pcxconv + " export -q --depth " + depth + " " +
                                        ShellQuote(dir + "short.ppm") + " " +
                                        ShellQuote(dir + "out.pcx"));
        EXPECT_EQ(cut.status, 1);
        EXPECT_NE(cut.err.find("damaged or cut short"), std::string::npos) << cut.err;
        EXPECT_FALSE(FileExists(dir + "out.pcx"));
    }
    RemoveDir(dir);
}

#endif
