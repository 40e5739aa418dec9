#include "pixel_placement.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Four row bytes of 4-bit pixels from one plane byte: source bit 7 - 2i goes
// to bit 4 of byte i (the pixel in the high nibble), bit 6 - 2i to bit 0.
// Words in memory order: byte i of the row is bits 8i to 8i + 7.
struct NibbleSpreadTable {
    uint32_t Word[256];
    constexpr NibbleSpreadTable() : Word()
    {
        for (uint32_t value = 0; value < 256; ++value) {
            uint32_t word = 0;
            for (uint32_t i = 0; i < 4; ++i) {
                if (value & (0x80u >> (2 * i))) {
                    word |= 0x10u << (8 * i);
                }
                if (value & (0x40u >> (2 * i))) {
                    word |= 0x01u << (8 * i);
                }
            }
            Word[value] = word;
        }
    }
};

// Eight row bytes of 8-bit pixels: source bit 7 - i goes to bit 0 of byte i.
struct OctetSpreadTable {
    uint64_t Word[256];
    constexpr OctetSpreadTable() : Word()
    {
        for (uint32_t value = 0; value < 256; ++value) {
            uint64_t word = 0;
            for (uint32_t i = 0; i < 8; ++i) {
                if (value & (0x80u >> i)) {
                    word |= uint64_t{1} << (8 * i);
                }
            }
            Word[value] = word;
        }
    }
};

constexpr NibbleSpreadTable kNibbleSpread{};
constexpr OctetSpreadTable kOctetSpread{};

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the spread tables hold row bytes in little-endian word order"
#endif

inline void StoreWord32(uint8_t* bytes, uint32_t word)
{
    memcpy(bytes, &word, sizeof(word));
}

inline void StoreWord64(uint8_t* bytes, uint64_t word)
{
    memcpy(bytes, &word, sizeof(word));
}

// The 4-bit planar layouts: plane p lands on bit firstBit + p of each nibble.
void PlaceNibbles(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine, int32_t planes,
                  uint32_t firstBit)
{
    const size_t line = static_cast<size_t>(bytesPerLine);
    for (int32_t k = 0; k < bytesPerLine; ++k) {
        uint32_t word = 0;
        for (int32_t p = 0; p < planes; ++p) {
            word |= kNibbleSpread.Word[lines[p * line + k]] << (firstBit + p);
        }
        StoreWord32(row + 4 * static_cast<size_t>(k), word);
    }
}

}  // namespace

PixelLayout LayoutOf(int32_t planes, int32_t bitsPerPlane)
{
    switch (planes) {
    case 1:
        return PixelLayout::OnePlane;
    case 2:
    case 4:
        return bitsPerPlane == 1 ? PixelLayout::NibblePlanes : PixelLayout::None;
    case 3:
        return bitsPerPlane == 1 ? PixelLayout::ThreeBitPlanes : PixelLayout::ColourPlanes;
    case 8:
        return bitsPerPlane == 1 ? PixelLayout::EightBitPlanes : PixelLayout::None;
    default:
        return PixelLayout::None;
    }
}

int64_t AssembledRowBytes(PixelLayout layout, int32_t bytesPerLine)
{
    const int64_t line = bytesPerLine > 0 ? bytesPerLine : 0;
    switch (layout) {
    case PixelLayout::OnePlane:
        return line;
    case PixelLayout::ColourPlanes:
        return 3 * line;
    case PixelLayout::NibblePlanes:
    case PixelLayout::ThreeBitPlanes:
        return 4 * line;
    case PixelLayout::EightBitPlanes:
        return 8 * line;
    case PixelLayout::None:
        break;
    }
    return 0;
}

PlaceScanLineProc PlacementFor(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::NibblePlanes:
        return PlaceNibblePlanes;
    case PixelLayout::ThreeBitPlanes:
        return PlaceThreeBitPlanes;
    case PixelLayout::ColourPlanes:
        return PlaceColourPlanes;
    case PixelLayout::EightBitPlanes:
        return PlaceEightBitPlanes;
    case PixelLayout::OnePlane:
    case PixelLayout::None:
        break;
    }
    return nullptr;
}

