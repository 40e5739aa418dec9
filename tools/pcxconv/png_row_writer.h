// Writes a PNG file row by row: a palette image at 1, 2, 4 or 8 bits with
// the image's palette, or an 8-bit RGB image, with the resolution in pHYs.
// Rows come top first in the filter's bitmap layout. The chunks are
// written here and the image data is deflated in strips, in parallel where
// there are cores (png_strip_deflater.h).
#ifndef PCXCONV_PNG_ROW_WRITER_H
#define PCXCONV_PNG_ROW_WRITER_H

#include <stdio.h>

#include "image_description.h"
#include "png_strip_deflater.h"

// How hard deflate tries: Default is the fastest setting whose files stay
// within 2 % of what libpng's defaults give; Fast trades size for speed,
// Best speed for size.
enum class PngCompression { Fast, Default, Best };

struct PngRowWriter {
    FILE* file = nullptr;
    int32_t bitsPerPixel = 0;
    size_t rowBytes = 0;
    PngStripDeflater deflater;
    char error[256] = {0};  // the reason for the last failure
    int errorErrno = 0;     // errno when it failed, 0 when none was set
};

// The settings for images of the depth (24: RGB, else a palette).
PngDeflateSettings PngSettingsFor(PngCompression compression, int32_t bitsPerPixel);
// Each returns false on failure, with the reason in `error`. `threads` is
// the number of worker threads (PngDeflateThreads()).
bool StartPngRows(PngRowWriter* writer, FILE* file, const ImageDescription& image,
                  PngCompression compression, size_t threads);
bool WritePngRow(PngRowWriter* writer, const uint8_t* row);
bool FinishPngRows(PngRowWriter* writer);
void DestroyPngRowWriter(PngRowWriter* writer);

#endif
