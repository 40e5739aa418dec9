#include "row_encoders.h"

#include "pcx_format.h"

#if defined(__SSE2__)
#include <tmmintrin.h>

#include "decoder_level.h"
#endif

namespace {

// A byte that stands alone: bytes of 0xC0 and up would read as a count, so
// they go out as a run of one. The count byte is stored every time and, for
// a value below 0xC0, overwritten by the value itself: noisy lines mix both
// kinds at random, which a branch would keep mispredicting.
inline uint8_t* PutLoneByte(uint8_t* out, uint8_t value)
{
    out[0] = PCX_RUN_MARKER | 1;
    out += value >= PCX_RUN_MARKER ? 1 : 0;
    *out++ = value;
    return out;
}

// Writes the run of `length` (at least 2) copies of value: pieces of 63, then
// the remainder, a remainder of one below 0xC0 standing alone.
inline uint8_t* PutRun(uint8_t* out, uint8_t value, intptr_t length)
{
    for (; length >= PCX_MAX_RUN; length -= PCX_MAX_RUN) {
        *out++ = PCX_RUN_MARKER | PCX_MAX_RUN;
        *out++ = value;
    }
    if (length == 1 && value < PCX_RUN_MARKER) {
        *out++ = value;
    } else if (length != 0) {
        *out++ = static_cast<uint8_t>(PCX_RUN_MARKER | length);
        *out++ = value;
    }
    return out;
}

// Encodes elements at through last (a pointer to the final element), where
// `at` starts a code: two or more equal neighbours always form a run, cut
// into pieces of at most 63; a run never reaches past the line's end.
template <int Stride>
uint8_t* EncodeTail(uint8_t* out, const uint8_t* at, const uint8_t* const last)
{
    // Walks by pointer and never forms one past the last element: for a
    // colour of a 24-bit row that would lie outside the row.
    uint8_t value = *at;
    for (;;) {
        if (at == last) {
            return PutLoneByte(out, value);
        }
        const uint8_t next = at[Stride];
        if (next != value) {
            out = PutLoneByte(out, value);
            at += Stride;
            value = next;
            continue;
        }
        const uint8_t* runLast = at + Stride;
        while (runLast != last && runLast[Stride] == value) {
            runLast += Stride;
        }
        out = PutRun(out, value, (runLast - at) / Stride + 1);
        if (runLast == last) {
            return out;
        }
        at = runLast + Stride;
        value = *at;
    }
}

#if defined(__SSE2__)
// Plane bytes gathered out of interleaved pixels a window at a time, so that
// the block loop below reads them 16 in a row; a stride of 1 reads the line
// in place.
constexpr int32_t PLANE_WINDOW = 2048;

// Copies count elements of one colour out of 3-byte pixels. `atLineEnd` says
// the last element is the row's last pixel, whose byte may end the row.
typedef void (*GatherPlaneProc)(uint8_t* to, const uint8_t* from, int32_t count, bool atLineEnd);

void GatherPlanePlain(uint8_t* to, const uint8_t* from, int32_t count, bool)
{
    for (int32_t j = 0; j < count; ++j) {
        to[j] = from[3 * static_cast<intptr_t>(j)];
    }
}

// Sixteen elements from 48 bytes by three shuffles. The loads reach two bytes
// past the 16th element, so the row's last pixel goes element by element.
__attribute__((target("ssse3"))) void GatherPlaneSsse3(uint8_t* to, const uint8_t* from,
                                                       int32_t count, bool atLineEnd)
{
    const __m128i first = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i third = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const int32_t blocks = (atLineEnd ? count - 1 : count) / 16;
    for (int32_t b = 0; b < blocks; ++b) {
        const uint8_t* at = from + 48 * static_cast<intptr_t>(b);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32));
        const __m128i plane = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(c, second)),
                                           _mm_shuffle_epi8(d, third));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * b), plane);
    }
    GatherPlanePlain(to + 16 * blocks, from + 48 * static_cast<intptr_t>(blocks), count - 16 * blocks,
                     atLineEnd);
}

GatherPlaneProc ChooseGatherPlane()
{
    return ActiveDecoderLevel() >= DecoderLevel::Ssse3 ? GatherPlaneSsse3 : GatherPlanePlain;
}

// Bytes in [0, 16) that need more than a copy: equal to their right-hand
// neighbour (a run starts or goes on) or 0xC0 and up (a pair).
inline uint32_t BytesToCode(__m128i bytes, __m128i next, uint32_t* equalBits)
{
    const __m128i high = _mm_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    const uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, next)));
    const uint32_t pair =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, high), high)));
    *equalBits = equal;
    return equal | pair;
}

