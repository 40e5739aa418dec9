// Reads a netpbm image (PBM, PGM, PPM or PAM, plain or raw, any maximum
// value) row by row through libnetpbm as 8-bit RGB, alpha laid on white.
// It can start again from the first row, so that a caller may count the
// colours in one pass and convert in a second without holding the image.
#ifndef PCXCONV_PNM_STREAM_READER_H
#define PCXCONV_PNM_STREAM_READER_H

#include <stdio.h>

#include <string>
#include <vector>

#include <pam.h>

#include "input_file.h"

struct PnmStreamReader {
    InputFile* input = nullptr;
    FILE* file = nullptr;  // the input's stream view, for libnetpbm
    struct pam pam;
    tuple* row = nullptr;
    int32_t nextRow = 0;
    std::string kindName;  // "PBM", "PGM", "PPM" or "PAM"
    // Raw rasters of one byte a sample are read as bytes, the layout
    // libnetpbm itself reads them in, without its tuples (which cost more
    // than the whole export), straight from the input at their offset.
    bool byteRows = false;
    std::vector<uint8_t> rowBytes;
    int64_t rasterOffset = 0;

    PnmStreamReader() = default;
    PnmStreamReader(const PnmStreamReader&) = delete;
    PnmStreamReader& operator=(const PnmStreamReader&) = delete;
    ~PnmStreamReader();
};

// A netpbm magic number: P1 to P7.
bool LooksLikePnm(const std::vector<uint8_t>& firstBytes);
// Reads the header. False with the reason in `error` when the file is no
// netpbm image this program converts.
bool StartPnmStream(PnmStreamReader* reader, InputFile* input, std::string* error);
// The next row as red, green, blue bytes (3 × width) in `scratch`, which
// has one spare byte after them. Null on failure.
const uint8_t* ReadPnmRowRgb(PnmStreamReader* reader, uint8_t* scratch, std::string* error);
// Back to the first row.
bool RestartPnmStream(PnmStreamReader* reader, std::string* error);

#endif
