// The body of an exported PCX file.
#ifndef PCXFLT_EXPORT_WRITE_IMAGE_ROWS_H
#define PCXFLT_EXPORT_WRITE_IMAGE_ROWS_H

#include <stdint.h>

#include "fltclipdata.h"

// Fetches every row through GetRowProc, top row of the file first (the host's
// row Height - 1), inverts it when `inverted`, encodes it as the header's
// plane count and bytes per line say (`padded` as WriteExportHeader reported)
// and writes it with the share of rows already written. Returns 1 when every
// row was written; 0 with ErrorCode set otherwise (FLTERR_FORMAT for a plane
// count other than 1 or 3, FLTERR_NOMEMORY, FLTERR_CALLBACK or the host's
// FLTERR_HOST). Everything it allocates is freed before it returns.
int32_t WriteImageRows(FLTCLIPDATA* record, const uint8_t* header, bool padded, bool inverted);

#endif
