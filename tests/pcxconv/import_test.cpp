// pcxconv import end to end: every layout to PPM and to PNG, compared with
// the colours the filter's rules give and with netpbm's pcxtoppm; the
// palette and resolution of the PNG; pipes into and out of netpbm.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// Builds PCX files from known patterns, runs pcxconv import on them and compares the decoded
// pixels with colours worked out from the same pattern. PcxFileOf turns a fixture into the input
// file, while ExpectedColours and ExpectedPalette turn that same fixture into the answer, so the
// two sides meet only in the final comparison. Later tests use real corpus files, with netpbm's
// decoder as the reference. Tests that need netpbm or the corpus check for them first and go
// through SKIP_OR_FAIL when they are absent. On Windows only a skipped test is built.
TEST(PcxconvImport, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

// One way of storing pixels: bits in each plane, number of planes, and the header version, which
// can change the palette used for the same bits.
struct Layout {
    int bitsPerPlane;
    int planes;
    int version;
};

// Labels failures inside the loops; 8 bits, 3 planes, version 5 reads "8x3 v5".
std::string LayoutName(const Layout& layout)
{
    return std::to_string(layout.bitsPerPlane) + "x" + std::to_string(layout.planes) + " v" +
           std::to_string(layout.version);
}

// Every layout the filter reads, in the versions whose palettes differ.
const Layout kLayouts[] = {
    {1, 1, 5}, {1, 1, 3}, {2, 1, 5}, {2, 1, 3}, {4, 1, 5}, {4, 1, 3}, {8, 1, 5}, {8, 1, 3},
    {1, 2, 5}, {1, 2, 0}, {1, 3, 5}, {1, 3, 3}, {1, 4, 5}, {1, 4, 2}, {1, 8, 5}, {8, 3, 5},
};

// Takes the name without its extension and returns the full path. A second call with the same name
// replaces the file, which the loops rely on. The write is checked with EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::string WriteFixture(const std::string& dir, const std::string& name,
                         const PcxFixture& fixture)
{
    const std::string path = dir + name + ".pcx";
    EXPECT_TRUE(WriteFileBytes(path, PcxFileOf(fixture)));
    return path;
}

}  // namespace

TEST(PcxconvImport, EveryLayoutToPpmGivesTheFiltersColours)
{
    const std::string dir = FreshDir("import-layouts-ppm");
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(LayoutName(layout));
        // Width 37 leaves a partial last byte at every depth.
        const PcxFixture fixture =
            PatternFixture(layout.bitsPerPlane, layout.planes, layout.version, 37, 11);
        const std::string pcx = WriteFixture(dir, "f", fixture);
        const ProgramRun run = RunPcxconv("import " + ShellQuote(pcx) + " " + ShellQuote(dir + "f.ppm"));
        ASSERT_EQ(run.status, 0) << run.err;
        RgbImage got;
        ASSERT_TRUE(ReadPnmFile(dir + "f.ppm", &got));
        // Worked out from the fixture and not from the PCX file, so a mistake in pcxconv's reading
        // cannot cancel itself out.
        const RgbImage expected = ExpectedColours(fixture);
        EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
    }
}

TEST(PcxconvImport, RowsOfEveryWidthUpToSeventeenGiveTheFiltersColours)
{
    // Rows are laid out several pixels at a time: every width up to two
    // groups and a bit leaves each possible remainder.
    const std::string dir = FreshDir("import-widths");
    // One plane goes through the palette and three planes carry red, green and blue directly, so
    // both ways of laying out a row meet every width.
    for (int planes : {1, 3}) {
        // Seventeen is two groups of eight and one more, so the widths cover rows shorter than a
        // group, exact multiples and every remainder after a full group.
        for (int32_t width = 1; width <= 17; ++width) {
            SCOPED_TRACE(std::to_string(planes) + " planes, width " + std::to_string(width));
            const PcxFixture fixture = PatternFixture(8, planes, 5, width, 3);
            const std::string pcx = WriteFixture(dir, "w", fixture);
            const ProgramRun run =
                RunPcxconv("import " + ShellQuote(pcx) + " " + ShellQuote(dir + "w.ppm"));
            ASSERT_EQ(run.status, 0) << run.err;
            RgbImage got;
            ASSERT_TRUE(ReadPnmFile(dir + "w.ppm", &got));
            const RgbImage expected = ExpectedColours(fixture);
            EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
        }
    }
}

