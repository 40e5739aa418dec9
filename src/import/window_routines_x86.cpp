// The window routines for processors with byte shuffles (SSSE3) and with
// 256-bit registers (AVX2), compiled for those instructions function by
// function, so that the rest of the filter stays runnable on plain SSE2.
#include "window_routines.h"

#if defined(__SSE2__)

#include <immintrin.h>
#include <stddef.h>
#include <string.h>

#include "marker_search.h"
#include "pcx_format.h"

#define PCXFLT_SSSE3 __attribute__((target("ssse3")))
#if defined(__x86_64__)
// BMI1 too (every processor with AVX2 has it; the level asks): the walk
// over a window's codes clears their bits with blsr, one step a code.
#define PCXFLT_AVX2 __attribute__((target("avx2,popcnt,bmi")))
#else
#define PCXFLT_AVX2 __attribute__((target("avx2,popcnt")))
#endif

namespace {

enum : int32_t {
    // Blocks of 16 coded bytes are decoded while a window of 64 starts with
    // this many coded bytes in the buffer: the window, the byte after its
    // last block, and room for the look after the last code that the
    // byte-at-a-time protocol takes for rows moved by a bit shift.
    SHUFFLE_WINDOW_REACH = 80,
    // The 256-bit level reads no further than the window and the byte
    // after it, and its last window's codes end by then: with two more
    // bytes the look after the last of them stays in the buffer.
    WHOLE_WINDOW_REACH = MARKER_WINDOW + 3,
    BLOCK = 16,
    // The same for a single block: its bytes, the byte after it, and the
    // look past the code after its last one.
    BLOCK_REACH = BLOCK + 3,
    // The room a block's codes may store into: eight runs of 63 and the
    // bytes before them, with the overreach of the last store (64).
    ROOM_FOR_ANY_BLOCK = BLOCK + 8 * 63 + 4 * BLOCK,
    // Worth starting a block decoder with this much of the line left.
    SHUFFLE_LINE_LEFT = 32,
    // Windows with up to this many runs longer than 2 are decoded around
    // them by the 256-bit level, others block by block.
    LONG_RUNS_AROUND = 4,
    // Windows with more than this many are decoded code by code.
    RUNS_BY_CODES = 8,
    // Skipping reads the windows alone, and the next code's byte after them.
    SKIP_WINDOW_REACH = MARKER_WINDOW + 1,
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

// Where a block decoder stands between windows.
struct BlockDecoding {
    uint8_t* Out;  // where the next decoded byte goes
    uint8_t* OutEnd;
    const uint8_t* Window;  // the next window
    // The window's first byte is the data byte of a marker of 1 or 2 just
    // before it, already decoded by the marker (as nothing, or its byte once).
    uint32_t DataFirst;
    uint32_t TwoBefore;  // that marker had a count of 2
    const uint8_t* Stop;  // once stopped: the code the decoder takes on with
};

// A window's run markers, those of count 2 and those above 2, one bit a byte.
struct WindowCodes {
    uint64_t Markers;
    uint64_t Twos;
    uint64_t Longs;
};

inline WindowCodes CodesOfWindow(const WindowBytes& bytes, uint32_t dataFirst)
{
    WindowCodes codes;
    codes.Markers = RunMarkers(bytes.Flagged & ~static_cast<uint64_t>(dataFirst));
    codes.Twos = bytes.Twos & codes.Markers;
    codes.Longs = bytes.Longs & codes.Markers;
    return codes;
}

// Past a decoded window: a marker of 1 or 2 on its last byte leaves its
// data byte to the next window.
inline void NextWindow(BlockDecoding* d, const WindowCodes& codes, uint32_t takenFirst,
                       int32_t bytes = MARKER_WINDOW)
{
    d->DataFirst = static_cast<uint32_t>(codes.Markers >> (bytes - 1)) & 1u & ~takenFirst;
    d->TwoBefore = static_cast<uint32_t>(codes.Twos >> (bytes - 1)) & 1u;
    d->Window += bytes + takenFirst;
}

// Stopping before the next window: on a data byte, back to its marker.
inline void StopBeforeWindow(BlockDecoding* d)
{
    d->Stop = d->Window - d->DataFirst;
    d->Out -= d->DataFirst & d->TwoBefore;
}

// The short codes of a block from `*from` up to its run longer than 2 at
// `first`, then that run; *from goes past the run's data byte. Stores stay
// within 16 + 64 bytes of `o`.
PCXFLT_SSSE3 inline uint8_t* DecodeUpToRun(const uint8_t* block, uint32_t keep, uint32_t twos,
                                           int32_t first, uint32_t* from, uint8_t* o)
{
    if (static_cast<uint32_t>(first) > *from) {
        const uint32_t piece = ((1u << first) - 1) & ~((1u << *from) - 1);
        o += PackShortCodes(block, keep & piece, twos, o);
    }
    const int32_t run = block[first] & PCX_RUN_COUNT_MASK;
    FillRun(o, block[first + 1], run);
    *from = static_cast<uint32_t>(first) + 2;
    return o + run;
}

// The window as `blocks` blocks of 16 (four, or one near the buffer's end),
// a block with runs longer than 2 piece by piece around them (a run on the
// block's last byte takes the next block's first byte with it). Stores stay
// below OutEnd: a shuffle needs 16 bytes of room, a run 16 or 64 more after
// the bytes before it. False, with Stop set, where the room runs out.
PCXFLT_SSSE3 __attribute__((noinline)) bool DecodeWindowByBlocks(BlockDecoding* d,
                                                                 const WindowCodes& codes,
                                                                 int32_t blocks)
{
    const uint64_t keep = ~(codes.Markers & ~codes.Twos);
    uint8_t* o = d->Out;
    // Kept in a register: the stores through `o` might otherwise be taken
    // to change it (a reload per run, and spills in 32-bit code).
    const uint8_t* const outEnd = d->OutEnd;
    uint32_t takenFirst = 0;  // the block's first byte was a longer run's data byte
    for (int32_t b = 0; b < blocks; ++b) {
        const uint8_t* const block = d->Window + BLOCK * b;
        uint32_t blockLongs = static_cast<uint32_t>(codes.Longs >> (BLOCK * b)) & 0xFFFFu;
        const uint32_t blockKeep = static_cast<uint32_t>(keep >> (BLOCK * b)) & 0xFFFFu;
        const uint32_t blockTwos = static_cast<uint32_t>(codes.Twos >> (BLOCK * b)) & 0xFFFFu;
        uint32_t from = takenFirst;  // the block's first byte not yet decoded
        if (outEnd - o >= ROOM_FOR_ANY_BLOCK) {
            // Room for whatever the block holds: no check per run.
            for (; blockLongs != 0; blockLongs &= blockLongs - 1) {
                o = DecodeUpToRun(block, blockKeep, blockTwos, LowestBit(blockLongs), &from, o);
            }
        }
        while (blockLongs != 0) {
            const int32_t first = LowestBit(blockLongs);
            if (outEnd - o < BLOCK + RunRoom(block[first] & PCX_RUN_COUNT_MASK)) {
                break;
            }
            o = DecodeUpToRun(block, blockKeep, blockTwos, first, &from, o);
            blockLongs &= blockLongs - 1;
        }
        if (blockLongs == 0 && (from >= BLOCK || outEnd - o >= BLOCK)) {
            if (from < BLOCK) {
                o += PackShortCodes(block, blockKeep & ~((1u << from) - 1), blockTwos, o);
            }
            takenFirst = from > BLOCK ? 1u : 0u;
            continue;
        }
        // Out of room at the code at block + from: after a longer run's data
        // byte, at a code, or at a data byte whose marker is stepped back to.
        d->Out = o;
        if (from != takenFirst) {
            d->Stop = block + from;
        } else if (takenFirst != 0) {
            d->Stop = block + 1;
        } else if (b != 0) {
            const int32_t before = BLOCK * b - 1;
            const uint32_t marker = static_cast<uint32_t>(codes.Markers >> before) & 1u;
            d->Stop = block - marker;
            d->Out -= marker & static_cast<uint32_t>(codes.Twos >> before);
        } else {
            StopBeforeWindow(d);
        }
        return false;
    }
    d->Out = o;
    NextWindow(d, codes, takenFirst, BLOCK * blocks);
    return true;
}

// Near the buffer's end, where a window no longer fits, single blocks of 16
// while a block, the byte after it and the look past the next code fit.
PCXFLT_SSSE3 __attribute__((noinline)) void DecodeLastBlocks(BlockDecoding* d, const uint8_t* end)
{
    while (d->Window + BLOCK_REACH <= end) {
        WindowBytes bytes = {0, 0, 0};
        ScanBlock(d->Window, 0, &bytes);
        if (!DecodeWindowByBlocks(d, CodesOfWindow(bytes, d->DataFirst), 1)) {
            return;
        }
    }
    StopBeforeWindow(d);
}

// Windows of 64 coded bytes, back to back; a window whose runs are no
// longer than two (the common codes of a noisy image: literals, lone high
// values and pairs) is four shuffles, others go block by block.
PCXFLT_SSSE3 int32_t DecodeBlocksSsse3(const uint8_t* buffer, int32_t at, int32_t count,
                                       uint8_t* out, int32_t* filled, int32_t end)
{
    BlockDecoding d = {out + *filled, out + end, buffer + at, 0, 0, nullptr};
    const uint8_t* const last = buffer + count - SHUFFLE_WINDOW_REACH;
    for (;;) {
        if (d.Window > last) {
            DecodeLastBlocks(&d, buffer + count);
            break;
        }
        const WindowCodes codes = CodesOfWindow(ScanWindow(d.Window), d.DataFirst);
        if (codes.Longs != 0 || d.OutEnd - d.Out < MARKER_WINDOW) {
            if (!DecodeWindowByBlocks(&d, codes, MARKER_WINDOW / BLOCK)) {
                break;
            }
            continue;
        }
        const uint64_t keep = ~(codes.Markers & ~codes.Twos);
        const uint8_t* const w = d.Window;
        uint8_t* o = d.Out;
        o += PackShortCodes(w, static_cast<uint32_t>(keep), static_cast<uint32_t>(codes.Twos), o);
        o += PackShortCodes(w + 16, static_cast<uint32_t>(keep >> 16),
                            static_cast<uint32_t>(codes.Twos >> 16), o);
        o += PackShortCodes(w + 32, static_cast<uint32_t>(keep >> 32),
                            static_cast<uint32_t>(codes.Twos >> 32), o);
        o += PackShortCodes(w + 48, static_cast<uint32_t>(keep >> 48),
                            static_cast<uint32_t>(codes.Twos >> 48), o);
        d.Out = o;
        NextWindow(&d, codes, 0);
    }
    *filled = static_cast<int32_t>(d.Out - out);
    return static_cast<int32_t>(d.Stop - buffer);
}

// The same with 256-bit registers: the window's bytes looked at in two
// compares, and a common window decoded as two shuffles of 32 bytes (each
// a pair of 16-byte packs in the register's two halves).
// The top bits of the bytes of two 32-byte masks, low first.
PCXFLT_AVX2 inline uint64_t Bits64(__m256i low, __m256i high)
{
    return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32);
}

PCXFLT_AVX2 inline WindowBytes ScanWindowAvx2(const uint8_t* window)
{
    const __m256i topBits = _mm256_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    const __m256i countBits = _mm256_set1_epi8(PCX_RUN_COUNT_MASK);
    const __m256i two = _mm256_set1_epi8(2);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
    const __m256i countsLow = _mm256_and_si256(low, countBits);
    const __m256i countsHigh = _mm256_and_si256(high, countBits);
    WindowBytes bytes;
    bytes.Flagged = Bits64(_mm256_cmpeq_epi8(_mm256_and_si256(low, topBits), topBits),
                           _mm256_cmpeq_epi8(_mm256_and_si256(high, topBits), topBits));
    bytes.Twos = Bits64(_mm256_cmpeq_epi8(countsLow, two), _mm256_cmpeq_epi8(countsHigh, two));
    bytes.Longs = Bits64(_mm256_cmpgt_epi8(countsLow, two), _mm256_cmpgt_epi8(countsHigh, two));
    return bytes;
}

// Bit i of `bits` to all ones in byte i, for 32 bits.
PCXFLT_AVX2 inline __m256i ByteMaskOfBits32(uint32_t bits)
{
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(static_cast<int32_t>(bits)),
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                         3, 3, 3, 3, 3, 3, 3));
    const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bitOfByte), bitOfByte);
}

