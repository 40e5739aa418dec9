// Synthetic PCX files of every layout with known pixels, the rows the host
// should get for them, and a host for whole imports through FilterEntry.
#ifndef PCXFLT_TESTS_IMPORT_SYNTHETIC_IMAGES_H
#define PCXFLT_TESTS_IMPORT_SYNTHETIC_IMAGES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "test_host.h"
#include "test_support.h"

// A file layout: bits per plane x planes, and the host depth it gets.
struct Layout {
    const char* name;
    int32_t bitsPerPlane;
    int32_t planes;
    int32_t hostDepth;
};

// Every layout the filter imports.
const std::vector<Layout>& AllLayouts();

// An image as the file holds it: per pixel the file's value (an index of
// bitsPerPlane x planes bits, or 0xRRGGBB for three 8-bit planes).
struct FileImage {
    Layout layout;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // row-major, top row first
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Pixels drawn from a fixed seed, with stretches of equal pixels so that
// the file has runs as well as literals.
FileImage MakeFileImage(const Layout& layout, int32_t width, int32_t height, uint32_t seed);

// The plane lines of the image, scan line by scan line, each padded with
// `fill` to bytesPerLine (0: the smallest even length that holds the width).
std::vector<std::vector<uint8_t>> PlaneLines(const FileImage& image, int32_t bytesPerLine = 0,
                                             uint8_t fill = 0);
int32_t MinimalBytesPerLine(const Layout& layout, int32_t width);

// A run-length coded file of the image (version 5 unless given).
std::vector<uint8_t> MakeFile(const FileImage& image, int32_t bytesPerLine = 0,
                              uint8_t version = 5);
// The header for the image.
PcxHeaderFields HeaderFor(const FileImage& image, int32_t bytesPerLine, uint8_t version = 5);

// The value the host gets for a file pixel: three 1-bit planes become the
// even 4-bit values, true colour stays 0xRRGGBB; everything else as it is.
uint32_t HostValue(const Layout& layout, uint32_t fileValue);

// Pixel x of a delivered row at the given depth (24 bits read as blue,
// green, red and returned as 0xRRGGBB).
uint32_t PixelOf(const std::vector<uint8_t>& row, int32_t depth, int32_t x);

// A test host whose record the filter library releases when it goes.
class ImportHost : public TestHost {
public:
    ImportHost() = default;
    explicit ImportHost(const std::vector<uint8_t>& file) { SetInput(file); }
    ~ImportHost() { Run(FLTCMD_RELEASE); }
    // The pixels of the delivered rows, top row first, `width` of each.
    std::vector<std::vector<uint32_t>> DeliveredPixels(int32_t depth) const;
    // Calls of one callback after the n-th call (1-based) of another.
    size_t CallsAfter(const std::string& name, const std::string& after, size_t n) const;
};

// The expected pixels of a region (inclusive bounds) as the host gets them.
std::vector<std::vector<uint32_t>> ExpectedPixels(const FileImage& image, int32_t left,
                                                  int32_t top, int32_t right, int32_t bottom);

#endif
