// The two ways an import delivers the image to the host. Both take the
// record of an open file, after the opening PutRowsProc call, and return 1
// when their rows are delivered and ErrorCode is 0, else 0 with the reason
// in ErrorCode. Each holds at most two row buffers, never the image.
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

#endif
