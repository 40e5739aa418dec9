#include "decode_in_chunks.h"

#include <string.h>

#include "marker_search.h"
#include "pcx_format.h"

namespace {

// Decoded bytes gathered before the routine places them: large enough that
// a call per chunk costs nothing, small enough to stay in the first-level
// cache. Runs of at least kLongRun bytes go to the routine as runs, so that
// it fills them as a block.
const int32_t kChunkBytes = 1024;
const int32_t kLongRun = 16;
// Stores of sixteen bytes may reach this far past the chunk's bytes.
const int32_t kChunkSpare = 16;
// The marker search looks at 64 coded bytes at once, and at up to 80 when
// it copies or reads a data byte just past them.
const int32_t kWindow = 64;
const int32_t kWindowReach = 96;

// The slow side of taking a byte: the buffer is used up, so the stream
// refills it (or yields 0); the caller's copies of Position and Count are
// written back first and reloaded after.
uint8_t RefillAndTake(PcxInputStream* stream, int32_t* position, int32_t* count)
{
    stream->Position = *position;
    const uint8_t byte = stream->ReadByte();
    *position = stream->Position;
    *count = stream->Count;
    return byte;
}

// Copies n bytes (0 to 64) sixteen at a time, the first sixteen whatever n
// is (most spans of literals are shorter): up to sixteen bytes past the n
// are read and written, which the callers leave room for.
inline void CopyInSixteens(uint8_t* to, const uint8_t* from, int32_t n)
{
    memcpy(to, from, 16);
    for (int32_t i = 16; i < n; i += 16) {
        memcpy(to + i, from + i, 16);
    }
}

// A run shorter than kLongRun: sixteen bytes stored whatever its count.
inline void PutShortRun(uint8_t* at, uint32_t value)
{
    const uint64_t word = 0x0101010101010101ull * value;
    memcpy(at, &word, sizeof(word));
    memcpy(at + 8, &word, sizeof(word));
}

// Literals and short runs from the buffer into the chunk, a window of 64
// coded bytes at a time while 96 are in the buffer. Stops at a long run,
// at a run that does not fit, or when the chunk holds `limit` bytes; the
// position is then that of the next code.
void TakeLiteralsAndShortRuns(const uint8_t* buffer, int32_t* positionInOut, int32_t count,
                              uint8_t* chunk, int32_t* filledInOut, int32_t limit)
{
    int32_t position = *positionInOut;
    int32_t filled = *filledInOut;
    bool stopped = false;
    while (!stopped && filled < limit && count - position >= kWindowReach) {
        const uint8_t* const window = buffer + position;
        const uint64_t markers = MarkerBits(window);
        int32_t at = 0;  // the next code in the window
        while (at < kWindow) {
            const int32_t literals = BytesToNextMarker(markers, at);
            const int32_t room = limit - filled;
            if (literals >= room) {
                CopyInSixteens(chunk + filled, window + at, room);
                filled = limit;
                at += room;
                stopped = true;
                break;
            }
            CopyInSixteens(chunk + filled, window + at, literals);
            filled += literals;
            at += literals;
            if (at >= kWindow) {
                break;
            }
            // A marker; its data byte may be the first one past the window.
            const int32_t runCount = window[at] & PCX_RUN_COUNT_MASK;
            const int32_t run = runCount + (runCount == 0);
            if (run >= kLongRun || run > limit - filled) {
                stopped = true;
                break;
            }
            PutShortRun(chunk + filled, window[at + 1]);
            filled += run;
            at += 2;
        }
        position += at;
    }
    // Near the end of the buffer, byte by byte.
    while (!stopped && filled < limit && position < count) {
        const uint32_t byte = buffer[position];
        if (byte < PCX_RUN_MARKER) {
            chunk[filled++] = static_cast<uint8_t>(byte);
            ++position;
            continue;
        }
        const int32_t runCount = static_cast<int32_t>(byte & PCX_RUN_COUNT_MASK);
        const int32_t run = runCount + (runCount == 0);
        if (position + 1 >= count || run >= kLongRun || run > limit - filled) {
            break;
        }
        PutShortRun(chunk + filled, buffer[position + 1]);
        filled += run;
        position += 2;
    }
    *positionInOut = position;
    *filledInOut = filled;
}

}  // namespace

void DecodeInChunks(ScanLineDecoder* decoder, AssembleProc assemble, uint8_t* row,
                    int32_t planeIndex)
{
    FLTCLIPDATA* const record = decoder->Record;
    PcxInputStream* const stream = decoder->Stream;
    const int32_t bytesPerLine = decoder->BytesPerLine;
    uint32_t lookAhead = decoder->LookAhead;
    int32_t pending = decoder->PendingRunCount;

    // The stream's position in registers between refills; the buffer stays
    // where it is across them.
    const uint8_t* const buffer = stream->Buffer;
    int32_t position = stream->Position;
    int32_t count = stream->Count;
#define PCXFLT_NEXT_CODED_BYTE() \
    (position < count ? buffer[position++] : RefillAndTake(stream, &position, &count))

    uint8_t chunk[kChunkBytes + kChunkSpare];
    int32_t placed = 0;  // bytes of the line the routine has placed
    int32_t filled = 0;  // bytes waiting in the chunk, for the indices from `placed` on

    while (placed + filled < bytesPerLine) {
        if (pending == 0) {
            if (lookAhead < PCX_RUN_MARKER) {
                // This literal, then what follows it in the buffer, as far as
                // the line and the chunk reach; then the next code.
                const int32_t left = bytesPerLine - placed - filled;
                const int32_t limit =
                    filled + (kChunkBytes - filled < left ? kChunkBytes - filled : left);
                chunk[filled++] = static_cast<uint8_t>(lookAhead);
                TakeLiteralsAndShortRuns(buffer, &position, count, chunk, &filled, limit);
                lookAhead = PCXFLT_NEXT_CODED_BYTE();
            } else {
                pending = static_cast<int32_t>(lookAhead & PCX_RUN_COUNT_MASK);
                lookAhead = PCXFLT_NEXT_CODED_BYTE();
                if (pending == 0) {
                    // A marker of count 0 gives its data byte once.
                    chunk[filled++] = static_cast<uint8_t>(lookAhead);
                    lookAhead = PCXFLT_NEXT_CODED_BYTE();
                }
            }
        }
        if (pending > 0) {
            // The run, as far as the line reaches; the rest goes on in the next line.
            const int32_t left = bytesPerLine - placed - filled;
            int32_t n = pending < left ? pending : left;
            if (n >= kLongRun) {
                if (filled > 0) {
                    assemble(record, row, chunk, planeIndex, placed, 0, 0, filled, 1);
                    placed += filled;
                    filled = 0;
                }
                const uint8_t value = static_cast<uint8_t>(lookAhead);
                assemble(record, row, &value, planeIndex, placed, 0, pending, n, 0);
                placed += n;
            } else {
                if (n > kChunkBytes - filled) {
                    n = kChunkBytes - filled;
                }
                PutShortRun(chunk + filled, lookAhead);
                filled += n;
            }
            pending -= n;
            if (pending == 0) {
                lookAhead = PCXFLT_NEXT_CODED_BYTE();
            }
        }
        if (filled > 0 && (filled == kChunkBytes || placed + filled == bytesPerLine)) {
            assemble(record, row, chunk, planeIndex, placed, 0, 0, filled, 1);
            placed += filled;
            filled = 0;
        }
    }
#undef PCXFLT_NEXT_CODED_BYTE
    stream->Position = position;
    decoder->LookAhead = static_cast<uint8_t>(lookAhead);
    decoder->PendingRunCount = pending;
}
