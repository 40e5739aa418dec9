// Hands bytes of the output file to the host's WriteProc.
#ifndef PCXFLT_EXPORT_WRITE_TO_HOST_H
#define PCXFLT_EXPORT_WRITE_TO_HOST_H

#include <stdint.h>

#include "fltclipdata.h"

// Calls WriteProc(record, data, byteCount, percentDone). Returns 1 when the
// host took the bytes; on refusal stores FLTERR_CALLBACK, unless the host left
// its own FLTERR_HOST in ErrorCode, and returns 0.
int32_t WriteToHost(FLTCLIPDATA* record, const void* data, int32_t byteCount,
                    int32_t percentDone);

#endif