// The packing table's positions for two sets of eight kept bytes.
inline __m128i PackingIndices(uint32_t low, uint32_t high)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking.Index[low])),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking.Index[high])));
}

// The low 8 bytes of `bytes` at `to` in one store (32-bit code would
// store them through two general registers for _mm_storel_epi64).
inline void StoreLow8(uint8_t* to, __m128i bytes)
{
#if UINTPTR_MAX == 0xFFFFFFFFu
    _mm_storel_pi(reinterpret_cast<__m64*>(to), _mm_castsi128_ps(bytes));
#else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
#endif
}

// PackShortCodes for 32 codes, given as the 32 coded bytes and the 32
// that follow each of them.
PCXFLT_AVX2 inline uint32_t PackCodeBytes32(__m256i codes, __m256i following, uint32_t keep,
                                            uint32_t twos, uint8_t* o)
{
    const __m256i bytes = _mm256_blendv_epi8(codes, following, ByteMaskOfBits32(twos));
    const uint32_t k0 = keep & 0xFF, k1 = (keep >> 8) & 0xFF, k2 = (keep >> 16) & 0xFF, k3 = keep >> 24;
    const __m256i indices = _mm256_add_epi8(
        _mm256_inserti128_si256(_mm256_castsi128_si256(PackingIndices(k0, k1)), PackingIndices(k2, k3), 1),
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 8,
                         8, 8, 8, 8, 8, 8, 8));
    const __m256i packed = _mm256_shuffle_epi8(bytes, indices);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    const uint32_t c0 = kPacking.Kept[k0], c1 = kPacking.Kept[k1], c2 = kPacking.Kept[k2];
    StoreLow8(o, low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + c0), _mm_castsi128_ps(low));
    StoreLow8(o + c0 + c1, high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + c0 + c1 + c2), _mm_castsi128_ps(high));
    return c0 + c1 + c2 + kPacking.Kept[k3];
}

// PackShortCodes for the 32 codes at `block`.
PCXFLT_AVX2 inline uint32_t PackShortCodes32(const uint8_t* block, uint32_t keep, uint32_t twos,
                                             uint8_t* o)
{
    return PackCodeBytes32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 1)), keep, twos, o);
}

// A run of 3 to 63 bytes at `o` in stores of 32: 64 bytes of room.
PCXFLT_AVX2 inline void FillRun32(uint8_t* o, uint8_t value, int32_t run)
{
    const __m256i bytes = _mm256_set1_epi8(static_cast<char>(value));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
    if (run > 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), bytes);
    }
}

// A window with a few runs longer than 2: packed as a common window is,
// each such run's data byte kept once, then opened up run by run from the
// first on: the run filled in its place and the packed bytes after it
// stored again behind it. Every packed stretch is read back before the
// first of those stores, so later runs move bytes that are still packed.
// A run on the window's last byte takes the next window's first byte with
// it. Only where the room holds the stores and the reads behind them, and
// for a few runs; false, with nothing done, otherwise.
PCXFLT_AVX2 inline bool DecodeWindowAroundRuns(BlockDecoding* d, const WindowCodes& codes)
{
    // Windows of more runs (smooth and flat areas) fill more than they
    // pack: served by the blocks or code by code.
    if (__builtin_popcountll(codes.Longs) > LONG_RUNS_AROUND) {
        return false;
    }
    const uint8_t* const w = d->Window;
    int32_t runs = 0;
    for (uint64_t longs = codes.Longs; longs != 0; longs &= longs - 1) {
        runs += w[LowestBit(longs)] & PCX_RUN_COUNT_MASK;
    }
    // The reads behind the packed bytes reach 2 * 64 + 1 past Out, the
    // stores as far and the runs' bytes more.
    if (d->OutEnd - d->Out < 2 * MARKER_WINDOW + 2 + runs) {
        return false;
    }
    const uint64_t keep = ~(codes.Markers & ~codes.Twos);
    uint8_t* const o = d->Out;
    const uint32_t packedLow = PackShortCodes32(w, static_cast<uint32_t>(keep), static_cast<uint32_t>(codes.Twos), o);
    const uint32_t packed = packedLow + PackShortCodes32(w + 32, static_cast<uint32_t>(keep >> 32),
                                                         static_cast<uint32_t>(codes.Twos >> 32), o + packedLow);
    __m256i after[LONG_RUNS_AROUND][2];
    int32_t place[LONG_RUNS_AROUND];
    int32_t n = 0;
    for (uint64_t longs = codes.Longs; longs != 0; longs &= longs - 1, ++n) {
        // The packed bytes before the run's data byte (the last run's data
        // byte may lie past the window: then all of them).
        const int32_t marker = LowestBit(longs);
        const uint64_t before = (uint64_t{2} << marker) - 1;
        place[n] = __builtin_popcountll(keep & before);
        after[n][0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + place[n] + 1));
        after[n][1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + place[n] + 33));
    }
    int32_t moved = 0;  // the run bytes opened up so far, less their kept bytes
    uint32_t takenFirst = 0;
    n = 0;
    for (uint64_t longs = codes.Longs; longs != 0; longs &= longs - 1, ++n) {
        const int32_t marker = LowestBit(longs);
        const int32_t run = w[marker] & PCX_RUN_COUNT_MASK;
        uint8_t* const at = o + place[n] + moved;
        FillRun32(at, w[marker + 1], run);
        // A data byte inside the window was packed once.
        const int32_t inside = marker < MARKER_WINDOW - 1 ? 1 : 0;
        takenFirst = static_cast<uint32_t>(1 - inside);
        moved += run - inside;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + run), after[n][0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + run + 32), after[n][1]);
    }
    d->Out = o + packed + moved;
    NextWindow(d, codes, takenFirst);
    return true;
}

