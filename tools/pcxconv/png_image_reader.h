// Reads a PNG file through libpng one row at a time, as the export asks
// for rows: palette images keep their indices and palette, every other
// kind (grey, RGB, with or without alpha, 1 to 16 bits) becomes 8-bit RGB,
// alpha laid on white and 16-bit samples reduced.
//
// Memory stays in the order of a row, whatever the file claims: the size
// limits are set before libpng allocates anything, and rows are decoded as
// they are asked for. Interlaced images are the exception: a row of one is
// complete only after the last pass, so they are decoded whole on the
// first row asked for, within `PngLimits::wholeImageBytes`.
#ifndef PCXCONV_PNG_IMAGE_READER_H
#define PCXCONV_PNG_IMAGE_READER_H

#include <stdint.h>

#include <memory>
#include <vector>

#include <png.h>

#include "image_description.h"
#include "input_file.h"

struct PngImage {
    int32_t width = 0;
    int32_t height = 0;
    bool indexed = false;             // pixels are one palette index each
    bool interlaced = false;
    std::vector<RgbColour> palette;   // indexed images: entries laid on white
    int32_t xPixelsPerKm = 0;         // from pHYs; 0 when it gives none
    int32_t yPixelsPerKm = 0;
};

struct PngLimits {
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    // The decoded rows of an interlaced image, which is held whole.
    uint64_t wholeImageBytes = 0;
};

struct PngImageReader {
    InputFile* input = nullptr;
    PngLimits limits;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char error[256] = {0};
    int channels = 0;   // after the transformations: 1 (indices), 3 or 4
    int sampleBytes = 1;
    size_t rawRowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;
    int32_t nextRow = 0;
    bool finished = false;  // the end of the file was read and checked
    std::vector<uint8_t> rawRow;
    // An interlaced image, decoded whole: taken with calloc so that pages
    // a damaged file never reaches are never touched.
    std::unique_ptr<uint8_t, void (*)(void*)> wholeImage{nullptr, free};
    std::vector<uint8_t> row;  // the converted row and a spare byte

    PngImageReader() = default;
    PngImageReader(const PngImageReader&) = delete;
    PngImageReader& operator=(const PngImageReader&) = delete;
    ~PngImageReader();
};

// The PNG signature.
bool LooksLikePng(const std::vector<uint8_t>& firstBytes);
// The size the IHDR chunk claims, from the first 24 bytes of the file, so
// that a size beyond the limits is refused before any decoding; false when
// the file does not begin with one.
bool PngSizeFromHeader(const std::vector<uint8_t>& firstBytes, uint32_t* width,
                       uint32_t* height);
// Reads the file's chunks up to its image data from the start of `input`;
// false with `error` on failure, and for an image beyond `limits`. Size,
// palette and resolution are in `image` afterwards.
bool StartPngImage(PngImageReader* reader, InputFile* input, const PngLimits& limits,
                   PngImage* image);
// The next row, top row first: palette indices, one byte each, or red,
// green, blue; one readable spare byte follows it. Null with `error` on
// failure. After the last row the rest of the file is checked too.
const uint8_t* ReadPngRow(PngImageReader* reader);
// Back to the first row: the file is read again from its start.
bool RestartPngImage(PngImageReader* reader);
void DestroyPngImageReader(PngImageReader* reader);

#endif
