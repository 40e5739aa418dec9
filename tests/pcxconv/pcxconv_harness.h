// Running the real pcxconv program from the tests, and the small readers
// and builders the tests use to look at what it wrote: PNM rasters, the
// chunks of a PNG, PCX fixtures of every layout with the colours a reader
// must see.
//
// pcxconv is built for Linux only, so every test of this program skips on
// Windows.
#ifndef PCXFLT_TESTS_PCXCONV_HARNESS_H
#define PCXFLT_TESTS_PCXCONV_HARNESS_H

#include <stdint.h>

#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;     // exit status; -1 when it did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

// The pcxconv program beside this test program.
std::string PcxconvPath();
// A word quoted for the shell.
std::string ShellQuote(const std::string& word);
// Runs `pcxconv ARGUMENTS` (already quoted as needed) through the shell.
ProgramRun RunPcxconv(const std::string& arguments);
// Runs a shell command line; `pcxconv` in it should be given as
// ShellQuote(PcxconvPath()).
ProgramRun RunShell(const std::string& commandLine);
// Peak resident memory in KB of one run of `arguments` (the program and its
// arguments, unquoted), with standard output thrown away; -1 when it did
// not exit with status `wantedStatus`.
long PeakMemoryKb(const std::vector<std::string>& arguments, int wantedStatus = 0);
// Starts pcxconv with `arguments` (unquoted) and its standard error in the
// file `messages`, without waiting for it; the child's pid, or -1.
int StartPcxconv(const std::vector<std::string>& arguments, const std::string& messages);
// A fresh folder inside the scratch folder.
std::string FreshDir(const std::string& name);
// Removes a folder FreshDir made, for tests that leave large files.
void RemoveDir(const std::string& dir);
// Names in a folder (without . and ..).
std::vector<std::string> FolderEntries(const std::string& folder);
// The folder holds exactly `names` (so no temporary file was left behind).
void ExpectFolderHolds(const std::string& folder, std::vector<std::string> names);
// A message of one line, as every refusal is.
bool OneLine(const std::string& text);
bool HaveReferenceTool(const std::string& name);
// /usr/bin/python3 with PIL.
bool HavePillow();

// An image as 8-bit red, green, blue.
struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* At(int32_t x, int32_t y) const
    {
        return rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    }
};
bool operator==(const RgbImage& a, const RgbImage& b);
// A readable account of the first difference, for failure messages.
std::string FirstDifference(const RgbImage& a, const RgbImage& b);

// Raw PBM (P4), PGM (P5) and PPM (P6) of maxval 255 (or 1 for PBM).
bool ParsePnm(const std::string& bytes, RgbImage* image);
bool ReadPnmFile(const std::string& path, RgbImage* image);
// Writes a raw PPM.
bool WritePpmFile(const std::string& path, const RgbImage& image);
// The raster of a PAM of 8-bit samples: what follows its header (empty
// without one).
std::vector<uint8_t> PamRaster(const std::vector<uint8_t>& pam);
// A PNG decoded by netpbm's pngtopnm (as PPM).
bool DecodePngWithNetpbm(const std::string& path, RgbImage* image);
// A PCX file decoded by netpbm's pcxtoppm.
bool DecodePcxWithNetpbm(const std::string& path, RgbImage* image);

// The chunks of a PNG file that tell how it stores the image.
struct PngChunks {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colourType = -1;         // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    std::vector<uint8_t> plte;  // red, green, blue entries
    bool hasPhys = false;
    uint32_t physX = 0;
    uint32_t physY = 0;
    int physUnit = 0;
};
bool ReadPngChunks(const std::string& path, PngChunks* chunks);

// A PCX fixture: the pixels as palette indices (or colours for 24 bits),
// the layout, and the colours a reader of this filter must see.
struct PcxFixture {
    int bitsPerPlane = 8;
    int planes = 1;
    int version = 5;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;      // index, or 0xRRGGBB for 24 bits
    std::vector<uint8_t> colourMap;    // 48 bytes of the header
    std::vector<uint8_t> trailingRgb;  // 768 bytes, for 8 bits in one plane
    uint16_t dpi = 72;
};
// A fixture of the layout with a pattern that uses every index it can.
PcxFixture PatternFixture(int bitsPerPlane, int planes, int version, int32_t width,
                          int32_t height);
// The fixture as a PCX file (run-length encoded, bytes per line even).
std::vector<uint8_t> PcxFileOf(const PcxFixture& fixture);
// The colours the filter's readers give each pixel (its palette rules).
RgbImage ExpectedColours(const PcxFixture& fixture);
// The palette the filter gives a fixture of indexed layout (RGB entries).
std::vector<uint8_t> ExpectedPalette(const PcxFixture& fixture);
// The depth the filter describes the fixture with.
int ExpectedBitsPerPixel(const PcxFixture& fixture);

#endif
