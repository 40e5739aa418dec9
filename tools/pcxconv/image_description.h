// The image a conversion carries between the filter and the other format:
// its size, its depth as the filter's rows have it, its palette and its
// resolution.
#ifndef PCXCONV_IMAGE_DESCRIPTION_H
#define PCXCONV_IMAGE_DESCRIPTION_H

#include <stdint.h>

#include <vector>

struct RgbColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

inline bool operator==(const RgbColour& a, const RgbColour& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

struct ImageDescription {
    int32_t width = 0;
    int32_t height = 0;
    // 1, 2, 4 or 8: rows of palette indices packed from the most significant
    // bit; 24: rows of blue, green, red bytes. This is the layout of the
    // filter's device-independent-bitmap rows.
    int32_t bitsPerPixel = 0;
    std::vector<RgbColour> palette;
    // Pixels per 1000 metres, as the filter's record has them; 0: unknown.
    int32_t xPixelsPerKm = 0;
    int32_t yPixelsPerKm = 0;
};

// Bytes of one packed row of `width` pixels (no padding).
inline int64_t PackedRowBytes(int64_t width, int64_t bitsPerPixel)
{
    return (width * bitsPerPixel + 7) / 8;
}

// Palette index of pixel `x` in a packed row of 1, 2, 4 or 8 bits.
inline unsigned PackedIndexAt(const uint8_t* row, int64_t x, int bitsPerPixel)
{
    if (bitsPerPixel == 8) {
        return row[x];
    }
    const int64_t firstBit = x * bitsPerPixel;
    const unsigned shift = static_cast<unsigned>(8 - bitsPerPixel - firstBit % 8);
    return (row[firstBit / 8] >> shift) & ((1u << bitsPerPixel) - 1);
}

// Puts `index` at pixel `x` of a packed row that starts out zeroed.
inline void PutPackedIndex(uint8_t* row, int64_t x, int bitsPerPixel, unsigned index)
{
    if (bitsPerPixel == 8) {
        row[x] = static_cast<uint8_t>(index);
        return;
    }
    const int64_t firstBit = x * bitsPerPixel;
    row[firstBit / 8] |= static_cast<uint8_t>(index << (8 - bitsPerPixel - firstBit % 8));
}

#endif
