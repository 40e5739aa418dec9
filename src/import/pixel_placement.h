// How the plane lines of a file become rows of host pixels: the layouts
// the filter decodes and the routines that place a decoded scan line into a
// row. Each routine gets the decoded bytes and where they go, nothing else.
#ifndef PCXFLT_IMPORT_PIXEL_PLACEMENT_H
#define PCXFLT_IMPORT_PIXEL_PLACEMENT_H

#include <stdint.h>

#include "decoder_level.h"

enum class PixelLayout : int32_t {
    None,            // no routine decodes it
    OnePlane,        // 1, 2, 4 or 8 bits in one plane: the plane line is the row
    NibblePlanes,    // two or four 1-bit planes into 4-bit pixels, plane p bit p
    ThreeBitPlanes,  // three 1-bit planes into 4-bit pixels, plane p bit p + 1
    ColourPlanes,    // three 8-bit planes (red, green, blue) into blue, green, red
    EightBitPlanes,  // eight 1-bit planes into 8-bit pixels, plane p bit p
};

PixelLayout LayoutOf(int32_t planes, int32_t bitsPerPlane);

// Row bytes one scan line fills: bytesPerLine for one plane, three times
// that for colour planes, four for the 4-bit planar layouts, eight for
// eight planes; 0 for a layout without a routine.
int64_t AssembledRowBytes(PixelLayout layout, int32_t bytesPerLine);

// Places the decoded plane lines of one scan line, plane p at
// lines + p * bytesPerLine in file order, into the row.
typedef void (*PlaceScanLineProc)(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine,
                                  int32_t planes);

// The routine for a layout placed after decoding; null for one plane,
// which is decoded straight into the row.
PlaceScanLineProc PlacementFor(PixelLayout layout);

// The colour planes' routine for a decoder level: the same rows, with byte
// shuffles where the processor has them.
PlaceScanLineProc ColourPlacementFor(DecoderLevel level);

void PlaceNibblePlanes(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine, int32_t planes);
void PlaceThreeBitPlanes(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine,
                         int32_t planes);
void PlaceColourPlanes(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine, int32_t planes);
void PlaceEightBitPlanes(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine,
                         int32_t planes);

// A one-plane row moved `shift` (1 to 7) bits towards its start: each byte
// takes its low bits from the top of the byte after it, the last one from
// `following`, the data byte that comes after the line in the file.
void ShiftOnePlaneRow(uint8_t* row, int32_t bytes, uint8_t following, uint32_t shift);

// A row of 4-bit pixels moved one pixel towards its start: each byte takes
// its low nibble as high nibble and the next byte's high nibble as low.
void MoveRowByOnePixel(uint8_t* row, int64_t bytes);

#endif
