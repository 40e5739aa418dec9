// The bundled sample: the project's own export of its generated test card,
// and what make demo does with it.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// Holds the bundled testcard.pcx to the tools that produce and read it. On Windows a single
// skipped test is compiled; elsewhere one test draws the card again with Python, exports it and
// compares bytes, and the other runs info and import on the bundled file. Each test works in a
// fresh folder of its own, so neither depends on the other having run.
TEST(PcxconvExamples, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

TEST(PcxconvExamples, SampleIsTheExportOfTheGeneratedTestCard)
{
    const std::string dir = FreshDir("examples");
    const std::string examples = SourceDir() + "/examples/";
    const ProgramRun drawn = RunShell("/usr/bin/python3 " + ShellQuote(examples + "make_testcard.py") +
                                      " " + ShellQuote(dir + "testcard.png"));
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const ProgramRun run = RunPcxconv("export " + ShellQuote(dir + "testcard.png") + " " +
                                      ShellQuote(dir + "testcard.pcx"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> bundled = ReadFileBytes(examples + "testcard.pcx");
    // Two empty vectors compare equal, so the bundled file must have content before the byte
    // comparison below can prove anything.
    ASSERT_FALSE(bundled.empty());
    EXPECT_TRUE(ReadFileBytes(dir + "testcard.pcx") == bundled);
}

TEST(PcxconvExamples, DemoDescribesAndConvertsTheSample)
{
    const std::string dir = FreshDir("examples-demo");
    const std::string sample = SourceDir() + "/examples/testcard.pcx";
    const ProgramRun info = RunPcxconv("info " + ShellQuote(sample));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out,
              "width: 320\nheight: 240\nbits per pixel: 8\nfile bits per pixel: 8\n"
              "palette size: 256\nhorizontal dpi: 72\nvertical dpi: 72\n"
              "compression: RLE compressed\nversion: 5\nplanes: 1 x 8 bits\n"
              "bytes per line: 320\norigin: 0,0\n");
    const ProgramRun import =
        RunPcxconv("import " + ShellQuote(sample) + " " + ShellQuote(dir + "testcard.png"));
    ASSERT_EQ(import.status, 0) << import.err;
    PngChunks chunks;
    ASSERT_TRUE(ReadPngChunks(dir + "testcard.png", &chunks));
    // Colour type 3 is a palette PNG: the 256-colour sample has to stay indexed at 8 bits, not be
    // widened to RGB.
    EXPECT_EQ(chunks.colourType, 3);
    EXPECT_EQ(chunks.bitDepth, 8);
    // Both netpbm tools are needed, one decoding the PNG just written and the other the PCX it
    // came from.
    if (HaveReferenceTool("pcxtoppm") && HaveReferenceTool("pngtopnm")) {
        RgbImage ours;
        RgbImage reference;
        ASSERT_TRUE(DecodePngWithNetpbm(dir + "testcard.png", &ours));
        ASSERT_TRUE(DecodePcxWithNetpbm(sample, &reference));
        EXPECT_TRUE(ours == reference) << FirstDifference(ours, reference);
    } else {
        SKIP_OR_FAIL("netpbm is not installed");
    }
}

#endif  // _WIN32
