// The host's horizontal row scaler for the filter's scaled import: nearest
// neighbour at every depth the filter delivers (1, 2, 4, 8 and 24 bits).
// Columns are picked by the rule the filter uses to pick rows, so a picture
// scales alike in both directions. What it keeps between rows (the source
// columns of the last pair of widths) is per thread, so any number of
// imports may scale at once.
#ifndef PCXFLT_LIBPCX_ROW_SCALER_H
#define PCXFLT_LIBPCX_ROW_SCALER_H

#include <stdint.h>

#include "fltclipdata.h"

// The source pixel that destination pixel `x` shows, scaling `sourceSize`
// pixels to `destinationSize`.
int64_t NearestSourceIndex(int64_t x, int64_t sourceSize, int64_t destinationSize);

// A record's ScaleRowProc: fills `destinationWidth` pixels from the
// `sourceWidth` pixels of the source row.
int32_t FLTCDECL ScaleRowNearest(void* sourceRow, void* destinationRow, int32_t sourceWidth,
                                 int32_t destinationWidth, uint32_t bitsPerPixel);

#endif