void PlaceNibblePlanes(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine, int32_t planes)
{
    // Plane p is bit p of the pixel; the layout has two or four planes.
    PlaceNibbles(row, lines, bytesPerLine, planes < 4 ? planes : 4, 0);
}

void PlaceThreeBitPlanes(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine,
                         int32_t planes)
{
    // Plane p is bit p + 1, so bit 0 stays clear and the pixels take the
    // even values 0 to 14.
    PlaceNibbles(row, lines, bytesPerLine, planes < 3 ? planes : 3, 1);
}

void PlaceEightBitPlanes(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine,
                         int32_t planes)
{
    (void)planes;  // always eight
    const size_t line = static_cast<size_t>(bytesPerLine);
    for (int32_t k = 0; k < bytesPerLine; ++k) {
        uint64_t word = 0;
        for (uint32_t p = 0; p < 8; ++p) {
            word |= kOctetSpread.Word[lines[p * line + k]] << p;
        }
        StoreWord64(row + 8 * static_cast<size_t>(k), word);
    }
}

void PlaceColourPlanes(uint8_t* row, const uint8_t* lines, int32_t bytesPerLine, int32_t planes)
{
    (void)planes;  // always three
    const size_t line = static_cast<size_t>(bytesPerLine);
    const uint8_t* red = lines;
    const uint8_t* green = lines + line;
    const uint8_t* blue = lines + 2 * line;
    int32_t k = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: blue and green paired, red with a zero,
    // pairs widened to pixels of four bytes, then each lane's two pixels
    // squeezed to six bytes and stored eight bytes at a time, the next
    // store overwriting the two spare bytes. The last store of a block
    // reaches two bytes past it, so a block goes only where a pixel follows.
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstPixel = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i secondPixel = _mm_set1_epi64x(0x0000FFFFFF000000ll);
    uint8_t* out = row;
    for (; k + 17 <= bytesPerLine; k += 16, out += 48) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + k));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + k));
        const __m128i bgLow = _mm_unpacklo_epi8(b, g);
        const __m128i bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i rLow = _mm_unpacklo_epi8(r, zero);
        const __m128i rHigh = _mm_unpackhi_epi8(r, zero);
        const auto storeFour = [firstPixel, secondPixel](uint8_t* at, __m128i quad) {
            const __m128i packed = _mm_or_si128(_mm_and_si128(quad, firstPixel),
                                                _mm_and_si128(_mm_srli_epi64(quad, 8), secondPixel));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), packed);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 6), _mm_unpackhi_epi64(packed, packed));
        };
        storeFour(out, _mm_unpacklo_epi16(bgLow, rLow));
        storeFour(out + 12, _mm_unpackhi_epi16(bgLow, rLow));
        storeFour(out + 24, _mm_unpacklo_epi16(bgHigh, rHigh));
        storeFour(out + 36, _mm_unpackhi_epi16(bgHigh, rHigh));
    }
#endif
    for (; k < bytesPerLine; ++k) {
        uint8_t* pixel = row + 3 * static_cast<size_t>(k);
        pixel[0] = blue[k];
        pixel[1] = green[k];
        pixel[2] = red[k];
    }
}

void ShiftOnePlaneRow(uint8_t* row, int32_t bytes, uint8_t following, uint32_t shift)
{
    if (bytes < 1) {
        return;
    }
    for (int32_t k = 0; k + 1 < bytes; ++k) {
        row[k] = static_cast<uint8_t>((row[k] << shift) | (row[k + 1] >> (8 - shift)));
    }
    row[bytes - 1] = static_cast<uint8_t>((row[bytes - 1] << shift) | (following >> (8 - shift)));
}

void MoveRowByOnePixel(uint8_t* row, int64_t bytes)
{
    for (int64_t i = 0; i + 1 < bytes; ++i) {
        row[i] = static_cast<uint8_t>((row[i] << 4) | (row[i + 1] >> 4));
    }
    if (bytes > 0) {
        row[bytes - 1] = static_cast<uint8_t>(row[bytes - 1] << 4);
    }
}
