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

}  // namespace

PlaceScanLineProc ColourPlacementFor(DecoderLevel level)
{
    return level >= DecoderLevel::Ssse3 ? PlaceColourPlanesSsse3 : PlaceColourPlanes;
}

#else

PlaceScanLineProc ColourPlacementFor(DecoderLevel)
{
    return PlaceColourPlanes;
}

#endif
