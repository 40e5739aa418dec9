/*
 * Resizes a row by picking one source pixel for each destination pixel, without blending.
 * NearestSourceIndex holds the rule, and ScaleRowNearest caches its results as a column map, then
 * copies whole bytes or packed bits through it. The map is static and shared by all calls, so two
 * threads must not scale rows at the same time.
 */
#include "row_scaler.h"

#include <string.h>

#include <vector>

int64_t NearestSourceIndex(int64_t x, int64_t sourceSize, int64_t destinationSize)
{
    // The filter's row accumulator takes row ceil(x·S/D) when shrinking and
    // row ceil((x+1)·S/D) − 1 when enlarging.
    if (destinationSize <= sourceSize) {
        // Adding D − 1 before dividing rounds up: shrinking 10 to 4 takes 0, 3, 5 and 8.
        return (x * sourceSize + destinationSize - 1) / destinationSize;
    }
    // Enlarging 4 to 10 takes 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, so the last source pixel is reached
    // but not passed.
    return ((x + 1) * sourceSize + destinationSize - 1) / destinationSize - 1;
}

int32_t FLTCDECL ScaleRowNearest(void* sourceRow, void* destinationRow, int32_t sourceWidth,
                                 int32_t destinationWidth, uint32_t bitsPerPixel)
{
    if (sourceWidth < 1 || destinationWidth < 1 || bitsPerPixel < 1) {
        return 0;
    }
    // Every row of one import has the same widths: the column map is made once.
    static std::vector<int32_t> columns;
    static int32_t mappedSource = -1;
    static int32_t mappedDestination = -1;
    if (mappedSource != sourceWidth || mappedDestination != destinationWidth) {
        columns.resize(static_cast<size_t>(destinationWidth));
        for (int32_t x = 0; x < destinationWidth; ++x) {
            columns[x] = static_cast<int32_t>(NearestSourceIndex(x, sourceWidth, destinationWidth));
        }
        mappedSource = sourceWidth;
        mappedDestination = destinationWidth;
    }
    const uint8_t* source = static_cast<const uint8_t*>(sourceRow);
    uint8_t* destination = static_cast<uint8_t*>(destinationRow);
    if (bitsPerPixel % 8 == 0) {
        const size_t bytes = bitsPerPixel / 8;
        if (bytes == 1) {
            for (int32_t x = 0; x < destinationWidth; ++x) {
                destination[x] = source[columns[x]];
            }
        } else {
            for (int32_t x = 0; x < destinationWidth; ++x) {
                memcpy(destination + x * bytes, source + columns[x] * bytes, bytes);
            }
        }
        return 1;
    }
    // Packed pixels of 1, 2 or 4 bits, most significant first.
    const unsigned mask = (1u << bitsPerPixel) - 1;
    // Pixels are ORed in below, so old bits must go first. The length rounds up to cover a partly
    // used last byte.
    memset(destination, 0, static_cast<size_t>((int64_t{destinationWidth} * bitsPerPixel + 7) / 8));
    for (int32_t x = 0; x < destinationWidth; ++x) {
        const int64_t fromBit = int64_t{columns[x]} * bitsPerPixel;
        const int64_t toBit = int64_t{x} * bitsPerPixel;
        // At 4 bits, pixel 3 starts at bit 12: byte 1, shifted by 8 − 4 − 4 = 0, which is the low
        // half.
        const unsigned value = (source[fromBit / 8] >> (8 - bitsPerPixel - fromBit % 8)) & mask;
        destination[toBit / 8] |= static_cast<uint8_t>(value << (8 - bitsPerPixel - toBit % 8));
    }
    return 1;
}
