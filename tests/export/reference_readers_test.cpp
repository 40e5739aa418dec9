// Exported files decoded by independent PCX readers (netpbm's pcxtoppm,
// ImageMagick, Pillow) show the host's colours.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exported_image.h"
#include "image_colours.h"
#include "test_support.h"

namespace {

enum class Reader { Pcxtoppm, ImageMagick, Pillow };

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Why the reader cannot be run here, or "" when it can.
std::string ReaderMissing(Reader reader)
{
    switch (reader) {
    case Reader::Pcxtoppm:
        return HaveProgram("pcxtoppm") ? "" : "pcxtoppm (Debian package netpbm) is not installed";
    case Reader::ImageMagick: {
        // Only the full path: another program named convert may come first on PATH.
        std::string version;
        RunCommand("/usr/bin/convert -version 2>/dev/null", &version);
        return version.find("ImageMagick") != std::string::npos
                   ? ""
                   : "/usr/bin/convert (Debian package imagemagick) is not installed";
    }
    case Reader::Pillow:
        return RunCommand("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0
                   ? ""
                   : "Pillow for /usr/bin/python3 (Debian package python3-pil) is not installed";
    }
    return "unknown reader";
}

// The reader's decoding of the file as a binary PPM on its standard output.
std::string DecodeCommand(Reader reader, const std::string& path)
{
    switch (reader) {
    case Reader::Pcxtoppm:
        return "pcxtoppm " + Quoted(path) + " 2>/dev/null";
    case Reader::ImageMagick:
        return "/usr/bin/convert " + Quoted(path) + " -depth 8 ppm:- 2>/dev/null";
    case Reader::Pillow:
        return "/usr/bin/python3 -c 'import sys\n"
               "from PIL import Image\n"
               "image = Image.open(sys.argv[1]).convert(\"RGB\")\n"
               "sys.stdout.buffer.write(b\"P6\\n%d %d\\n255\\n\" % image.size + image.tobytes())' " +
               Quoted(path) + " 2>/dev/null";
    }
    return "";
}

void ExpectReaderSeesTheHostsColours(Reader reader, const ExportCase& what)
{
    const std::string missing = ReaderMissing(reader);
    if (!missing.empty()) {
        SKIP_OR_FAIL(missing);
    }
    const ExportedImage exported = ExportThroughFilter(what);
    ASSERT_EQ(1, exported.exportResult);
    const std::string path = ScratchDir() + what.Name() + ".pcx";
    ASSERT_TRUE(WriteFileBytes(path, exported.file));
    std::string ppm;
    const int status = RunCommand(DecodeCommand(reader, path), &ppm);
    ASSERT_EQ(0, status) << DecodeCommand(reader, path);
    ColourImage seen;
    std::string why;
    ASSERT_TRUE(ParsePpm(ppm, &seen, &why)) << why;
    EXPECT_EQ("", FirstDifference(exported.colours, seen));
}

std::vector<ExportCase> CasesWithout(int32_t bitsPerPixel)
{
    std::vector<ExportCase> cases;
    for (const ExportCase& c : ExportCases()) {
        if (c.bitsPerPixel != bitsPerPixel) {
            cases.push_back(c);
        }
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ExportCase>& param)
{
    return param.param.Name();
}

class Pcxtoppm : public ::testing::TestWithParam<ExportCase> {};
class ImageMagick : public ::testing::TestWithParam<ExportCase> {};
class Pillow : public ::testing::TestWithParam<ExportCase> {};

#if defined(_WIN32)
#define SKIP_ON_WINDOWS() GTEST_SKIP() << "the reference readers run on the native build only"
#else
#define SKIP_ON_WINDOWS() (void)0
#endif

TEST_P(Pcxtoppm, SeesTheHostsColours)
{
    SKIP_ON_WINDOWS();
    ExpectReaderSeesTheHostsColours(Reader::Pcxtoppm, GetParam());
}

TEST_P(ImageMagick, SeesTheHostsColours)
{
    SKIP_ON_WINDOWS();
    ExpectReaderSeesTheHostsColours(Reader::ImageMagick, GetParam());
}

TEST_P(Pillow, SeesTheHostsColours)
{
    SKIP_ON_WINDOWS();
    ExpectReaderSeesTheHostsColours(Reader::Pillow, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryDepthAndWidth, Pcxtoppm, ::testing::ValuesIn(ExportCases()),
                         CaseName);
// ImageMagick 6.9.11 shows every 1-bit PCX file inverted, whoever wrote it
// (its own files and other programs' alike), so 1-bit files are left out.
INSTANTIATE_TEST_SUITE_P(AllButOneBit, ImageMagick, ::testing::ValuesIn(CasesWithout(1)),
                         CaseName);
// Pillow reads no 4-bit PCX file of one plane at all (it knows 4 bits only
// as four planes of 1 bit), so 4-bit files are left out. It also misplaces
// the green and blue planes of true-colour files 1 or 3 pixels wide whose
// plane lines carry the padding byte (any such file, not only ours; it reads
// the same widths from writers that leave the lines odd, and padded lines at
// every other width), so those two are left out as well.
std::vector<ExportCase> PillowCases()
{
    std::vector<ExportCase> cases;
    for (const ExportCase& c : CasesWithout(4)) {
        if (c.bitsPerPixel != 24 || (c.width != 1 && c.width != 3)) {
            cases.push_back(c);
        }
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(AllButFourBits, Pillow, ::testing::ValuesIn(PillowCases()), CaseName);

}  // namespace