// The stores of one code of the per-code path: a run of up to 63 in one
// or two stores of 32.
enum : int32_t { CODE_ROOM = 64 };

// The codes' bytes and counts of a half window at `half`, one per byte (a
// marker's data byte and its count, a count of 0 as 1; any other byte
// itself, once), into `values` and `counts`; returns what the codes
// starting in it (`starts`) stand for. `CountsAtStarts`: a count of 0
// where no code starts.
template <bool CountsAtStarts = false>
PCXFLT_AVX2 inline int32_t HalfCodes(const uint8_t* half, uint32_t markers, uint32_t starts,
                                     uint8_t* values, uint8_t* counts)
{
    const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(half));
    const __m256i following = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(half + 1));
    const __m256i isMarker = ByteMaskOfBits32(markers);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i count = _mm256_blendv_epi8(
        one, _mm256_max_epu8(_mm256_and_si256(codes, _mm256_set1_epi8(PCX_RUN_COUNT_MASK)), one), isMarker);
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), _mm256_blendv_epi8(codes, following, isMarker));
    __m256i sums;
    if (CountsAtStarts) {
        const __m256i countAtStarts = _mm256_and_si256(count, ByteMaskOfBits32(starts));
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), countAtStarts);
        sums = _mm256_sad_epu8(countAtStarts, _mm256_setzero_si256());
    } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), count);
        sums = _mm256_sad_epu8(_mm256_and_si256(count, ByteMaskOfBits32(starts)), _mm256_setzero_si256());
    }
    const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return _mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum)));
}

// Exactly `count` (1 to 63) copies of the bytes of `value` at `o`, in two
// stores that may overlap.
PCXFLT_AVX2 inline void FillExactly(uint8_t* o, __m256i value, int32_t count)
{
    if (count >= 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), value);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + count - 32), value);
    } else if (count >= 16) {
        const __m128i half = _mm256_castsi256_si128(value);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), half);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + count - 16), half);
    } else if (count >= 4) {
#if UINTPTR_MAX == 0xFFFFFFFFu
        const __m128i half = _mm256_castsi256_si128(value);
        if (count >= 8) {
            StoreLow8(o, half);
            StoreLow8(o + count - 8, half);
        } else {
            const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(half));
            memcpy(o, &word, 4);
            memcpy(o + count - 4, &word, 4);
        }
#else
        const uint64_t word = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(value)));
        if (count >= 8) {
            memcpy(o, &word, 8);
            memcpy(o + count - 8, &word, 8);
        } else {
            memcpy(o, &word, 4);
            memcpy(o + count - 4, &word, 4);
        }
#endif
    } else {
        const uint8_t byte = static_cast<uint8_t>(_mm256_extract_epi8(value, 0));
        o[0] = byte;
        o[count - 1] = byte;
        o[count >> 1] = byte;
    }
}

// The codes of a window that start at `starts` (bit i: byte i), in order,
// each stored as one or two broadcasts of its byte, from the window's
// values and counts (HalfCodes). `Checked`: each only while the room holds
// its stores (CODE_ROOM); else the caller has made sure of room for all.
// Where the room is shorter (the line's end), a code is stored exactly
// while it leaves a byte of the line, so that the line's last code stays
// the decoder's and few codes are left to go one by one.
// -1 when all codes are decoded, else the place in the window of the code
// there was no room for.
template <bool Checked, bool ExactAtLineEnd = true>
PCXFLT_AVX2 inline int32_t WalkCodes(const uint8_t* values, const uint8_t* counts, uint64_t starts,
                                     uint8_t** out, const uint8_t* outEnd)
{
    uint8_t* o = *out;
    const int32_t wordBits = 8 * sizeof(MarkerWord);
    for (int32_t word = 0; word < MARKER_WINDOW / wordBits; ++word) {
        const int32_t base = word * wordBits;
        for (MarkerWord left = static_cast<MarkerWord>(starts >> base); left != 0; left &= left - 1) {
            const int32_t at = base + LowestBit(left);
            if (Checked && outEnd - o < CODE_ROOM) {
                const int32_t count = counts[at];
                const ptrdiff_t room = outEnd - o;
                if (ExactAtLineEnd && room > count) {
                    // One store where the code and the store fit in the room
                    // (the bytes past the code are the next codes' to
                    // store), so that only the line's last few bytes take
                    // the exact stores and their branches on the count.
                    const __m256i value = _mm256_set1_epi8(static_cast<char>(values[at]));
                    if (room >= 32 && count <= 32) {
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), value);
                    } else if (room >= 16 && count <= 16) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(value));
                    } else if (room >= 8 && count <= 8) {
                        StoreLow8(o, _mm256_castsi256_si128(value));
                    } else {
                        FillExactly(o, value, count);
                    }
                    o += count;
                    continue;
                }
                *out = o;
                return at;
            }
            const __m256i value = _mm256_set1_epi8(static_cast<char>(values[at]));
            const int32_t count = counts[at];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), value);
            if (count > 32) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), value);
            }
            o += count;
        }
    }
    *out = o;
    return -1;
}

// A window of many runs (smooth and flat areas) made ready for the walk
// over its codes: their bytes and counts, and where they start, known from
// the markers, so that finding the next code waits for nothing.
struct CodeWindow {
    // One more code, of no bytes: the partner of a last code walked in a pair.
    alignas(32) uint8_t Values[MARKER_WINDOW + 1];
    alignas(32) uint8_t Counts[MARKER_WINDOW + 1];
    uint64_t Starts;
    int32_t Bytes;  // what its codes stand for
    uint32_t TakenFirst;  // a marker on its last byte takes the next window's first byte
};

PCXFLT_AVX2 inline void PrepareCodeWindow(const uint8_t* window, uint64_t markers, CodeWindow* c)
{
    const uint32_t markersLow = static_cast<uint32_t>(markers);
    const uint32_t markersHigh = static_cast<uint32_t>(markers >> 32);
    // A code starts on every byte but a marker's data byte; a first byte that
    // is the data byte of a marker before the window is decoded as itself.
    const uint32_t startsLow = ~(markersLow << 1);
    const uint32_t startsHigh = ~((markersHigh << 1) | (markersLow >> 31));
    c->Bytes = HalfCodes(window, markersLow, startsLow, c->Values, c->Counts) +
               HalfCodes(window + 32, markersHigh, startsHigh, c->Values + 32, c->Counts + 32);
    c->Starts = startsLow | (static_cast<uint64_t>(startsHigh) << 32);
    c->TakenFirst = markersHigh >> 31;
    c->Values[MARKER_WINDOW] = 0;
    c->Counts[MARKER_WINDOW] = 0;
}

// The window at d->Window code by code. Where the room holds all the
// window's bytes (and the overreach of the last store) no code looks at
// the room. A marker on the window's last byte takes the next window's
// first byte with it. False, with Stop set, where the room runs out.
template <bool ExactAtLineEnd = true>
PCXFLT_AVX2 inline bool WalkCodeWindow(BlockDecoding* d, const CodeWindow& c)
{
    uint8_t* o = d->Out;
    const int32_t stop = d->OutEnd - o >= c.Bytes + CODE_ROOM
                             ? WalkCodes<false>(c.Values, c.Counts, c.Starts, &o, d->OutEnd)
                             : WalkCodes<true, ExactAtLineEnd>(c.Values, c.Counts, c.Starts, &o, d->OutEnd);
    d->Out = o;
    if (stop == 0) {
        StopBeforeWindow(d);
        return false;
    }
    if (stop > 0) {
        d->Stop = d->Window + stop;
        return false;
    }
    d->DataFirst = 0;
    d->TwoBefore = 0;
    d->Window += MARKER_WINDOW + c.TakenFirst;
    return true;
}

