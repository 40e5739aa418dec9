// The 128-byte header of an exported PCX file.
#ifndef PCXFLT_EXPORT_EXPORT_HEADER_H
#define PCXFLT_EXPORT_EXPORT_HEADER_H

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

#endif
