// pcxconv export end to end: every depth read back by pcxtoppm and by the
// program itself, the choice of depth, every kind of PNG and netpbm input
// (alpha laid on white, 16-bit samples reduced), palettes kept, pHYs.
#include <gtest/gtest.h>

#include <string.h>

#include <set>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// Builds small images whose correct 8-bit colours are computed separately, by the helpers here or
// by a Python script, runs the real program on them and compares what comes back. The usual path
// is: write an input into the test's own folder, export it to out.pcx, then hand that file and the
// expected pixels to ExpectReadsBackAs. Palette and resolution are checked in the raw PCX header
// instead, since decoded pixels don't show them. On Windows only a skipped test is compiled.
TEST(PcxconvExport, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

#include <unistd.h>

namespace {

// An image of `colours` distinct colours (2: black and white only).
RgbImage ImageWithColours(int colours, int32_t width, int32_t height)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The colour index goes up by one per pixel and wraps at `colours`, so the image needs
            // at least that many pixels to hold them all. At 33 by 21 there are 693, enough for
            // 300.
            const int c = (x + y * width) % colours;
            if (colours == 2) {
                image.rgb.insert(image.rgb.end(), 3, c == 0 ? 0 : 255);
            } else {
                image.rgb.push_back(static_cast<uint8_t>(c % 256));
                // Green tells apart indexes that share a red value: 0 and 256 both give red 0 and
                // blue 0, but green 10 and 70. Without it, 300 indexes would yield only 256
                // colours and the 24-bit case would not arise.
                image.rgb.push_back(static_cast<uint8_t>(10 + 60 * (c / 256)));
                image.rgb.push_back(static_cast<uint8_t>(c * 7 % 256));
            }
        }
    }
    return image;
}

// A netpbm file with any maximum value: 16-bit samples most significant
// byte first. `channels` 1 is PGM, 3 PPM.
bool WriteNetpbm(const std::string& path, int32_t width, int32_t height, int channels,
                 unsigned maxval, const std::vector<unsigned>& samples)
{
    std::string bytes = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) +
                        " " + std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
    for (unsigned s : samples) {
        // Netpbm's raw formats use one byte per sample up to a maximum of 255 and two above it, so
        // the high byte is written only for the larger range.
        if (maxval > 255) {
            bytes.push_back(static_cast<char>(s >> 8));
        }
        bytes.push_back(static_cast<char>(s & 0xFF));
    }
    return WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Rounds to the nearest 8-bit value by adding half the divisor before dividing. With a maximum of
// 10, the sample 5 gives (1275 + 5) / 10 = 128, where plain truncation would give 127. `maxval`
// must not be zero.
uint8_t Scale8(unsigned value, unsigned maxval)
{
    return static_cast<uint8_t>((uint64_t{value} * 255 + maxval / 2) / maxval);
}

// Mixes with white and scales to 8 bits in a single division, so there is only one rounding. For
// value 200, alpha 23 and maximum 255, mixed is 4600 + 59160 = 63760, and the result is 250. The
// sums need 64 bits, because 65535 squared times 255 is far beyond 32. `alpha` must not exceed
// `maxval`, or the unsigned subtraction wraps.
uint8_t OnWhite8(unsigned value, unsigned alpha, unsigned maxval)
{
    const uint64_t square = uint64_t{maxval} * maxval;
    const uint64_t mixed = uint64_t{value} * alpha + uint64_t{maxval} * (maxval - alpha);
    return static_cast<uint8_t>((mixed * 255 + square / 2) / square);
}

// Takes the depth from the text that info prints. The 16 is the length of the searched label, so
// atoi starts right at the number. find stops at the first match, which matters because the later
// "file bits per pixel: " line contains the same label. Gives -1 when the label is absent, which
// equals none of the depths the tests expect.
int DepthOf(const std::string& pcx)
{
    const ProgramRun run = RunPcxconv("info " + ShellQuote(pcx));
    const size_t at = run.out.find("bits per pixel: ");
    return at == std::string::npos ? -1 : atoi(run.out.c_str() + at + 16);
}

