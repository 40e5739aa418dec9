/*
 * Maps a plane count and bit depth to a row-assembling routine, and derives the colour test and
 * the row size from that same choice, so they stay in agreement.
 */
#include "assemble_proc.h"

AssembleProc ChooseAssembleProc(int32_t planes, int32_t bitsPerPlane)
{
    switch (planes) {
    case 1:
        return AssembleOnePlane;
    case 2:
    case 4:
        return bitsPerPlane == 1 ? AssembleNibblePlanes : nullptr;
    case 3:
        return bitsPerPlane == 1 ? AssembleThreeBitPlanes : AssembleColourPlanes;
    case 8:
        return bitsPerPlane == 1 ? AssembleEightBitPlanes : nullptr;
    default:
        return nullptr;
    }
}

bool IsTrueColourLayout(int32_t planes, int32_t bitsPerPlane)
{
    return ChooseAssembleProc(planes, bitsPerPlane) == AssembleColourPlanes;
}

int64_t AssembledRowBytes(int32_t planes, int32_t bitsPerPlane, int32_t bytesPerLine)
{
    const AssembleProc routine = ChooseAssembleProc(planes, bitsPerPlane);
    // Held in 64 bits so that the multiplications below cannot overflow; a negative length counts
    // as 0.
    const int64_t line = bytesPerLine > 0 ? bytesPerLine : 0;
    if (routine == AssembleOnePlane) {
        return line;
    }
    if (routine == AssembleColourPlanes) {
        return 3 * line;
    }
    // Two or three planes need as much room as four: 100 bytes per line give 400.
    if (routine == AssembleNibblePlanes || routine == AssembleThreeBitPlanes) {
        return 4 * line;
    }
    if (routine == AssembleEightBitPlanes) {
        return 8 * line;
    }
    return 0;
}
