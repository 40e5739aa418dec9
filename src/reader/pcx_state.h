// The filter's private state for an open file, attached to FilterData.
#ifndef PCXFLT_READER_PCX_STATE_H
#define PCXFLT_READER_PCX_STATE_H

#include <stdint.h>

#include "fltclipdata.h"
#include "pcx_input_stream.h"

struct PcxState {
    PcxInputStream* Stream;
    int32_t BitsPerPlane;
    int32_t Planes;
    int32_t Width;
    int32_t Height;
    int32_t BytesPerLine;
    int32_t ImageSize;
    // 1 once the open has succeeded. A state left attached by a failed open
    // stays 0, so later commands know not to describe or decode it.
    int32_t Opened;
};

inline PcxState* GetPcxState(FLTCLIPDATA* record)
{
    return static_cast<PcxState*>(record->FilterData);
}

#endif