// Checks one PCX with two decoders: the program's own import, and pcxtoppm where it is installed,
// so that an error shared by export and import doesn't cancel itself out. Each call overwrites
// back.ppm in `dir`. A failed ASSERT here leaves only this helper; the calling test carries on
// with its next step.
void ExpectReadsBackAs(const std::string& pcx, const RgbImage& expected, const std::string& dir)
{
    RgbImage back;
    ASSERT_EQ(RunPcxconv("import " + ShellQuote(pcx) + " " + ShellQuote(dir + "back.ppm")).status, 0);
    ASSERT_TRUE(ReadPnmFile(dir + "back.ppm", &back));
    EXPECT_TRUE(back == expected) << "pcxconv: " << FirstDifference(back, expected);
    if (HaveReferenceTool("pcxtoppm")) {
        RgbImage reference;
        ASSERT_TRUE(DecodePcxWithNetpbm(pcx, &reference));
        EXPECT_TRUE(reference == expected) << "pcxtoppm: " << FirstDifference(reference, expected);
    }
}

}  // namespace

TEST(PcxconvExport, EveryDepthReadsBackAndAutoPicksTheSmallest)
{
    // The whole test is skipped without pcxtoppm, because the reduced images further down are
    // decoded by it alone.
    if (!HaveReferenceTool("pcxtoppm")) {
        SKIP_OR_FAIL("netpbm's pcxtoppm is not installed");
    }
    const std::string dir = FreshDir("export-depths");
    const struct {
        int colours;
        // The smallest of 1, 4, 8 and 24 bits that holds the colours. The counts sit on both sides
        // of a limit: 16 still fits 4 bits while 17 needs 8, and 256 still fits 8 bits while 300
        // needs 24.
        int autoDepth;
    } images[] = {{2, 1}, {16, 4}, {17, 8}, {256, 8}, {300, 24}};
    for (const auto& image : images) {
        // 33 pixels wide: odd rows at every depth.
        const RgbImage source = ImageWithColours(image.colours, 33, 21);
        ASSERT_TRUE(WritePpmFile(dir + "in.ppm", source));
        for (const char* depth : {"auto", "1", "4", "8", "24"}) {
            SCOPED_TRACE(std::to_string(image.colours) + " colours, --depth " + depth);
            const int wanted = strcmp(depth, "auto") == 0 ? image.autoDepth : atoi(depth);
            // A depth fits when it is no smaller than the one auto would choose. So 17 colours at
            // depth 4 don't fit, since 4 is below 8, whereas 2 colours fit at every depth. Depth
            // 24 fits every image, which leaves 1, 4 and 8 for the reducing branch.
            const bool fits = wanted >= image.autoDepth && !(image.colours > 2 && wanted == 1);
            const ProgramRun run = RunPcxconv("export " + ShellQuote(dir + "in.ppm") + " " +
                                              ShellQuote(dir + "out.pcx") + " --depth " + depth);
            if (!fits) {
                // Reduced to the depth's colours, and said so.
                ASSERT_EQ(run.status, 0) << run.err;
                // Reducing is not an error: the exit status stays 0 and the notice on standard
                // error is the only sign of it.
                EXPECT_NE(run.err.find(" reduced to "), std::string::npos) << run.err;
                EXPECT_EQ(DepthOf(dir + "out.pcx"), wanted);
                RgbImage back;
                ASSERT_TRUE(DecodePcxWithNetpbm(dir + "out.pcx", &back));
                std::set<uint32_t> colours;
                for (size_t i = 0; i + 2 < back.rgb.size(); i += 3) {
                    // Packs red, green and blue into one integer, so the set's size is the number
                    // of different colours in the decoded image.
                    colours.insert(uint32_t{back.rgb[i]} << 16 | back.rgb[i + 1] << 8 | back.rgb[i + 2]);
                }
                // The exact colours after reducing are left open; only their number is bounded,
                // for instance at most 16 for depth 4 and 256 for depth 8.
                EXPECT_LE(colours.size(), size_t(1) << wanted);
                // Removed so that the next round can't pass by reading the file this one left
                // behind.
                unlink((dir + "out.pcx").c_str());
                continue;
            }
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(DepthOf(dir + "out.pcx"), wanted);
            ExpectReadsBackAs(dir + "out.pcx", source, dir);
            unlink((dir + "out.pcx").c_str());
        }
    }
}

