#include "deflate_stream_join.h"

#include <string.h>

namespace {

const unsigned kMostCodeBits = 15;
// Codes up to this long are found by one table look-up; the rare longer
// ones bit by bit.
const unsigned kTableBits = 11;
const unsigned kLiteralCodes = 288;
const unsigned kDistanceCodes = 30;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends its code-length code's lengths.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits are taken from the low end of `bits`, bytes added above them.
struct BitReader {
    const uint8_t* begin;
    const uint8_t* next;
    const uint8_t* end;
    uint64_t bits;
    unsigned count;
    size_t pastEnd;  // zero bytes fed in after the last real one
};

// Eight bytes from `at` into the bits above `count`; those that do not
// fit whole are taken again next time (OR-ing the same bits in twice
// changes nothing). Returns the bytes taken whole.
inline size_t LoadWord(const uint8_t* at, uint64_t* bits, unsigned* count)
{
    uint64_t word;
    memcpy(&word, at, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    *bits |= word << *count;
    const unsigned bytes = (63 - *count) / 8;
    *count |= 56;  // the same as adding bytes x 8, below 64 bits
    return bytes;
}

// At least 56 bits in hand: a length and distance pair takes up to 48.
// False once bits past the end have been used.
inline bool Refill(BitReader* reader)
{
    if (reader->end - reader->next >= 8) {
        reader->next += LoadWord(reader->next, &reader->bits, &reader->count);
        return true;
    }
    while (reader->count < 56) {
        uint64_t byte = 0;
        if (reader->next < reader->end) {
            byte = *reader->next++;
        } else {
            ++reader->pastEnd;
        }
        reader->bits |= byte << reader->count;
        reader->count += 8;
    }
    return reader->pastEnd * 8 <= reader->count;
}

inline unsigned TakeBits(BitReader* reader, unsigned count)
{
    const unsigned value = static_cast<unsigned>(reader->bits & ((uint64_t{1} << count) - 1));
    reader->bits >>= count;
    reader->count -= count;
    return value;
}

inline size_t BitPosition(const BitReader& reader)
{
    return static_cast<size_t>(reader.next - reader.begin + reader.pastEnd) * 8 - reader.count;
}

struct HuffmanCode {
    // (symbol << 4) | length, by the next kTableBits bits; 0: a longer code.
    uint16_t table[1u << kTableBits];
    uint16_t count[kMostCodeBits + 1];
    uint16_t symbols[kLiteralCodes];  // by length, then by value
};

unsigned ReverseBits(unsigned code, unsigned length)
{
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

// A canonical code from its lengths. Incomplete codes are taken (a
// distance code may have one symbol); a code that is never used is not
// looked at. False for lengths over the limit or an oversubscribed code.
bool BuildCode(HuffmanCode* code, const uint8_t* lengths, unsigned symbols)
{
    memset(code->count, 0, sizeof(code->count));
    for (unsigned s = 0; s < symbols; ++s) {
        if (lengths[s] > kMostCodeBits) {
            return false;
        }
        ++code->count[lengths[s]];
    }
    code->count[0] = 0;
    int left = 1;
    for (unsigned length = 1; length <= kMostCodeBits; ++length) {
        left = left * 2 - code->count[length];
        if (left < 0) {
            return false;
        }
    }
    uint16_t offsets[kMostCodeBits + 2];
    offsets[1] = 0;
    for (unsigned length = 1; length <= kMostCodeBits; ++length) {
        offsets[length + 1] = static_cast<uint16_t>(offsets[length] + code->count[length]);
    }
    for (unsigned s = 0; s < symbols; ++s) {
        if (lengths[s] != 0) {
            code->symbols[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
        }
    }
    memset(code->table, 0, sizeof(code->table));
    unsigned next = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= kTableBits; ++length) {
        for (unsigned i = 0; i < code->count[length]; ++i, ++index, ++next) {
            const uint16_t entry = static_cast<uint16_t>(code->symbols[index] << 4 | length);
            for (unsigned slot = ReverseBits(next, length); slot < (1u << kTableBits);
                 slot += 1u << length) {
                code->table[slot] = entry;
            }
        }
        next <<= 1;
    }
    return true;
}

// The next symbol, or -1 for bits that are no code. Needs 15 bits in hand.
inline int DecodeSymbol(BitReader* reader, const HuffmanCode& code)
{
    const unsigned entry = code.table[reader->bits & ((1u << kTableBits) - 1)];
    if (entry != 0) {
        TakeBits(reader, entry & 15);
        return static_cast<int>(entry >> 4);
    }
    // Canonical codes of one length are consecutive: walk the lengths.
    uint64_t bits = reader->bits;
    int value = 0;
    int first = 0;
    int index = 0;
    for (unsigned length = 1; length <= kMostCodeBits; ++length) {
        value |= static_cast<int>(bits & 1);
        bits >>= 1;
        const int count = code.count[length];
        if (value - count < first) {
            TakeBits(reader, length);
            return code.symbols[index + (value - first)];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

// What the walk of a coded block needs of the next bits in one look-up:
// how many bits to pass and what they stand for. A length's code, its
// extra bits and the distance's code together are usually short enough to
// be looked up at once, and then the whole match is passed in one step;
// two short literal codes are too. Each of the two values is a base and
// the extra bits to add, found `at` bits into the look-up.
//   bits 0-5    bits passed
//   bit 6       an entry the plain step does not take (kinds below)
//   bits 8-9    kind
//   bits 10-35  first value: bytes produced (literals) or the length
//   bits 36-61  second value: the match's distance (0 for literals)
enum SkipKind : unsigned { kSkipPlain = 0, kSkipLength = 1, kSkipEnd = 2, kSkipLonger = 3 };
const uint64_t kSkipSpecial = 1u << 6;

struct SkipValue {
    unsigned base;
    unsigned extra;
    unsigned at;
};

inline uint64_t PackValue(SkipValue value)
{
    return uint64_t{value.base} | uint64_t{value.extra} << 16 | uint64_t{value.at} << 20;
}

inline uint64_t SkipEntry(unsigned bits, SkipKind kind, SkipValue first, SkipValue second)
{
    return bits | (kind == kSkipPlain ? 0 : kSkipSpecial) | uint64_t{kind} << 8 |
           PackValue(first) << 10 | PackValue(second) << 36;
}

inline unsigned SkipBits(uint64_t entry)
{
    return entry & 63;
}

inline SkipKind SkipKindOf(uint64_t entry)
{
    return static_cast<SkipKind>((entry >> 8) & 3);
}

// The value at `shift` in the entry, its extra bits taken from `bits`.
inline size_t ValueAt(uint64_t entry, unsigned shift, uint64_t bits)
{
    const uint64_t value = entry >> shift;
    const unsigned extra = (value >> 16) & 15;
    const unsigned at = (value >> 20) & 63;
    return (value & 0xFFFF) + static_cast<size_t>((bits >> at) & ((uint64_t{1} << extra) - 1));
}

inline size_t FirstValue(uint64_t entry, uint64_t bits)
{
    return ValueAt(entry, 10, bits);
}

inline size_t SecondValue(uint64_t entry, uint64_t bits)
{
    return ValueAt(entry, 36, bits);
}

const SkipValue kNoValue = {0, 0, 0};
const uint64_t kLongerEntry = uint64_t{kSkipLonger} << 8 | kSkipSpecial;

struct SkipTables {
    uint64_t literals[1u << kTableBits];
    uint64_t distances[1u << kTableBits];
};

// The entry for a literal/length symbol whose code is `length` bits.
uint64_t LiteralLengthEntry(unsigned symbol, unsigned length)
{
    if (symbol < 256) {
        return SkipEntry(length, kSkipPlain, SkipValue{1, 0, 0}, kNoValue);
    }
    if (symbol == 256) {
        return SkipEntry(length, kSkipEnd, kNoValue, kNoValue);
    }
    if (symbol - 257 >= 29) {
        return kLongerEntry;  // no such symbol: the slow path refuses it
    }
    const unsigned extra = kLengthExtra[symbol - 257];
    return SkipEntry(length + extra, kSkipLength, SkipValue{kLengthBase[symbol - 257], extra, length},
                     kNoValue);
}

// A distance alone: its value is the first.
uint64_t DistanceEntry(unsigned symbol, unsigned length)
{
    if (symbol >= kDistanceCodes) {
        return kLongerEntry;
    }
    const unsigned extra = kDistanceExtra[symbol];
    return SkipEntry(length + extra, kSkipPlain, SkipValue{kDistanceBase[symbol], extra, length},
                     kNoValue);
}

// An entry for a code of `length` bits from the symbol's entry for no bits:
// the bits passed and where the extra bits start both grow by it.
inline uint64_t WithCodeBits(uint64_t entry, unsigned length)
{
    return entry + length + (uint64_t{length} << 30);
}

void BuildSkipTables(const HuffmanCode& literals, const HuffmanCode& distances, SkipTables* skip)
{
    static const struct SymbolEntries {
        uint64_t literals[kLiteralCodes];
        uint64_t distances[kDistanceCodes];
        SymbolEntries()
        {
            for (unsigned s = 0; s < kLiteralCodes; ++s) {
                literals[s] = LiteralLengthEntry(s, 0);
            }
            for (unsigned s = 0; s < kDistanceCodes; ++s) {
                distances[s] = DistanceEntry(s, 0);
            }
        }
    } symbols;
    const unsigned size = 1u << kTableBits;
    for (unsigned i = 0; i < size; ++i) {
        const unsigned code = distances.table[i];
        skip->distances[i] = code == 0 || (code >> 4) >= kDistanceCodes
                                 ? kLongerEntry
                                 : WithCodeBits(symbols.distances[code >> 4], code & 15);
    }
    const uint64_t kindBits = uint64_t{3} << 8 | kSkipSpecial;
    for (unsigned i = 0; i < size; ++i) {
        const unsigned code = literals.table[i];
        if (code == 0 || (code >> 4) >= kLiteralCodes) {
            skip->literals[i] = kLongerEntry;
            continue;
        }
        uint64_t entry = WithCodeBits(symbols.literals[code >> 4], code & 15);
        const unsigned used = SkipBits(entry);
        if ((code >> 4) < 256) {
            // A second literal whose code is wholly in the look-up's bits.
            const unsigned second = literals.table[i >> used];
            if (second != 0 && (second >> 4) < 256 && used + (second & 15) <= kTableBits) {
                entry = SkipEntry(used + (second & 15), kSkipPlain, SkipValue{2, 0, 0}, kNoValue);
            }
        } else if (SkipKindOf(entry) == kSkipLength && used < kTableBits) {
            // The distance's code too, its extra bits after it.
            const unsigned distance = distances.table[i >> used];
            if (distance != 0 && (distance >> 4) < kDistanceCodes &&
                used + (distance & 15) <= kTableBits) {
                const uint64_t alone = WithCodeBits(symbols.distances[distance >> 4], distance & 15);
                const uint64_t value = ((alone >> 10) & 0x3FFFFFF) + (uint64_t{used} << 20);
                entry = (entry & ~kindBits) + SkipBits(alone) + (value << 36);
            }
        }
        skip->literals[i] = entry;
    }
}

struct FixedCodes {
    HuffmanCode literals;
    HuffmanCode distances;
    SkipTables skip;
    FixedCodes()
    {
        uint8_t lengths[kLiteralCodes];
        memset(lengths, 8, 144);
        memset(lengths + 144, 9, 112);
        memset(lengths + 256, 7, 24);
        memset(lengths + 280, 8, 8);
        BuildCode(&literals, lengths, kLiteralCodes);
        memset(lengths, 5, kDistanceCodes);
        BuildCode(&distances, lengths, kDistanceCodes);
        BuildSkipTables(literals, distances, &skip);
    }
};

const FixedCodes& Fixed()
{
    static const FixedCodes codes;
    return codes;
}

bool ReadDynamicCodes(BitReader* reader, HuffmanCode* literals, HuffmanCode* distances)
{
    if (!Refill(reader)) {
        return false;
    }
    const unsigned literalCount = TakeBits(reader, 5) + 257;
    const unsigned distanceCount = TakeBits(reader, 5) + 1;
    const unsigned lengthCodeCount = TakeBits(reader, 4) + 4;
    if (literalCount > 286 || distanceCount > kDistanceCodes) {
        return false;
    }
    uint8_t lengths[kLiteralCodes + 32] = {};
    for (unsigned i = 0; i < lengthCodeCount; ++i) {
        if (!Refill(reader)) {
            return false;
        }
        lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(TakeBits(reader, 3));
    }
    HuffmanCode lengthCode;
    if (!BuildCode(&lengthCode, lengths, 19)) {
        return false;
    }
    memset(lengths, 0, 19);
    const unsigned total = literalCount + distanceCount;
    for (unsigned i = 0; i < total;) {
        if (!Refill(reader)) {
            return false;
        }
        const int symbol = DecodeSymbol(reader, lengthCode);
        if (symbol < 0) {
            return false;
        }
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t repeated = 0;
        unsigned times = 0;
        if (symbol == 16) {
            if (i == 0) {
                return false;
            }
            repeated = lengths[i - 1];
            times = 3 + TakeBits(reader, 2);
        } else if (symbol == 17) {
            times = 3 + TakeBits(reader, 3);
        } else {
            times = 11 + TakeBits(reader, 7);
        }
        if (i + times > total) {
            return false;
        }
        memset(lengths + i, repeated, times);
        i += times;
    }
    // A block without an end-of-block code could never end.
    return lengths[256] != 0 && BuildCode(literals, lengths, literalCount) &&
           BuildCode(distances, lengths + literalCount, distanceCount);
}

// A code longer than the table's bits (or bits that are no code), the
// slow way: its bits are passed, and its entry is as if looked up in what
// follows them. False for no code.
bool DecodeLongerCode(BitReader* reader, const HuffmanCode& code, bool distance, uint64_t* entry)
{
    const int symbol = DecodeSymbol(reader, code);
    if (symbol < 0) {
        return false;
    }
    *entry = distance ? DistanceEntry(static_cast<unsigned>(symbol), 0)
                      : LiteralLengthEntry(static_cast<unsigned>(symbol), 0);
    return SkipKindOf(*entry) != kSkipLonger;
}

// A reader's bits held in locals (registers) by the walk of a coded block.
struct HeldBits {
    uint64_t bits;
    unsigned count;
    const uint8_t* next;
};

__attribute__((noinline)) bool RefillNearEnd(BitReader* reader, HeldBits* held)
{
    reader->bits = held->bits;
    reader->count = held->count;
    reader->next = held->next;
    const bool refilled = Refill(reader);
    held->bits = reader->bits;
    held->count = reader->count;
    held->next = reader->next;
    return refilled;
}

// At least 56 bits in hand afterwards; false once bits past the end have
// been used. While eight bytes are left, without a branch on how many.
__attribute__((always_inline)) inline bool RefillHeld(BitReader* reader, HeldBits* held)
{
    if (reader->end - held->next >= 8) {
        held->next += LoadWord(held->next, &held->bits, &held->count);
        return true;
    }
    return RefillNearEnd(reader, held);
}

bool DecodeLongerHeld(BitReader* reader, HeldBits* held, const HuffmanCode& code, bool distance,
                      uint64_t* entry)
{
    reader->bits = held->bits;
    reader->count = held->count;
    reader->next = held->next;
    const bool decoded = DecodeLongerCode(reader, code, distance, entry);
    held->bits = reader->bits;
    held->count = reader->count;
    return decoded;
}

inline void Pass(HeldBits* held, unsigned count)
{
    held->bits >>= count;
    held->count -= count;
}

// Symbols up to the end of the block; `produced` counts what inflating
// them gives. Each step looks up the next step's entry before it loads
// more bytes, from the bits already in hand, so that the two overlap.
bool WalkCodedBlock(BitReader* reader, const HuffmanCode& literals, const HuffmanCode& distances,
                    const SkipTables& skip, size_t* produced)
{
    const unsigned mask = (1u << kTableBits) - 1;
    size_t made = *produced;
    bool tooFar = false;  // a distance reaching before the stream's start
    HeldBits held = {reader->bits, reader->count, reader->next};
    if (!RefillHeld(reader, &held)) {
        return false;
    }
    uint64_t entry = skip.literals[held.bits & mask];
    for (;;) {
        if ((entry & kSkipSpecial) == 0) {
            // Literals, or a whole match (at most 24 bits): no branch on
            // which, and at least 32 bits left for the next look-up.
            const size_t before = made;
            made += FirstValue(entry, held.bits);
            tooFar |= SecondValue(entry, held.bits) > before;
            Pass(&held, SkipBits(entry));
            entry = skip.literals[held.bits & mask];
            if (!RefillHeld(reader, &held)) {
                return false;
            }
            continue;
        }
        if (SkipKindOf(entry) == kSkipLonger &&
            !DecodeLongerHeld(reader, &held, literals, false, &entry)) {
            return false;
        }
        const SkipKind kind = SkipKindOf(entry);
        const size_t before = made;
        made += FirstValue(entry, held.bits);
        Pass(&held, SkipBits(entry));
        if (kind == kSkipEnd) {
            reader->bits = held.bits;
            reader->count = held.count;
            reader->next = held.next;
            *produced = made;
            return !tooFar;
        }
        if (kind == kSkipLength) {
            uint64_t distance = skip.distances[held.bits & mask];
            if (SkipKindOf(distance) == kSkipLonger &&
                !DecodeLongerHeld(reader, &held, distances, true, &distance)) {
                return false;
            }
            tooFar |= FirstValue(distance, held.bits) > before;
            Pass(&held, SkipBits(distance));
        }
        if (!RefillHeld(reader, &held)) {
            return false;
        }
        entry = skip.literals[held.bits & mask];
    }
}

}  // namespace

bool WalkDeflateStream(const uint8_t* stream, size_t size, DeflateStreamShape* shape)
{
    BitReader reader = {stream, stream, stream + size, 0, 0, 0};
    size_t produced = 0;
    HuffmanCode literals;
    HuffmanCode distances;
    SkipTables skip;
    for (;;) {
        if (!Refill(&reader)) {
            return false;
        }
        const size_t header = BitPosition(reader);
        const bool final = TakeBits(&reader, 1) != 0;
        const unsigned type = TakeBits(&reader, 2);
        if (type == 0) {
            // Stored: to the byte, LEN and its complement, LEN bytes.
            TakeBits(&reader, reader.count % 8);
            const unsigned length = TakeBits(&reader, 16);
            const unsigned complement = TakeBits(&reader, 16);
            const size_t data = BitPosition(reader) / 8;
            if (length != (~complement & 0xFFFF) || data > size || size - data < length) {
                return false;
            }
            reader.next = stream + data + length;
            reader.bits = 0;
            reader.count = 0;
            reader.pastEnd = 0;
            produced += length;
        } else if (type == 1) {
            const FixedCodes& fixed = Fixed();
            if (!WalkCodedBlock(&reader, fixed.literals, fixed.distances, fixed.skip, &produced)) {
                return false;
            }
        } else if (type == 2) {
            if (!ReadDynamicCodes(&reader, &literals, &distances)) {
                return false;
            }
            BuildSkipTables(literals, distances, &skip);
            if (!WalkCodedBlock(&reader, literals, distances, skip, &produced)) {
                return false;
            }
        } else {
            return false;
        }
        if (BitPosition(reader) > size * 8) {
            return false;
        }
        if (final) {
            shape->finalBlockBit = header;
            shape->endBit = BitPosition(reader);
            shape->inflatedBytes = produced;
            return true;
        }
    }
}

bool ContinueDeflateStream(uint8_t* stream, size_t size, size_t* newSize)
{
    DeflateStreamShape shape;
    if (!WalkDeflateStream(stream, size, &shape)) {
        return false;
    }
    stream[shape.finalBlockBit / 8] &= static_cast<uint8_t>(~(1u << (shape.finalBlockBit % 8)));
    // The empty stored block: three zero header bits, zeros to the byte,
    // LEN 0 and NLEN 0xFFFF. Whatever follows the old end is cleared.
    const size_t end = shape.endBit;
    if (end % 8 != 0) {
        stream[end / 8] &= static_cast<uint8_t>((1u << (end % 8)) - 1);
    }
    const size_t lengthAt = (end + 3 + 7) / 8;
    for (size_t i = (end + 7) / 8; i < lengthAt; ++i) {
        stream[i] = 0;
    }
    const uint8_t emptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    memcpy(stream + lengthAt, emptyStored, sizeof(emptyStored));
    *newSize = lengthAt + sizeof(emptyStored);
    return true;
}
