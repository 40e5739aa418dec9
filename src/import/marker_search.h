// Finding run markers in the coded data many bytes at a time.
#ifndef PCXFLT_IMPORT_MARKER_SEARCH_H
#define PCXFLT_IMPORT_MARKER_SEARCH_H

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the marker search reads words in little-endian byte order"
#endif

// One bit per byte of the 64 at `bytes`, set where the byte has both top
// bits set (a run marker, where a code is expected); bit i is byte i. The
// bits do not depend on where the codes start, so a parse can go from code
// to code with a shift and a count of trailing zeros, no load in between.
inline uint64_t MarkerBits(const uint8_t* bytes)
{
#if defined(__SSE2__)
    // Sixteen bytes per compare: the top two bits of each byte against 11.
    const __m128i topBits = _mm_set1_epi8(static_cast<char>(0xC0));
    uint64_t bits = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
        const __m128i marker = _mm_cmpeq_epi8(_mm_and_si128(v, topBits), topBits);
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(marker))) << (16 * i);
    }
    return bits;
#else
    uint64_t bits = 0;
    for (int32_t i = 0; i < 8; ++i) {
        uint64_t word;
        memcpy(&word, bytes + 8 * i, sizeof(word));
        const uint64_t tops = (word & (word << 1) & 0x8080808080808080ull) >> 7;
        // Gathers bit 0 of each of the eight bytes into the top byte, in order.
        bits |= ((tops * 0x0102040810204080ull) >> 56) << (8 * i);
    }
    return bits;
#endif
}

// Bytes from bit `at` (0 to 63) of the marker bits to the next marker, or
// to the end of the 64 when there is none.
inline int32_t BytesToNextMarker(uint64_t markers, int32_t at)
{
    const uint64_t ahead = markers >> at;
    return ahead == 0 ? 64 - at : __builtin_ctzll(ahead);
}

#endif
