// Tiny inputs that claim huge images, huge chunks or endless data: each is
// refused with one line, nothing written, the input untouched, and in a few
// megabytes of memory.
#include <gtest/gtest.h>

#include "hostile_files.h"
#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvHostileInput, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Far above what the program itself takes (about 10 MB with its libraries),
// far below what any of these inputs would cost if it were believed.
const long kFewMegabytesKb = 24 * 1024;

}  // namespace

TEST(PcxconvHostileInput, PngClaimsAreRefusedInLittleMemory)
{
    const std::string dir = FreshDir("hostile-png");
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"2147483647 x 2147483647", TinyPng(2147483647u, 2147483647u),
         "the image is 2147483647 x 2147483647 pixels; a PCX file holds at most"},
        // Believed, each of these is rows that never come.
        {"65536 x 65536", TinyPng(65536, 65536), "the PNG file is damaged or cut short"},
        {"65536 x 65536 interlaced", TinyPng(65536, 65536, 1), "interlaced"},
        {"2 GB of image data", HugeChunkPng("IDAT"), "PNG file"},
        {"2 GB of text", HugeChunkPng("zTXt"), "PNG file"},
        {"2 GB of an unknown chunk", HugeChunkPng("heRb"), "PNG file"},
    };
    EXPECT_EQ(cases[0].bytes.size(), 69u);
    EXPECT_EQ(cases[3].bytes.size(), 51u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "in.png";
        ASSERT_TRUE(WriteFileBytes(input, c.bytes));
        const ProgramRun run =
            RunPcxconv("export " + ShellQuote(input) + " " + ShellQuote(dir + "out.pcx"));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(FolderEntries(dir).size(), 1u);  // no output, no temporary file
        EXPECT_EQ(ReadFileBytes(input), c.bytes);
#if !defined(__SANITIZE_ADDRESS__)
        const long peak = PeakMemoryKb({PcxconvPath(), "export", input, dir + "out.pcx"}, 1);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kFewMegabytesKb);
#endif
    }
}

TEST(PcxconvHostileInput, EndlessStreamsAreReadOnlyAsFarAsNeeded)
{
    const std::string dir = FreshDir("hostile-streams");
    const std::string program = ShellQuote(PcxconvPath());
    // A plausible header: 8 bits, 320 x 240, so at most 128 + 2 x 76800 +
    // 769 bytes of file; then endless zeros.
    PcxHeaderFields header;
    header.xMax = 319;
    header.yMax = 239;
    header.bytesPerLine = 320;
    const std::vector<uint8_t> headerBytes = header.Bytes();
    ASSERT_TRUE(WriteFileBytes(dir + "header.pcx", headerBytes));
    const struct {
        std::string command;
        std::string message;
    } cases[] = {
        {"head -c 300M /dev/zero | " + program + " info -", "standard input: not a PCX file"},
        {program + " info /dev/zero", "/dev/zero: not a PCX file"},
        {program + " export /dev/zero " + ShellQuote(dir + "out.pcx"), "not a PNG or netpbm image"},
        {"cat " + ShellQuote(dir + "header.pcx") + " /dev/zero | " + program + " info -",
         "standard input: goes on past 154497 bytes"},
        {"cat " + ShellQuote(dir + "header.pcx") + " /dev/zero | " + program + " import - " +
             ShellQuote(dir + "out.ppm"),
         "standard input: goes on past 154497 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ProgramRun run = RunShell(c.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(FolderEntries(dir), std::vector<std::string>({"header.pcx"}));
#if !defined(__SANITIZE_ADDRESS__)
        const long peak = PeakMemoryKb({"/bin/sh", "-c", c.command}, 1);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kFewMegabytesKb);
#endif
    }
}

TEST(PcxconvHostileInput, StreamsConvertAsFilesDo)
{
    const std::string dir = FreshDir("streams");
    const std::string program = ShellQuote(PcxconvPath());
    // 8 bits: the palette at the end is read before the image; the PNG of
    // it is counted in one reading and converted in a second.
    const std::string pcx = dir + "p.pcx";
    ASSERT_TRUE(WriteFileBytes(pcx, PcxFileOf(PatternFixture(8, 1, 5, 300, 200))));
    ASSERT_EQ(RunPcxconv("import " + ShellQuote(pcx) + " " + ShellQuote(dir + "p.png")).status, 0);
    for (const std::string& verb : {std::string("import p.pcx"), std::string("export p.png")}) {
        SCOPED_TRACE(verb);
        const std::string input = verb.substr(verb.find(' ') + 1);
        const ProgramRun fromFile = RunShell("cd " + ShellQuote(dir) + " && " + program + " " + verb + " -");
        const ProgramRun fromPipe = RunShell("cd " + ShellQuote(dir) + " && cat " + input + " | " +
                                             program + " " + verb.substr(0, 6) + " - -");
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
        EXPECT_GT(fromFile.out.size(), 1000u);
        EXPECT_TRUE(fromPipe.out == fromFile.out);
    }
}

TEST(PcxconvHostileInput, InputThatShrinksWhileReadIsAnError)
{
    const std::string dir = FreshDir("shrinking");
    const std::string input = dir + "big.pcx";
    ASSERT_TRUE(WriteFileBytes(input, PcxFileOf(PatternFixture(8, 3, 5, 2000, 1000))));
    // The output is a FIFO read here, so the program waits on it with most
    // of its input still unread when the input is cut.
    const std::string fifo = dir + "out.ppm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string messages = dir + "messages.txt";
    const pid_t child = StartPcxconv({"import", "-q", input, fifo}, messages);
    ASSERT_GT(child, 0);
    const int reader = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::vector<uint8_t> chunk(100000);
    ASSERT_EQ(read(reader, chunk.data(), chunk.size()) > 0, true);
    ASSERT_EQ(truncate(input.c_str(), 1000), 0);
    while (read(reader, chunk.data(), chunk.size()) > 0) {
    }
    close(reader);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<uint8_t> said = ReadFileBytes(messages);
    const std::string text(said.begin(), said.end());
    EXPECT_TRUE(OneLine(text)) << text;
    EXPECT_NE(text.find("big.pcx: the file was cut short while it was being read"), std::string::npos)
        << text;
}

#endif  // _WIN32
