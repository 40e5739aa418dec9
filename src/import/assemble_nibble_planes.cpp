#include "assemble_proc.h"
#include "bit_spread_tables.h"

void AssembleNibblePlanes(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source,
                          int32_t planeIndex, int32_t k, uint8_t bitShift, int32_t pendingRunCount,
                          int32_t count, int32_t sourceStep)
{
    (void)record;
    (void)bitShift;
    (void)pendingRunCount;
    // Plane p is bit p of each pixel; a plane beyond the nibble adds nothing.
    if (count < 1 || planeIndex < 0 || planeIndex > 3) {
        return;
    }
    PlaceNibbleWords(row, source, k, count, sourceStep, static_cast<uint32_t>(planeIndex),
                     planeIndex == 0);
}
