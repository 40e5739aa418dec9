#include "window_routines.h"

#include <stddef.h>
#include <string.h>

#include "marker_search.h"
#include "pcx_format.h"

namespace {

enum : int32_t {
    // A window is decoded from the buffer only while this many coded bytes
    // are there: its 64, and the sixteen-byte copies of its literals reach
    // up to 31 bytes past it.
    DECODE_WINDOW_REACH = 96,
    // Skipping reads the windows alone, and the next code's byte after them;
    // near the buffer's end it goes on with blocks of 16.
    SKIP_WINDOW_REACH = MARKER_WINDOW + 1,
    SKIP_BLOCK_REACH = 16 + 1,
    // Literals are copied and runs filled in blocks of 16 bytes: two blocks,
    // or four for more than LITERAL_COPY literals or SHORT_RUN run bytes.
    // The blocks may reach past the code's own bytes, so the window decoder
    // keeps LINE_ROOM bytes before the end of the line and never stores past it.
    LITERAL_COPY = 32,
    SHORT_RUN = 16,
    LINE_ROOM = 64,
    // A line with less than this left is finished code by code.
    WINDOW_LINE_ROOM = 128,
};

inline void StoreBlock16(uint8_t* at, const uint8_t* from)
{
    memcpy(at, from, 16);
}

// Up to 64 literal bytes, in blocks; returns the end of the literals.
inline uint8_t* CopyLiterals(uint8_t* o, const uint8_t* from, ptrdiff_t literals)
{
    StoreBlock16(o, from);
    StoreBlock16(o + 16, from + 16);
    if (literals > LITERAL_COPY) {
        StoreBlock16(o + 32, from + 32);
        StoreBlock16(o + 48, from + 48);
    }
    return o + literals;
}

// Bytes a run marker stands for, by the marker's value; the data byte of a
// run repeated over a block, by value.
struct RunTables {
    uint8_t Length[256];
    alignas(16) uint8_t Repeated[256][16];
    constexpr RunTables() : Length(), Repeated()
    {
        for (uint32_t value = 0; value < 256; ++value) {
            const uint32_t count = value & PCX_RUN_COUNT_MASK;
            Length[value] = static_cast<uint8_t>(count == 0 ? 1 : count);
            for (uint32_t i = 0; i < 16; ++i) {
                Repeated[value][i] = static_cast<uint8_t>(value);
            }
        }
    }
};

constexpr RunTables kRuns{};

typedef uint64_t (*FlaggedBytesProc)(const uint8_t* bytes);
typedef int64_t (*WindowDecodedBytesProc)(const uint8_t* bytes, uint64_t markers);

// A window of 64 coded bytes at a time while DECODE_WINDOW_REACH are in
// the buffer, marker to marker: literals copied and runs filled in blocks.
// Each code starts only with LINE_ROOM bytes to spare after its literals,
// which also leaves room for any run; the decoder stops at a code boundary
// before a code that might not fit.
template <FlaggedBytesProc Flagged>
int32_t DecodeMarkerToMarker(const uint8_t* buffer, int32_t at, int32_t count, uint8_t* out,
                             int32_t* filled, int32_t end)
{
    uint8_t* o = out + *filled;
    if (end - *filled <= LINE_ROOM) {
        return at;
    }
    uint8_t* const limit = out + end - LINE_ROOM;
    const uint8_t* window = buffer + at;
    const uint8_t* const last = buffer + count - DECODE_WINDOW_REACH;
    const uint8_t* code = window;  // the next code
    while (window <= last) {
        uint64_t markers = RunMarkers(Flagged(window));
        // A marker on the last byte has its data byte in the next window.
        const uint8_t* next = window + MARKER_WINDOW;
        if (markers >> (MARKER_WINDOW - 1)) {
            next = window + MARKER_WINDOW - 1;
            markers &= ~(uint64_t{1} << (MARKER_WINDOW - 1));
        }
        const int32_t wordBits = 8 * sizeof(MarkerWord);
        for (int32_t word = 0; word < MARKER_WINDOW / wordBits; ++word) {
            const uint8_t* const base = window + word * wordBits;
            for (MarkerWord left = static_cast<MarkerWord>(markers >> (word * wordBits)); left != 0;
                 left &= left - 1) {
                const uint8_t* const marker = base + LowestBit(left);
                const ptrdiff_t literals = marker - code;
                if (literals > limit - o) {
                    goto done;
                }
                o = CopyLiterals(o, code, literals);
                const uint32_t run = kRuns.Length[marker[0]];
                const uint8_t* const value = kRuns.Repeated[marker[1]];
                StoreBlock16(o, value);
                if (run > SHORT_RUN) {
                    StoreBlock16(o + 16, value);
                    StoreBlock16(o + 32, value);
                    StoreBlock16(o + 48, value);
                }
                o += run;
                code = marker + 2;
            }
        }
        {
            const ptrdiff_t literals = next - code;
            if (literals > limit - o) {
                goto done;
            }
            o = CopyLiterals(o, code, literals);
        }
        window = next;
        code = next;
    }
done:
    *filled = static_cast<int32_t>(o - out);
    return static_cast<int32_t>(code - buffer);
}

// Whole windows of 64 coded bytes, back to back, while a window's decoded
// bytes are no more than what is left. A marker on a window's last byte is
// counted whole there, and its data byte, the next window's first, is no
// code start; when the pass stops behind such a window it steps back to
// the marker, so that the decoder takes that code on its own.
template <FlaggedBytesProc Flagged, WindowDecodedBytesProc Decoded>
int32_t SkipWholeWindows(const uint8_t* buffer, int32_t at, int32_t count, int64_t* remaining)
{
    int64_t left = *remaining;
    const uint8_t* window = buffer + at;
    const uint8_t* const last = buffer + count - SKIP_WINDOW_REACH;
    uint64_t dataFirst = 0;  // 1 when the window starts with a data byte
    while (window <= last) {
        // The markers both ways the window may start, so that the next
        // window's start does not wait for this one's marker search.
        const uint64_t flagged = Flagged(window);
        const uint64_t startingCode = RunMarkers(flagged);
        const uint64_t startingData = RunMarkers(flagged & ~uint64_t{1});
        const uint64_t markers = dataFirst != 0 ? startingData : startingCode;
        const uint64_t markerLast = markers >> (MARKER_WINDOW - 1);
        const int64_t decoded = Decoded(window, markers) + static_cast<int64_t>(markerLast) -
                                static_cast<int64_t>(dataFirst);
        if (decoded > left) {
            break;
        }
        left -= decoded;
        dataFirst = markerLast;
        window += MARKER_WINDOW;
    }
    // Where the buffer or the stretch ends within a window, blocks of 16
    // take the pass closer to it than code by code.
    window = SkipLastBlocks(buffer, window, buffer + count, &dataFirst, &left);
    if (dataFirst != 0) {
        --window;
        left += RunLength(window[0]);
    }
    *remaining = left;
    return static_cast<int32_t>(window - buffer);
}

}  // namespace

