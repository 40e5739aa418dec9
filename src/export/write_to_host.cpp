#include "write_to_host.h"

int32_t WriteToHost(FLTCLIPDATA* record, const void* data, int32_t byteCount,
                    int32_t percentDone)
{
    if (record->WriteProc(record, data, byteCount, percentDone) != 0) {
        return 1;
    }
    // A host that explains its refusal keeps its own code.
    if (record->ErrorCode != FLTERR_HOST) {
        record->ErrorCode = FLTERR_CALLBACK;
    }
    return 0;
}
