// Writes a PNG file row by row through libpng: a palette image at 1, 2, 4
// or 8 bits with the image's palette, or an 8-bit RGB image, with the
// resolution in pHYs. Rows come top first in the filter's bitmap layout.
#ifndef PCXCONV_PNG_ROW_WRITER_H
#define PCXCONV_PNG_ROW_WRITER_H

#include <stdio.h>

#include <png.h>

#include "image_description.h"

struct PngRowWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char error[256] = {0};  // libpng's reason for the last failure
    int errorErrno = 0;     // errno when it failed, 0 when none was set
};

// Each returns false on failure, with the reason in `error`.
bool StartPngRows(PngRowWriter* writer, FILE* file, const ImageDescription& image);
bool WritePngRow(PngRowWriter* writer, const uint8_t* row);
bool FinishPngRows(PngRowWriter* writer);
void DestroyPngRowWriter(PngRowWriter* writer);

#endif
