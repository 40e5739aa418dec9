// Writes a netpbm image row by row through libnetpbm: PPM or PAM (RGB) for
// any image, PGM for a palette of greys, PBM for a palette of black and
// white. Rows come top first in the filter's bitmap layout.
#ifndef PCXCONV_PNM_ROW_WRITER_H
#define PCXCONV_PNM_ROW_WRITER_H

#include <stdio.h>

#include <string>
#include <vector>

#include <pam.h>

#include "image_description.h"

enum class PnmKind { Ppm, Pgm, Pbm, Pam };

struct PnmRowWriter {
    struct pam pam;
    tuple* row = nullptr;
    int bitsPerPixel = 0;
    // Samples of each palette entry: three for RGB, one for grey or bilevel.
    std::vector<sample> paletteSamples;
    // Rows of one byte a sample (PPM, PGM, PAM at maxval 255) are laid out
    // here and written as they stand: the raster libnetpbm would format,
    // without going through its tuples, which would cost more than the
    // whole decoding of the PCX file.
    bool byteRows = false;
    std::vector<uint8_t> paletteBytes;
    uint64_t paletteWords[256] = {0};  // RGB entries, red in the lowest byte
    std::vector<uint8_t> rowBytes;     // one row
};

// Empty when `kind` can hold the image exactly, else why not.
std::string PnmKindRefusal(PnmKind kind, const ImageDescription& image);
// False on failure: NetpbmError() and NetpbmErrno() tell why.
bool StartPnmRows(PnmRowWriter* writer, FILE* file, PnmKind kind, const ImageDescription& image);
bool WritePnmRow(PnmRowWriter* writer, const uint8_t* row);
// For rows of one byte a sample (`byteRows`): the bytes of one row in the
// file, and the row laid out at `out`.
size_t PnmByteRowBytes(const PnmRowWriter& writer);
// `forFilePages`: the rows go to a regular file in whole pages, from a
// thread of their own (PnmBlockWriter). True-colour rows are then swapped
// 32 pixels at a time where the processor has AVX2: measured faster there
// (0.96-0.99 of the time of a 4000 x 4000 import on two processors), but
// slower (1.04-1.07) through a pipe, where the reader shares the two
// processors and the rows' thread often shares the filter's.
void LayOutPnmByteRow(const PnmRowWriter& writer, const uint8_t* row, uint8_t* out,
                      bool forFilePages = false);
void DestroyPnmRowWriter(PnmRowWriter* writer);

#endif
