#include <string.h>

#include "assemble_proc.h"
#include "pcx_state.h"

namespace {

// The data byte that the coded bytes after the stream's position stand for,
// without consuming them: the next byte, or the byte after it when the next
// is a run marker. Inside the buffer this is a plain look; at its edge the
// stream reads on and then steps back, reloading through SeekProc, so that
// it yields the same bytes again afterwards.
uint8_t PeekNextDataByte(PcxInputStream* stream)
{
    const int32_t position = stream->Position;
    if (position >= 1 && position < stream->Count) {
        const uint8_t next = stream->Buffer[position];
        if (next < 0xC0) {
            return next;
        }
        if (position + 1 < stream->Count) {
            return stream->Buffer[position + 1];
        }
    }
    int32_t taken = 1;
    uint8_t next = stream->ReadByte();
    if (next >= 0xC0) {
        next = stream->ReadByte();
        taken = 2;
    }
    stream->StepBack(taken + 1);
    stream->Position += 1;
    return next;
}

inline uint8_t Shifted(uint8_t byte, uint8_t following, uint32_t shift)
{
    return static_cast<uint8_t>((byte << shift) | (following >> (8 - shift)));
}

}  // namespace

void AssembleOnePlane(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source, int32_t planeIndex,
                      int32_t k, uint8_t bitShift, int32_t pendingRunCount, int32_t count,
                      int32_t sourceStep)
{
    (void)planeIndex;
    if (count < 1) {
        return;
    }
    uint8_t* out = row + k;
    const uint32_t shift = bitShift & 7u;
    if (shift == 0) {
        if (sourceStep == 0) {
            memset(out, source[0], static_cast<size_t>(count));
        } else {
            memcpy(out, source, static_cast<size_t>(count));
        }
        return;
    }

    // Each byte takes its low bits from the data byte that follows it.
    if (sourceStep == 0) {
        const uint8_t value = source[0];
        // Bytes whose run still goes on after them are followed by the run itself.
        int32_t continuing = pendingRunCount - 1;
        if (continuing > count) {
            continuing = count;
        }
        if (continuing > 0) {
            memset(out, Shifted(value, value, shift), static_cast<size_t>(continuing));
        } else {
            continuing = 0;
        }
        for (int32_t i = continuing; i < count; ++i) {
            PcxInputStream* stream = GetPcxState(record)->Stream;
            out[i] = Shifted(value, PeekNextDataByte(stream), shift);
        }
        return;
    }
    for (int32_t i = 0; i + 1 < count; ++i) {
        out[i] = Shifted(source[i], source[i + 1], shift);
    }
    // Taken before the look-ahead, which may reload the buffer source points into.
    const uint8_t last = source[count - 1];
    out[count - 1] = Shifted(last, PeekNextDataByte(GetPcxState(record)->Stream), shift);
}
