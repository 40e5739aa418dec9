#include "scan_line_decoder.h"

#include "decode_in_chunks.h"
#include "next_coded_byte.h"
#include "pcx_format.h"
#include "pcx_state.h"

void StartDecoder(FLTCLIPDATA* record, ScanLineDecoder* decoder)
{
    PcxState* state = GetPcxState(record);
    PcxInputStream* stream = state->Stream;
    decoder->Record = record;
    decoder->Stream = stream;
    decoder->BytesPerLine = state->BytesPerLine;
    stream->SeekAndFill(stream->StartOffset + PCX_HEADER_SIZE, 0);
    // A failed refill leaves Buffer[0] at 0, so the look-ahead is then 0.
    decoder->LookAhead = stream->Buffer[0];
    stream->Position = 1;
    decoder->PendingRunCount = 0;
}

namespace {

// The line handed over in the stretches the coded data gives: each run and
// each span of literals on its own, with the stream standing just past the
// coded bytes of the stretch. A routine that looks ahead in the stream (one
// plane with a bit shift) needs exactly this.
void DecodeStretchByStretch(ScanLineDecoder* decoder, AssembleProc assemble, uint8_t* row,
                            int32_t planeIndex, uint8_t bitShift)
{
    FLTCLIPDATA* record = decoder->Record;
    PcxInputStream* stream = decoder->Stream;
    const int32_t bytesPerLine = decoder->BytesPerLine;
    uint8_t lookAhead = decoder->LookAhead;
    int32_t pending = decoder->PendingRunCount;

    int32_t k = 0;
    while (k < bytesPerLine) {
        if (pending == 0) {
            if (lookAhead < PCX_RUN_MARKER) {
                // A literal, and the literals that follow it in the buffer as one span.
                assemble(record, row, &lookAhead, planeIndex, k, bitShift, 0, 1, 1);
                ++k;
                const int32_t start = stream->Position;
                const int32_t end = LiteralSpanEnd(stream, bytesPerLine - k);
                if (end > start) {
                    stream->Position = end;
                    assemble(record, row, stream->Buffer + start, planeIndex, k, bitShift, 0,
                             end - start, 1);
                    k += end - start;
                }
                lookAhead = NextCodedByte(stream);
                continue;
            }
            pending = lookAhead & PCX_RUN_COUNT_MASK;
            lookAhead = NextCodedByte(stream);
            if (pending == 0) {
                // A marker of count 0 gives its data byte once.
                assemble(record, row, &lookAhead, planeIndex, k, bitShift, 0, 1, 0);
                ++k;
                lookAhead = NextCodedByte(stream);
                continue;
            }
        }
        // The run, as far as this line reaches; the rest goes on in the next line.
        const int32_t left = bytesPerLine - k;
        const int32_t n = pending < left ? pending : left;
        assemble(record, row, &lookAhead, planeIndex, k, bitShift, pending, n, 0);
        k += n;
        pending -= n;
        if (pending == 0) {
            lookAhead = NextCodedByte(stream);
        }
    }
    decoder->LookAhead = lookAhead;
    decoder->PendingRunCount = pending;
}

}  // namespace

void DecodePlaneLine(ScanLineDecoder* decoder, AssembleProc assemble, uint8_t* row,
                     int32_t planeIndex, uint8_t bitShift)
{
    if (bitShift != 0) {
        DecodeStretchByStretch(decoder, assemble, row, planeIndex, bitShift);
    } else {
        DecodeInChunks(decoder, assemble, row, planeIndex);
    }
}
