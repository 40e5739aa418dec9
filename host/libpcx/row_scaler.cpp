#include "row_scaler.h"

#include <string.h>

namespace {

// Walks the source columns of NearestSourceIndex in order with no division
// per pixel: the exact quotient and remainder of (x + offset) * S / D.
struct ColumnWalk {
    int64_t quotient;
    int64_t remainder;
    int64_t wholeStep;
    int64_t partStep;
    int64_t divisor;
    int64_t adjust;  // -1 when enlarging: ceil((x + 1) * S / D) - 1

    ColumnWalk(int64_t sourceSize, int64_t destinationSize)
        : wholeStep(sourceSize / destinationSize),
          partStep(sourceSize % destinationSize),
          divisor(destinationSize)
    {
        const bool enlarging = destinationSize > sourceSize;
        quotient = enlarging ? wholeStep : 0;
        remainder = enlarging ? partStep : 0;
        adjust = enlarging ? -1 : 0;
    }

    int64_t Column() const { return quotient + (remainder != 0 ? 1 : 0) + adjust; }

    void Next()
    {
        quotient += wholeStep;
        remainder += partStep;
        if (remainder >= divisor) {
            remainder -= divisor;
            ++quotient;
        }
    }
};

}  // namespace

int64_t NearestSourceIndex(int64_t x, int64_t sourceSize, int64_t destinationSize)
{
    // The filter's row accumulator takes row ceil(x·S/D) when shrinking and
    // row ceil((x+1)·S/D) − 1 when enlarging.
    if (destinationSize <= sourceSize) {
        return (x * sourceSize + destinationSize - 1) / destinationSize;
    }
    return ((x + 1) * sourceSize + destinationSize - 1) / destinationSize - 1;
}

int32_t FLTCDECL ScaleRowNearest(void* sourceRow, void* destinationRow, int32_t sourceWidth,
                                 int32_t destinationWidth, uint32_t bitsPerPixel)
{
    if (sourceWidth < 1 || destinationWidth < 1 || bitsPerPixel < 1 || bitsPerPixel > 32) {
        return 0;
    }
    const uint8_t* source = static_cast<const uint8_t*>(sourceRow);
    uint8_t* destination = static_cast<uint8_t*>(destinationRow);
    ColumnWalk walk(sourceWidth, destinationWidth);
    if (bitsPerPixel % 8 == 0) {
        const size_t bytes = bitsPerPixel / 8;
        if (bytes == 1) {
            for (int32_t x = 0; x < destinationWidth; ++x, walk.Next()) {
                destination[x] = source[walk.Column()];
            }
        } else if (bytes == 3) {
            for (int32_t x = 0; x < destinationWidth; ++x, walk.Next()) {
                const uint8_t* pixel = source + 3 * walk.Column();
                destination[3 * x] = pixel[0];
                destination[3 * x + 1] = pixel[1];
                destination[3 * x + 2] = pixel[2];
            }
        } else {
            for (int32_t x = 0; x < destinationWidth; ++x, walk.Next()) {
                memcpy(destination + x * bytes, source + walk.Column() * bytes, bytes);
            }
        }
        return 1;
    }
    const int64_t bpp = bitsPerPixel;
    if (8 % bpp == 0) {
        // 1, 2 or 4 bits: a pixel never straddles a byte.
        const unsigned mask = (1u << bpp) - 1;
        for (int64_t x = 0; x < destinationWidth; ++x, walk.Next()) {
            const int64_t fromBit = walk.Column() * bpp;
            const int64_t toBit = x * bpp;
            const unsigned value = (source[fromBit / 8] >> (8 - bpp - fromBit % 8)) & mask;
            const unsigned shift = static_cast<unsigned>(8 - bpp - toBit % 8);
            uint8_t& target = destination[toBit / 8];
            target = static_cast<uint8_t>((target & ~(mask << shift)) | (value << shift));
        }
        return 1;
    }
    // Other depths bit by bit (a pixel may lie across two bytes). Bits of
    // the last byte past the row are left as they were.
    for (int64_t x = 0; x < destinationWidth; ++x, walk.Next()) {
        const int64_t fromBit = walk.Column() * bpp;
        const int64_t toBit = x * bpp;
        for (int64_t bit = 0; bit < bpp; ++bit) {
            const int64_t from = fromBit + bit;
            const int64_t to = toBit + bit;
            const unsigned value = (source[from / 8] >> (7 - from % 8)) & 1u;
            const unsigned mask = 1u << (7 - to % 8);
            uint8_t& target = destination[to / 8];
            target = static_cast<uint8_t>(value != 0 ? (target | mask) : (target & ~mask));
        }
    }
    return 1;
}