// Windows whose codes stand for this many bytes each or fewer on the
// whole (smooth areas) are walked two codes a step; longer runs (flat
// areas) seldom come in pairs that one store holds.
enum : int32_t { SHORT_CODE_BYTES = 8 };

// Zeros, then ones: 32 bytes from 32 - n on select the bytes from n on.
alignas(64) constexpr uint8_t kFromByte[64] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

#if defined(__x86_64__)
// WalkCodes where the room holds the window, two codes a step: where they
// come to no more than 32 bytes, one store of the first code's byte and
// then the second's. A last code goes with a code of none (the count after
// the window's, 0), whose bytes land in the room after the window.
PCXFLT_AVX2 inline void WalkCodesInPairs(const CodeWindow& c, uint8_t** out)
{
    uint8_t* o = *out;
    for (uint64_t left = c.Starts; left != 0;) {
        const uint32_t first = static_cast<uint32_t>(_tzcnt_u64(left));
        left = _blsr_u64(left);
        const uint32_t second = static_cast<uint32_t>(_tzcnt_u64(left));
        left = _blsr_u64(left);
        const int32_t firstCount = c.Counts[first];
        const int32_t secondCount = c.Counts[second];
        const __m256i firstBytes = _mm256_set1_epi8(static_cast<char>(c.Values[first]));
        const __m256i secondBytes = _mm256_set1_epi8(static_cast<char>(c.Values[second]));
        if (__builtin_expect(firstCount + secondCount <= 32, 1)) {
            const __m256i fromSecond =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFromByte + 32 - firstCount));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_blendv_epi8(firstBytes, secondBytes, fromSecond));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), firstBytes);
            if (firstCount > 32) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), firstBytes);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + firstCount), secondBytes);
            if (secondCount > 32) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + firstCount + 32), secondBytes);
            }
        }
        o += firstCount + secondCount;
    }
    *out = o;
}

// Windows of many runs back to back, code by code as WalkCodeWindow,
// from the window at d->Window (whose markers are `codes`) while the next
// window is one of many runs too and starts no later than `last`. The next
// window is made ready before this one's walk, so that the walk does not
// wait for the bytes just stored for it, and the window loop's look at the
// next window is not taken twice. A window the room may not hold ends the
// stretch. True where the window at d->Window is the caller's to look at;
// false, with Stop set, where the room runs out.
PCXFLT_AVX2 __attribute__((noinline)) bool DecodeWindowsByCodes(BlockDecoding* d, const WindowCodes& codes,
                                                                const uint8_t* last)
{
    CodeWindow windows[2];
    int32_t current = 0;
    PrepareCodeWindow(d->Window, codes.Markers, &windows[0]);
    for (;;) {
        const CodeWindow& c = windows[current];
        if (d->OutEnd - d->Out < c.Bytes + CODE_ROOM) {
            return WalkCodeWindow(d, c);
        }
        const uint8_t* const next = d->Window + MARKER_WINDOW + c.TakenFirst;
        bool more = false;
        if (next <= last) {
            const WindowCodes nextCodes = CodesOfWindow(ScanWindowAvx2(next), 0);
            if (__builtin_popcountll(nextCodes.Longs) > RUNS_BY_CODES) {
                PrepareCodeWindow(next, nextCodes.Markers, &windows[current ^ 1]);
                more = true;
            }
        }
        uint8_t* o = d->Out;
        if (__builtin_expect(c.Bytes <= SHORT_CODE_BYTES * __builtin_popcountll(c.Starts), 1)) {
            WalkCodesInPairs(c, &o);
        } else {
            WalkCodes<false>(c.Values, c.Counts, c.Starts, &o, d->OutEnd);
        }
        d->Out = o;
        d->DataFirst = 0;
        d->TwoBefore = 0;
        d->Window = next;
        if (!more) {
            return true;
        }
        current ^= 1;
    }
}
#else
// PrepareCodeWindow with a count of 0 where no code starts (a marker's data
// byte), so that the walk in pairs may take such a byte as a code of none.
PCXFLT_AVX2 inline void PrepareCodeWindowAtStarts(const uint8_t* window, uint32_t markersLow, uint32_t markersHigh,
                                                  CodeWindow* c)
{
    const uint32_t startsLow = ~(markersLow << 1);
    const uint32_t startsHigh = ~((markersHigh << 1) | (markersLow >> 31));
    c->Bytes = HalfCodes<true>(window, markersLow, startsLow, c->Values, c->Counts) +
               HalfCodes<true>(window + 32, markersHigh, startsHigh, c->Values + 32, c->Counts + 32);
    c->Starts = startsLow | (static_cast<uint64_t>(startsHigh) << 32);
    c->TakenFirst = markersHigh >> 31;
    c->Values[MARKER_WINDOW] = 0;
    c->Counts[MARKER_WINDOW] = 0;
}

// A window of codes that stand for few bytes each (a smooth area).
inline bool ShortCodes(const CodeWindow& c)
{
    return c.Bytes <= SHORT_CODE_BYTES * __builtin_popcountll(c.Starts);
}

// The walk in pairs below, for windows of short codes. It clears bits with
// BMI1's instructions, and finds no bit as 32 (the level asks for BMI1).
#define PCXFLT_AVX2_BMI __attribute__((target("avx2,popcnt,bmi")))
PCXFLT_AVX2_BMI __attribute__((noinline)) bool DecodeWindowsInPairs(BlockDecoding* d, const CodeWindow& first,
                                                                    const uint8_t* last);

// A window of many runs code by code (see WalkCodeWindow). A window of
// short codes (smooth areas) goes on with the windows of many runs after
// it, two codes a step, the line's end by single stores too; the others
// (flat areas) alone, their line's end left to the decoder, which measured
// faster for them in 32-bit code. The walk in pairs is kept out of the way
// of this one, and this one's loop over the codes on a 64-byte bound: the
// flat areas' speed moved by 2-10 % with where these fell.
PCXFLT_AVX2 __attribute__((noinline, optimize("align-loops=64"))) bool DecodeWindowByCodes(
    BlockDecoding* d, const WindowCodes& codes, const uint8_t* last)
{
    CodeWindow c;
    PrepareCodeWindowAtStarts(d->Window, static_cast<uint32_t>(codes.Markers),
                              static_cast<uint32_t>(codes.Markers >> 32), &c);
    if (ShortCodes(c)) {
        return DecodeWindowsInPairs(d, c, last);
    }
    return WalkCodeWindow<false>(d, c);
}
#endif

// The highest set bit of a mask that has one.
inline int32_t HighestBit(uint64_t bits)
{
    // In two halves: 32-bit code would call a helper for the 64-bit count.
    const uint32_t high = static_cast<uint32_t>(bits >> 32);
    return high != 0 ? 63 - __builtin_clz(high) : 31 - __builtin_clz(static_cast<uint32_t>(bits));
}

// The position of set bit `n` (0 for the lowest) of a mask that has more
// than n set bits.
PCXFLT_AVX2 inline int32_t PlaceOfSetBit(uint64_t bits, int32_t n)
{
    int32_t at = 0;
    for (int32_t width = 32; width >= 1; width /= 2) {
        const int32_t below = __builtin_popcountll(bits & ((uint64_t{1} << width) - 1));
        if (n >= below) {
            n -= below;
            bits >>= width;
            at += width;
        }
    }
    return at;
}

// Exactly `bytes` (0 to 63) bytes from `from` to `to`, in two stores that
// may overlap.
PCXFLT_AVX2 inline void CopyShort(uint8_t* to, const uint8_t* from, int32_t bytes)
{
    if (bytes >= 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + bytes - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + bytes - 32)));
    } else if (bytes >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + bytes - 16)));
    } else if (bytes >= 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + bytes - 8),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + bytes - 8)));
    } else {
        for (int32_t i = 0; i < bytes; ++i) {
            to[i] = from[i];
        }
    }
}

// What a window of short codes near the line's end came to.
enum class LineEndWindow { Decoded, Stopped, NotTaken };

