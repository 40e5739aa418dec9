// Reads a whole PNG file through libpng: palette images keep their indices
// and palette, every other kind (grey, RGB, with or without alpha, 1 to 16
// bits) becomes 8-bit RGB, alpha laid on white and 16-bit samples reduced.
#ifndef PCXCONV_PNG_IMAGE_READER_H
#define PCXCONV_PNG_IMAGE_READER_H

#include <stdio.h>

#include <vector>

#include <png.h>

#include "image_description.h"

struct PngImage {
    int32_t width = 0;
    int32_t height = 0;
    bool indexed = false;             // pixels are one palette index each
    std::vector<RgbColour> palette;   // indexed images: entries laid on white
    std::vector<uint8_t> pixels;      // indices, or red, green, blue per pixel; a spare byte
    int32_t xPixelsPerKm = 0;         // from pHYs; 0 when it gives none
    int32_t yPixelsPerKm = 0;
};

struct PngImageReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char error[256] = {0};
    int interlaced = 0;
    int channels = 0;   // after the transformations: 1 (indices), 3 or 4
    int sampleBytes = 1;
    std::vector<uint8_t> rawRows;  // interlaced images only
};

// The PNG signature.
bool LooksLikePng(const std::vector<uint8_t>& firstBytes);
// Reads the header; false with `error` on failure. Size and palette are in
// `image` afterwards.
bool StartPngImage(PngImageReader* reader, FILE* file, PngImage* image);
// Reads the pixels into `image`; false with `error` on failure.
bool ReadPngPixels(PngImageReader* reader, PngImage* image);
void DestroyPngImageReader(PngImageReader* reader);

#endif
