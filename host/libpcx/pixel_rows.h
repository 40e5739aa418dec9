// The caller's pixel formats against the filter's bitmap rows: decoded
// rows turned into RGB, RGBA or one palette index a byte, and a caller's
// image taken into bitmap rows of the depth it is written at, with the
// census of its colours that picks that depth.
#ifndef PCXFLT_LIBPCX_PIXEL_ROWS_H
#define PCXFLT_LIBPCX_PIXEL_ROWS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pcxflt/pcx.h"

// Bytes a pixel takes in `format`, 0 for no format.
size_t FormatPixelBytes(int format);

// How delivered rows of `width` pixels at `bitsPerPixel` (24: blue, green,
// red) become rows in `format`: for indexed rows, each palette entry as the
// 4 bytes of its colour in the output's order (alpha 255), indices beyond
// the palette black.
struct RowConversion {
    int32_t width = 0;
    int32_t bitsPerPixel = 0;
    int format = 0;
    uint32_t colours[256] = {};
};
RowConversion PlanRowConversion(int32_t width, int32_t bitsPerPixel, const uint8_t* paletteRgb,
                                int32_t paletteSize, int format);
void ConvertDeliveredRow(const RowConversion& conversion, const uint8_t* row, uint8_t* out);

// A caller's image to encode.
struct SourceImage {
    const uint8_t* pixels = nullptr;
    int format = 0;
    int32_t width = 0;
    int32_t height = 0;
    size_t stride = 0;
    const uint8_t* paletteRgb = nullptr;  // PCX_FORMAT_INDEXED8
    int32_t paletteSize = 0;
};

// The distinct colours the image uses, as 0xRRGGBB, in order of first use;
// `overflowed` when there are more than 256.
struct ColourCensus {
    std::vector<uint32_t> colours;
    bool overflowed = false;
    bool indexOutOfPalette = false;  // an index at or past paletteSize
};
ColourCensus CountColours(const SourceImage& image);

// The depth for `wanted` (0: the smallest that holds every colour), or 0
// when the image does not fit the wanted depth.
int32_t ChooseDepth(const ColourCensus& census, int32_t wanted);

// How the image's rows become bitmap rows of one depth.
struct RowPlan {
    int32_t bitsPerPixel = 0;
    std::vector<uint32_t> paletteColours;  // 0xRRGGBB, the file's palette
    std::vector<uint8_t> indexOfSourceIndex;  // PCX_FORMAT_INDEXED8: file index of each index
    // RGB sources: a small open-addressing table of colour -> index.
    std::vector<uint32_t> keys;
    std::vector<uint8_t> values;
};
RowPlan PlanRows(const SourceImage& image, const ColourCensus& census, int32_t bitsPerPixel);
// The record's palette for the plan: entries of blue, green, red.
std::vector<uint8_t> PaletteBgr(const RowPlan& plan);
// Row y of the image as a bitmap row of `stride` bytes.
void FillBitmapRow(const SourceImage& image, const RowPlan& plan, int32_t y, uint8_t* row,
                   size_t stride);

#endif
