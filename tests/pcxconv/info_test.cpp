// pcxconv info on the sample files of other programs and on rejected
// files: the description, its JSON form, and the messages.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvInfo, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

// One expected row per sample file. The two depths differ where the filter widens the layout:
// animals.pcx stores 3 bits per pixel in the file but is described as 4, with 16 palette entries.
// A palette size of 0 goes with the 24-bit files.
struct Described {
    const char* file;
    int width;
    int height;
    int bitsPerPixel;
    int fileBitsPerPixel;
    int paletteSize;
};

// Sizes and layouts as the corpus lists them; the depths and palette sizes
// the filter gives those layouts.
const Described kCorpus[] = {
    {"CGA_BW.PCX", 640, 200, 1, 1, 2},
    {"DARKSTAR.PCX", 88, 52, 1, 1, 2},
    {"no-palette-monochrome.pcx", 128, 152, 1, 1, 2},
    {"pil184.pcx", 447, 144, 1, 1, 2},
    {"CGA_FSD.PCX", 320, 200, 2, 2, 4},
    {"rose.pcx", 38, 48, 4, 4, 16},
    {"p_4_planes.pcx", 1, 1, 4, 4, 16},
    {"animals.pcx", 239, 157, 4, 3, 16},
    {"GMARBLES.PCX", 1419, 1001, 8, 8, 256},
    {"odd_stride.pcx", 371, 150, 8, 8, 256},
    {"MARBLES.PCX", 1419, 1001, 24, 24, 0},
    {"input.pcx", 70, 46, 24, 24, 0},
};

// Dots per inch as the header has them, 0 standing for 72.
int HeaderDpi(const std::vector<uint8_t>& file, int offset)
{
    // Low byte first; the shift binds tighter than the bitwise or, so bytes 0x2C 0x01 give 44 +
    // 256 = 300.
    const int dpi = file[offset] | file[offset + 1] << 8;
    return dpi == 0 ? 72 : dpi;
}

// Takes size, depths and palette size from the table and the remaining values from the file's own
// header bytes, so the table needs no column for them. The text has to match the program's output
// byte for byte, including the singular "bit" when a plane has one. Byte 67 is the highest one
// read, so the file must hold at least 68 bytes.
std::string ExpectedText(const Described& d, const std::vector<uint8_t>& file)
{
    return "width: " + std::to_string(d.width) + "\nheight: " + std::to_string(d.height) +
           "\nbits per pixel: " + std::to_string(d.bitsPerPixel) +
           "\nfile bits per pixel: " + std::to_string(d.fileBitsPerPixel) +
           "\npalette size: " + std::to_string(d.paletteSize) +
           "\nhorizontal dpi: " + std::to_string(HeaderDpi(file, 12)) +
           "\nvertical dpi: " + std::to_string(HeaderDpi(file, 14)) +
           "\ncompression: " + (file[2] == 1 ? "RLE compressed" : "Uncompressed") +
           "\nversion: " + std::to_string(file[1]) + "\nplanes: " + std::to_string(file[65]) +
           " x " + std::to_string(file[3]) + (file[3] == 1 ? " bit" : " bits") +
           "\nbytes per line: " + std::to_string(file[66] | file[67] << 8) +
           "\norigin: " + std::to_string(file[4] | file[5] << 8) + "," +
           std::to_string(file[6] | file[7] << 8) + "\n";
}

bool HaveCorpus()
{
    // One file stands for the whole corpus; a corpus that lacks another file fails in the test
    // that opens it.
    return FileExists(CorpusDir() + "/MARBLES.PCX");
}

}  // namespace

TEST(PcxconvInfo, DescribesTheCorpusFiles)
{
    if (!HaveCorpus()) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    for (const Described& d : kCorpus) {
        SCOPED_TRACE(d.file);
        const std::string path = CorpusDir() + "/" + d.file;
        const ProgramRun run = RunPcxconv("info " + ShellQuote(path));
        // Stops here on failure, so that an unreadable file is not indexed by ExpectedText.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, ExpectedText(d, ReadFileBytes(path)));
    }
}

