#include "row_encoders.h"

#include "pcx_format.h"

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

// Encodes count (at least 1) elements in a single forward pass: two or more
// equal neighbours always form a run, cut into pieces of at most 63; a run
// never reaches past the line's end; an odd count ends with a padding byte
// that joins no run. Returns the end of what was written, which is at most
// two bytes a data byte plus the padding byte.
template <int Stride>
inline uint8_t* EncodePlaneLine(uint8_t* out, const uint8_t* line, int32_t count)
{
    // Walks by pointer and never forms one past the last element: for a
    // colour of a 24-bit row that would lie outside the row.
    const uint8_t* at = line;
    const uint8_t* const last = line + static_cast<intptr_t>(count - 1) * Stride;
    uint8_t value = *at;
    for (;;) {
        if (at == last) {
            out = PutLoneByte(out, value);
            break;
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
        intptr_t length = (runLast - at) / Stride + 1;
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
        if (runLast == last) {
            break;
        }
        at = runLast + Stride;
        value = *at;
    }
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