TEST(PcxconvImport, EveryLayoutToPngKeepsThePaletteAndDepth)
{
    if (!HaveReferenceTool("pngtopnm")) {
        SKIP_OR_FAIL("netpbm's pngtopnm is not installed");
    }
    const std::string dir = FreshDir("import-layouts-png");
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(LayoutName(layout));
        const PcxFixture fixture =
            PatternFixture(layout.bitsPerPlane, layout.planes, layout.version, 37, 11);
        const std::string pcx = WriteFixture(dir, "f", fixture);
        const ProgramRun run = RunPcxconv("import " + ShellQuote(pcx) + " " + ShellQuote(dir + "f.png"));
        ASSERT_EQ(run.status, 0) << run.err;
        PngChunks chunks;
        // The chunks are read directly because the decoded pixels alone would not show the depth
        // or the palette: a picture needlessly widened to 24 bits would look the same.
        ASSERT_TRUE(ReadPngChunks(dir + "f.png", &chunks));
        EXPECT_EQ(chunks.width, 37u);
        EXPECT_EQ(chunks.height, 11u);
        const int depth = ExpectedBitsPerPixel(fixture);
        // PNG colour type 2 is true colour with 8 bits a sample, and type 3 is an index into PLTE.
        // An indexed picture has to keep the depth of its layout, and its PLTE must match in
        // length and order, not just in the colours used.
        if (depth == 24) {
            EXPECT_EQ(chunks.colourType, 2);
            EXPECT_EQ(chunks.bitDepth, 8);
        } else {
            EXPECT_EQ(chunks.colourType, 3);
            EXPECT_EQ(chunks.bitDepth, depth);
            EXPECT_EQ(chunks.plte, ExpectedPalette(fixture));
        }
        RgbImage got;
        // netpbm decodes the PNG, so the pixels are confirmed by a reader that shares nothing with
        // pcxconv.
        ASSERT_TRUE(DecodePngWithNetpbm(dir + "f.png", &got));
        const RgbImage expected = ExpectedColours(fixture);
        EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
    }
}

TEST(PcxconvImport, ResolutionGoesIntoPhys)
{
    const std::string dir = FreshDir("import-phys");
    // PNG stores pixels per metre, which is dpi / 0.0254 rounded to the nearest whole number: 72
    // gives 2834.6, so 2835, and 96 gives 3779.5, so 3780. A file with 0 dpi is treated as having
    // 72.
    const struct {
        uint16_t dpi;
        uint32_t pixelsPerMetre;
    } cases[] = {{72, 2835}, {300, 11811}, {96, 3780}, {0, 2835}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        PcxFixture fixture = PatternFixture(8, 1, 5, 5, 3);
        // Has to be set before WriteFixture, which turns the fixture into file bytes.
        fixture.dpi = c.dpi;
        const std::string pcx = WriteFixture(dir, "r", fixture);
        ASSERT_EQ(RunPcxconv("import " + ShellQuote(pcx) + " " + ShellQuote(dir + "r.png")).status, 0);
        PngChunks chunks;
        ASSERT_TRUE(ReadPngChunks(dir + "r.png", &chunks));
        EXPECT_TRUE(chunks.hasPhys);
        // Unit 1 in pHYs means the metre; with unit 0 the numbers would only give the shape of a
        // pixel.
        EXPECT_EQ(chunks.physUnit, 1);
        EXPECT_EQ(chunks.physX, c.pixelsPerMetre);
        EXPECT_EQ(chunks.physY, c.pixelsPerMetre);
    }
}

TEST(PcxconvImport, NetpbmFormatsByExtension)
{
    const std::string dir = FreshDir("import-netpbm-kinds");
    const std::string grey = WriteFixture(dir, "grey", PatternFixture(8, 1, 3, 9, 4));
    const std::string mono = WriteFixture(dir, "mono", PatternFixture(1, 1, 5, 9, 4));
    // A .pnm name gives P6 even for the grey picture that .pgm accepts, unlike --format pnm, which
    // picks P5 for the grey sample in formats_test.cpp. The m.PGM row shows that the case of the
    // extension does not matter and that a 1-bit picture may be written as grey.
    struct Case {
        std::string input;
        std::string output;
        std::string magic;
    } cases[] = {
        {grey, "g.pgm", "P5"}, {grey, "g.ppm", "P6"}, {grey, "g.pnm", "P6"},
        {grey, "g.pam", "P7"}, {mono, "m.pbm", "P4"}, {mono, "m.PGM", "P5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const ProgramRun run =
            RunPcxconv("import " + ShellQuote(c.input) + " " + ShellQuote(dir + c.output));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> bytes = ReadFileBytes(dir + c.output);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), c.magic);
        // PAM output is checked by its magic alone; the other kinds are read back and compared
        // pixel by pixel.
        if (c.magic != "P7") {
            RgbImage got;
            ASSERT_TRUE(ReadPnmFile(dir + c.output, &got));
            // Rebuilds the fixture behind the input, so these numbers must follow the two
            // WriteFixture calls above.
            PcxFixture fixture = PatternFixture(c.input == grey ? 8 : 1, 1, c.input == grey ? 3 : 5, 9, 4);
            EXPECT_TRUE(got == ExpectedColours(fixture)) << FirstDifference(got, ExpectedColours(fixture));
        }
    }
}

