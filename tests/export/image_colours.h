// A decoded picture as plain colours, to compare an exported host image with
// what any reader makes of the file.
#ifndef PCXFLT_TESTS_EXPORT_IMAGE_COLOURS_H
#define PCXFLT_TESTS_EXPORT_IMAGE_COLOURS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "export_fixture.h"

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb& other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
};

struct ColourImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgb> pixels;  // top row first
};

// The pixel value at column x of a bitmap row: a palette index for 1, 4 and
// 8 bits, 0xRRGGBB for 24.
uint32_t PixelValue(const Bytes& row, int32_t x, int32_t bitsPerPixel);

// The colours of host rows (top row first) through a palette of blue,
// green, red entries (24-bit rows need none); indices past the palette are
// black, as the file stores them.
ColourImage ColoursOf(const std::vector<Bytes>& rows, int32_t width, int32_t bitsPerPixel,
                      const uint8_t* palette, int32_t paletteSize);

// A binary PPM (P6, maxval 255) as colours; false when it is not one.
bool ParsePpm(const std::string& bytes, ColourImage* image, std::string* why);

// The first pixel that differs, described, or "" when the images match.
std::string FirstDifference(const ColourImage& expected, const ColourImage& actual);

#endif
