// pcxconv check end to end: files from netpbm, ImageMagick and Pillow have
// no error; each fault and each tolerated departure, made here in a small
// file, is told as an error or a note; --json and the exit statuses.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// Runs the built pcxconv program's check command on files and judges it by exit status and printed
// findings. One test takes files written by netpbm, ImageMagick and Pillow, which may earn notes
// but no error. A second test breaks or bends small files in one way each, starting from fixture
// files or from hand-coded bodies joined to a header, and looks for the finding that belongs to
// that change. The last has several files reported as JSON, which Python reads back.
TEST(PcxconvCheck, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

std::vector<uint8_t> Palette()
{
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i) {
        // The cast wraps modulo 256: sample 51 is 255 and sample 52, from 260, is 4.
        palette[i] = static_cast<uint8_t>(i * 5);
    }
    return palette;
}

// A header and raw body bytes as they are, with a trailing palette if asked.
std::vector<uint8_t> RawPcx(const PcxHeaderFields& header, const std::vector<uint8_t>& body,
                            bool palette)
{
    // Nothing here run-length codes the body, so callers write PCX codes themselves: a byte below
    // 0xC0 stands for itself, while 0xC0 plus a count repeats the next byte.
    std::vector<uint8_t> file = header.Bytes();
    file.insert(file.end(), body.begin(), body.end());
    if (palette) {
        // The marker byte and its 768 samples must be the last 769 bytes of the file, where
        // readers look for a 256-colour palette.
        file.push_back(12);
        const std::vector<uint8_t> entries = Palette();
        file.insert(file.end(), entries.begin(), entries.end());
    }
    return file;
}

PcxHeaderFields Header(int bits, int planes, int width, int height, int bytesPerLine)
{
    PcxHeaderFields header;
    header.bitsPerPlane = static_cast<uint8_t>(bits);
    header.planes = static_cast<uint8_t>(planes);
    // PCX stores the last column and row, not the size, so a width of 37 becomes an xMax of 36.
    // Width and height must be at least 1, or the cast would wrap to 65535.
    header.xMax = static_cast<uint16_t>(width - 1);
    header.yMax = static_cast<uint16_t>(height - 1);
    header.bytesPerLine = static_cast<uint16_t>(bytesPerLine);
    return header;
}

// A smooth picture with some noise: something like a photograph.
RgbImage Picture(int32_t width, int32_t height)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    // A fixed seed gives the same picture in every run, so a failure can be repeated.
    uint32_t noise = 12345;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // The top four bits give 0 to 15, so the noise lies between -8 and 7. Red and green
            // add it to a ramp and need the clamp: at x = 0 a noise of -8 would otherwise wrap to
            // 248.
            const int n = static_cast<int>(noise >> 28) - 8;
            image.rgb.push_back(static_cast<uint8_t>(std::min(255, std::max(0, x * 255 / width + n))));
            image.rgb.push_back(static_cast<uint8_t>(std::min(255, std::max(0, y * 255 / height + n))));
            image.rgb.push_back(static_cast<uint8_t>((x * y) % 256));
        }
    }
    return image;
}

}  // namespace