// A window of codes no longer than two where the room is shorter than its
// pack's stores: packed aside, and its codes copied out while they fit in
// the room less a byte, so that the line's last code is the decoder's (a
// run going on into the next line, or the byte that ends the line, after
// which rows moved by a bit shift look at the code that follows). Stopped,
// with Stop set, at the first code that does not fit; NotTaken, with
// nothing done, where the room is too short to take any.
PCXFLT_AVX2 inline LineEndWindow DecodeWindowAtLineEnd(BlockDecoding* d, const WindowCodes& codes)
{
    const int32_t room = static_cast<int32_t>(d->OutEnd - d->Out) - 1;
    if (room < 1) {
        return LineEndWindow::NotTaken;
    }
    const uint64_t keep = ~(codes.Markers & ~codes.Twos);
    alignas(32) uint8_t packed[MARKER_WINDOW + 32];
    int32_t bytes = static_cast<int32_t>(
        PackShortCodes32(d->Window, static_cast<uint32_t>(keep), static_cast<uint32_t>(codes.Twos), packed));
    bytes += static_cast<int32_t>(PackShortCodes32(d->Window + 32, static_cast<uint32_t>(keep >> 32),
                                                   static_cast<uint32_t>(codes.Twos >> 32), packed + bytes));
    if (bytes <= room) {
        CopyShort(d->Out, packed, bytes);
        d->Out += bytes;
        NextWindow(d, codes, 0);
        return LineEndWindow::Decoded;
    }
    // The byte that would pass the room, and the last code start up to it.
    const int32_t over = PlaceOfSetBit(keep, room);
    const uint64_t starts = ~((codes.Markers << 1) | d->DataFirst) & (~(~uint64_t{1} << over));
    const int32_t stop = HighestBit(starts);
    const int32_t fitting = __builtin_popcountll(keep & ((uint64_t{1} << stop) - 1));
    CopyShort(d->Out, packed, fitting);
    d->Out += fitting;
    d->Stop = d->Window + stop;
    return LineEndWindow::Stopped;
}

// At the buffer's end, where a whole window no longer fits before it (see
// WHOLE_WINDOW_REACH): every code whose next code starts at least two bytes
// before the end, in one pack, the bytes read as the 64 that end with the
// buffer (or as the window, when it has them all) and the bytes after each
// made up from those without reading past the end. The code after them is
// left to the decoder, which takes the look past it as the protocol does.
// Only where none of them is a run longer than 2, the room holds the pack's
// stores and the buffer a window; false, with nothing done, otherwise.
PCXFLT_AVX2 inline bool DecodeLastWindow(BlockDecoding* d, const uint8_t* buffer, const uint8_t* end)
{
    const int32_t n = static_cast<int32_t>(end - d->Window);
    if (end - buffer < MARKER_WINDOW || d->OutEnd - d->Out < MARKER_WINDOW || n < 3) {
        return false;
    }
    const uint8_t* const base = n >= MARKER_WINDOW ? d->Window : end - MARKER_WINDOW;
    const int32_t before = static_cast<int32_t>(d->Window - base);  // bytes read before the window
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 32));
    const __m256i followingLow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 1));
    // The high half moved down a byte, a zero coming in behind its last.
    const __m256i followingHigh = _mm256_alignr_epi8(_mm256_permute2x128_si256(high, high, 0x81), high, 1);
    const __m256i topBits = _mm256_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    const __m256i countBits = _mm256_set1_epi8(PCX_RUN_COUNT_MASK);
    const __m256i two = _mm256_set1_epi8(2);
    const __m256i countsLow = _mm256_and_si256(low, countBits);
    const __m256i countsHigh = _mm256_and_si256(high, countBits);
    const uint64_t flagged = Bits64(_mm256_cmpeq_epi8(_mm256_and_si256(low, topBits), topBits),
                                    _mm256_cmpeq_epi8(_mm256_and_si256(high, topBits), topBits)) >> before;
    const uint64_t twos = Bits64(_mm256_cmpeq_epi8(countsLow, two), _mm256_cmpeq_epi8(countsHigh, two)) >> before;
    const uint64_t longs = Bits64(_mm256_cmpgt_epi8(countsLow, two), _mm256_cmpgt_epi8(countsHigh, two)) >> before;
    const uint64_t dataFirst = d->DataFirst;
    const uint64_t markers = RunMarkers(flagged & ~dataFirst);
    const uint64_t starts = ~((markers << 1) | dataFirst);
    // Starts no later than two bytes before the end (and within the 64).
    const int32_t limit = n - 2 < MARKER_WINDOW - 1 ? n - 2 : MARKER_WINDOW - 1;
    const uint64_t startsInReach = starts & (~uint64_t{0} >> (MARKER_WINDOW - 1 - limit));
    if (startsInReach == 0) {
        return false;
    }
    const int32_t stop = HighestBit(startsInReach);
    const uint64_t decoded = (uint64_t{1} << stop) - 1;
    if (stop == 0 || (longs & markers & decoded) != 0) {
        return false;
    }
    const uint64_t keep = (~(markers & ~twos) & decoded) << before;
    const uint64_t twoMarkers = (twos & markers & decoded) << before;
    uint8_t* o = d->Out;
    o += PackCodeBytes32(low, followingLow, static_cast<uint32_t>(keep), static_cast<uint32_t>(twoMarkers), o);
    o += PackCodeBytes32(high, followingHigh, static_cast<uint32_t>(keep >> 32),
                         static_cast<uint32_t>(twoMarkers >> 32), o);
    d->Out = o;
    d->Stop = d->Window + stop;
    return true;
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// 32-bit code: the same decoding with a window's masks in two halves of 32
// bits, each in one general register (the 64-bit masks, in pairs of
// registers, spilled on every window). The common window and the window of
// a few longer runs are decoded from the halves; other windows go to the
// shared routines with the masks joined.

// The masks of a window in halves of 32 bits: its run markers, those of
// count 2 and those above 2.
struct WindowCodesInHalves {
    uint32_t MarkersLow, MarkersHigh;
    uint32_t TwosLow, TwosHigh;
    uint32_t LongsLow, LongsHigh;
};

// DecodeWindowAroundRuns with the masks in halves.
PCXFLT_AVX2 inline bool DecodeWindowAroundRunsInHalves(BlockDecoding* d, const WindowCodesInHalves& codes,
                                                       __m256i low, __m256i high)
{
    if (__builtin_popcount(codes.LongsLow) + __builtin_popcount(codes.LongsHigh) > LONG_RUNS_AROUND) {
        return false;
    }
    const uint8_t* const w = d->Window;
    int32_t marker[LONG_RUNS_AROUND];
    int32_t n = 0;
    for (uint32_t longs = codes.LongsLow; longs != 0; longs &= longs - 1) {
        marker[n++] = LowestBit(longs);
    }
    for (uint32_t longs = codes.LongsHigh; longs != 0; longs &= longs - 1) {
        marker[n++] = 32 + LowestBit(longs);
    }
    int32_t runs = 0;
    for (int32_t i = 0; i < n; ++i) {
        runs += w[marker[i]] & PCX_RUN_COUNT_MASK;
    }
    if (d->OutEnd - d->Out < 2 * MARKER_WINDOW + 2 + runs) {
        return false;
    }
    const uint32_t keepLow = ~codes.MarkersLow | codes.TwosLow;
    const uint32_t keepHigh = ~codes.MarkersHigh | codes.TwosHigh;
    uint8_t* const o = d->Out;
    const uint32_t packedLow = PackCodeBytes32(
        low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 1)), keepLow, codes.TwosLow, o);
    const uint32_t packed = packedLow + PackCodeBytes32(high,
                                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 33)),
                                                              keepHigh, codes.TwosHigh, o + packedLow);
    __m256i after[LONG_RUNS_AROUND][2];
    int32_t place[LONG_RUNS_AROUND];
    for (int32_t i = 0; i < n; ++i) {
        // The packed bytes up to the run's marker (its data byte is the one after).
        const uint32_t below = (2u << (marker[i] & 31)) - 1;
        place[i] = marker[i] < 32 ? __builtin_popcount(keepLow & below)
                                  : static_cast<int32_t>(packedLow) + __builtin_popcount(keepHigh & below);
        after[i][0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + place[i] + 1));
        after[i][1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + place[i] + 33));
    }
    int32_t moved = 0;
    uint32_t takenFirst = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t run = w[marker[i]] & PCX_RUN_COUNT_MASK;
        uint8_t* const at = o + place[i] + moved;
        FillRun32(at, w[marker[i] + 1], run);
        const int32_t inside = marker[i] < MARKER_WINDOW - 1 ? 1 : 0;
        takenFirst = static_cast<uint32_t>(1 - inside);
        moved += run - inside;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + run), after[i][0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + run + 32), after[i][1]);
    }
    d->Out = o + packed + moved;
    d->DataFirst = (codes.MarkersHigh >> 31) & ~takenFirst;
    d->TwoBefore = codes.TwosHigh >> 31;
    d->Window = w + MARKER_WINDOW + takenFirst;
    return true;
}

