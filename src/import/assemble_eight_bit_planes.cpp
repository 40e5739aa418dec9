/*
 * Builds 8-bit palette indices from 1-bit planes, spreading each source byte over eight row bytes
 * and merging plane by plane.
 */
#include "assemble_proc.h"
#include "bit_spread_tables.h"

void AssembleEightBitPlanes(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source,
                            int32_t planeIndex, int32_t k, uint8_t bitShift,
                            int32_t pendingRunCount, int32_t count, int32_t sourceStep)
{
    (void)record;
    (void)bitShift;
    (void)pendingRunCount;
    // Plane p is bit p of each palette index.
    if (count < 1 || planeIndex < 0 || planeIndex > 7) {
        return;
    }
    const uint32_t plane = static_cast<uint32_t>(planeIndex);
    // Plane 0 overwrites the row's old contents, so it must come first; later it would wipe the
    // other planes' bits.
    const bool firstPlane = planeIndex == 0;
    uint8_t* out = row + 8 * static_cast<int64_t>(k);
    if (sourceStep == 0) {
        const uint64_t word = kOctetSpread.Word[source[0]] << plane;
        for (int32_t i = 0; i < count; ++i) {
            StoreWord64(out + 8 * i, firstPlane ? word : (LoadWord64(out + 8 * i) | word));
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Byte 0x81 in plane 2 adds 0x04 to the first and last of its eight row bytes; shifts up
        // to 7 stay within each byte.
        const uint64_t word = kOctetSpread.Word[source[i]] << plane;
        StoreWord64(out + 8 * i, firstPlane ? word : (LoadWord64(out + 8 * i) | word));
    }
}
