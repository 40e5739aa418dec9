// The image an export reads, recognised by its content: a PNG or a netpbm
// file, read row by row as the filter asks for them (and a second time when
// its colours had to be counted first).
#ifndef PCXCONV_EXPORT_SOURCE_H
#define PCXCONV_EXPORT_SOURCE_H

#include <string>
#include <vector>

#include "image_description.h"
#include "input_file.h"
#include "png_image_reader.h"
#include "pnm_stream_reader.h"

struct ExportSource {
    InputFile* input = nullptr;
    bool isPng = false;
    std::string formatName;  // "PNG", "PPM", ...
    int32_t width = 0;
    int32_t height = 0;
    bool indexed = false;           // rows are palette indices (PNG only)
    std::vector<RgbColour> palette;  // of an indexed image
    int32_t xPixelsPerKm = 0;
    int32_t yPixelsPerKm = 0;

    PngImage png;
    PngImageReader pngReader;
    PnmStreamReader pnm;
    int32_t nextRow = 0;
    std::vector<uint8_t> rowBuffer;  // one netpbm row, and a spare byte
};

// Recognises and opens the image, reading its header; throws a
// CommandFailure for anything that is neither PNG nor netpbm, for a broken
// file, and for an image larger than `maxWidth` x `maxHeight`.
void OpenExportSource(InputFile* input, int64_t maxWidth, int64_t maxHeight,
                      ExportSource* source);
// Back to the first row.
void RestartExportSource(ExportSource* source);
// Row `y` (0 is the top): palette indices, one byte each, for an indexed
// image, else red, green, blue. Rows come in order only (each reading
// starts again with RestartExportSource). Throws on a read error.
const uint8_t* SourceRow(ExportSource* source, int32_t y);

#endif