// A window that neither the common path nor the halves' opening up of a
// few runs takes (many runs, or too little room), by the shared routines in
// the order the 64-bit loop takes them. False, with Stop set, where the
// decoder stops.
PCXFLT_AVX2 inline bool DecodeOtherWindow(BlockDecoding* d, const WindowCodes& codes, const uint8_t* last)
{
    if (codes.Longs != 0) {
        if (__builtin_popcountll(codes.Longs) > RUNS_BY_CODES) {
            return DecodeWindowByCodes(d, codes, last);
        }
    } else {
        const LineEndWindow taken = DecodeWindowAtLineEnd(d, codes);
        if (taken != LineEndWindow::NotTaken) {
            return taken == LineEndWindow::Decoded;
        }
    }
    _mm256_zeroupper();
    return DecodeWindowByBlocks(d, codes, MARKER_WINDOW / BLOCK);
}

PCXFLT_AVX2 int32_t DecodeBlocksAvx2(const uint8_t* buffer, int32_t at, int32_t count,
                                            uint8_t* out, int32_t* filled, int32_t end)
{
    BlockDecoding d = {out + *filled, out + end, buffer + at, 0, 0, nullptr};
    const uint8_t* const last = buffer + count - WHOLE_WINDOW_REACH;
    const __m256i topBits = _mm256_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    const __m256i countBits = _mm256_set1_epi8(PCX_RUN_COUNT_MASK);
    const __m256i two = _mm256_set1_epi8(2);
    for (;;) {
        if (d.Window > last) {
            if (!DecodeLastWindow(&d, buffer, buffer + count)) {
                _mm256_zeroupper();
                DecodeLastBlocks(&d, buffer + count);
            }
            break;
        }
        const uint8_t* const w = d.Window;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
        const __m256i countsLow = _mm256_and_si256(low, countBits);
        const __m256i countsHigh = _mm256_and_si256(high, countBits);
        const uint32_t flaggedLow = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(low, topBits), topBits)));
        const uint32_t flaggedHigh = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(high, topBits), topBits)));
        // The high half starts with a data byte where the low half ends with a marker.
        const uint32_t markersLow = HalfRunMarkers(flaggedLow & ~d.DataFirst);
        const uint32_t markersHigh = HalfRunMarkers(flaggedHigh & ~(markersLow >> 31));
        const uint32_t twosLow = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(countsLow, two))) & markersLow;
        const uint32_t twosHigh = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(countsHigh, two))) & markersHigh;
        const uint32_t longsLow = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(countsLow, two))) & markersLow;
        const uint32_t longsHigh = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(countsHigh, two))) & markersHigh;
        if ((longsLow | longsHigh) != 0 &&
            DecodeWindowAroundRunsInHalves(&d, {markersLow, markersHigh, twosLow, twosHigh, longsLow, longsHigh},
                                           low, high)) {
            continue;
        }
        if ((longsLow | longsHigh) != 0 || d.OutEnd - d.Out < MARKER_WINDOW) {
            WindowCodes codes;
            codes.Markers = markersLow | (static_cast<uint64_t>(markersHigh) << 32);
            codes.Twos = twosLow | (static_cast<uint64_t>(twosHigh) << 32);
            codes.Longs = longsLow | (static_cast<uint64_t>(longsHigh) << 32);
            if (!DecodeOtherWindow(&d, codes, last)) {
                break;
            }
            continue;
        }
        // A marker of 2 stands for its data byte, which stands for itself too.
        uint8_t* o = d.Out;
        o += PackCodeBytes32(low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 1)),
                                   ~markersLow | twosLow, twosLow, o);
        o += PackCodeBytes32(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 33)),
                                   ~markersHigh | twosHigh, twosHigh, o);
        d.Out = o;
        d.DataFirst = markersHigh >> 31;
        d.TwoBefore = twosHigh >> 31;
        d.Window = w + MARKER_WINDOW;
    }
    *filled = static_cast<int32_t>(d.Out - out);
    return static_cast<int32_t>(d.Stop - buffer);
}
#else
// On a 64-byte bound wherever the code before it ends: the speed of noisy
// images, whose windows take the loop alone, moved by some 5 % with the
// place the linker gave it.
PCXFLT_AVX2 __attribute__((aligned(64))) int32_t DecodeBlocksAvx2(const uint8_t* buffer, int32_t at, int32_t count,
                                     uint8_t* out, int32_t* filled, int32_t end)
{
    BlockDecoding d = {out + *filled, out + end, buffer + at, 0, 0, nullptr};
    const uint8_t* const last = buffer + count - WHOLE_WINDOW_REACH;
    for (;;) {
        if (d.Window > last) {
            if (!DecodeLastWindow(&d, buffer, buffer + count)) {
                _mm256_zeroupper();
                DecodeLastBlocks(&d, buffer + count);
            }
            break;
        }
        const WindowCodes codes = CodesOfWindow(ScanWindowAvx2(d.Window), d.DataFirst);
        if (codes.Longs != 0) {
            if (DecodeWindowAroundRuns(&d, codes)) {
                continue;
            }
            if (__builtin_popcountll(codes.Longs) > RUNS_BY_CODES) {
                if (!DecodeWindowsByCodes(&d, codes, last)) {
                    break;
                }
                continue;
            }
        }
        if (codes.Longs == 0 && d.OutEnd - d.Out < MARKER_WINDOW) {
            const LineEndWindow taken = DecodeWindowAtLineEnd(&d, codes);
            if (taken == LineEndWindow::Decoded) {
                continue;
            }
            if (taken == LineEndWindow::Stopped) {
                break;
            }
        }
        if (codes.Longs != 0 || d.OutEnd - d.Out < MARKER_WINDOW) {
            // The block decoder is SSSE3 code: clean upper halves spare it
            // the processor's switch between the two kinds of instructions.
            _mm256_zeroupper();
            if (!DecodeWindowByBlocks(&d, codes, MARKER_WINDOW / BLOCK)) {
                break;
            }
            continue;
        }
        const uint64_t keep = ~(codes.Markers & ~codes.Twos);
        uint8_t* o = d.Out;
        o += PackShortCodes32(d.Window, static_cast<uint32_t>(keep), static_cast<uint32_t>(codes.Twos), o);
        o += PackShortCodes32(d.Window + 32, static_cast<uint32_t>(keep >> 32),
                              static_cast<uint32_t>(codes.Twos >> 32), o);
        d.Out = o;
        NextWindow(&d, codes, 0);
    }
    *filled = static_cast<int32_t>(d.Out - out);
    return static_cast<int32_t>(d.Stop - buffer);
}
#endif

// A window's run markers in two halves, found both ways the window may
// start (with a code, or with the data byte of a marker before it) and the
// way `dataFirst` says chosen, so that the next window's start waits only
// for that choice, not for this window's marker search.
#if UINTPTR_MAX == 0xFFFFFFFFu
// 32-bit code takes the window in halves, each in one register (the 64-bit
// arithmetic spilled in pairs of registers), the high half by the low
// half's last byte. The compiler branches on the two choices (mostly
// foreseen: a window seldom starts with a data byte), which measured
// faster than choosing by masks.
inline void WindowMarkersBothWays(uint32_t flaggedLow, uint32_t flaggedHigh, uint32_t dataFirst,
                                  uint32_t* low, uint32_t* high)
{
    const uint32_t lowStartingCode = HalfRunMarkers(flaggedLow);
    const uint32_t lowStartingData = HalfRunMarkers(flaggedLow & ~1u);
    const uint32_t highStartingCode = HalfRunMarkers(flaggedHigh);
    const uint32_t highStartingData = HalfRunMarkers(flaggedHigh & ~1u);
    *low = dataFirst != 0 ? lowStartingData : lowStartingCode;
    *high = (*low >> 31) != 0 ? highStartingData : highStartingCode;
}
#else
inline void WindowMarkersBothWays(uint32_t flaggedLow, uint32_t flaggedHigh, uint32_t dataFirst,
                                  uint32_t* low, uint32_t* high)
{
    const uint64_t flagged = flaggedLow | (static_cast<uint64_t>(flaggedHigh) << 32);
    const uint64_t startingCode = RunMarkers(flagged);
    const uint64_t startingData = RunMarkers(flagged & ~uint64_t{1});
    const uint64_t markers = dataFirst != 0 ? startingData : startingCode;
    *low = static_cast<uint32_t>(markers);
    *high = static_cast<uint32_t>(markers >> 32);
}
#endif

