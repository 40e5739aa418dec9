#include "skip_scan_lines.h"

#include "next_coded_byte.h"
#include "pcx_format.h"
#include "pcx_state.h"

void SkipScanLines(FLTCLIPDATA* record, uint8_t* lookAhead, int32_t rows,
                   int32_t* pendingRunCount)
{
    const PcxState* state = GetPcxState(record);
    PcxInputStream* stream = state->Stream;
    const int32_t bytesPerLine = state->BytesPerLine;
    const int64_t lines = static_cast<int64_t>(rows) * state->Planes;
    if (lines <= 0 || bytesPerLine <= 0) {
        return;
    }
    uint8_t next = *lookAhead;
    int32_t pending = *pendingRunCount;
    for (int64_t line = 0; line < lines; ++line) {
        int32_t passed = 0;
        while (passed < bytesPerLine) {
            if (pending == 0) {
                if (next < PCX_RUN_MARKER) {
                    // This literal and those that follow it in the buffer.
                    ++passed;
                    const int32_t end = LiteralSpanEnd(stream, bytesPerLine - passed);
                    passed += end - stream->Position;
                    stream->Position = end;
                    next = NextCodedByte(stream);
                    continue;
                }
                pending = next & PCX_RUN_COUNT_MASK;
                next = NextCodedByte(stream);
                if (pending == 0) {
                    // Count 0 stands for its data byte once, as in decoding.
                    ++passed;
                    next = NextCodedByte(stream);
                    continue;
                }
            }
            if (passed + pending > bytesPerLine) {
                pending -= bytesPerLine - passed;
                passed = bytesPerLine;
            } else {
                passed += pending;
                pending = 0;
                next = NextCodedByte(stream);
            }
        }
    }
    *lookAhead = next;
    *pendingRunCount = pending;
}