TEST(PcxconvImport, RefusesNetpbmKindsThatCannotHoldTheColours)
{
    const std::string dir = FreshDir("import-netpbm-refusals");
    const std::string colour = WriteFixture(dir, "colour", PatternFixture(4, 1, 5, 9, 4));
    const std::string rgb = WriteFixture(dir, "rgb", PatternFixture(8, 3, 5, 9, 4));
    // The first two rows have colours in their palette and the third has no palette at all;
    // neither kind fits a grey or black and white format.
    const std::string cases[][2] = {{colour, "a.pgm"}, {colour, "a.pbm"}, {rgb, "b.pgm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[1]);
        const ProgramRun run = RunPcxconv("import " + ShellQuote(c[0]) + " " + ShellQuote(dir + c[1]));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("PPM or PAM"), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(dir + c[1]));
    }
    // Only the two PCX inputs may remain, which also rules out a temporary file left by a refused
    // import.
    EXPECT_EQ(FolderEntries(dir).size(), 2u);
}

TEST(PcxconvImport, CorpusFilesMatchPcxtoppm)
{
    if (!HaveReferenceTool("pcxtoppm")) {
        SKIP_OR_FAIL("netpbm's pcxtoppm is not installed");
    }
    // This path gets its own slash when a file name is added, unlike the folders from FreshDir.
    const std::string corpus = CorpusDir();
    // One file stands for the whole corpus; if it is there, any other file missing from the list
    // is a failure and not a skip.
    if (!FileExists(corpus + "/MARBLES.PCX")) {
        SKIP_OR_FAIL("no corpus at " + corpus);
    }
    // The files on which pcxtoppm follows the same palette rules as this
    // filter (it takes a 1-bit file's colours from the header and numbers
    // three planes differently, and gives up on 01r_00.pcx).
    const char* files[] = {"MARBLES.PCX",   "input.pcx",   "odd_stride.pcx", "rose.pcx",
                           "p_4_planes.pcx", "pil184.pcx", "DARKSTAR.PCX",   "CGA_FSD.PCX",
                           "CGA_RGBI.PCX",  "CGA_TST1.PCX", "no-palette-monochrome.pcx"};
    const std::string dir = FreshDir("import-corpus");
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string path = corpus + "/" + file;
        RgbImage reference;
        // The reference is decoded from the same corpus file, since there is no fixture to work
        // the colours out from.
        ASSERT_TRUE(DecodePcxWithNetpbm(path, &reference));
        const ProgramRun run = RunPcxconv("import -q " + ShellQuote(path) + " " + ShellQuote(dir + "c.ppm"));
        ASSERT_EQ(run.status, 0) << run.err;
        RgbImage got;
        ASSERT_TRUE(ReadPnmFile(dir + "c.ppm", &got));
        EXPECT_TRUE(got == reference) << FirstDifference(got, reference);
        // The PNG carries the same pixels.
        ASSERT_EQ(RunPcxconv("import -q " + ShellQuote(path) + " " + ShellQuote(dir + "c.png")).status, 0);
        RgbImage fromPng;
        ASSERT_TRUE(DecodePngWithNetpbm(dir + "c.png", &fromPng));
        EXPECT_TRUE(fromPng == reference) << FirstDifference(fromPng, reference);
    }
}

TEST(PcxconvImport, MonochromeFileIsBlackAndWhiteWherePcxtoppmUsesTheColourMap)
{
    if (!HaveReferenceTool("pcxtoppm")) {
        SKIP_OR_FAIL("netpbm's pcxtoppm is not installed");
    }
    const std::string path = CorpusDir() + "/CGA_BW.PCX";
    if (!FileExists(path)) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    RgbImage reference;
    ASSERT_TRUE(DecodePcxWithNetpbm(path, &reference));
    // With standard output and no --format the result is PPM, which can be parsed straight from
    // the captured output.
    const ProgramRun run = RunPcxconv("import " + ShellQuote(path) + " -");
    ASSERT_EQ(run.status, 0) << run.err;
    RgbImage got;
    ASSERT_TRUE(ParsePnm(run.out, &got));
    // The loops below use one pair of coordinates for both pictures, so the sizes must agree
    // before any pixel is touched.
    ASSERT_EQ(got.width, reference.width);
    ASSERT_EQ(got.height, reference.height);
    // Same bitmap: pcxtoppm shows index 1 in the header's colour map entry
    // 1 (black in this file) and index 0 in entry 0 (red); this filter
    // shows them white and black.
    const std::vector<uint8_t> file = ReadFileBytes(path);
    // The header's colour map starts at byte 16 with three bytes an entry, so entry 1 is at byte
    // 19. If both entries were the same colour, the reference could not tell index 0 from index 1.
    ASSERT_NE(memcmp(&file[16], &file[19], 3), 0);
    size_t white = 0;
    for (int32_t y = 0; y < got.height; ++y) {
        for (int32_t x = 0; x < got.width; ++x) {
            // Recovers the index from the reference colour. A pixel that matches neither entry
            // ends the test, because then the picture is not the two-colour one this comparison
            // assumes.
            const bool one = memcmp(reference.At(x, y), &file[19], 3) == 0;
            ASSERT_TRUE(one || memcmp(reference.At(x, y), &file[16], 3) == 0);
            const uint8_t* pixel = got.At(x, y);
            ASSERT_EQ(pixel[0], one ? 255 : 0) << x << "," << y;
            white += one;
        }
    }
    // Without at least one pixel of index 1, an entirely black result would have passed the loop.
    EXPECT_GT(white, 0u);
}