// The bytes the runs of the marked markers stand for (a count of 0 is 1),
// for the 64 coded bytes in `low` and `high`, summed by halves.
PCXFLT_AVX2 inline int32_t MarkedRunBytes(__m256i low, __m256i high, uint32_t markersLow,
                                          uint32_t markersHigh)
{
    const __m256i countBits = _mm256_set1_epi8(PCX_RUN_COUNT_MASK);
    const __m256i zero = _mm256_setzero_si256();
    __m256i countsLow = _mm256_and_si256(low, countBits);
    countsLow = _mm256_sub_epi8(countsLow, _mm256_cmpeq_epi8(countsLow, zero));
    __m256i countsHigh = _mm256_and_si256(high, countBits);
    countsHigh = _mm256_sub_epi8(countsHigh, _mm256_cmpeq_epi8(countsHigh, zero));
    const __m256i sums = _mm256_add_epi64(
        _mm256_sad_epu8(_mm256_and_si256(countsLow, ByteMaskOfBits32(markersLow)), zero),
        _mm256_sad_epu8(_mm256_and_si256(countsHigh, ByteMaskOfBits32(markersHigh)), zero));
    const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
}

// At the buffer's end, with fewer than a window and the next code's byte
// left from `*window` (a code start, or a data byte when *dataFirst): every
// code before the buffer's last code start passed in one step, the bytes
// read as the window that ends with the buffer, when they stand for no
// more than *left decoded bytes. The last code is left to the decoder,
// which reads on from the host for it. False, with nothing passed, when
// there is no such code or they stand for more.
PCXFLT_AVX2 inline bool SkipToLastCodeStart(const uint8_t* end, const uint8_t** window,
                                            uint64_t* dataFirst, int64_t* left)
{
    const __m256i topBits = _mm256_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    const int32_t n = static_cast<int32_t>(end - *window);  // 1 to 64
    const int32_t before = MARKER_WINDOW - n;  // bytes of the window read before *window
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - MARKER_WINDOW));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - MARKER_WINDOW + 32));
    const uint64_t flagged =
        Bits64(_mm256_cmpeq_epi8(_mm256_and_si256(low, topBits), topBits),
               _mm256_cmpeq_epi8(_mm256_and_si256(high, topBits), topBits)) >> before;
    const uint64_t markers = RunMarkers(flagged & ~*dataFirst);
    const uint64_t inside = n == MARKER_WINDOW ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    const uint64_t starts = ~((markers << 1) | *dataFirst) & inside;
    if (starts == 0) {
        return false;
    }
    const int32_t lastStart = HighestBit(starts);
    if (lastStart == 0) {
        return false;
    }
    const uint64_t passed = markers & ((uint64_t{1} << lastStart) - 1);
    const uint64_t placed = passed << before;
    const int64_t decoded =
        MarkedRunBytes(low, high, static_cast<uint32_t>(placed), static_cast<uint32_t>(placed >> 32)) -
        2 * __builtin_popcountll(passed) + lastStart - static_cast<int64_t>(*dataFirst);
    if (decoded > *left) {
        return false;
    }
    *left -= decoded;
    *window += lastStart;
    *dataFirst = 0;
    return true;
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// MarkedRunBytes with fewer steps: a count of 0 made 1 by a maximum, and
// the halves' counts (at most 63 each) added before one sum.
PCXFLT_AVX2 inline int32_t MarkedRunBytesInOneSum(__m256i low, __m256i high, uint32_t markersLow,
                                                  uint32_t markersHigh)
{
    const __m256i countBits = _mm256_set1_epi8(PCX_RUN_COUNT_MASK);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i countsLow = _mm256_max_epu8(_mm256_and_si256(low, countBits), one);
    const __m256i countsHigh = _mm256_max_epu8(_mm256_and_si256(high, countBits), one);
    const __m256i sums = _mm256_sad_epu8(_mm256_add_epi8(_mm256_and_si256(countsLow, ByteMaskOfBits32(markersLow)),
                                                         _mm256_and_si256(countsHigh, ByteMaskOfBits32(markersHigh))),
                                         _mm256_setzero_si256());
    __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
    return _mm_cvtsi128_si32(sum);
}

// Within a window whose codes stand for more than *rest, from the code at
// `at` (0, or 1 after a marker's data byte): the codes one by one from the
// markers, up to the first that does not fit, which lies inside the window
// (a marker on its last byte, counted whole, does not fit either). Returns
// where it stopped; *rest falls by what was passed.
inline int32_t PassWithinWindow(const uint8_t* window, uint32_t markersLow, uint32_t markersHigh, int32_t at,
                                int32_t* rest)
{
    int32_t r = *rest;
    for (int32_t half = 0; half < 2; ++half) {
        for (uint32_t bits = half == 0 ? markersLow : markersHigh; bits != 0; bits &= bits - 1) {
            const int32_t marker = 32 * half + LowestBit(bits);
            if (marker - at > r) {
                *rest = 0;
                return at + r;  // among the literals before it
            }
            r -= marker - at;
            const int32_t run = RunLength(window[marker]);
            if (run > r) {
                *rest = r;
                return marker;
            }
            r -= run;
            at = marker + 2;
        }
    }
    *rest = 0;
    return at + r;  // among the literals after the last marker
}

// The whole windows of SkipWindowsAvx2 in 32-bit code, from a code start,
// with what the loop carries in single registers: what is left in 32 bits
// (in 64 it went through the stack on every window; more than 2^30 counts
// as 2^30, more than a buffer's windows stand for), counted with the data
// byte a window starts with, so that the marker on a window's last byte is
// looked at only in the test; and a byte's top two bits found as the top
// bit of the byte and its double, so that no register holds a constant for
// them (there are eight). *dataFirst: the stop is a marker's data byte.
PCXFLT_AVX2 inline const uint8_t* SkipWholeWindowsInHalves(const uint8_t* window, const uint8_t* last,
                                                          uint64_t* dataFirst, int64_t* left, bool* inside)
{
    const int32_t budget = SkipBudget(*left);
    int32_t restWithFirst = budget;
    uint32_t first = 0;
    while (window <= last) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
        const uint32_t flaggedLow =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(low, _mm256_add_epi8(low, low))));
        const uint32_t flaggedHigh =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(high, _mm256_add_epi8(high, high))));
        uint32_t markersLow;
        uint32_t markersHigh;
        WindowMarkersBothWays(flaggedLow, flaggedHigh, first, &markersLow, &markersHigh);
        const uint32_t markerLast = markersHigh >> 31;
        const int32_t decoded = MARKER_WINDOW + MarkedRunBytesInOneSum(low, high, markersLow, markersHigh) -
                                2 * (__builtin_popcount(markersLow) + __builtin_popcount(markersHigh));
        if (decoded + static_cast<int32_t>(markerLast) > restWithFirst) {
            int32_t rest = restWithFirst - static_cast<int32_t>(first);
            window += PassWithinWindow(window, markersLow, markersHigh, static_cast<int32_t>(first), &rest);
            restWithFirst = rest;
            first = 0;
            *inside = true;
            break;
        }
        restWithFirst -= decoded;
        first = markerLast;
        window += MARKER_WINDOW;
    }
    *left -= budget - (restWithFirst - static_cast<int32_t>(first));
    *dataFirst = first;
    return window;
}
#endif