TEST(PcxconvInfo, JsonCarriesTheSameDescription)
{
    if (!HaveCorpus()) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    // Read back by Python's json module, printed in the text form's order.
    const std::string toText =
        "/usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin); "
        "print(\"width: %d\\nheight: %d\\nbits per pixel: %d\\nfile bits per pixel: %d\\n"
        "palette size: %d\\nhorizontal dpi: %d\\nvertical dpi: %d\\ncompression: %s\\n"
        "version: %d\\nplanes: %d x %d %s\\nbytes per line: %d\\norigin: %d,%d\" % "
        "(d[\"width\"], d[\"height\"], d[\"bits_per_pixel\"], d[\"file_bits_per_pixel\"], "
        "d[\"palette_size\"], d[\"horizontal_dpi\"], d[\"vertical_dpi\"], d[\"compression\"], "
        "d[\"version\"], d[\"planes\"], d[\"bits_per_plane\"], "
        "\"bit\" if d[\"bits_per_plane\"] == 1 else \"bits\", d[\"bytes_per_line\"], "
        "d[\"origin\"][0], d[\"origin\"][1]))'";
    for (const char* file : {"MARBLES.PCX", "rose.pcx", "CGA_BW.PCX"}) {
        SCOPED_TRACE(file);
        const std::string path = CorpusDir() + "/" + file;
        const ProgramRun text = RunPcxconv("info " + ShellQuote(path));
        // The shell reports the status of the last command in the pipe, which is Python's. If
        // pcxconv writes nothing or broken JSON, json.load raises and the status is not 0.
        const ProgramRun json =
            RunShell(ShellQuote(PcxconvPath()) + " info --json " + ShellQuote(path) + " | " + toText);
        ASSERT_EQ(json.status, 0) << json.err;
        // The text form serves as the reference, so this test shows that the two forms agree,
        // while DescribesTheCorpusFiles checks the values themselves.
        EXPECT_EQ(json.out, text.out);
    }
}

TEST(PcxconvInfo, MissingTrailingPaletteIsAWarning)
{
    const std::string path = CorpusDir() + "/01r_00.pcx";
    if (!FileExists(path)) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    const ProgramRun run = RunPcxconv("info " + ShellQuote(path));
    // A warning must not change the exit status: the description still goes to standard output,
    // and the message with its code goes to standard error.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("bits per pixel: 8\n"), std::string::npos);
    EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(FLTERR_FORMAT 26485)"), std::string::npos) << run.err;
}

TEST(PcxconvInfo, RejectedFilesGiveTheFiltersCode)
{
    if (!HaveCorpus()) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    for (const char* file : {"ossfuzz-4836216264589312.pcx"}) {
        SCOPED_TRACE(file);
        const ProgramRun run = RunPcxconv("info " + ShellQuote(CorpusDir() + "/" + file));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.empty());
        // The text starts at the colon, so whatever stands before it in the message is left open.
        EXPECT_NE(run.err.find(": not a PCX file (FLTERR_BADFILE 26486)\n"), std::string::npos)
            << run.err;
        // One line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    }
}

TEST(PcxconvInfo, UncompressedFileSaysSo)
{
    const std::string dir = FreshDir("info-uncompressed");
    // Starts from a complete valid file of 4 by 4 pixels, so the byte changed next is the only
    // difference from what PcxFileOf makes.
    std::vector<uint8_t> file = PcxFileOf(PatternFixture(8, 1, 5, 4, 4));
    file[2] = 0;  // the encoding byte: the body is decoded the same way
    ASSERT_TRUE(WriteFileBytes(dir + "u.pcx", file));
    const ProgramRun run = RunPcxconv("info " + ShellQuote(dir + "u.pcx"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("compression: Uncompressed\n"), std::string::npos) << run.out;
}

#endif  // _WIN32
