// Finding run markers in the coded data a window of 64 bytes at a time.
#ifndef PCXFLT_IMPORT_MARKER_SEARCH_H
#define PCXFLT_IMPORT_MARKER_SEARCH_H

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pcx_format.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the marker search reads words in little-endian byte order"
#endif

enum : int32_t {
    // Coded bytes one marker search looks at; bit i of its masks is byte i.
    MARKER_WINDOW = 64,
};

// One bit per byte of the 64 at `bytes`, set where the byte has both top
// bits set: a run marker where a code starts, else a run's data byte.
inline uint64_t FlaggedBytesPlain(const uint8_t* bytes)
{
    uint64_t bits = 0;
    for (int32_t i = 0; i < 8; ++i) {
        uint64_t word;
        memcpy(&word, bytes + 8 * i, sizeof(word));
        const uint64_t tops = (word & (word << 1) & 0x8080808080808080ull) >> 7;
        // Gathers bit 0 of each of the eight bytes into the top byte, in order.
        bits |= ((tops * 0x0102040810204080ull) >> 56) << (8 * i);
    }
    return bits;
}

#if defined(__SSE2__)
inline uint64_t FlaggedBytesSse2(const uint8_t* bytes)
{
    // Sixteen bytes per compare: the top two bits of each byte against 11.
    const __m128i topBits = _mm_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    uint32_t halves[2];
    for (int32_t half = 0; half < 2; ++half) {
        uint32_t bits = 0;
        for (int32_t i = 0; i < 2; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32 * half + 16 * i));
            bits |= static_cast<uint32_t>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, topBits), topBits)))
                    << (16 * i);
        }
        halves[half] = bits;
    }
    return halves[0] | (static_cast<uint64_t>(halves[1]) << 32);
}
#endif

// The run markers among the flagged bytes of a window whose first byte
// starts a code. A stretch of flagged bytes always starts a code (the byte
// before it, a literal or a data byte, ends one), and within it markers and
// their data bytes alternate: the markers are the stretch's first byte and
// every second one after it. Adding each stretch that starts on an even bit
// to itself carries through it and clears it, which tells the stretches
// apart by the parity of their start.
inline uint64_t RunMarkers(uint64_t flagged)
{
    const uint64_t evenBits = 0x5555555555555555ull;
    const uint64_t starts = flagged & ~(flagged << 1);
    const uint64_t evenStretches = flagged & ~(flagged + (starts & evenBits));
    return (evenStretches & evenBits) | (flagged & ~evenStretches & ~evenBits);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// RunMarkers for up to 32 flagged bytes whose first byte starts a code, in
// one register (32-bit code keeps the 64-bit form in pairs of registers).
inline uint32_t HalfRunMarkers(uint32_t flagged)
{
    const uint32_t evenBits = 0x55555555u;
    const uint32_t starts = flagged & ~(flagged << 1);
    const uint32_t evenStretches = flagged & ~(flagged + (starts & evenBits));
    return (evenStretches & evenBits) | (flagged & ~evenStretches & ~evenBits);
}

// What is left of a skip as 32-bit code counts it, in one register: more
// than 2^30 counts as 2^30, more than any buffer's codes stand for; the
// caller lowers its own count by what was passed.
inline int32_t SkipBudget(int64_t left)
{
    const int32_t most = 1 << 30;
    return left < most ? static_cast<int32_t>(left) : most;
}
#endif

// The lowest set bit of a mask that has one.
inline int32_t LowestBit(uint32_t bits)
{
    return __builtin_ctz(bits);
}

inline int32_t LowestBit(uint64_t bits)
{
#if UINTPTR_MAX == 0xFFFFFFFFu
    // In two halves: 32-bit code would call a helper for the 64-bit count.
    const uint32_t low = static_cast<uint32_t>(bits);
    return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(bits >> 32));
#else
    return __builtin_ctzll(bits);
#endif
}

// The word in which code goes from marker to marker: 32-bit code walks a
// window's markers in two halves, each in one register.
#if UINTPTR_MAX == 0xFFFFFFFFu
typedef uint32_t MarkerWord;
#else
typedef uint64_t MarkerWord;
#endif

// Bytes a run marker stands for: its count, and a count of 0 is one byte.
inline int32_t RunLength(uint8_t marker)
{
    const int32_t count = marker & PCX_RUN_COUNT_MASK;
    return count + (count == 0);
}

// The decoded bytes of the 64 coded bytes at `bytes`, given their run
// markers, counting each marker's whole run and each byte not a marker as 1,
// less 1 for every marker's data byte (the one after the last byte lies
// outside). The skip corrects for the data bytes at the window's edges.
inline int64_t WindowDecodedBytesPlain(const uint8_t* bytes, uint64_t markers)
{
    int64_t decoded = MARKER_WINDOW;
    for (uint64_t left = markers; left != 0; left &= left - 1) {
        decoded += RunLength(bytes[LowestBit(left)]) - 2;
    }
    return decoded;
}

#if defined(__SSE2__)
inline int64_t WindowDecodedBytesSse2(const uint8_t* bytes, uint64_t markers)
{
    // Each marker's run count less the two coded bytes it and its data byte
    // take, summed sixteen bytes at a time: each 16-bit slice of the marker
    // bits is spread to one byte per bit.
    const __m128i countBits = _mm_set1_epi8(PCX_RUN_COUNT_MASK);
    const __m128i twos = _mm_set1_epi8(2);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bitOfByte = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    __m128i sum = zero;
    for (int32_t half = 0; half < 2; ++half) {
        const __m128i bits = _mm_cvtsi32_si128(static_cast<int32_t>(markers >> (32 * half)));
        const __m128i pairs = _mm_unpacklo_epi8(bits, bits);
        const __m128i quads = _mm_unpacklo_epi16(pairs, pairs);
        const __m128i spread[2] = {_mm_unpacklo_epi32(quads, quads), _mm_unpackhi_epi32(quads, quads)};
        for (int32_t i = 0; i < 2; ++i) {
            const uint8_t* block = bytes + 32 * half + 16 * i;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
            __m128i counts = _mm_and_si128(v, countBits);
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(counts, zero));
            const __m128i isMarker = _mm_cmpeq_epi8(_mm_and_si128(spread[i], bitOfByte), bitOfByte);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(counts, isMarker), zero));
            sum = _mm_sub_epi64(sum, _mm_sad_epu8(_mm_and_si128(twos, isMarker), zero));
        }
    }
    return MARKER_WINDOW + _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
}
#endif

#endif
