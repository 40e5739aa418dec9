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

// At least 56 bits in hand: a length and distance pair takes up to 48.
// False once bits past the end have been used.
inline bool Refill(BitReader* reader)
{
    if (reader->end - reader->next >= 8) {
        // Eight bytes at once; those that do not fit whole are taken
        // again next time, and OR-ing the same bits in twice changes nothing.
        uint64_t word;
        memcpy(&word, reader->next, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        reader->bits |= word << reader->count;
        const unsigned bytes = (63 - reader->count) / 8;
        reader->next += bytes;
        reader->count += bytes * 8;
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

struct FixedCodes {
    HuffmanCode literals;
    HuffmanCode distances;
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

// Symbols up to the end of the block; `produced` counts what inflating
// them gives.
bool WalkCodedBlock(BitReader* reader, const HuffmanCode& literals, const HuffmanCode& distances,
                    size_t* produced)
{
    for (;;) {
        // Refilled only when a whole length and distance might not fit.
        if (reader->count < 48 && !Refill(reader)) {
            return false;
        }
        int symbol = DecodeSymbol(reader, literals);
        if (symbol < 256) {
            if (symbol < 0) {
                return false;
            }
            ++*produced;
            continue;
        }
        if (symbol == 256) {
            return true;
        }
        symbol -= 257;
        if (symbol >= 29) {
            return false;
        }
        const size_t length = kLengthBase[symbol] + TakeBits(reader, kLengthExtra[symbol]);
        const int distanceSymbol = DecodeSymbol(reader, distances);
        if (distanceSymbol < 0 || distanceSymbol >= static_cast<int>(kDistanceCodes)) {
            return false;
        }
        const size_t distance =
            kDistanceBase[distanceSymbol] + TakeBits(reader, kDistanceExtra[distanceSymbol]);
        if (distance > *produced) {
            return false;
        }
        *produced += length;
    }
}

}  // namespace

bool WalkDeflateStream(const uint8_t* stream, size_t size, DeflateStreamShape* shape)
{
    BitReader reader = {stream, stream, stream + size, 0, 0, 0};
    size_t produced = 0;
    HuffmanCode literals;
    HuffmanCode distances;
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
            if (!WalkCodedBlock(&reader, Fixed().literals, Fixed().distances, &produced)) {
                return false;
            }
        } else if (type == 2) {
            if (!ReadDynamicCodes(&reader, &literals, &distances) ||
                !WalkCodedBlock(&reader, literals, distances, &produced)) {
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
