// The decoding protocol one byte at a time, written straight from its rules
// with the stream's own ReadByte and StepBack and bit-by-bit assembly. The
// tests compare the block decoder of the filter against it: same rows, same
// decoder state, same ReadProc and SeekProc calls.
#ifndef PCXFLT_TESTS_IMPORT_REFERENCE_DECODER_H
#define PCXFLT_TESTS_IMPORT_REFERENCE_DECODER_H

#include <stdint.h>

#include "fltclipdata.h"

enum class ReferenceLayout { OnePlane, NibblePlanes, ThreeBitPlanes, ColourPlanes, EightBitPlanes };

struct ReferenceDecoder {
    uint8_t lookAhead = 0;
    int32_t pending = 0;
};

void ReferenceStart(FLTCLIPDATA* record, ReferenceDecoder* decoder);
void ReferenceDecodeLine(FLTCLIPDATA* record, ReferenceDecoder* decoder, ReferenceLayout layout,
                         uint8_t* row, int32_t planeIndex, uint8_t bitShift);
// Passing over rows x Planes lines, a marker of count 0 standing for one byte.
void ReferenceSkip(FLTCLIPDATA* record, ReferenceDecoder* decoder, int32_t rows);

#endif
