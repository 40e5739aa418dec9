// The run-length decoding of the body, shared by both import paths.
//
// The decoder state (the look-ahead byte and the pending run count) lives
// for a whole import: a run may reach past the end of a plane line into the
// next plane line and the next scan line, so nothing is reset at a line end.
// A marker of count 0 stands for its data byte once, like a count of 1.
// Missing bytes (the host has no more) decode as 0 and leave FLTERR_READ.
#ifndef PCXFLT_IMPORT_SCAN_LINE_DECODER_H
#define PCXFLT_IMPORT_SCAN_LINE_DECODER_H

#include <stdint.h>

#include "assemble_proc.h"
#include "fltclipdata.h"
#include "pcx_input_stream.h"

struct ScanLineDecoder {
    FLTCLIPDATA* Record;
    PcxInputStream* Stream;
    int32_t BytesPerLine;
    // The next coded byte not yet acted on; while a run is pending, its data byte.
    uint8_t LookAhead;
    // Bytes the run in progress still produces, the current one included.
    int32_t PendingRunCount;
};

// Positions the input at the first byte after the header, refills the
// buffer and takes its first byte as the look-ahead (0 when the refill
// brought nothing). A failed read leaves FLTERR_READ and decoding goes on.
void StartDecoder(FLTCLIPDATA* record, ScanLineDecoder* decoder);

// Decodes one plane line of BytesPerLine bytes and has `assemble` place
// them into the row, runs as blocks and literal bytes as spans.
void DecodePlaneLine(ScanLineDecoder* decoder, AssembleProc assemble, uint8_t* row,
                     int32_t planeIndex, uint8_t bitShift);

// The end-of-data rule, for the path's final byte: the look-ahead read after
// the image's last byte may find the end of the file, which is no failure.
inline void ClearErrorAtFinalByte(FLTCLIPDATA* record)
{
    if (record->ErrorCode != 0) {
        record->ErrorCode = 0;
    }
}

#endif
