// Passing over whole scan lines without assembling them.
#ifndef PCXFLT_IMPORT_SKIP_SCAN_LINES_H
#define PCXFLT_IMPORT_SKIP_SCAN_LINES_H

#include <stdint.h>

#include "fltclipdata.h"

// Passes over rows x Planes plane lines of the open file's body (none when
// that is 0 or less). The look-ahead byte and the pending run count are read
// on entry and left where the decoding of the next row expects them; a run
// that reaches past the skipped rows goes on into that row. It consumes
// exactly what decoding the same lines would: a marker of count 0 stands for
// one byte here too, so the rows after skipped ones are the same as in a
// whole-image import.
void SkipScanLines(FLTCLIPDATA* record, uint8_t* lookAhead, int32_t rows,
                   int32_t* pendingRunCount);

#endif
