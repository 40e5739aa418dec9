// The query command on the sample files of other programs, through the
// filter library's entry point: the description of every accepted file,
// and the rejection of the others.
#include <stdint.h>

#include <string>
#include <vector>

#include "reader_fixtures.h"

namespace {

// Sixteen entries of three bytes, 96 hex digits in all, in the same blue, green, red order as the
// palettes written out below. It is what the query is expected to report for animals.pcx.
const char kBuiltInTable[] =
    "000000004040c00000ff404000c00040ff40c0c000ffff40"
    "0000c04040ffc000c0ff40ff00c0c040ffffc0c0c0ffffff";

// What a query should report for one sample file. The entries below are filled in by position, so
// the order of the fields has to match them.
struct CorpusCase {
    const char* file;
    // The delivered depth can be larger than the file's own: animals.pcx has 3 bits per pixel and
    // is delivered with 4, and its palette has 16 entries to match. At 24 bits paletteSize is 0.
    int32_t width, height, bitsPerPixel, sourceBitsPerPixel, paletteSize;
    // imageSize counts delivered rows, each padded to a multiple of four bytes. For rose.pcx 38
    // pixels of 4 bits take 19 bytes, padded to 20, and 48 rows make 960.
    int32_t xResolution, yResolution, imageSize;
    const char* text;
    // A code can be set although the query succeeds: 01r_00.pcx is described in full and still
    // reports FLTERR_FORMAT.
    int32_t errorCode;
    // "trailing": the file's last 768 bytes, each entry reversed; "none": no
    // palette; otherwise the palette bytes in hex (blue, green, red).
    const char* palette;
};

// Together the entries cover each delivered depth: 1, 2, 4, 8 and 24 bits. A new file needs its
// values in delivered form, with the padded image size and the palette as blue, green, red.
const CorpusCase kAccepted[] = {
    {"CGA_BW.PCX", 640, 200, 1, 1, 2, 25196850, 7874015, 16000, "RLE compressed", 0,
     "000000ffffff"},
    {"DARKSTAR.PCX", 88, 52, 1, 1, 2, 12598425, 7874015, 624, "RLE compressed", 0,
     "000000ffffff"},
    {"no-palette-monochrome.pcx", 128, 152, 1, 1, 2, 2834645, 2834645, 2432, "RLE compressed", 0,
     "000000ffffff"},
    {"pil184.pcx", 447, 144, 1, 1, 2, 11732283, 11732283, 8064, "RLE compressed", 0,
     "000000ffffff"},
    {"pcx_overrun.bin", 447, 144, 1, 1, 2, 334251968, 11732283, 8064, "RLE compressed", 0,
     "000000ffffff"},
    // Two-bit files take the first four colour map entries.
    {"CGA_FSD.PCX", 320, 200, 2, 2, 4, 12598425, 7874015, 16000, "RLE compressed", 0,
     "000000ffff00ff00ffffffff"},
    {"CGA_RGBI.PCX", 320, 200, 2, 2, 4, 12598425, 7874015, 16000, "RLE compressed", 0,
     "13131367ffa4000000000000"},
    {"CGA_TST1.PCX", 320, 200, 2, 2, 4, 12598425, 7874015, 16000, "RLE compressed", 0,
     "3e3e3e0000f0000000000000"},
    {"rose.pcx", 38, 48, 4, 4, 16, 25196850, 18897637, 960, "RLE compressed", 0,
     "000000a8000000a800a8a8000000a8a800a80054a8a8a8a8545454fc545454fc54fcfc545454fcfc54fc54fcfcfc"
     "fcfc"},
    {"p_4_planes.pcx", 1, 1, 4, 4, 16, 3937007, 3937007, 4, "RLE compressed", 0,
     "0000000000000000000000ff0000000000000000000000000000000000000000000000000000000000000000000000"
     "00"},
    {"pcx_overrun2.bin", 256, 1, 4, 2, 16, 3937007, 3937007, 128, "RLE compressed", 0,
     "000000000000000000000000000000000000000000000000ffffffffffffffffffffffffffffffffffffffffffffffff"},
    {"animals.pcx", 239, 157, 4, 3, 16, 25196850, 13779527, 18840, "RLE compressed", 0,
     kBuiltInTable},
    {"GMARBLES.PCX", 1419, 1001, 8, 8, 256, 11811023, 11811023, 1421420, "RLE compressed", 0,
     "trailing"},
    {"odd_stride.pcx", 371, 150, 8, 8, 256, 11811023, 11811023, 55800, "RLE compressed", 0,
     "trailing"},
    // No trailing palette: open, with the format error and a black palette.
    {"01r_00.pcx", 88, 52, 8, 8, 256, 12598425, 7874015, 4576, "RLE compressed", FLTERR_FORMAT,
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
    {"MARBLES.PCX", 1419, 1001, 24, 24, 0, 11811023, 11811023, 4264260, "RLE compressed", 0, "none"},
    {"input.pcx", 70, 46, 24, 24, 0, 2755905, 1811023, 9752, "RLE compressed", 0, "none"},
};

// Builds the expected palette from the file itself, so that 256 entries need not be written out.
// The last 768 bytes are red, green, blue triples and come out as blue, green, red. The file must
// hold at least 768 bytes, because the start is an unsigned subtraction.
std::vector<uint8_t> TrailingPaletteOf(const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> bgr;
    for (size_t i = file.size() - 768; i + 2 < file.size(); i += 3) {
        bgr.push_back(file[i + 2]);
        bgr.push_back(file[i + 1]);
        bgr.push_back(file[i]);
    }
    return bgr;
}

// The README stands for the whole collection. Once it is found, a single sample that is missing or
// empty makes its test fail instead of being passed over.
bool HaveCorpus()
{
    return FileExists(CorpusDir() + "/README.md");
}

TEST(CorpusQuery, EveryAcceptedFileIsDescribed)
{
    if (!HaveCorpus()) {
        SKIP_OR_FAIL("no sample files at " + CorpusDir());
    }
    for (const CorpusCase& c : kAccepted) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = ReadFileBytes(CorpusDir() + "/" + c.file);
        ASSERT_FALSE(file.empty());
        // A new host for each file keeps the recorded seeks and the reported fields of one sample
        // out of the next one's checks.
        ReaderHost host;
        host.SetInput(file);
        // The result and the error code are checked separately, because an accepted file may carry
        // a code.
        EXPECT_EQ(1, host.Run(FLTCMD_QUERY));
        EXPECT_EQ(c.errorCode, host.record.ErrorCode);
        EXPECT_EQ(c.width, host.record.Width);
        EXPECT_EQ(c.height, host.record.Height);
        EXPECT_EQ(c.bitsPerPixel, host.record.BitsPerPixel);
        EXPECT_EQ(c.sourceBitsPerPixel, host.record.SourceBitsPerPixel);
        EXPECT_EQ(c.paletteSize, host.record.PaletteSize);
        EXPECT_EQ(c.xResolution, host.record.XResolution);
        EXPECT_EQ(c.yResolution, host.record.YResolution);
        EXPECT_EQ(c.imageSize, host.record.ImageSize);
        EXPECT_EQ(std::string(c.text), CompressionText(host.record));
        // The column holds either a keyword or hex digits. As a string it can be compared by its
        // text, which a character pointer would not allow.
        const std::string palette = c.palette;
        if (palette == "none") {
            // The filter gives no palette at all for 24-bit images, so the pointer itself has to
            // be null.
            EXPECT_EQ(nullptr, host.record.Palette);
        } else if (palette == "trailing") {
            EXPECT_EQ(TrailingPaletteOf(file), PaletteBytes(host.record));
        } else {
            EXPECT_EQ(HexBytes(palette), PaletteBytes(host.record));
        }
        // The trailing palette is looked for only in one-plane 8-bit files.
        const bool seeksToPalette = c.bitsPerPixel == 8;
        // Each pair is an offset and an origin. Every query goes to the start of the file once, to
        // read the header.
        std::vector<std::vector<int64_t>> seeks = {{0, 0}};
        if (seeksToPalette) {
            // Origin 2 counts from the end: 769 bytes back is one byte ahead of the 768 palette
            // bytes. The seek is expected for 01r_00.pcx as well, since the filter has to look
            // there to find the palette missing.
            seeks.push_back({-769, 2});
        }
        // The whole list is compared, so an extra seek, a missing one or a different order fails.
        EXPECT_EQ(seeks, SeekArgs(host));
        // The release comes last because it clears the palette pointer that the checks above read.
        EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
    }
}

TEST(CorpusQuery, ContainersAndBrokenHeadersAreRejected)
{
    if (!HaveCorpus()) {
        SKIP_OR_FAIL("no sample files at " + CorpusDir());
    }
    for (const char* name : {"hopper.dcx", "ossfuzz-4836216264589312.pcx"}) {
        SCOPED_TRACE(name);
        ReaderHost host;
        host.SetInput(ReadFileBytes(CorpusDir() + "/" + name));
        // A sample that could not be read would leave the input empty, and a rejection of that
        // would prove nothing about the file.
        ASSERT_FALSE(host.input.empty());
        EXPECT_EQ(0, host.Run(FLTCMD_QUERY));
        EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
        // A rejected file must leave no partial description: sizes stay zero and no palette is
        // set.
        EXPECT_EQ(0, host.record.Width);
        EXPECT_EQ(0, host.record.ImageSize);
        EXPECT_EQ(nullptr, host.record.Palette);
        // The release is still called after a failed query, and has to succeed and clear the
        // filter's state pointer.
        EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
        EXPECT_EQ(nullptr, host.record.FilterData);
    }
}

#if !defined(_WIN32)
// A reference decoder's reading of the palettes it understands the same way:
// the 16-colour colour map files and the 256-colour trailing palettes. (The
// decoder runs on the native build only.)
TEST(CorpusQuery, PalettesAgreeWithAReferenceDecoder)
{
    if (!HaveCorpus()) {
        SKIP_OR_FAIL("no sample files at " + CorpusDir());
    }
    // Importing the module on its own first tells a missing Pillow apart from a failure to decode
    // one of the samples below.
    if (RunCommand("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) {
        SKIP_OR_FAIL("python3-pil is not installed");
    }
    // The first two have 16-entry palettes from the header's colour map, the third a 256-entry
    // palette at the end of the file.
    for (const char* name : {"rose.pcx", "p_4_planes.pcx", "odd_stride.pcx"}) {
        SCOPED_TRACE(name);
        const std::string path = CorpusDir() + "/" + name;
        std::string hex;
        // The script stands in double quotes for the shell, so it must contain none itself; its
        // line breaks separate the Python statements. The path follows as the script's only
        // argument, and the palette comes back as hex text.
        ASSERT_EQ(0, RunCommand("/usr/bin/python3 -c \"import sys\n"
                                "from PIL import Image\n"
                                "p = Image.open(sys.argv[1]).getpalette()\n"
                                "print(bytes(p).hex())\" '" + path + "'",
                                &hex));
        std::vector<uint8_t> rgb = HexBytes(hex);
        ReaderHost host;
        host.SetInput(ReadFileBytes(path));
        ASSERT_EQ(1, host.Run(FLTCMD_QUERY));
        const std::vector<uint8_t> ours = PaletteBytes(host.record);
        // Equal lengths are required before the loop, which indexes both lists by the length of
        // the first: 48 bytes for 16 entries, 768 for 256.
        ASSERT_EQ(rgb.size(), ours.size());
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            // Pillow lists red, green, blue and the filter blue, green, red, so the outer two
            // bytes are compared crosswise. For entry 1, where i is 3, red is rgb[3] and ours[5].
            EXPECT_EQ(rgb[i], ours[i + 2]) << "entry " << i / 3;
            EXPECT_EQ(rgb[i + 1], ours[i + 1]) << "entry " << i / 3;
            EXPECT_EQ(rgb[i + 2], ours[i]) << "entry " << i / 3;
        }
        EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
    }
}
#endif

}  // namespace
