// The steps of an export: the header, the rows and the trailing palette all
// go to the host through WriteToHost.
#ifndef PCXFLT_EXPORT_EXPORT_STEPS_H
#define PCXFLT_EXPORT_EXPORT_STEPS_H

#include <stdint.h>

#include "fltclipdata.h"

// Builds the version 5, run-length encoded header for the record's image in
// `header` (128 bytes, the caller's) and writes it through WriteProc. Sets
// *padded to true when the bytes per line were rounded up to an even number
// (it never sets it to false). Returns 1 when the header was written, 0 with
// ErrorCode set otherwise: FLTERR_FORMAT, before anything is written, for a
// depth other than 1, 4, 8 and 24 or a size the 16-bit fields cannot hold;
// FLTERR_CALLBACK (or the host's FLTERR_HOST) when the write is refused.
int32_t WriteExportHeader(FLTCLIPDATA* record, uint8_t* header, bool* padded);

// Copies the first 16 palette entries into the header's colour map, red,
// green, blue. For rows written inverted the first two entries change places,
// so that the map still names the colour of each bit as the file holds it.
// A null palette leaves the map zero.
void StoreHeaderColourMap(const FLTCLIPDATA* record, uint8_t* header);

// True for a 1-bit image whose first palette colour has any red: a set bit
// in the file then stands for the host's index 0. Only that one red byte is
// looked at, and only when the palette has a first entry.
bool ExportInvertsRows(const FLTCLIPDATA* record);

// Fetches every row through GetRowProc, top row of the file first (the host's
// row Height - 1), inverts it when `inverted`, encodes it as the header's
// plane count and bytes per line say (`padded` as WriteExportHeader reported)
// and writes it with the share of rows already written. Returns 1 when every
// row was written; 0 with ErrorCode set otherwise (FLTERR_FORMAT for a plane
// count other than 1 or 3, FLTERR_NOMEMORY, FLTERR_CALLBACK or the host's
// FLTERR_HOST). Everything it allocates is freed before it returns.
int32_t WriteImageRows(FLTCLIPDATA* record, const uint8_t* header, bool padded, bool inverted);

// Calls WriteProc(record, data, byteCount, percentDone). Returns 1 when the
// host took the bytes; on refusal stores FLTERR_CALLBACK, unless the host left
// its own FLTERR_HOST in ErrorCode, and returns 0.
int32_t WriteToHost(FLTCLIPDATA* record, const void* data, int32_t byteCount,
                    int32_t percentDone);

#endif