// Skipping whole windows (as SkipWholeWindows of the lower levels), with
// the window's decoded bytes summed in two halves of 32.
PCXFLT_AVX2 int32_t SkipWindowsAvx2(const uint8_t* buffer, int32_t at, int32_t count,
                                    int64_t* remaining)
{
    int64_t left = *remaining;
    const uint8_t* window = buffer + at;
    const uint8_t* const last = buffer + count - SKIP_WINDOW_REACH;
    uint64_t dataFirst = 0;
#if UINTPTR_MAX == 0xFFFFFFFFu
    bool inside = false;
    window = SkipWholeWindowsInHalves(window, last, &dataFirst, &left, &inside);
    if (inside) {
        // Stopped at the first code that the stretch does not cover.
        *remaining = left;
        return static_cast<int32_t>(window - buffer);
    }
#else
    const __m256i topBits = _mm256_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    while (window <= last) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
        const uint32_t flaggedLow = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(low, topBits), topBits)));
        const uint32_t flaggedHigh = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(high, topBits), topBits)));
        uint32_t markersLow;
        uint32_t markersHigh;
        WindowMarkersBothWays(flaggedLow, flaggedHigh, static_cast<uint32_t>(dataFirst), &markersLow,
                              &markersHigh);
        const int32_t runBytes = MarkedRunBytes(low, high, markersLow, markersHigh);
        const uint64_t markerLast = markersHigh >> 31;
        // Literals and data bytes count 1 less a marker's two coded bytes,
        // as in WindowDecodedBytes.
        const int32_t decoded = MARKER_WINDOW + runBytes -
                                2 * (__builtin_popcount(markersLow) + __builtin_popcount(markersHigh)) +
                                static_cast<int32_t>(markerLast) - static_cast<int32_t>(dataFirst);
        if (decoded > left) {
            break;
        }
        left -= decoded;
        dataFirst = markerLast;
        window += MARKER_WINDOW;
    }
#endif
    // Where the buffer ends within a window, its last codes in one step
    // while what is left covers them; else, and where the stretch ends
    // within a window, blocks of 16 take the pass closer to the end than
    // code by code (SSE2 code: clean upper halves first).
    const uint8_t* const end = buffer + count;
    if (window <= last || count < MARKER_WINDOW || window >= end ||
        !SkipToLastCodeStart(end, &window, &dataFirst, &left)) {
        _mm256_zeroupper();
        window = SkipLastBlocks(buffer, window, end, &dataFirst, &left);
    }
    if (dataFirst != 0) {
        --window;
        left += RunLength(window[0]);
    }
    *remaining = left;
    return static_cast<int32_t>(window - buffer);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// The markers of the window at `w`, whose first byte is a code, in halves
// as the 32-bit window loop finds them (64-bit masks would live in register
// pairs); true where it is a window of many runs.
PCXFLT_AVX2 inline bool ManyRunsInHalves(const uint8_t* w, uint32_t* markersLow, uint32_t* markersHigh)
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
    const __m256i topBits = _mm256_set1_epi8(static_cast<char>(PCX_RUN_MARKER));
    const __m256i countBits = _mm256_set1_epi8(PCX_RUN_COUNT_MASK);
    const __m256i two = _mm256_set1_epi8(2);
    const uint32_t flaggedLow = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(low, topBits), topBits)));
    const uint32_t flaggedHigh = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(high, topBits), topBits)));
    *markersLow = HalfRunMarkers(flaggedLow);
    *markersHigh = HalfRunMarkers(flaggedHigh & ~(*markersLow >> 31));
    const uint32_t longsLow = static_cast<uint32_t>(_mm256_movemask_epi8(
                                  _mm256_cmpgt_epi8(_mm256_and_si256(low, countBits), two))) & *markersLow;
    const uint32_t longsHigh = static_cast<uint32_t>(_mm256_movemask_epi8(
                                   _mm256_cmpgt_epi8(_mm256_and_si256(high, countBits), two))) & *markersHigh;
    return __builtin_popcount(longsLow) + __builtin_popcount(longsHigh) > RUNS_BY_CODES;
}

// The codes at `first` and `second` of the window at `o`, in one store of
// 32 where they fit (as one step of the 64-bit WalkCodesInPairs, which
// keeps the step written out: calling this there changed the native
// loop's registers, and smooth imports measured 4 % slower).
PCXFLT_AVX2 inline uint8_t* StorePairOfCodes(const CodeWindow& c, uint32_t first, uint32_t second, uint8_t* o)
{
    const int32_t firstCount = c.Counts[first];
    const int32_t secondCount = c.Counts[second];
    const __m256i firstBytes = _mm256_set1_epi8(static_cast<char>(c.Values[first]));
    const __m256i secondBytes = _mm256_set1_epi8(static_cast<char>(c.Values[second]));
    if (__builtin_expect(firstCount + secondCount <= 32, 1)) {
        const __m256i fromSecond = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFromByte + 32 - firstCount));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_blendv_epi8(firstBytes, secondBytes, fromSecond));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), firstBytes);
        if (firstCount > 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), firstBytes);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + firstCount), secondBytes);
        if (secondCount > 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + firstCount + 32), secondBytes);
        }
    }
    return o + firstCount + secondCount;
}

// The codes of one half of the window (those starting at `left`, bits of
// the half from byte `Base`) two a step. A half's odd last code goes with
// the byte after the half (tzcnt finds no bit as 32).
template <uint32_t Base>
PCXFLT_AVX2_BMI inline uint8_t* WalkHalfInPairs(const CodeWindow& c, uint32_t left, uint8_t* o)
{
    while (left != 0) {
        const uint32_t first = Base + _tzcnt_u32(left);
        left = _blsr_u32(left);
        const uint32_t second = Base + _tzcnt_u32(left);
        left = _blsr_u32(left);
        o = StorePairOfCodes(c, first, second, o);
    }
    return o;
}

// WalkCodesInPairs for 32-bit code, each half's starts in one register: a
// low half's odd last code goes with byte 32, which is then the high
// half's first code, or a data byte of the same run with a count of 0; a
// high half's with the code of none after the window.
PCXFLT_AVX2_BMI inline void WalkCodesInPairs(const CodeWindow& c, uint8_t** out)
{
    const uint32_t startsLow = static_cast<uint32_t>(c.Starts);
    const uint32_t startsHigh = static_cast<uint32_t>(c.Starts >> 32);
    uint8_t* o = WalkHalfInPairs<0>(c, startsLow, *out);
    *out = WalkHalfInPairs<32>(c, startsHigh & ~(static_cast<uint32_t>(__builtin_popcount(startsLow)) & 1u), o);
}

// Windows of many runs back to back from `first`, the window at d->Window,
// made ready by the caller (see DecodeWindowByCodes); the next window's
// markers found in halves. Where the room may not hold a window, its codes
// go as WalkCodeWindow's.
PCXFLT_AVX2_BMI __attribute__((noinline)) bool DecodeWindowsInPairs(BlockDecoding* d, const CodeWindow& first,
                                                                    const uint8_t* last)
{
    CodeWindow windows[2];
    const CodeWindow* c = &first;
    int32_t spare = 0;
    for (;;) {
        if (d->OutEnd - d->Out < c->Bytes + CODE_ROOM) {
            return ShortCodes(*c) ? WalkCodeWindow<true>(d, *c) : WalkCodeWindow<false>(d, *c);
        }
        const uint8_t* const next = d->Window + MARKER_WINDOW + c->TakenFirst;
        CodeWindow* const following = &windows[spare];
        bool more = false;
        uint32_t markersLow, markersHigh;
        if (next <= last && ManyRunsInHalves(next, &markersLow, &markersHigh)) {
            PrepareCodeWindowAtStarts(next, markersLow, markersHigh, following);
            more = true;
        }
        uint8_t* o = d->Out;
        if (__builtin_expect(ShortCodes(*c), 1)) {
            WalkCodesInPairs(*c, &o);
        } else {
            WalkCodes<false>(c->Values, c->Counts, c->Starts, &o, d->OutEnd);
        }
        d->Out = o;
        d->DataFirst = 0;
        d->TwoBefore = 0;
        d->Window = next;
        if (!more) {
            return true;
        }
        c = following;
        spare ^= 1;
    }
}
#endif

}  // namespace

WindowRoutines Ssse3WindowRoutines()
{
    WindowRoutines routines;
    routines.Decode = DecodeBlocksSsse3;
    routines.Skip = nullptr;  // SSE2's
    routines.DecodeLineLeft = SHUFFLE_LINE_LEFT;
    routines.DecodeReach = BLOCK_REACH;
    routines.SkipReach = 0;
    return routines;
}

WindowRoutines Avx2WindowRoutines()
{
    WindowRoutines routines;
    routines.Decode = DecodeBlocksAvx2;
    routines.Skip = SkipWindowsAvx2;
    routines.DecodeLineLeft = SHUFFLE_LINE_LEFT;
    routines.DecodeReach = BLOCK_REACH;
    routines.SkipReach = BLOCK + 1;  // the last blocks of 16 too
    return routines;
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