namespace {

// One bit per byte of the 16 at `bytes`, set where both top bits are.
inline uint32_t FlaggedBlock(const uint8_t* bytes)
{
#if defined(__SSE2__)
    const __m128i topBits = _mm_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, topBits), topBits)));
#else
    uint32_t flagged = 0;
    for (int32_t i = 0; i < 16; ++i) {
        flagged |= (bytes[i] >= PCX_RUN_MARKER ? 1u : 0u) << i;
    }
    return flagged;
#endif
}

}  // namespace

#if UINTPTR_MAX == 0xFFFFFFFFu
// 32-bit code: the masks, the data-first bit and what is left each in one
// register (in 64 bits they went through pairs of registers and the stack
// on every block). More than 2^30 left counts as 2^30, far more than the
// few blocks before a window's or the buffer's end stand for.
const uint8_t* SkipLastBlocks(const uint8_t* buffer, const uint8_t* window, const uint8_t* end,
                              uint64_t* dataFirst, int64_t* left)
{
    const int32_t block = 16;
    const int32_t budget = SkipBudget(*left);
    int32_t rest = budget;
    uint32_t first = static_cast<uint32_t>(*dataFirst);
    bool covered = true;
    while (end - window >= block + 1) {
        const uint32_t markers = HalfRunMarkers(FlaggedBlock(window) & ~first);
        const uint32_t markerLast = (markers >> (block - 1)) & 1u;
        int32_t decoded = block + static_cast<int32_t>(markerLast) - static_cast<int32_t>(first);
        for (uint32_t bits = markers; bits != 0; bits &= bits - 1) {
            decoded += RunLength(window[LowestBit(bits)]) - 2;
        }
        if (decoded > rest) {
            covered = false;
            break;
        }
        rest -= decoded;
        first = markerLast;
        window += block;
    }
    // Fewer bytes than a block and the byte after it: as in the form below.
    const int32_t n = static_cast<int32_t>(end - window);
    if (covered && n > 1 && end - buffer >= block) {
        const uint32_t inside = (1u << n) - 1;  // n <= 16
        const uint32_t markers = HalfRunMarkers((FlaggedBlock(end - block) >> (block - n)) & ~first);
        const uint32_t starts = ~((markers << 1) | first) & inside;
        const int32_t lastStart = starts != 0 ? 31 - __builtin_clz(starts) : 0;
        int32_t decoded = lastStart - static_cast<int32_t>(first);
        for (uint32_t bits = markers & ((1u << lastStart) - 1); bits != 0; bits &= bits - 1) {
            decoded += RunLength(window[LowestBit(bits)]) - 2;
        }
        if (lastStart != 0 && decoded <= rest) {
            rest -= decoded;
            first = 0;
            window += lastStart;
        }
    }
    *left -= budget - rest;
    *dataFirst = first;
    return window;
}
#else
const uint8_t* SkipLastBlocks(const uint8_t* buffer, const uint8_t* window, const uint8_t* end,
                              uint64_t* dataFirst, int64_t* left)
{
    const int32_t block = 16;
    while (end - window >= block + 1) {
        const uint64_t markers = RunMarkers(FlaggedBlock(window) & ~*dataFirst);
        const uint64_t markerLast = (markers >> (block - 1)) & 1u;
        int64_t decoded = block + static_cast<int64_t>(markerLast) - static_cast<int64_t>(*dataFirst);
        for (uint64_t bits = markers; bits != 0; bits &= bits - 1) {
            decoded += RunLength(window[LowestBit(bits)]) - 2;
        }
        if (decoded > *left) {
            return window;
        }
        *left -= decoded;
        *dataFirst = markerLast;
        window += block;
    }
    // Fewer bytes than a block and the byte after it: every code before
    // the buffer's last code start is passed too, the bytes read as the
    // block that ends with the buffer. The last code is left to the
    // decoder, which reads on from the host for it.
    const int32_t n = static_cast<int32_t>(end - window);
    if (n <= 1 || end - buffer < block) {
        return window;
    }
    const uint32_t inside = (1u << n) - 1;  // n <= 16
    const uint32_t dataByteFirst = static_cast<uint32_t>(*dataFirst);
    const uint32_t markers =
        static_cast<uint32_t>(RunMarkers((FlaggedBlock(end - block) >> (block - n)) & ~dataByteFirst));
    const uint32_t starts = ~((markers << 1) | dataByteFirst) & inside;
    if (starts == 0) {
        return window;
    }
    const int32_t lastStart = 31 - __builtin_clz(starts);
    int64_t decoded = lastStart - static_cast<int64_t>(dataByteFirst);
    for (uint32_t bits = markers & ((1u << lastStart) - 1); bits != 0; bits &= bits - 1) {
        decoded += RunLength(window[LowestBit(bits)]) - 2;
    }
    if (lastStart == 0 || decoded > *left) {
        return window;
    }
    *left -= decoded;
    *dataFirst = 0;
    return window + lastStart;
}
#endif

