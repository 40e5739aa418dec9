#include "assemble_proc.h"

void AssembleColourPlanes(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source,
                          int32_t planeIndex, int32_t k, uint8_t bitShift, int32_t pendingRunCount,
                          int32_t count, int32_t sourceStep)
{
    (void)record;
    (void)bitShift;
    (void)pendingRunCount;
    // The plane's bytes go straight to their place in the pixels, so the
    // planes are interleaved as they are decoded; four at a time, which the
    // compiler does not do for a stride of three by itself.
    if (count < 1 || planeIndex < 0 || planeIndex > 2) {
        return;
    }
    uint8_t* out = row + 3 * static_cast<int64_t>(k) + planeIndex;
    if (sourceStep == 0) {
        const uint8_t value = source[0];
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            out[3 * i] = value;
            out[3 * i + 3] = value;
            out[3 * i + 6] = value;
            out[3 * i + 9] = value;
        }
        for (; i < count; ++i) {
            out[3 * i] = value;
        }
        return;
    }
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        out[3 * i] = source[i];
        out[3 * i + 3] = source[i + 1];
        out[3 * i + 6] = source[i + 2];
        out[3 * i + 9] = source[i + 3];
    }
    for (; i < count; ++i) {
        out[3 * i] = source[i];
    }
}
