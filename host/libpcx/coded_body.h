// What the host knows of a PCX file's body on its own: the header's
// layout, which rows an import decodes, skips or never reads, the least
// body that can hold them (run-length coding makes at most 63 bytes of 2),
// and an exact walk of the run-length codes to where the input ends.
//
// The walk follows the filter's decoding rules: codes run on across plane
// lines and rows; a marker with count 0 gives its data byte once, in rows
// decoded and rows skipped alike.
#ifndef PCXFLT_LIBPCX_CODED_BODY_H
#define PCXFLT_LIBPCX_CODED_BODY_H

#include <stdint.h>

#include <vector>

#include "byte_source.h"

struct PcxLayout {
    bool complete = false;  // all 128 header bytes were there
    uint8_t header[128] = {};
    int32_t manufacturer = 0;
    int32_t version = 0;
    int32_t encoding = 0;
    int32_t bitsPerPlane = 0;
    int32_t planes = 0;
    int32_t bytesPerLine = 0;
    int32_t left = 0;  // Xmin
    int32_t top = 0;   // Ymin
    int64_t width = 0;   // Xmax - Xmin + 1
    int64_t height = 0;  // Ymax - Ymin + 1
};

// The header from the first 128 bytes (zeros for what is not there).
// False when the source cannot be read.
bool ReadPcxLayout(ByteSource* source, PcxLayout* layout);

// The rows of one import: rows 0 to finalRow are read, each decoded or
// skipped; the rows after it are never read. finalRow is the last row
// whose pixels are wanted, and its last plane line holds wanted pixels in
// its first `finalLineBytes` bytes.
struct ImportRows {
    std::vector<uint8_t> decoded;  // per row up to finalRow: 1 decoded, 0 skipped
    int64_t finalRow = 0;
    int64_t decodedCount = 0;      // rows decoded up to finalRow
    int64_t finalLineBytes = 0;
};

// Rows top to bottom (inclusive) of a region whose rightmost wanted column
// is `lastColumn`.
ImportRows RegionRows(const PcxLayout& layout, int64_t top, int64_t bottom, int64_t lastColumn);
// The whole image scaled to `targetHeight` rows: the filter's step
// accumulator decides which rows are decoded.
ImportRows ScaledRows(const PcxLayout& layout, int64_t targetHeight);

// Decoded bytes from the start of the body to the last wanted byte.
int64_t DecodedBytesWanted(const PcxLayout& layout, const ImportRows& rows);
// The shortest body that can decode to `decodedBytes`.
int64_t LeastCodedBytes(int64_t decodedBytes);
// Position of a decoded byte in the body's stream of plane lines.
int64_t DecodedIndex(const PcxLayout& layout, int64_t row, int64_t plane, int64_t byte);

struct BodyWalk {
    bool readFailed = false;
    // The first decoded byte (by DecodedIndex) that the input does not
    // hold, -1 when every byte up to the target is there.
    int64_t firstMissing = -1;
    // The offset just past the code that gave the target byte (when it is
    // there).
    int64_t codedEnd = 0;
};

// Walks the codes of the body of a `size`-byte input over `rows` up to the
// decoded byte `targetIndex` (inclusive).
BodyWalk WalkCodedBody(ByteSource* source, int64_t size, const PcxLayout& layout,
                       const ImportRows& rows, int64_t targetIndex);

// Whether the input's last byte is a run marker whose data byte is
// missing; *runLength is then the bytes that run makes (1 to 63).
bool EndsInOpenMarker(ByteSource* source, int64_t size, int32_t* runLength);

#endif