TEST(PcxconvCheck, FilesOfThreeWritersHaveNoError)
{
    // The photo's width of 41 is odd and the narrow picture is a single pixel wide, so scan lines
    // need padding to reach an even byte count.
    const std::string dir = FreshDir("check-writers");
    ASSERT_TRUE(WritePpmFile(dir + "photo.ppm", Picture(41, 23)));
    ASSERT_TRUE(WritePpmFile(dir + "narrow.ppm", Picture(1, 9)));
    const std::string photo = ShellQuote(dir + "photo.ppm");
    const std::string narrow = ShellQuote(dir + "narrow.ppm");
    // File names are appended after the closing quote. The Python script joins its argument
    // directly to names such as 'photo.ppm', so the folder has to end in a slash.
    const std::string out = ShellQuote(dir) + "/";
    struct Writer {
        const char* tool;
        std::vector<std::string> commands;
    };
    const Writer writers[] = {
        {"ppmtopcx",
         {"ppmtopcx " + photo + " > " + out + "n24.pcx", "ppmtopcx -8bit " + photo + " > " + out + "n8.pcx",
          "pnmquant 16 " + photo + " | ppmtopcx > " + out + "n4.pcx",
          "pnmquant 16 " + photo + " | ppmtopcx -packed > " + out + "n4p.pcx",
          "ppmtopgm " + photo + " | pamthreshold | pamtopnm | ppmtopcx > " + out + "n1.pcx",
          "ppmtopcx " + narrow + " > " + out + "n24w.pcx"}},
        {"convert",
         {"convert " + photo + " " + out + "m24.pcx", "convert " + photo + " -colors 200 " + out + "m8.pcx",
          "convert " + photo + " -monochrome " + out + "m1.pcx",
          "convert " + narrow + " -colors 3 " + out + "m8w.pcx"}},
        {"python3",
         {"/usr/bin/python3 -c \"from PIL import Image; import sys; d=sys.argv[1]; im=Image.open(d+'photo.ppm'); "
          "im.save(d+'p24.pcx'); im.convert('L').save(d+'pL.pcx'); im.convert('P').save(d+'pP.pcx'); "
          "im.convert('1').save(d+'p1.pcx'); n=Image.open(d+'narrow.ppm'); n.convert('1').save(d+'p1w.pcx'); "
          "n.convert('P').save(d+'pPw.pcx')\" " + out}},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.tool);
        // For python3 the interpreter alone is not enough: its commands import PIL, so the module
        // is what gets tested for.
        const bool available = std::string(writer.tool) == "python3" ? HavePillow() : HaveReferenceTool(writer.tool);
        if (!available) {
            SKIP_OR_FAIL(std::string(writer.tool) + " is not installed");
        }
        std::string files;
        for (const std::string& command : writer.commands) {
            ASSERT_EQ(RunShell(command + " 2>/dev/null").status, 0) << command;
        }
        // The shell expands the list after changing folder, so one run of check gets all the files
        // of this writer and has to exit with 0 for them together.
        const ProgramRun run = RunShell("cd " + ShellQuote(dir) + " && " + ShellQuote(PcxconvPath()) +
                                        " check $(ls *.pcx)");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // Notes are allowed here, since another writer may depart from the norm in a tolerated
        // way; only error lines fail the test.
        EXPECT_EQ(run.out.find(": error: "), std::string::npos) << run.out;
        // The folder is shared by all writers, so these files must go before the next writer's
        // list is made.
        RunShell("rm -f " + ShellQuote(dir) + "/*.pcx");
    }
}

