// The smaller things end to end: --format decides over the extension and
// works on standard output, pnm picks the natural kind, refusals name only
// formats that would work, export names and --dpi, info on several files
// and its JSON palette.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// Runs the pcxconv program as a separate process and judges it by exit status, messages and the
// bytes it writes, so nothing here depends on its internals. Each Linux test takes its own fresh
// folder, has WriteSamples put three small PCX files there, and feeds them to import, export or
// info. Files that export needs are first made by an import, so those steps are asserted before
// anything is built on them. Status 1 is expected when a file cannot be handled as asked, and
// status 2 when the command line itself is wrong. On Windows a single skipped test stands in for
// the whole set.
TEST(PcxconvFormats, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

// Holds the paths of the files, not their contents.
struct Samples {
    std::string bilevel;  // 1 bit
    std::string grey;     // 8 bits, version 0: a grey ramp
    std::string colour;   // 4 bits with the header colour map
};

// The file names are appended to dir as it stands, so dir must end in a separator. Each picture is
// 9 x 4 pixels, which is where the "width: 9" in the info test comes from.
Samples WriteSamples(const std::string& dir)
{
    Samples s{dir + "bilevel.pcx", dir + "grey.pcx", dir + "colour.pcx"};
    WriteFileBytes(s.bilevel, PcxFileOf(PatternFixture(1, 1, 5, 9, 4)));
    WriteFileBytes(s.grey, PcxFileOf(PatternFixture(8, 1, 0, 9, 4)));
    WriteFileBytes(s.colour, PcxFileOf(PatternFixture(4, 1, 5, 9, 4)));
    return s;
}

// Gives the first two bytes of a file, or an empty string for a shorter one, so a truncated output
// fails the comparison instead of being read past its end.
std::string MagicOf(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return bytes.size() < 2 ? std::string() : std::string(bytes.begin(), bytes.begin() + 2);
}

}  // namespace

