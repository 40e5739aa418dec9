// PNG's per-row filters (None, Sub, Up, Average, Paeth) and the choice of
// one for each row by the smallest sum of the filtered bytes taken as
// signed values, the usual guess at what deflate packs best.
#ifndef PCXCONV_PNG_ROW_FILTER_H
#define PCXCONV_PNG_ROW_FILTER_H

#include <stddef.h>
#include <stdint.h>

enum class PngFilterChoice {
    None,      // every row unfiltered (palette images)
    Paeth,     // every row Paeth
    Adaptive,  // each row the filter of the smallest signed sum
};

// Filters `row` against `previous` (all zeros for the first row) into
// `out`: the filter type byte, then `rowBytes` bytes. `bytesPerPixel` is
// at least 1. `scratch` holds 4 x (rowBytes + 1) bytes for Adaptive.
void FilterPngRow(PngFilterChoice choice, const uint8_t* previous, const uint8_t* row,
                  size_t rowBytes, size_t bytesPerPixel, uint8_t* out, uint8_t* scratch);

#endif
