// The PCX run-length encoders of one exported row. Both write into a
// destination sized for the worst case (two bytes a data byte, plus one
// padding byte a plane line) and never check for room.
#ifndef PCXFLT_EXPORT_ROW_ENCODERS_H
#define PCXFLT_EXPORT_ROW_ENCODERS_H

#include <stdint.h>

// The common signature: encodes `count` (at least 1) units of `source` and
// returns the number of bytes put in `destination`.
typedef int32_t (*RowEncoderProc)(uint8_t* destination, const uint8_t* source, int32_t count);

// One plane line of `count` bytes (1-, 4- and 8-bit rows), followed by a 0x00
// padding byte when count is odd.
int32_t EncodeRowRle(uint8_t* destination, const uint8_t* source, int32_t count);

// A row of `pixelCount` pixels of blue, green, red, as three plane lines red,
// green, blue, each encoded like EncodeRowRle (and each padded when the
// count is odd).
int32_t EncodeRgbRowRle(uint8_t* destination, const uint8_t* source, int32_t pixelCount);

#endif
