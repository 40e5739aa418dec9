// The run-length decoding of the body, which both import paths drive: start
// the decoder, decode the next scan line into a row, skip scan lines, finish.
//
// The decoder's state lives for a whole import: a run may reach past the end
// of a plane line into the next plane line and the next scan line, so
// nothing is reset at a line end. A marker of count 0 stands for its data
// byte once, like a count of 1, in decoding and in skipping alike. Missing
// bytes (the host has no more) decode as 0 and leave FLTERR_READ.
#ifndef PCXFLT_IMPORT_SCAN_LINE_DECODER_H
#define PCXFLT_IMPORT_SCAN_LINE_DECODER_H

#include <stdint.h>

#include "fltclipdata.h"
#include "pcx_input_stream.h"
#include "pcx_state.h"
#include "pixel_placement.h"
#include "window_routines.h"

struct ScanLineDecoder {
    // The stream refills the buffer and steps back in the file; between
    // those the read position is the decoder's, kept here, and goes back to
    // the stream when the decoder finishes.
    PcxInputStream* Stream;
    const uint8_t* Buffer;
    int32_t Position;
    int32_t Count;
    // The next coded byte not yet acted on; while a run is pending, its data byte.
    uint8_t LookAhead;
    // Bytes the run in progress still produces, the current one included.
    int32_t PendingRunCount;

    int32_t BytesPerLine;
    int32_t Planes;
    PixelLayout Layout;
    PlaceScanLineProc Place;
    // Bits (0 to 7) every row moves towards its start: one-plane rows take
    // them from the data byte that follows, so the decoder looks ahead in
    // the stream as the byte-at-a-time protocol does; 4-bit planar rows
    // move by one pixel.
    uint32_t BitShift;
    // The decoded plane lines of a scan line, for layouts placed after
    // decoding: the import path's, beside its row.
    uint8_t* Lines;
    // Many codes at a time from the buffer, by the processor's level.
    WindowRoutines Windows;
};

// The bytes of the line store the decoder needs for the open file's layout
// (none for one plane, which decodes straight into the row).
int64_t ScanLineStoreBytes(const PcxState* state);

// Sets the decoder up for the open file, with `lineStore` of
// ScanLineStoreBytes, positions the input at the first byte after the
// header, refills the buffer and takes its first byte as the look-ahead (0
// when the refill brought nothing: FLTERR_READ, and decoding goes on).
// False, with nothing read, when the layout has no routine.
bool StartScanLineDecoder(ScanLineDecoder* decoder, const PcxState* state, uint32_t bitShift,
                          uint8_t* lineStore);

// Decodes the next scan line, all its plane lines, into the row: the bytes
// the layout fills (AssembledRowBytes), moved by the bit shift.
void DecodeScanLine(ScanLineDecoder* decoder, uint8_t* row);

// Passes over `rows` scan lines (none when 0 or less) without producing
// pixels, consuming exactly what decoding them would, so the rows after
// them come out as in a whole-image import.
void SkipScanLines(ScanLineDecoder* decoder, int32_t rows);

// Decodes the next scan line for the columns [first, first + count) of its
// plane lines alone, passing over the rest as SkipScanLines does: one-plane
// rows without a bit shift get row[first, first + count), colour rows their
// pixels from `first` on; the row's other bytes are left as they are. Other
// layouts, and columns outside the line, decode the whole scan line.
void DecodeScanLineColumns(ScanLineDecoder* decoder, uint8_t* row, int32_t first, int32_t count);

// Passes over `bytes` decoded bytes (none when 0 or less) of the body.
void SkipDecodedBytes(ScanLineDecoder* decoder, int64_t bytes);

// Hands the read position back to the stream.
void FinishScanLineDecoder(ScanLineDecoder* decoder);

// The end-of-data rule, applied after the last byte of the row an import
// path names as its final one: whatever code ErrorCode holds then is
// cleared. The look-ahead read past the image's last byte finds the end of
// a file without a trailing palette, and a body cut short has decoded as
// zeros, neither of which fails the import; only a refused callback does.
inline void ApplyEndOfDataRule(FLTCLIPDATA* record)
{
    record->ErrorCode = 0;
}

#endif
