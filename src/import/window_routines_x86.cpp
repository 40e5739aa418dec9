// The window routines for processors with byte shuffles (SSSE3) and with
// 256-bit registers (AVX2), compiled for those instructions function by
// function, so that the rest of the filter stays runnable on plain SSE2.
#include "window_routines.h"

#if defined(__SSE2__)

#include <immintrin.h>
#include <stddef.h>

#include "marker_search.h"
#include "pcx_format.h"

#define PCXFLT_SSSE3 __attribute__((target("ssse3")))

namespace {

enum : int32_t {
    // Blocks of 16 coded bytes are decoded while a window of 64 starts with
    // this many coded bytes in the buffer: the window, the byte after its
    // last block, and room for the look after the last code that the
    // byte-at-a-time protocol takes for rows moved by a bit shift.
    SHUFFLE_WINDOW_REACH = 80,
    BLOCK = 16,
    // Worth starting a block decoder with this much of the line left.
    SHUFFLE_LINE_LEFT = 32,
};

// For each set of kept bytes among eight (bit i: byte i), their positions
// packed to the front, and how many there are.
struct PackingTable {
    alignas(8) uint8_t Index[256][8];
    uint8_t Kept[256];
    constexpr PackingTable() : Index(), Kept()
    {
        for (uint32_t mask = 0; mask < 256; ++mask) {
            uint32_t kept = 0;
            for (uint32_t i = 0; i < 8; ++i) {
                if (mask & (1u << i)) {
                    Index[mask][kept++] = static_cast<uint8_t>(i);
                }
            }
            Kept[mask] = static_cast<uint8_t>(kept);
        }
    }
};

constexpr PackingTable kPacking{};

// Bit i of `bits` to all ones in byte i, for sixteen bits.
PCXFLT_SSSE3 inline __m128i ByteMaskOfBits(uint32_t bits)
{
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(bits)),
                                            _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    const __m128i bitOfByte = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bitOfByte), bitOfByte);
}

// The bytes of a block of 16 codes whose runs are no longer than two, to
// `o`: a literal and a data byte stand for themselves, a marker of count 2
// for its data byte (so that it and its data byte make the run), other
// markers (1 and 0) for nothing. `keep` has a bit for every byte that
// stands for something, `twos` for the markers of count 2 (a data byte
// there is at block + 16 when the marker is the last byte); bits above
// the sixteenth do not count. Stores sixteen bytes; returns the bytes it
// decoded.
PCXFLT_SSSE3 inline uint32_t PackShortCodes(const uint8_t* block, uint32_t keep, uint32_t twos,
                                             uint8_t* o)
{
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
    const __m128i isTwo = ByteMaskOfBits(twos);
    const __m128i bytes = _mm_or_si128(_mm_and_si128(isTwo, following), _mm_andnot_si128(isTwo, codes));
    const uint32_t low = keep & 0xFF;
    const uint32_t high = (keep >> 8) & 0xFF;
    const __m128i index = _mm_add_epi8(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking.Index[low])),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking.Index[high]))),
        _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
    const __m128i packed = _mm_shuffle_epi8(bytes, index);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + kPacking.Kept[low]), _mm_castsi128_ps(packed));
    return kPacking.Kept[low] + kPacking.Kept[high];
}

// A run of 3 to 63 bytes at `o`, in blocks of 16: one, or four above 16.
PCXFLT_SSSE3 inline void FillRun(uint8_t* o, uint8_t value, int32_t run)
{
    const __m128i bytes = _mm_shuffle_epi8(_mm_cvtsi32_si128(value), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
    if (run > BLOCK) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), bytes);
    }
}

inline int32_t RunRoom(int32_t run)
{
    return run > BLOCK ? 4 * BLOCK : BLOCK;
}

// What a window's markers need of its 64 bytes, one bit per byte: both top
// bits set (a marker where a code starts), a count of 2, a count above 2.
struct WindowBytes {
    uint64_t Flagged;
    uint64_t Twos;
    uint64_t Longs;
};

