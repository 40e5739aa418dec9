// Colour planes interleaved with byte shuffles, for processors with SSSE3
// (compiled for it function by function).
#include "pixel_placement.h"

#if defined(__SSE2__)

#include <immintrin.h>
#include <stddef.h>

namespace {

// Shuffle controls that put plane `c` (0 blue, 1 green, 2 red) of sixteen
// pixels into output block `t` (bytes 16t to 16t + 15 of their 48): byte j
// of the pixels is plane j mod 3 of pixel j / 3; -128 leaves a zero.
struct InterleaveControls {
    alignas(16) int8_t Control[3][3][16];
    constexpr InterleaveControls() : Control()
    {
        for (int32_t t = 0; t < 3; ++t) {
            for (int32_t c = 0; c < 3; ++c) {
                for (int32_t i = 0; i < 16; ++i) {
                    const int32_t j = 16 * t + i;
                    Control[t][c][i] = static_cast<int8_t>(j % 3 == c ? j / 3 : -128);
                }
            }
        }
    }
};

constexpr InterleaveControls kInterleave{};

// Output block t of sixteen pixels from their three planes.
__attribute__((target("ssse3"))) inline __m128i InterleaveBlock(__m128i b, __m128i g, __m128i r,
                                                                int32_t t)
{
    const auto control = [t](int32_t c) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.Control[t][c]));
    };
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, control(0)), _mm_shuffle_epi8(g, control(1))),
                        _mm_shuffle_epi8(r, control(2)));
}

__attribute__((target("ssse3"))) void PlaceColourPlanesSsse3(uint8_t* row, const uint8_t* lines,
                                                             int32_t bytesPerLine, int32_t planes)
{
    const size_t line = static_cast<size_t>(bytesPerLine);
    const uint8_t* const red = lines;
    const uint8_t* const green = lines + line;
    const uint8_t* const blue = lines + 2 * line;
    int32_t k = 0;
    for (; k + 16 <= bytesPerLine; k += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + k));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + k));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + k));
        uint8_t* const out = row + 3 * static_cast<size_t>(k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), InterleaveBlock(b, g, r, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), InterleaveBlock(b, g, r, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), InterleaveBlock(b, g, r, 2));
    }
    if (k < bytesPerLine) {
        // The last pixels as the plain routine places them.
        const size_t done = static_cast<size_t>(k);
        uint8_t* const rest = row + 3 * done;
        for (int32_t i = 0; k + i < bytesPerLine; ++i) {
            rest[3 * i] = blue[done + i];
            rest[3 * i + 1] = green[done + i];
            rest[3 * i + 2] = red[done + i];
        }
    }
    (void)planes;  // always three
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// 32-bit code, with 256-bit registers: 32 pixels at a time, each shuffle
// making two 16-byte parts of their 96 bytes, half the shuffles of the
// SSSE3 form (which, with eight registers, also copies every input before
// its destructive shuffles). Register j holds parts 2j and 2j + 1, so its
// halves take pixels 0-15 and 0-15 (j = 0), 0-15 and 16-31 (1), 16-31 and
// 16-31 (2).
struct InterleaveControls32 {
    alignas(32) int8_t Control[3][3][32];
    constexpr InterleaveControls32() : Control()
    {
        for (int32_t j = 0; j < 3; ++j) {
            for (int32_t c = 0; c < 3; ++c) {
                for (int32_t i = 0; i < 32; ++i) {
                    Control[j][c][i] = kInterleave.Control[(2 * j + i / 16) % 3][c][i % 16];
                }
            }
        }
    }
};

constexpr InterleaveControls32 kInterleave32{};

__attribute__((target("avx2"))) inline __m256i InterleaveParts(__m256i b, __m256i g, __m256i r, int32_t j)
{
    const __m256i* const control = reinterpret_cast<const __m256i*>(kInterleave32.Control[j]);
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, _mm256_load_si256(control)),
                                           _mm256_shuffle_epi8(g, _mm256_load_si256(control + 1))),
                           _mm256_shuffle_epi8(r, _mm256_load_si256(control + 2)));
}

// Sixteen pixels of a plane from `at`, in both halves.
__attribute__((target("avx2"))) inline __m256i Twice(const uint8_t* at)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

__attribute__((target("avx2"))) inline __m256i Once(const uint8_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline void Place32Pixels(uint8_t* out, const uint8_t* red, const uint8_t* green,
                                                          const uint8_t* blue)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), InterleaveParts(Twice(blue), Twice(green), Twice(red), 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), InterleaveParts(Once(blue), Once(green), Once(red), 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                        InterleaveParts(Twice(blue + 16), Twice(green + 16), Twice(red + 16), 2));
}

// The last pixels go as the 32 that end the line, placing some again.
// In a section of its own, linked after the rest of the code, which it so
// leaves where it was: put before the decoder, it moved the decoder's loops,
// and the 8-bit imports, which do not run it, measured 1.5 % slower.
__attribute__((target("avx2"), section(".text$colour_avx2"))) void PlaceColourPlanesAvx2(
    uint8_t* row, const uint8_t* lines, int32_t bytesPerLine, int32_t planes)
{
    if (bytesPerLine < 32) {
        PlaceColourPlanesSsse3(row, lines, bytesPerLine, planes);
        return;
    }
    const ptrdiff_t line = bytesPerLine;
    const uint8_t* const lastRed = lines + (bytesPerLine - 32);
    uint8_t* out = row;
    for (const uint8_t* red = lines; red < lastRed; red += 32, out += 96) {
        Place32Pixels(out, red, red + line, red + 2 * line);
    }
    Place32Pixels(row + 3 * static_cast<size_t>(bytesPerLine - 32), lastRed, lastRed + line, lastRed + 2 * line);
}
#endif

}  // namespace

PlaceScanLineProc ColourPlacementFor(DecoderLevel level)
{
#if UINTPTR_MAX == 0xFFFFFFFFu
    if (level >= DecoderLevel::Avx2) {
        return PlaceColourPlanesAvx2;
    }
#endif
    return level >= DecoderLevel::Ssse3 ? PlaceColourPlanesSsse3 : PlaceColourPlanes;
}

#else

PlaceScanLineProc ColourPlacementFor(DecoderLevel)
{
    return PlaceColourPlanes;
}

#endif
