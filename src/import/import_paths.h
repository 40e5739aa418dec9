// The two ways an import delivers the image to the host, and what they
// share. Both take the record of an open file, after the opening PutRowsProc
// call, and return 1 when their rows are delivered and ErrorCode is 0, else
// 0 with the reason in ErrorCode. Each holds at most two rows, never the image.
#ifndef PCXFLT_IMPORT_IMPORT_PATHS_H
#define PCXFLT_IMPORT_IMPORT_PATHS_H

#include <stdint.h>

#include "fltclipdata.h"

// A rectangle of the image at its own size: Region, clipped to the image
// (an empty Region means from its left and top to the bottom-right corner,
// and is written back).
int32_t ImportRegion(FLTCLIPDATA* record);

// The whole image resampled to the size of Region: rows are picked here,
// each decoded row goes through the host's ScaleRowProc.
int32_t ImportScaled(FLTCLIPDATA* record);

// PutRowsProc(rows, rowIndex, 0, rowCount, widthPixels, rowBytes,
// percentDone, PutRowsData). False when the host refuses: ErrorCode is then
// FLTERR_CALLBACK, unless the host left its own FLTERR_HOST there.
bool PutRows(FLTCLIPDATA* record, void* rows, int32_t rowIndex, int32_t rowCount,
             int32_t widthPixels, int32_t rowBytes, int32_t percentDone);

// A zero-filled row buffer, or null when `bytes` is more than the filter
// hands around as a 32-bit length or cannot be had.
uint8_t* AllocateRowBuffer(int64_t bytes);

inline int64_t LargestOf(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

#endif