PCXFLT_SSSE3 inline void ScanBlock(const uint8_t* block, int32_t shift, WindowBytes* bytes)
{
    const __m128i topBits = _mm_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    const __m128i countBits = _mm_set1_epi8(PCX_RUN_COUNT_MASK);
    const __m128i two = _mm_set1_epi8(2);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i counts = _mm_and_si128(v, countBits);
    const auto bits = [](__m128i mask) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(mask)));
    };
    bytes->Flagged |= bits(_mm_cmpeq_epi8(_mm_and_si128(v, topBits), topBits)) << shift;
    bytes->Twos |= bits(_mm_cmpeq_epi8(counts, two)) << shift;
    bytes->Longs |= bits(_mm_cmpgt_epi8(counts, two)) << shift;
}

PCXFLT_SSSE3 inline WindowBytes ScanWindow(const uint8_t* window)
{
    WindowBytes bytes = {0, 0, 0};
    ScanBlock(window, 0, &bytes);
    ScanBlock(window + 16, 16, &bytes);
    ScanBlock(window + 32, 32, &bytes);
    ScanBlock(window + 48, 48, &bytes);
    return bytes;
}

// Windows of 64 coded bytes, back to back, each as four blocks of 16; a
// block whose runs are no longer than two (the common codes of a noisy
// image: literals, lone high values and pairs) is decoded by one shuffle,
// a block with longer runs piece by piece around them. A marker of 1 or 2
// on a block's last byte leaves its data byte to the next block (or
// window), which takes it as a byte standing for itself; a longer run on
// it takes that byte with it, and the next block starts after it. Stores
// stay below out + end: a shuffle needs 16 bytes of room, a run 16 or 64
// more after the bytes before it. Where it stops on a data byte, it steps
// back to the code's marker.
PCXFLT_SSSE3 int32_t DecodeBlocksSsse3(const uint8_t* buffer, int32_t at, int32_t count,
                                       uint8_t* out, int32_t* filled, int32_t end)
{
    uint8_t* o = out + *filled;
    uint8_t* const outEnd = out + end;
    const uint8_t* window = buffer + at;
    const uint8_t* const last = buffer + count - SHUFFLE_WINDOW_REACH;
    // The window's first byte is the data byte of a marker of 1 or 2 just
    // before it (already decoded by the marker, as nothing or its byte once).
    uint32_t dataFirst = 0;
    uint32_t twoBefore = 0;  // that marker had a count of 2
    const uint8_t* stop = window;
    while (window <= last) {
        const WindowBytes scanned = ScanWindow(window);
        const uint64_t markers = RunMarkers(scanned.Flagged & ~static_cast<uint64_t>(dataFirst));
        const uint64_t twos = scanned.Twos & markers;
        const uint64_t longs = scanned.Longs & markers;
        const uint64_t keep = ~(markers & ~twos);
        if (longs == 0 && outEnd - o >= MARKER_WINDOW) {
            // The common window: four shuffles.
            o += PackShortCodes(window, static_cast<uint32_t>(keep), static_cast<uint32_t>(twos), o);
            o += PackShortCodes(window + 16, static_cast<uint32_t>(keep >> 16),
                                static_cast<uint32_t>(twos >> 16), o);
            o += PackShortCodes(window + 32, static_cast<uint32_t>(keep >> 32),
                                static_cast<uint32_t>(twos >> 32), o);
            o += PackShortCodes(window + 48, static_cast<uint32_t>(keep >> 48),
                                static_cast<uint32_t>(twos >> 48), o);
            dataFirst = static_cast<uint32_t>(markers >> (MARKER_WINDOW - 1));
            twoBefore = static_cast<uint32_t>(twos >> (MARKER_WINDOW - 1));
            window += MARKER_WINDOW;
            continue;
        }
        uint32_t takenFirst = 0;  // the block's first byte was a longer run's data byte
        const uint8_t* block = window;
        for (int32_t b = 0; b < MARKER_WINDOW / BLOCK; ++b) {
            block = window + BLOCK * b;
            uint32_t blockLongs = static_cast<uint32_t>(longs >> (BLOCK * b)) & 0xFFFFu;
            const uint32_t blockKeep = static_cast<uint32_t>(keep >> (BLOCK * b)) & 0xFFFFu;
            const uint32_t blockTwos = static_cast<uint32_t>(twos >> (BLOCK * b)) & 0xFFFFu;
            if (blockLongs == 0) {
                if (outEnd - o < BLOCK) {
                    goto stopAtBlock;
                }
                o += PackShortCodes(block, blockKeep & ~takenFirst, blockTwos, o);
                takenFirst = 0;
                continue;
            }
            {
                uint32_t from = takenFirst;  // the block's first byte not yet decoded
                while (blockLongs != 0) {
                    const int32_t first = LowestBit(blockLongs);
                    const int32_t run = block[first] & PCX_RUN_COUNT_MASK;
                    if (outEnd - o < BLOCK + RunRoom(run)) {
                        if (from == takenFirst) {
                            goto stopAtBlock;
                        }
                        stop = block + from;
                        goto done;
                    }
                    if (static_cast<uint32_t>(first) > from) {
                        const uint32_t piece = ((1u << first) - 1) & ~((1u << from) - 1);
                        o += PackShortCodes(block, blockKeep & piece, blockTwos, o);
                    }
                    FillRun(o, block[first + 1], run);
                    o += run;
                    from = static_cast<uint32_t>(first) + 2;
                    blockLongs &= blockLongs - 1;
                }
                if (from < BLOCK) {
                    if (outEnd - o < BLOCK) {
                        stop = block + from;
                        goto done;
                    }
                    o += PackShortCodes(block, blockKeep & ~((1u << from) - 1), blockTwos, o);
                }
                takenFirst = from > BLOCK ? 1u : 0u;
            }
        }
        {
            const uint32_t markerLast = static_cast<uint32_t>(markers >> (MARKER_WINDOW - 1));
            dataFirst = markerLast & ~takenFirst;
            twoBefore = static_cast<uint32_t>(twos >> (MARKER_WINDOW - 1));
            window += MARKER_WINDOW + takenFirst;
            stop = window;
        }
        continue;
    stopAtBlock:
        // `block` is the next to decode: after a longer run's data byte, at
        // a code, or at a data byte whose marker is stepped back to.
        if (takenFirst != 0) {
            stop = block + 1;
        } else if (block != window) {
            const int32_t before = static_cast<int32_t>(block - window) - 1;
            const uint32_t marker = static_cast<uint32_t>(markers >> before) & 1u;
            stop = block - marker;
            o -= marker & static_cast<uint32_t>(twos >> before);
        } else {
            stop = block - dataFirst;
            o -= dataFirst & twoBefore;
        }
        goto done;
    }
    // Out of coded bytes: the next window was not started.
    stop = window - dataFirst;
    o -= dataFirst & twoBefore;
done:
    *filled = static_cast<int32_t>(o - out);
    return static_cast<int32_t>(stop - buffer);
}

}  // namespace

WindowRoutines Ssse3WindowRoutines()
{
    WindowRoutines routines;
    routines.Decode = DecodeBlocksSsse3;
    routines.Skip = nullptr;  // SSE2's
    routines.DecodeLineLeft = SHUFFLE_LINE_LEFT;
    routines.DecodeReach = SHUFFLE_WINDOW_REACH;
    routines.SkipReach = 0;
    return routines;
}

WindowRoutines Avx2WindowRoutines()
{
    return Ssse3WindowRoutines();
}

#else

WindowRoutines Ssse3WindowRoutines()
{
    return WindowRoutines{nullptr, nullptr, 0, 0, 0};
}

WindowRoutines Avx2WindowRoutines()
{
    return WindowRoutines{nullptr, nullptr, 0, 0, 0};
}

#endif
