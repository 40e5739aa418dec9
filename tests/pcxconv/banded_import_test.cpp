// pcxconv import into a regular netpbm file in horizontal bands, each a
// conversation of its own with the filter, writing its rows at their
// places: the file is byte for byte the one a single conversation writes,
// for every layout and for the corpus, and a file that is not clean in
// bands (cut short) is decoded once more on one conversation, which tells
// what is wrong exactly as it always did. PCXCONV_BANDS sets the number of
// bands whatever the image's size and the processors.
#include <gtest/gtest.h>

#include <string.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvBands, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

#include <dirent.h>

namespace {

ProgramRun ImportInBands(int bands, const std::string& in, const std::string& out,
                         const std::string& options = "")
{
    return RunShell("PCXCONV_BANDS=" + std::to_string(bands) + " " + ShellQuote(PcxconvPath()) +
                    " import -q" + options + " " + ShellQuote(in) + " " + ShellQuote(out));
}

}  // namespace

TEST(PcxconvBands, EveryLayoutGivesTheFileOneConversationGives)
{
    const std::string dir = FreshDir("bands-layouts");
    const struct {
        const char* name;
        int bitsPerPlane;
        int planes;
        bool grey;
        const char* extension;
    } cases[] = {
        {"8-bit palette to PPM", 8, 1, false, ".ppm"},
        {"true colour to PPM", 8, 3, false, ".ppm"},
        {"4-bit palette to PPM", 4, 1, false, ".ppm"},
        {"1-bit planes to PPM", 1, 4, false, ".ppm"},
        {"greys to PGM", 8, 1, true, ".pgm"},
        {"true colour to PAM", 8, 3, false, ".pam"},
    };
    for (const auto& c : cases) {
        // Odd sizes: bands of unequal heights, blocks ending short.
        PcxFixture fixture = PatternFixture(c.bitsPerPlane, c.planes, 5, 301, 97);
        for (int i = 0; c.grey && i < 256; ++i) {
            memset(&fixture.trailingRgb[3 * i], i, 3);
        }
        ASSERT_TRUE(WriteFileBytes(dir + "in.pcx", PcxFileOf(fixture)));
        const std::string one = dir + "one" + c.extension;
        ASSERT_EQ(ImportInBands(1, dir + "in.pcx", one).status, 0);
        const std::vector<uint8_t> serial = ReadFileBytes(one);
        const RgbImage expected = ExpectedColours(fixture);
        if (std::string(c.extension) == ".pam") {
            EXPECT_TRUE(PamRaster(serial) == expected.rgb) << c.name;
        } else {
            RgbImage got;
            ASSERT_TRUE(ParsePnm(std::string(serial.begin(), serial.end()), &got)) << c.name;
            EXPECT_TRUE(got == expected) << c.name << ": " << FirstDifference(got, expected);
        }
        for (int bands : {2, 3, 5}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bands) + " bands");
            const std::string out = dir + "bands" + c.extension;
            const ProgramRun run = ImportInBands(bands, dir + "in.pcx", out);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(ReadFileBytes(out) == serial);
        }
    }
    // The bands' rows go out with writes at their places; one conversation
    // writes none of those. (The leak checker of a sanitized build cannot
    // run under a tracer.)
    if (HaveReferenceTool("strace")) {
        const std::string traced = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq "
                                   "-e trace=pwrite64 -o " + ShellQuote(dir + "trace");
        for (int bands : {1, 3}) {
            const ProgramRun run = RunShell("PCXCONV_BANDS=" + std::to_string(bands) + " " +
                                            traced + " " + ShellQuote(PcxconvPath()) + " import -q " +
                                            ShellQuote(dir + "in.pcx") + " " + ShellQuote(dir + "t.ppm"));
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<uint8_t> trace = ReadFileBytes(dir + "trace");
            EXPECT_EQ(std::string(trace.begin(), trace.end()).find("pwrite64") != std::string::npos,
                      bands > 1);
        }
    }
}

TEST(PcxconvBands, CorpusFilesGiveTheFilesOneConversationGives)
{
    DIR* folder = opendir(CorpusDir().c_str());
    if (folder == nullptr) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".pcx" ||
                                name.substr(name.size() - 4) == ".PCX")) {
            names.push_back(name);
        }
    }
    closedir(folder);
    ASSERT_FALSE(names.empty());
    const std::string dir = FreshDir("bands-corpus");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string in = CorpusDir() + "/" + name;
        for (const char* options : {"", " --partial"}) {
            const ProgramRun serial = ImportInBands(1, in, dir + "one.ppm", options);
            const ProgramRun banded = ImportInBands(3, in, dir + "three.ppm", options);
            EXPECT_EQ(banded.status, serial.status);
            std::string bandedErr = banded.err;
            const size_t named = bandedErr.find("three.ppm");
            if (named != std::string::npos) {
                bandedErr.replace(named, 9, "one.ppm");
            }
            EXPECT_EQ(bandedErr, serial.err);
            EXPECT_EQ(FileExists(dir + "three.ppm"), FileExists(dir + "one.ppm"));
            EXPECT_TRUE(ReadFileBytes(dir + "three.ppm") == ReadFileBytes(dir + "one.ppm"));
            unlink((dir + "one.ppm").c_str());
            unlink((dir + "three.ppm").c_str());
        }
    }
}

TEST(PcxconvBands, ACutShortFileIsDecodedOnceMoreAndToldAsAlways)
{
    const std::string dir = FreshDir("bands-cut");
    const PcxFixture fixture = PatternFixture(8, 3, 5, 203, 120);
    const std::vector<uint8_t> whole = PcxFileOf(fixture);
    // Cut in the last band's rows and in the first's.
    for (size_t keep : {whole.size() - 40, whole.size() / 4}) {
        SCOPED_TRACE(keep);
        ASSERT_TRUE(WriteFileBytes(dir + "cut.pcx",
                                   std::vector<uint8_t>(whole.begin(), whole.begin() + keep)));
        for (const char* options : {"", " --partial"}) {
            SCOPED_TRACE(options);
            const ProgramRun serial = ImportInBands(1, dir + "cut.pcx", dir + "out.ppm", options);
            const std::vector<uint8_t> serialFile = ReadFileBytes(dir + "out.ppm");
            unlink((dir + "out.ppm").c_str());
            const ProgramRun banded = ImportInBands(3, dir + "cut.pcx", dir + "out.ppm", options);
            EXPECT_NE(serial.err, "");
            EXPECT_EQ(banded.status, serial.status);
            EXPECT_EQ(banded.err, serial.err);
            EXPECT_TRUE(ReadFileBytes(dir + "out.ppm") == serialFile);
            unlink((dir + "out.ppm").c_str());
        }
    }
    ExpectFolderHolds(dir, {"cut.pcx"});
}

#endif