TEST(PcxconvExport, NetpbmInputsOfEveryKind)
{
    const std::string dir = FreshDir("export-netpbm");
    const int32_t width = 7;
    const int32_t height = 3;
    struct Case {
        const char* name;
        int channels;
        unsigned maxval;
    } cases[] = {{"grey 1", 1, 1},      {"grey 15", 1, 15}, {"grey 255", 1, 255},
                 {"grey 65535", 1, 65535}, {"rgb 100", 3, 100}, {"rgb 65535", 3, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned> samples;
        RgbImage expected;
        expected.width = width;
        expected.height = height;
        for (int32_t i = 0; i < width * height; ++i) {
            unsigned pixel[3];
            for (int k = 0; k < c.channels; ++k) {
                // The modulus keeps samples within 0 to `maxval`, as the format requires. With a
                // maximum of 100, pixel 10 has the first sample 50, which Scale8 turns into 128.
                pixel[k] = static_cast<unsigned>((i * 5 + k * 3) % (c.maxval + 1));
                samples.push_back(pixel[k]);
            }
            for (int k = 0; k < 3; ++k) {
                // Grey cases set only pixel[0], so that sample has to supply all three channels;
                // the other two elements hold no value then.
                expected.rgb.push_back(Scale8(pixel[c.channels == 1 ? 0 : k], c.maxval));
            }
        }
        ASSERT_TRUE(WriteNetpbm(dir + "in.pnm", width, height, c.channels, c.maxval, samples));
        const ProgramRun run =
            RunPcxconv("export " + ShellQuote(dir + "in.pnm") + " " + ShellQuote(dir + "out.pcx"));
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectReadsBackAs(dir + "out.pcx", expected, dir);
    }
}

TEST(PcxconvExport, PlainAndBilevelNetpbmInputs)
{
    const std::string dir = FreshDir("export-netpbm-plain");
    const uint8_t w = 255;
    // In PBM a 1 bit is black, the reverse of the grey formats. Raw PBM packs pixels from the high
    // bit down and pads each row to a whole byte, so 0xA0 is the row 1 0 1 and 0x20 is 0 0 1, the
    // same picture as the plain file. In the PGM, 5 of 10 rounds up to 128.
    const struct {
        const char* name;
        std::string file;
        RgbImage expected;
    } cases[] = {
        {"plain PBM", "P1\n3 2\n1 0 1\n0 0 1\n", RgbImage{3, 2, {0, 0, 0, w, w, w, 0, 0, 0, w, w, w, w, w, w, 0, 0, 0}}},
        {"raw PBM", std::string("P4\n3 2\n") + char(0xA0) + char(0x20), RgbImage{3, 2, {0, 0, 0, w, w, w, 0, 0, 0, w, w, w, w, w, w, 0, 0, 0}}},
        {"plain PGM", "P2\n2 1\n10\n0 5\n", RgbImage{2, 1, {0, 0, 0, 128, 128, 128}}},
        {"plain PPM", "P3\n2 1\n255\n1 2 3 250 251 252\n", RgbImage{2, 1, {1, 2, 3, 250, 251, 252}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from the string's iterators, so the raw PBM's bytes are copied by length and not
        // treated as text.
        ASSERT_TRUE(WriteFileBytes(dir + "in.pnm", std::vector<uint8_t>(c.file.begin(), c.file.end())));
        const ProgramRun run =
            RunPcxconv("export " + ShellQuote(dir + "in.pnm") + " " + ShellQuote(dir + "out.pcx"));
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectReadsBackAs(dir + "out.pcx", c.expected, dir);
    }
}

TEST(PcxconvExport, PamWithOpacityIsLaidOnWhite)
{
    const std::string dir = FreshDir("export-pam");
    const struct {
        const char* tupleType;
        int depth;
    } kinds[] = {{"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.tupleType);
        const int32_t width = 6;
        std::string pam = "P7\nWIDTH 6\nHEIGHT 2\nDEPTH " + std::to_string(kind.depth) +
                          "\nMAXVAL 255\nTUPLTYPE " + kind.tupleType + "\nENDHDR\n";
        RgbImage expected;
        expected.width = width;
        expected.height = 2;
        for (int i = 0; i < 12; ++i) {
            // Runs from 0 to 253 over the twelve pixels. The first pixel is fully transparent and
            // must come out pure white whatever its colour.
            const unsigned alpha = static_cast<unsigned>(i * 23);
            unsigned colour[3] = {static_cast<unsigned>(i * 20), 200, 17};
            // The last sample of a tuple is the opacity, so a depth of 2 stores one grey sample
            // before it and a depth of 4 stores three colours.
            for (int k = 0; k < kind.depth - 1; ++k) {
                pam.push_back(static_cast<char>(colour[k]));
            }
            pam.push_back(static_cast<char>(alpha));
            for (int k = 0; k < 3; ++k) {
                // Grey tuples carry colour[0] alone, so it is used for all three expected
                // channels; 200 and 17 never reach that file.
                expected.rgb.push_back(OnWhite8(colour[kind.depth == 2 ? 0 : k], alpha, 255));
            }
        }
        ASSERT_TRUE(WriteFileBytes(dir + "in.pam", std::vector<uint8_t>(pam.begin(), pam.end())));
        const ProgramRun run =
            RunPcxconv("export " + ShellQuote(dir + "in.pam") + " " + ShellQuote(dir + "out.pcx"));
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectReadsBackAs(dir + "out.pcx", expected, dir);
    }
}

TEST(PcxconvExport, PngInputsOfEveryKind)
{
    if (!HavePillow()) {
        SKIP_OR_FAIL("python3-pil is not installed");
    }
    if (!HaveReferenceTool("pnmtopng")) {
        SKIP_OR_FAIL("netpbm's pnmtopng is not installed");
    }
    const std::string dir = FreshDir("export-png-kinds");
    // Each case writes in.png and the colours it must give, laid on white
    // by Python's own arithmetic, as expected.ppm; `type` and `depth` are
    // what the PNG must declare.
    const struct {
        const char* name;
        int type;
        int depth;
        // Python code run after W, H, P and E are set. It must save its image to P, because the
        // shared script that follows opens that file to work out the expected colours.
        const char* script;
    } cases[] = {
        {"palette 1 bit", 3, 1,
         "im=Image.new('P',(W,H)); im.putpalette([200,10,30, 5,250,90]); "
         "im.putdata([(x+y)%2 for y in range(H) for x in range(W)]); im.save(P, bits=1)"},
        {"palette 2 bits with transparency", 3, 2,
         "pal=[200,10,30, 5,250,90, 0,0,0, 77,77,200]; alpha=[255,128,0,40]; "
         "im=Image.new('P',(W,H)); im.putpalette(pal); "
         "im.putdata([(x*y)%4 for y in range(H) for x in range(W)]); "
         "im.save(P, bits=2, transparency=bytes(alpha))"},
        {"palette 4 bits", 3, 4,
         "pal=[i*16 for i in range(16) for _ in (0,1,2)]; im=Image.new('P',(W,H)); "
         "im.putpalette(pal); im.putdata([(x+3*y)%16 for y in range(H) for x in range(W)]); "
         "im.save(P, bits=4)"},
        {"palette 8 bits", 3, 8,
         "pal=[(i*7)%256 for i in range(768)]; im=Image.new('P',(W,H)); im.putpalette(pal); "
         "im.putdata([(x*9+y*31)%256 for y in range(H) for x in range(W)]); im.save(P)"},
        {"grey 1 bit", 0, 1,
         "im=Image.new('1',(W,H)); im.putdata([255*((x//3+y)%2) for y in range(H) for x in "
         "range(W)]); im.save(P)"},
        {"grey 8 bits", 0, 8,
         "im=Image.new('L',(W,H)); im.putdata([(x*11+y*3)%256 for y in range(H) for x in "
         "range(W)]); im.save(P)"},
        {"grey 16 bits", 0, 16,
         "im=Image.new('I;16',(W,H)); im.putdata([(x*4099+y*777)%65536 for y in range(H) for x "
         "in range(W)]); im.save(P)"},
        {"grey with alpha", 4, 8,
         "im=Image.new('LA',(W,H)); im.putdata([((x*11)%256,(y*40)%256) for y in range(H) for x "
         "in range(W)]); im.save(P)"},
        {"rgb", 2, 8,
         "im=Image.new('RGB',(W,H)); im.putdata([(x*9%256,y*17%256,(x*y)%256) for y in range(H) "
         "for x in range(W)]); im.save(P)"},
        {"rgb with alpha", 6, 8,
         "im=Image.new('RGBA',(W,H)); im.putdata([(x*9%256,y*17%256,200,(x*13+y*7)%256) for y "
         "in range(H) for x in range(W)]); im.save(P)"},
        {"rgb interlaced", 2, 8,
         "im=Image.new('RGB',(W,H)); im.putdata([(x*9%256,y*17%256,(x*y)%256) for y in range(H) "
         "for x in range(W)]); im.save(P, interlace=1)"},
    };
    // Expected colours: 16-bit grey reduced to 8 bits by rounding, alpha
    // laid on white: (c*a + 255*(255-a)) / 255 rounded.
    const std::string expectedScript =
        "im=Image.open(P); im.load()\n"
        "if im.mode=='I;16' or im.mode=='I':\n"
        "  px=[((v*255+32767)//65535,)*3 for v in im.getdata()]\n"
        "else:\n"
        "  rgba=im.convert('RGBA')\n"
        "  px=[tuple((c*a+255*(255-a)+127)//255 for c in p[:3]) for p in rgba.getdata() for a in (p[3],)]\n"
        "open(E,'wb').write(b'P6\\n%d %d\\n255\\n'%im.size+bytes(v for p in px for v in p))\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: names first, then the case's own drawing, then the expected colours
        // read from the saved PNG. A width of 19 leaves unused bits at the end of packed rows; at
        // 1 bit per pixel a row takes 3 bytes, of which 5 bits are padding.
        const std::string script = "from PIL import Image\nW,H=19,7\nP='" + dir + "in.png'\nE='" +
                                   dir + "expected.ppm'\n" + c.script + "\n" + expectedScript;
        ASSERT_TRUE(WriteFileBytes(dir + "make.py", std::vector<uint8_t>(script.begin(), script.end())));
        const ProgramRun made = RunShell("/usr/bin/python3 " + ShellQuote(dir + "make.py"));
        ASSERT_EQ(made.status, 0) << made.err;
        PngChunks chunks;
        ASSERT_TRUE(ReadPngChunks(dir + "in.png", &chunks));
        // Makes sure Pillow really wrote the kind of PNG the case is named after. Otherwise a case
        // could pass while exercising a different format.
        ASSERT_EQ(chunks.colourType, c.type);
        ASSERT_EQ(chunks.bitDepth, c.depth);
        RgbImage expected;
        ASSERT_TRUE(ReadPnmFile(dir + "expected.ppm", &expected));
        const ProgramRun run =
            RunPcxconv("export " + ShellQuote(dir + "in.png") + " " + ShellQuote(dir + "out.pcx"));
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectReadsBackAs(dir + "out.pcx", expected, dir);
    }
}

TEST(PcxconvExport, SixteenBitRgbPngWithAlpha)
{
    if (!HaveReferenceTool("pnmtopng")) {
        SKIP_OR_FAIL("netpbm's pnmtopng is not installed");
    }
    const std::string dir = FreshDir("export-png16");
    const int32_t width = 9;
    const int32_t height = 4;
    std::vector<unsigned> colour;
    std::vector<unsigned> alpha;
    RgbImage expected;
    expected.width = width;
    expected.height = height;
    for (int32_t i = 0; i < width * height; ++i) {
        const unsigned a = static_cast<unsigned>((i * 2011) % 65536);
        alpha.push_back(a);
        for (int k = 0; k < 3; ++k) {
            const unsigned v = static_cast<unsigned>((i * 7919 + k * 21011) % 65536);
            colour.push_back(v);
            // The reference is mixed at full 16-bit precision and rounded once at the end. Cutting
            // colour and alpha down to 8 bits before mixing could land on a neighbouring value.
            expected.rgb.push_back(OnWhite8(v, a, 65535));
        }
    }
    // PPM has no opacity channel, so colour and alpha go into separate files of the same size and
    // pnmtopng joins them into one PNG.
    ASSERT_TRUE(WriteNetpbm(dir + "c.ppm", width, height, 3, 65535, colour));
    ASSERT_TRUE(WriteNetpbm(dir + "a.pgm", width, height, 1, 65535, alpha));
    ASSERT_EQ(RunShell("pnmtopng -alpha " + ShellQuote(dir + "a.pgm") + " " + ShellQuote(dir + "c.ppm") +
                       " > " + ShellQuote(dir + "in.png")).status, 0);
    PngChunks chunks;
    ASSERT_TRUE(ReadPngChunks(dir + "in.png", &chunks));
    // Type 6 at 16 bits is RGB with alpha. pnmtopng can choose a smaller form when the samples
    // allow it, and the test would then not reach the 16-bit path.
    ASSERT_EQ(chunks.colourType, 6);
    ASSERT_EQ(chunks.bitDepth, 16);
    const ProgramRun run =
        RunPcxconv("export " + ShellQuote(dir + "in.png") + " " + ShellQuote(dir + "out.pcx"));
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectReadsBackAs(dir + "out.pcx", expected, dir);
}

TEST(PcxconvExport, PaletteImageKeepsItsPalette)
{
    if (!HavePillow()) {
        SKIP_OR_FAIL("python3-pil is not installed");
    }
    const std::string dir = FreshDir("export-palette");
    // 16 entries in no particular order, of which the image uses five.
    const std::string script =
        "from PIL import Image\n"
        "pal=[(i*53)%256 for i in range(48)]\n"
        "im=Image.new('P',(10,4)); im.putpalette(pal)\n"
        "im.putdata([(3,9,14,1,6)[(x+y)%5] for y in range(4) for x in range(10)])\n"
        "im.save('" + dir + "in.png', bits=4)\n"
        "open('" + dir + "pal.bin','wb').write(bytes(pal))\n";
    ASSERT_TRUE(WriteFileBytes(dir + "make.py", std::vector<uint8_t>(script.begin(), script.end())));
    ASSERT_EQ(RunShell("/usr/bin/python3 " + ShellQuote(dir + "make.py")).status, 0);
    const ProgramRun run =
        RunPcxconv("export " + ShellQuote(dir + "in.png") + " " + ShellQuote(dir + "out.pcx"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The raw file is examined because decoding would hide a change: a palette cut down to the
    // five used colours, or put in another order with the pixels renumbered, would show the same
    // picture.
    const std::vector<uint8_t> pcx = ReadFileBytes(dir + "out.pcx");
    // A PCX header is 128 bytes long, and the checks below index into it. Its 16-colour map takes
    // bytes 16 to 63, which is 16 entries of 3 bytes, the same 48 values the script saved in
    // pal.bin.
    ASSERT_GE(pcx.size(), 128u);
    EXPECT_EQ(pcx[3], 4);  // 4 bits per pixel
    // The header's colour map is the PNG's palette, entry for entry.
    EXPECT_EQ(std::vector<uint8_t>(pcx.begin() + 16, pcx.begin() + 64), ReadFileBytes(dir + "pal.bin"));
}

TEST(PcxconvExport, PhysBecomesTheResolution)
{
    if (!HavePillow()) {
        SKIP_OR_FAIL("python3-pil is not installed");
    }
    const std::string dir = FreshDir("export-phys");
    // The two resolutions differ so that swapping horizontal and vertical would be noticed.
    const std::string script = "from PIL import Image\nImage.new('RGB',(4,4)).save('" + dir +
                               "in.png', dpi=(300,150))\n";
    ASSERT_TRUE(WriteFileBytes(dir + "make.py", std::vector<uint8_t>(script.begin(), script.end())));
    ASSERT_EQ(RunShell("/usr/bin/python3 " + ShellQuote(dir + "make.py")).status, 0);
    ASSERT_EQ(RunPcxconv("export " + ShellQuote(dir + "in.png") + " " + ShellQuote(dir + "out.pcx")).status, 0);
    const std::vector<uint8_t> pcx = ReadFileBytes(dir + "out.pcx");
    ASSERT_GE(pcx.size(), 128u);
    // The header stores these as 16-bit numbers, low byte first: 300 is 44 + 1 * 256. PNG counts
    // in pixels per metre, so 300 dpi is saved as 11811, which converts back to 299.9994; the
    // export has to round, since truncating would give 299.
    EXPECT_EQ(pcx[12] | pcx[13] << 8, 300);
    EXPECT_EQ(pcx[14] | pcx[15] << 8, 150);
}

TEST(PcxconvExport, RoundTripThroughPngKeepsEveryLayout)
{
    const std::string dir = FreshDir("export-round-trip");
    // Bits per pixel in a plane, then the number of planes. {4, 1} and {1, 4} both hold 16 colours
    // but arrange them differently, packed in one plane or spread over four, and {8, 3} is true
    // colour.
    const int layouts[][2] = {{1, 1}, {4, 1}, {8, 1}, {1, 4}, {8, 3}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(std::to_string(layout[0]) + "x" + std::to_string(layout[1]));
        const PcxFixture fixture = PatternFixture(layout[0], layout[1], 5, 31, 9);
        ASSERT_TRUE(WriteFileBytes(dir + "a.pcx", PcxFileOf(fixture)));
        ASSERT_EQ(RunPcxconv("import " + ShellQuote(dir + "a.pcx") + " " + ShellQuote(dir + "a.png")).status, 0);
        const ProgramRun run =
            RunPcxconv("export " + ShellQuote(dir + "a.png") + " " + ShellQuote(dir + "b.pcx"));
        ASSERT_EQ(run.status, 0) << run.err;
        // Compared with the fixture's colours, not with the bytes of a.pcx, so the export may pick
        // another layout for the same picture, provided that every pixel survives both
        // conversions.
        ExpectReadsBackAs(dir + "b.pcx", ExpectedColours(fixture), dir);
    }
}

#endif  // _WIN32