TEST(PcxconvFormats, FormatDecidesAndPnmIsTheNaturalKind)
{
    const std::string dir = FreshDir("formats-kind");
    const Samples s = WriteSamples(dir);
    // The magic column is what standard output must carry. Neighbouring rows expect different
    // magics, so an output left over from the row before cannot pass for a new one.
    const struct {
        std::string input;
        std::string options;
        std::string magic;
    } cases[] = {
        {s.bilevel, "--format pnm", "P4"},
        {s.grey, "--format pnm", "P5"},
        {s.colour, "--format pnm", "P6"},
        {s.grey, "--format pgm", "P5"},
        {s.colour, "--format pam", "P7"},
        {s.colour, "--format png", "\x89P"},
        {s.bilevel, "--format pbm", "P4"},
        {s.colour, "", "P6"},  // standard output's default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + c.options);
        // To a file whose extension says otherwise, and to standard output.
        ProgramRun run = RunPcxconv("import " + ShellQuote(c.input) + " " + ShellQuote(dir + "out.png") + " " +
                                    (c.options.empty() ? "--format ppm" : c.options));
        ASSERT_EQ(run.status, 0) << run.err;
        // The row without options was given --format ppm for this run, because the .png name would
        // otherwise have decided; P6 is therefore expected here.
        EXPECT_EQ(MagicOf(dir + "out.png"), c.options.empty() ? "P6" : c.magic);
        run = RunShell(ShellQuote(PcxconvPath()) + " import " + ShellQuote(c.input) + " - " + c.options +
                       " > " + ShellQuote(dir + "stdout"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(MagicOf(dir + "stdout"), c.magic);
    }
}

TEST(PcxconvFormats, RefusalsNameOnlyWhatWouldWork)
{
    const std::string dir = FreshDir("formats-refusal");
    const Samples s = WriteSamples(dir);
    ProgramRun run = RunPcxconv("import " + ShellQuote(s.colour) + " " + ShellQuote(dir + "x.pbm"));
    EXPECT_EQ(run.status, 1);
    // The leading semicolon and the closing newline pin down the whole list, so one format too
    // many fails as surely as one missing. The grey sample below must be offered PGM as well, but
    // still not PBM.
    EXPECT_NE(run.err.find("; write PNG, PPM or PAM\n"), std::string::npos) << run.err;
    run = RunPcxconv("import " + ShellQuote(s.grey) + " " + ShellQuote(dir + "x.pbm"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("; write PNG, PGM, PPM or PAM\n"), std::string::npos) << run.err;

    // An export's output is a PCX file by name, or by --format pcx.
    ASSERT_EQ(RunPcxconv("import " + ShellQuote(s.colour) + " " + ShellQuote(dir + "c.ppm")).status, 0);
    // The .img name says nothing about the format, so this is a usage error, and no output may be
    // left behind. The same command with --format pcx then has to succeed.
    run = RunPcxconv("export " + ShellQuote(dir + "c.ppm") + " " + ShellQuote(dir + "c.img"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--format pcx"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(dir + "c.img"));
    run = RunPcxconv("export " + ShellQuote(dir + "c.ppm") + " " + ShellQuote(dir + "c.img") + " --format pcx");
    ASSERT_EQ(run.status, 0) << run.err;
    // PCX files begin with the byte 10, which shows that the content is PCX in spite of the name.
    EXPECT_EQ(ReadFileBytes(dir + "c.img")[0], 10);
    // Here the name is right but the option contradicts it: export writes PCX only, so the option
    // is refused and not ignored.
    run = RunPcxconv("export " + ShellQuote(dir + "c.ppm") + " " + ShellQuote(dir + "c.pcx") + " --format png");
    EXPECT_EQ(run.status, 2);
}

TEST(PcxconvFormats, DpiSetsTheExportedResolution)
{
    const std::string dir = FreshDir("formats-dpi");
    const Samples s = WriteSamples(dir);
    ASSERT_EQ(RunPcxconv("import " + ShellQuote(s.colour) + " " + ShellQuote(dir + "c.ppm")).status, 0);
    // A pair is horizontal then vertical, and a single number serves for both. 54546 is the
    // highest value accepted; 54547 is among the refused ones below.
    const struct {
        const char* dpi;
        const char* expected;
    } cases[] = {{"300,150", "horizontal dpi: 300\nvertical dpi: 150\n"},
                 {"96", "horizontal dpi: 96\nvertical dpi: 96\n"},
                 {"54546", "horizontal dpi: 54546\nvertical dpi: 54546\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        ASSERT_EQ(RunPcxconv("export " + ShellQuote(dir + "c.ppm") + " " + ShellQuote(dir + "c.pcx") +
                             " --dpi " + c.dpi).status, 0);
        // info is given only the path, so the numbers it prints have to come from the exported
        // file.
        const ProgramRun info = RunPcxconv("info " + ShellQuote(dir + "c.pcx"));
        EXPECT_NE(info.out.find(c.expected), std::string::npos) << info.out;
    }
    for (const char* bad : {"0", "54547", "72,", "x"}) {
        EXPECT_EQ(RunPcxconv("export " + ShellQuote(dir + "c.ppm") + " " + ShellQuote(dir + "d.pcx") +
                             " --dpi " + bad).status, 2) << bad;
    }
}

TEST(PcxconvFormats, InfoOnSeveralFilesWithPalettes)
{
    if (!HavePillow()) {
        SKIP_OR_FAIL("Pillow is not installed");
    }
    const std::string dir = FreshDir("formats-info");
    const Samples s = WriteSamples(dir);
    // none.pcx is never created. It stands in the middle to show that a failure on one file does
    // not stop the next, though it still makes the final status 1.
    ProgramRun run = RunPcxconv("info " + ShellQuote(s.bilevel) + " " + ShellQuote(dir + "none.pcx") + " " +
                                ShellQuote(s.colour));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("file: " + s.bilevel + "\nwidth: 9\n"), 0u) << run.out;
    EXPECT_NE(run.out.find("\n\nfile: " + s.colour + "\nwidth: 9\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("none.pcx"), std::string::npos) << run.err;

    // The JSON palette: the colours the filter gives, red, green, blue.
    run = RunShell(ShellQuote(PcxconvPath()) + " info --json " + ShellQuote(s.colour) + " " + ShellQuote(s.grey) +
                   " | /usr/bin/python3 -c 'import json,sys; r=json.load(sys.stdin); "
                   "print(\";\".join(\"%s %d %d %s\" % (f[\"file\"][-9:], f[\"palette_size\"], len(f[\"palette\"]), "
                   "\",\".join(str(v) for e in f[\"palette\"] for v in e)) for f in r))'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (const std::string& path : {s.colour, s.grey}) {
        // These arguments must stay the same as in WriteSamples, or the expected palette would
        // belong to another picture.
        const PcxFixture fixture = PatternFixture(8, 1, 0, 9, 4);
        const std::vector<uint8_t> palette =
            ExpectedPalette(path == s.colour ? PatternFixture(4, 1, 5, 9, 4) : fixture);
        std::string values;
        for (uint8_t v : palette) {
            values += (values.empty() ? "" : ",") + std::to_string(v);
        }
        // The palette has three bytes an entry, so 48 bytes would mean 16 entries. The count
        // appears twice because palette_size and the array length must agree.
        expected += (expected.empty() ? "" : ";") + path.substr(path.size() - 9) + " " +
                    std::to_string(palette.size() / 3) + " " + std::to_string(palette.size() / 3) + " " + values;
    }
    EXPECT_EQ(run.out, expected + "\n");
}

#endif  // _WIN32
