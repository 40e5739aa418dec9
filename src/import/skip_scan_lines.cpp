#include "skip_scan_lines.h"

#include "marker_search.h"
#include "next_coded_byte.h"
#include "pcx_format.h"
#include "pcx_state.h"

namespace {

// Passing over literals and runs in the buffer, 64 coded bytes at a time
// while 72 are there (a marker's data byte may be the first past the 64).
// Stops before a run that reaches past what is left to pass; `remaining`
// falls by what was passed.
void PassInWindows(PcxInputStream* stream, int64_t* remaining)
{
    const uint8_t* const buffer = stream->Buffer;
    int32_t position = stream->Position;
    const int32_t count = stream->Count;
    int64_t left = *remaining;
    bool stopped = false;
    while (!stopped && left > 0 && count - position >= 72) {
        const uint64_t markers = MarkerBits(buffer + position);
        int32_t at = 0;
        while (at < 64) {
            const int32_t literals = BytesToNextMarker(markers, at);
            if (literals >= left) {
                at += static_cast<int32_t>(left);
                left = 0;
                stopped = true;
                break;
            }
            left -= literals;
            at += literals;
            if (at >= 64) {
                break;
            }
            const int32_t runCount = buffer[position + at] & PCX_RUN_COUNT_MASK;
            const int32_t run = runCount + (runCount == 0);
            if (run > left) {
                stopped = true;  // the run goes on past the skipped lines
                break;
            }
            left -= run;
            at += 2;
        }
        position += at;
    }
    stream->Position = position;
    *remaining = left;
}

}  // namespace

void SkipScanLines(FLTCLIPDATA* record, uint8_t* lookAhead, int32_t rows,
                   int32_t* pendingRunCount)
{
    const PcxState* state = GetPcxState(record);
    PcxInputStream* stream = state->Stream;
    const int64_t lines = static_cast<int64_t>(rows) * state->Planes;
    if (lines <= 0 || state->BytesPerLine <= 0) {
        return;
    }
    // Runs go on across line ends exactly as in decoding, so the lines are
    // passed over as one stretch of decoded bytes.
    int64_t remaining = lines * state->BytesPerLine;
    uint32_t next = *lookAhead;
    int32_t pending = *pendingRunCount;
    while (remaining > 0) {
        if (pending > 0) {
            if (pending > remaining) {
                pending -= static_cast<int32_t>(remaining);
                remaining = 0;
                break;
            }
            remaining -= pending;
            pending = 0;
            next = NextCodedByte(stream);
            continue;
        }
        if (next < PCX_RUN_MARKER) {
            // This literal, then whatever follows it in the buffer.
            --remaining;
            PassInWindows(stream, &remaining);
            while (remaining > 0 && stream->Position < stream->Count &&
                   stream->Buffer[stream->Position] < PCX_RUN_MARKER) {
                --remaining;
                ++stream->Position;
            }
            next = NextCodedByte(stream);
            continue;
        }
        pending = static_cast<int32_t>(next & PCX_RUN_COUNT_MASK);
        next = NextCodedByte(stream);
        if (pending == 0) {
            // Count 0 stands for its data byte once, as in decoding.
            --remaining;
            next = NextCodedByte(stream);
        }
    }
    *lookAhead = static_cast<uint8_t>(next);
    *pendingRunCount = pending;
}