WindowRoutines WindowRoutinesFor(DecoderLevel level)
{
    WindowRoutines routines;
    routines.Decode = DecodeMarkerToMarker<FlaggedBytesPlain>;
    routines.Skip = SkipWholeWindows<FlaggedBytesPlain, WindowDecodedBytesPlain>;
    routines.DecodeLineLeft = WINDOW_LINE_ROOM;
    routines.DecodeReach = DECODE_WINDOW_REACH;
    routines.SkipReach = SKIP_BLOCK_REACH;
#if defined(__SSE2__)
    if (level >= DecoderLevel::Sse2) {
        routines.Decode = DecodeMarkerToMarker<FlaggedBytesSse2>;
        routines.Skip = SkipWholeWindows<FlaggedBytesSse2, WindowDecodedBytesSse2>;
    }
#endif
    if (level >= DecoderLevel::Ssse3) {
        // The wider levels bring what they do better; the rest stays.
        const WindowRoutines wider = level >= DecoderLevel::Avx2 ? Avx2WindowRoutines() : Ssse3WindowRoutines();
        if (wider.Decode != nullptr) {
            routines.Decode = wider.Decode;
            routines.DecodeLineLeft = wider.DecodeLineLeft;
            routines.DecodeReach = wider.DecodeReach;
        }
        if (wider.Skip != nullptr) {
            routines.Skip = wider.Skip;
            routines.SkipReach = wider.SkipReach;
        }
    }
    return routines;
}