// The same codes as EncodeTail, a block of 32 elements at a time: the bytes
// before the block's first code are stored as they are, and a code that ends
// inside the block is written without a branch on its kind. Each block is
// stored whole and the output moved on by what belongs to it; the worst-case
// buffer always has room, since at least 64 elements remain.
template <int Stride>
uint8_t* EncodePlaneBlocks(uint8_t* out, const uint8_t* line, int32_t count)
{
    const GatherPlaneProc gather = Stride == 1 ? nullptr : ChooseGatherPlane();
    uint8_t window[Stride == 1 ? 1 : PLANE_WINDOW];
    const uint8_t* plane = line;  // element p is plane[p - base]
    int32_t base = 0;
    int32_t windowEnd = Stride == 1 ? count : 0;
    int32_t p = 0;
    for (;;) {
        // A block is 32 elements and the one after them, for the last pair;
        // the copies of what follows a code read up to 64 elements on.
        if (Stride != 1 && p + 64 > windowEnd && windowEnd < count) {
            base = p;
            windowEnd = count - p < PLANE_WINDOW ? count : p + PLANE_WINDOW;
            gather(window, line + static_cast<intptr_t>(p) * Stride, windowEnd - p,
                   windowEnd == count);
            plane = window;
        }
        if (p + 64 > windowEnd) {
            break;
        }
        const uint8_t* at = plane + (p - base);
        uint32_t equalLow;
        uint32_t equalHigh;
        const uint32_t codedLow = BytesToCode(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)),
                                              &equalLow);
        const uint32_t codedHigh =
            BytesToCode(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 17)), &equalHigh);
        const uint32_t equal = equalLow | equalHigh << 16;
        // Codes still to write in the block, as bits from `done` on.
        uint32_t coded = codedLow | codedHigh << 16;
        int32_t done = 0;
        for (;;) {
            // The bytes from `done` to the next code stand for themselves.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + done)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + done + 16)));
            if (coded == 0) {
                out += 32 - done;
                done = 32;
                break;
            }
            const int32_t k = __builtin_ctz(coded);
            out += k - done;
            done = k;
            // Equal neighbours from element k on: a lone byte of 0xC0 and up
            // has none and is the run of one that its pair stands for.
            const uint32_t rest = ~(equal >> k);
            const int32_t pairs = rest == 0 ? 32 : __builtin_ctz(rest);
            if (k + pairs >= 32) {
                break;  // the run may go on past the block
            }
            out[0] = static_cast<uint8_t>(PCX_RUN_MARKER | (pairs + 1));
            out[1] = at[k];
            out += 2;
            done = k + pairs + 1;
            coded &= ~1u << (done - 1);  // done is 1 to 32
        }
        p += done;
        if (done != 0) {
            continue;  // a run that reaches the block's end starts the next block
        }
        // A run of more than 32: 16 elements at a time while the window holds
        // them, then one by one through the line itself. `end` is the first
        // element that differs.
        const uint8_t value = *at;
        const __m128i repeated = _mm_set1_epi8(static_cast<char>(value));
        int32_t end = p + 33;
        for (; end + 16 <= windowEnd; end += 16) {
            const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + (end - base))), repeated)));
            if (same != 0xFFFF) {
                end += __builtin_ctz(~same);
                break;
            }
        }
        if (end + 16 > windowEnd) {
            while (end < count && line[static_cast<intptr_t>(end) * Stride] == value) {
                ++end;
            }
        }
        const intptr_t length = end - p;
        out = PutRun(out, value, length);
        p += static_cast<int32_t>(length);
        if (p == count) {
            return out;
        }
    }
    return EncodeTail<Stride>(out, line + static_cast<intptr_t>(p) * Stride,
                              line + static_cast<intptr_t>(count - 1) * Stride);
}
#endif

// Encodes count (at least 1) elements in a single forward pass, then the
// padding byte of an odd count, which joins no run. Returns the end of what
// was written: at most two bytes a data byte plus the padding byte.
template <int Stride>
inline uint8_t* EncodePlaneLine(uint8_t* out, const uint8_t* line, int32_t count)
{
#if defined(__SSE2__)
    out = EncodePlaneBlocks<Stride>(out, line, count);
#else
    out = EncodeTail<Stride>(out, line, line + static_cast<intptr_t>(count - 1) * Stride);
#endif
    if (count % 2 != 0) {
        *out++ = 0;
    }
    return out;
}

// Byte offsets of the colours within a host pixel, which is blue, green, red.
enum : int32_t {
    HOST_RED = 2,
    HOST_GREEN = 1,
    HOST_BLUE = 0,
};

}  // namespace

int32_t EncodeRowRle(uint8_t* destination, const uint8_t* source, int32_t count)
{
    return static_cast<int32_t>(EncodePlaneLine<1>(destination, source, count) - destination);
}

int32_t EncodeRgbRowRle(uint8_t* destination, const uint8_t* source, int32_t pixelCount)
{
    // The file wants red, green and blue plane lines; each is read straight
    // out of the interleaved pixels rather than copied apart first.
    uint8_t* out = destination;
    out = EncodePlaneLine<3>(out, source + HOST_RED, pixelCount);
    out = EncodePlaneLine<3>(out, source + HOST_GREEN, pixelCount);
    out = EncodePlaneLine<3>(out, source + HOST_BLUE, pixelCount);
    return static_cast<int32_t>(out - destination);
}