TEST(PcxconvImport, CorpusFileCutShortIsRefused)
{
    const std::string path = CorpusDir() + "/GMARBLES.PCX";
    if (!FileExists(path)) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    const std::string dir = FreshDir("import-cut-short");
    // Its body ends long before its last row, palette bytes and all.
    const ProgramRun run = RunPcxconv("import " + ShellQuote(path) + " " + ShellQuote(dir + "g.png"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("GMARBLES.PCX: the file is cut short"), std::string::npos) << run.err;
    // The input lives in the corpus folder, so an empty folder here means that neither a partial
    // PNG nor a temporary file was left.
    EXPECT_TRUE(FolderEntries(dir).empty());
    // The check against netpbm is an extra: without pcxtoppm the test still counts, and with it
    // the reference decoder must give up on the file too.
    if (HaveReferenceTool("pcxtoppm")) {
        RgbImage ignored;
        EXPECT_FALSE(DecodePcxWithNetpbm(path, &ignored)) << "pcxtoppm reads it whole";
    }
}

TEST(PcxconvImport, PipesIntoAndOutOfNetpbm)
{
    if (!HaveReferenceTool("pnmtopng") || !HaveReferenceTool("pngtopnm") ||
        !HaveReferenceTool("pcxtoppm")) {
        SKIP_OR_FAIL("netpbm is not installed");
    }
    const std::string dir = FreshDir("import-pipes");
    const PcxFixture fixture = PatternFixture(8, 3, 5, 23, 17);
    const std::string pcx = WriteFixture(dir, "p", fixture);
    const std::string pcxconv = ShellQuote(PcxconvPath());

    // pcxconv import f.pcx - | pnmtopng
    ProgramRun run = RunShell(pcxconv + " import " + ShellQuote(pcx) + " - | pnmtopng > " +
                              ShellQuote(dir + "x.png"));
    ASSERT_EQ(run.status, 0) << run.err;
    RgbImage viaPng;
    ASSERT_TRUE(DecodePngWithNetpbm(dir + "x.png", &viaPng));
    EXPECT_TRUE(viaPng == ExpectedColours(fixture));

    // pngtopnm x.png | pcxconv export - out.pcx
    run = RunShell("pngtopnm " + ShellQuote(dir + "x.png") + " | " + pcxconv + " export - " +
                   ShellQuote(dir + "out.pcx"));
    ASSERT_EQ(run.status, 0) << run.err;
    RgbImage back;
    // The exported file is read by pcxtoppm and not by pcxconv import, so an error made the same
    // way in both directions would still show.
    ASSERT_TRUE(DecodePcxWithNetpbm(dir + "out.pcx", &back));
    EXPECT_TRUE(back == ExpectedColours(fixture)) << FirstDifference(back, ExpectedColours(fixture));

    // Standard input into import, PNG on standard output.
    run = RunShell(pcxconv + " import - - --format png < " + ShellQuote(pcx) + " > " +
                   ShellQuote(dir + "y.png"));
    ASSERT_EQ(run.status, 0) << run.err;
    PngChunks chunks;
    ASSERT_TRUE(ReadPngChunks(dir + "y.png", &chunks));
    // Three planes of 8 bits have no palette, so the PNG has to be true colour, and --format png
    // has to override standard output's default of PPM.
    EXPECT_EQ(chunks.colourType, 2);
    // Input from a pipe, which cannot seek, is kept aside as it is read.
    run = RunShell("cat " + ShellQuote(pcx) + " | " + pcxconv + " import - -");
    ASSERT_EQ(run.status, 0) << run.err;
    RgbImage piped;
    ASSERT_TRUE(ParsePnm(run.out, &piped));
    EXPECT_TRUE(piped == ExpectedColours(fixture));
}

#endif  // _WIN32