TEST(PcxconvCheck, EachFaultIsTold)
{
    const std::string dir = FreshDir("check-faults");
    const std::vector<uint8_t> sound8 = PcxFileOf(PatternFixture(8, 1, 5, 37, 11));
    const std::vector<uint8_t> sound24 = PcxFileOf(PatternFixture(8, 3, 5, 37, 11));
    const std::vector<uint8_t> sound1 = PcxFileOf(PatternFixture(1, 1, 5, 37, 11));
    // Both helpers take the file by value, so the sound originals stay intact and can be reused by
    // many cases. The offsets used below are header bytes: 0 is the signature, 1 the version, 66
    // the low byte of the bytes per line.
    auto with = [](std::vector<uint8_t> file, size_t at, uint8_t value) {
        file[at] = value;
        return file;
    };
    auto cut = [](std::vector<uint8_t> file, size_t size) {
        file.resize(size);
        return file;
    };
    std::vector<uint8_t> misplaced = cut(sound8, sound8.size());
    // Twenty bytes after the palette put its marker 789 bytes from the end instead of 769, so it
    // is no longer where it is looked for.
    misplaced.insert(misplaced.end(), 20, 0);
    std::vector<uint8_t> trailing = sound1;
    // A 1-bit image has no palette at the end, so these bytes belong to nothing.
    trailing.insert(trailing.end(), 5, 0);
    PcxHeaderFields origin = Header(8, 1, 2, 1, 2);
    // With xMin 3 and xMax 4 the width is still 2, which leaves the origin as the only oddity.
    origin.xMin = 3;
    origin.xMax = 4;
    PcxHeaderFields noDpi = Header(8, 1, 2, 1, 2);
    noDpi.horizontalDpi = 0;
    noDpi.verticalDpi = 0;
    // Worked cases: 0xC8 is a run of 8, which fills both 4-byte scan lines, so one run crosses.
    // With 3 planes of 2-byte lines and 2 rows there are 12 bytes in four runs of 3. Each run
    // crosses a plane line boundary, but the scan line boundary at byte 6 falls between two runs
    // and is not crossed. For the missing padding, 2 lines of 4 bytes need 8 and the body has 7,
    // the last one a pixel.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        // Decides both the prefix and the exit status: an error gives "error: " and 1, a tolerated
        // departure gives "note: " and 0.
        bool error;
        // Only the start of the text after the prefix, because the output is searched for it; "cut
        // short: " leaves the byte counts open.
        const char* finding;
    } cases[] = {
        {"not PCX", with(sound8, 0, 0x42), true, "not a PCX or DCX file: its first byte is 66"},
        {"header cut", cut(sound8, 60), true, "cut short: the file has 60 bytes, less than the 128-byte header (68 missing)"},
        {"body cut", cut(sound24, 400), true, "cut short: "},
        {"narrow lines", with(sound8, 66, 20), true, "bytes per line 20 is too small for the width 37"},
        {"true colour in version 3", with(sound24, 1, 3), true, "three 8-bit planes (true colour) need version 5"},
        {"no palette", cut(sound8, sound8.size() - 769), true, "the 256-colour palette is missing"},
        {"palette cut", cut(sound8, sound8.size() - 300), true, "cut short inside the 256-colour palette: 300 of its 769 bytes"},
        {"marker misplaced", misplaced, true, "the 256-colour palette's marker is misplaced"},
        {"odd bytes per line", RawPcx(Header(8, 1, 3, 1, 3), {1, 2, 3}, true), false, "odd bytes per line (3)"},
        {"run across scan lines", RawPcx(Header(8, 1, 4, 2, 4), {0xC8, 5}, true), false,
         "1 run crosses from one scan line into the next"},
        {"runs across planes", RawPcx(Header(8, 3, 2, 2, 2), {0xC3, 5, 0xC3, 6, 0xC3, 7, 0xC3, 8}, false), false,
         "4 runs cross from one plane line into the next"},
        {"trailing bytes", trailing, false, "5 trailing bytes after the image"},
        {"unused palette", RawPcx(Header(8, 3, 2, 1, 2), {1, 2, 3, 4, 5, 6}, true), false,
         "a 256-colour palette after the image, which readers of this layout do not use"},
        {"origin", RawPcx(origin, {1, 2}, true), false, "unusual origin 3,0"},
        {"no resolution", RawPcx(noDpi, {1, 2}, true), false, "no resolution given"},
        {"padding missing at the end", RawPcx(Header(8, 1, 3, 2, 4), {1, 2, 3, 4, 5, 6, 7}, true), false,
         "padding missing only at the very end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(dir + "f.pcx", c.file));
        const ProgramRun run = RunPcxconv("check " + ShellQuote(dir + "f.pcx"));
        EXPECT_EQ(run.status, c.error ? 1 : 0) << run.out;
        const std::string line = dir + "f.pcx: " + (c.error ? "error: " : "note: ") + c.finding;
        EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        // A departure must not also be reported as an error. The opposite is not tested: a faulty
        // file may carry notes as well.
        if (!c.error) {
            EXPECT_EQ(run.out.find(": error: "), std::string::npos) << run.out;
        }
    }
    ASSERT_TRUE(WriteFileBytes(dir + "good.pcx", sound8));
    const ProgramRun good = RunPcxconv("check " + ShellQuote(dir + "good.pcx"));
    EXPECT_EQ(good.status, 0);
    // The whole output is compared, so a file without findings gets this one line and no note.
    EXPECT_EQ(good.out, dir + "good.pcx: ok\n");
}

TEST(PcxconvCheck, JsonReportsEveryFile)
{
    if (!HavePillow()) {
        SKIP_OR_FAIL("Pillow is not installed");
    }
    const std::string dir = FreshDir("check-json");
    std::vector<uint8_t> bad = PcxFileOf(PatternFixture(8, 1, 5, 9, 9));
    // Dropping the marker and the 768 palette bytes leaves a complete image without its palette,
    // which is one error.
    bad.resize(bad.size() - 769);
    ASSERT_TRUE(WriteFileBytes(dir + "bad.pcx", bad));
    ASSERT_TRUE(WriteFileBytes(dir + "odd.pcx", RawPcx(Header(8, 1, 3, 1, 3), {1, 2, 3}, true)));
    // The report goes to a file, so standard output holds only what Python prints: errors/notes
    // for each file, in the order of the arguments. The echo must come straight after check,
    // because $? holds the status of the last command run.
    const ProgramRun run = RunShell(
        ShellQuote(PcxconvPath()) + " check --json " + ShellQuote(dir + "bad.pcx") + " " +
        ShellQuote(dir + "odd.pcx") + " " + ShellQuote(dir + "missing.pcx") + " > " + ShellQuote(dir + "r.json") +
        "; echo $? >> " + ShellQuote(dir + "status") + "; /usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); "
        "print(\" \".join(\"%d/%d\" % (len(f[\"errors\"]), len(f[\"notes\"])) for f in r))' " + ShellQuote(dir + "r.json"));
    // The third file was never written: a path that cannot be read still gets its own entry, with
    // one error, and does not stop the report.
    EXPECT_EQ(run.out, "1/0 0/1 1/0\n") << run.err;
    // One file with an error is enough for status 1, even though odd.pcx has only a note.
    EXPECT_EQ(ReadFileBytes(dir + "status"), (std::vector<uint8_t>{'1', '\n'}));
}

#endif  // _WIN32
