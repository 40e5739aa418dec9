// Raw deflate streams packed one at a time by libdeflate, as the PNG
// writer packs palette strips, then joined: zlib inflates the joined stream
// to the pieces' bytes one after the other, whatever the pieces' blocks
// (stored, fixed, dynamic) and sizes; the block walker refuses whatever is
// not one whole stream.
#include <gtest/gtest.h>

#if defined(_WIN32)

TEST(DeflateStreamJoin, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

#include <libdeflate.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "deflate_stream_join.h"

namespace {

enum class Kind { Random, Flat, Smooth, Text };

std::vector<uint8_t> DataOf(Kind kind, size_t size, uint32_t seed)
{
    std::vector<uint8_t> data(size);
    uint32_t state = seed * 2654435761u + 1;
    int level = 128;
    const char* const words[] = {"strip ", "deflate ", "palette ", "row ", "block "};
    size_t word = 0;
    size_t inWord = 0;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        switch (kind) {
        case Kind::Random:
            data[i] = static_cast<uint8_t>(state >> 24);
            break;
        case Kind::Flat:
            data[i] = static_cast<uint8_t>(seed);
            break;
        case Kind::Smooth:
            level += static_cast<int>(state % 5) - 2;
            data[i] = static_cast<uint8_t>(level);
            break;
        case Kind::Text:
            if (words[word][inWord] == 0) {
                word = state % 5;
                inWord = 0;
            }
            data[i] = static_cast<uint8_t>(words[word][inWord++]);
            break;
        }
    }
    return data;
}

std::vector<uint8_t> Pack(int level, const std::vector<uint8_t>& data)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    EXPECT_NE(compressor, nullptr);
    if (compressor == nullptr) {
        return {};
    }
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()) +
                             kDeflateContinueSlack);
    const size_t packed = libdeflate_deflate_compress(compressor, data.data(), data.size(),
                                                      out.data(), out.size());
    libdeflate_free_compressor(compressor);
    EXPECT_GT(packed, 0u);
    out.resize(packed);
    return out;
}

// Raw inflate of the whole stream, which must end exactly at its last byte.
bool Inflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out)
{
    z_stream z;
    memset(&z, 0, sizeof(z));
    if (inflateInit2(&z, -15) != Z_OK) {
        return false;
    }
    out->clear();
    uint8_t buffer[1 << 16];
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof(buffer);
        result = inflate(&z, Z_NO_FLUSH);
        out->insert(out->end(), buffer, buffer + (sizeof(buffer) - z.avail_out));
    } while (result == Z_OK);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

// Deflate's bits go out from the low end of each byte; Huffman codes
// from their first bit on.
struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void Put(unsigned value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i, ++bits) {
            if (bits % 8 == 0) {
                bytes.push_back(0);
            }
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bits % 8));
        }
    }
    void PutCode(unsigned code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;) {
            Put((code >> i) & 1, 1);
        }
    }
};

// Canonical Huffman codes from code lengths, as deflate assigns them.
std::vector<unsigned> CanonicalCodes(const std::vector<unsigned>& lengths)
{
    unsigned counts[16] = {};
    for (const unsigned length : lengths) {
        ++counts[length];
    }
    counts[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (unsigned length = 1; length < 16; ++length) {
        code = (code + counts[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<unsigned> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) {
            codes[s] = next[lengths[s]]++;
        }
    }
    return codes;
}

// One symbol of a coded block: a literal, or a match given by its length
// and distance symbols and their extra bits.
struct Token {
    unsigned symbol;  // 0-255 a literal, 257-285 a length
    unsigned lengthExtra;
    unsigned distanceSymbol;
    unsigned distanceExtra;
};

const unsigned kTestLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned kTestLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned kTestDistanceBase[16] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193};
const unsigned kTestDistanceExtra[16] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};

// A final dynamic block whose literal/length and distance codes each have
// one code of every length from 1 to 14 and two of 15, so that short codes
// meet long ones in every order. Returns the bytes it inflates to by the
// tokens' own count.
size_t DynamicBlockOfAllCodeLengths(const std::vector<Token>& tokens, BitWriter* bits)
{
    // By code length 1, 2, ..., 14, 15, 15.
    const unsigned literalOrder[16] = {'a', 257, 256, 'b', 265, 'c', 270, 'd',
                                       'e', 'f', 'g', 'h', 284, 285, 'i', 'j'};
    const unsigned distanceOrder[16] = {0, 4, 10, 1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15};
    std::vector<unsigned> literalLengths(286, 0);
    std::vector<unsigned> distanceLengths(16, 0);
    for (unsigned i = 0; i < 16; ++i) {
        literalLengths[literalOrder[i]] = i < 15 ? i + 1 : 15;
        distanceLengths[distanceOrder[i]] = i < 15 ? i + 1 : 15;
    }
    const std::vector<unsigned> literalCodes = CanonicalCodes(literalLengths);
    const std::vector<unsigned> distanceCodes = CanonicalCodes(distanceLengths);

    bits->Put(1, 1);  // final
    bits->Put(2, 2);  // dynamic codes
    bits->Put(286 - 257, 5);
    bits->Put(16 - 1, 5);
    bits->Put(19 - 4, 4);
    // The code-length code: lengths 0 to 15 each four bits long, so a
    // length is sent as its own value; 16, 17 and 18 unused.
    const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (const unsigned symbol : order) {
        bits->Put(symbol < 16 ? 4 : 0, 3);
    }
    for (const unsigned length : literalLengths) {
        bits->PutCode(length, 4);
    }
    for (const unsigned length : distanceLengths) {
        bits->PutCode(length, 4);
    }
    size_t produced = 0;
    for (const Token& token : tokens) {
        bits->PutCode(literalCodes[token.symbol], literalLengths[token.symbol]);
        if (token.symbol < 256) {
            ++produced;
            continue;
        }
        const unsigned length = token.symbol - 257;
        bits->Put(token.lengthExtra, kTestLengthExtra[length]);
        bits->PutCode(distanceCodes[token.distanceSymbol], distanceLengths[token.distanceSymbol]);
        bits->Put(token.distanceExtra, kTestDistanceExtra[token.distanceSymbol]);
        produced += kTestLengthBase[length] + token.lengthExtra;
    }
    bits->PutCode(literalCodes[256], literalLengths[256]);
    return produced;
}

}  // namespace

TEST(DeflateStreamJoin, JoinedPiecesInflateToTheirBytes)
{
    // Level 0 stores only (more than 65535 bytes take several stored
    // blocks); small pieces give a fixed block or a stored one, large ones
    // dynamic blocks; 524131 is a palette strip of 131 rows of 4000.
    const int levels[] = {0, 1, 6, 12};
    const size_t sizes[] = {0, 1, 2, 5, 64, 700, 5000, 66000, 140000};
    const Kind kinds[] = {Kind::Random, Kind::Flat, Kind::Smooth, Kind::Text};
    std::set<unsigned> blockTypes;
    for (const int level : levels) {
        for (const Kind kind : kinds) {
            SCOPED_TRACE("level " + std::to_string(level) + ", kind " +
                         std::to_string(static_cast<int>(kind)));
            std::vector<uint8_t> expected;
            std::vector<uint8_t> joined;
            std::vector<size_t> order(sizes, sizes + sizeof(sizes) / sizeof(sizes[0]));
            if (level == 6) {
                order.push_back(524131);
            }
            if (level % 2 == 1) {
                std::reverse(order.begin(), order.end());
            }
            for (size_t i = 0; i < order.size(); ++i) {
                SCOPED_TRACE("piece of " + std::to_string(order[i]) + " bytes");
                const std::vector<uint8_t> data = DataOf(kind, order[i], static_cast<uint32_t>(i + 7));
                std::vector<uint8_t> packed = Pack(level, data);
                ASSERT_FALSE(packed.empty());
                blockTypes.insert((packed[0] >> 1) & 3);
                DeflateStreamShape shape;
                ASSERT_TRUE(WalkDeflateStream(packed.data(), packed.size(), &shape));
                EXPECT_EQ(shape.inflatedBytes, data.size());
                EXPECT_EQ((shape.endBit + 7) / 8, packed.size());
                EXPECT_LT(shape.finalBlockBit, shape.endBit);
                if (i + 1 < order.size()) {
                    const size_t size = packed.size();
                    packed.resize(size + kDeflateContinueSlack);
                    size_t continued = 0;
                    ASSERT_TRUE(ContinueDeflateStream(packed.data(), size, &continued));
                    ASSERT_LE(continued, size + kDeflateContinueSlack);
                    packed.resize(continued);
                    // Ends on a byte, in an empty stored block, as a full flush does.
                    ASSERT_GE(continued, 5u);
                    EXPECT_EQ(std::vector<uint8_t>(packed.end() - 4, packed.end()),
                              (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
                    // No longer a whole stream on its own.
                    EXPECT_FALSE(WalkDeflateStream(packed.data(), packed.size(), &shape));
                }
                joined.insert(joined.end(), packed.begin(), packed.end());
                expected.insert(expected.end(), data.begin(), data.end());
            }
            std::vector<uint8_t> inflated;
            ASSERT_TRUE(Inflate(joined, &inflated));
            EXPECT_TRUE(inflated == expected) << inflated.size() << " bytes of " << expected.size();
        }
    }
    // Every kind of block was the first (or only) block of some piece.
    EXPECT_EQ(blockTypes, (std::set<unsigned>{0, 1, 2}));
}

// A piece zlib deflates after the 32 KiB before it, with a full flush,
// may sit between joined pieces: every piece ends on a byte boundary.
TEST(DeflateStreamJoin, PiecesMixWithZlibsFullFlushes)
{
    std::vector<uint8_t> expected;
    std::vector<uint8_t> joined;
    z_stream z;
    memset(&z, 0, sizeof(z));
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const size_t sizes[] = {40000, 3, 70000, 0, 9000, 50000};
    for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        const bool last = i + 1 == sizeof(sizes) / sizeof(sizes[0]);
        // The same text again and again, so the zlib pieces reach back.
        const std::vector<uint8_t> data = DataOf(Kind::Text, sizes[i], 11);
        std::vector<uint8_t> packed;
        if (i % 2 == 0) {
            packed = Pack(6, data);
            ASSERT_FALSE(packed.empty());
            if (!last) {
                const size_t size = packed.size();
                packed.resize(size + kDeflateContinueSlack);
                size_t continued = 0;
                ASSERT_TRUE(ContinueDeflateStream(packed.data(), size, &continued));
                packed.resize(continued);
            }
        } else {
            ASSERT_EQ(deflateReset(&z), Z_OK);
            const size_t history = expected.size() < 32768 ? expected.size() : 32768;
            if (history > 0) {
                ASSERT_EQ(deflateSetDictionary(&z, expected.data() + expected.size() - history,
                                               static_cast<uInt>(history)),
                          Z_OK);
            }
            packed.resize(deflateBound(&z, data.size()) + 16);
            z.next_in = const_cast<uint8_t*>(data.data());
            z.avail_in = static_cast<uInt>(data.size());
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            ASSERT_NE(deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH), Z_STREAM_ERROR);
            packed.resize(packed.size() - z.avail_out);
        }
        joined.insert(joined.end(), packed.begin(), packed.end());
        expected.insert(expected.end(), data.begin(), data.end());
    }
    deflateEnd(&z);
    std::vector<uint8_t> inflated;
    ASSERT_TRUE(Inflate(joined, &inflated));
    EXPECT_TRUE(inflated == expected) << inflated.size() << " bytes of " << expected.size();
}

TEST(DeflateStreamJoin, WalkerRefusesWhatIsNotOneWholeStream)
{
    DeflateStreamShape shape;
    const std::vector<uint8_t> whole = Pack(6, DataOf(Kind::Text, 5000, 3));
    ASSERT_TRUE(WalkDeflateStream(whole.data(), whole.size(), &shape));
    // Cut short anywhere.
    for (size_t size = 0; size < whole.size(); ++size) {
        EXPECT_FALSE(WalkDeflateStream(whole.data(), size, &shape)) << "cut to " << size;
    }
    // No final block: zlib's full flush ends on a stored block that is not.
    {
        const std::vector<uint8_t> data = DataOf(Kind::Smooth, 3000, 5);
        z_stream z;
        memset(&z, 0, sizeof(z));
        ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::vector<uint8_t> flushed(deflateBound(&z, data.size()) + 16);
        z.next_in = const_cast<uint8_t*>(data.data());
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = flushed.data();
        z.avail_out = static_cast<uInt>(flushed.size());
        ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
        flushed.resize(flushed.size() - z.avail_out);
        deflateEnd(&z);
        EXPECT_FALSE(WalkDeflateStream(flushed.data(), flushed.size(), &shape));
    }
    // Block type 3 does not exist; a stored length must match its complement.
    const uint8_t reserved[] = {0x07, 0x00, 0x00, 0x00};
    EXPECT_FALSE(WalkDeflateStream(reserved, sizeof(reserved), &shape));
    const uint8_t badStored[] = {0x01, 0x01, 0x00, 0xFF, 0xFF, 'x'};
    EXPECT_FALSE(WalkDeflateStream(badStored, sizeof(badStored), &shape));
    const uint8_t goodStored[] = {0x01, 0x01, 0x00, 0xFE, 0xFF, 'x'};
    EXPECT_TRUE(WalkDeflateStream(goodStored, sizeof(goodStored), &shape));
    EXPECT_EQ(shape.inflatedBytes, 1u);

    // A fixed block: a match of 3 at distance 1, after a literal or not.
    for (const bool literalFirst : {true, false}) {
        BitWriter bits;
        bits.Put(1, 1);  // final
        bits.Put(1, 2);  // fixed codes
        if (literalFirst) {
            bits.PutCode(0x30 + 'a', 8);
        }
        bits.PutCode(1, 7);  // length 3
        bits.PutCode(0, 5);  // distance 1
        bits.PutCode(0, 7);  // end of block
        const bool walked = WalkDeflateStream(bits.bytes.data(), bits.bytes.size(), &shape);
        EXPECT_EQ(walked, literalFirst) << "a match before the stream's start";
        if (literalFirst) {
            EXPECT_EQ(shape.inflatedBytes, 4u);
            EXPECT_EQ(shape.endBit, bits.bits);
        }
    }
}

// Codes of every length up to 15, in every kind of neighbour: literals
// whose codes are short enough to be passed two at a time, matches whose
// length and distance codes are passed at once, long length codes, long
// distance codes and long literals taken the slow way, extra bits of every
// count. The walk must agree with zlib's inflate on what the block makes
// and where it ends, and refuse the block once a match reaches too far.
TEST(DeflateStreamJoin, WalkerTakesCodesOfEveryLength)
{
    std::vector<Token> tokens;
    for (const unsigned literal : {'a', 'a', 'b', 'a', 'c', 'h', 'i', 'a', 'j', 'd', 'e', 'f', 'g'}) {
        tokens.push_back({literal, 0, 0, 0});
    }
    // Enough before the matches that none reaches back past the start.
    tokens.push_back({285, 0, 0, 0});
    uint32_t state = 12345;
    for (int i = 0; i < 600; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const unsigned lengthSymbols[5] = {257, 265, 270, 284, 285};
        const unsigned symbol = lengthSymbols[state % 5];
        const unsigned distance = (state >> 8) % 16;
        const unsigned lengthExtra = (state >> 12) & ((1u << kTestLengthExtra[symbol - 257]) - 1);
        const unsigned distanceExtra = (state >> 16) & ((1u << kTestDistanceExtra[distance]) - 1);
        tokens.push_back({symbol, lengthExtra, distance, distanceExtra});
        if (state % 3 == 0) {
            tokens.push_back({static_cast<unsigned>("abcdefghij"[(state >> 20) % 10]), 0, 0, 0});
        }
    }
    BitWriter bits;
    const size_t produced = DynamicBlockOfAllCodeLengths(tokens, &bits);
    std::vector<uint8_t> inflated;
    ASSERT_TRUE(Inflate(bits.bytes, &inflated));
    ASSERT_EQ(inflated.size(), produced);
    DeflateStreamShape shape;
    ASSERT_TRUE(WalkDeflateStream(bits.bytes.data(), bits.bytes.size(), &shape));
    EXPECT_EQ(shape.inflatedBytes, produced);
    EXPECT_EQ(shape.finalBlockBit, 0u);
    EXPECT_EQ(shape.endBit, bits.bits);
    for (size_t size = 0; size < bits.bytes.size(); ++size) {
        EXPECT_FALSE(WalkDeflateStream(bits.bytes.data(), size, &shape)) << "cut to " << size;
    }

    // A match reaching one byte further back than what came before it,
    // by a long distance code and by one passed with its length.
    for (const unsigned distance : {15u, 0u, 4u}) {
        const unsigned back = kTestDistanceBase[distance] + (1u << kTestDistanceExtra[distance]) - 1;
        std::vector<Token> early;
        while (early.size() + 1 < back) {
            early.push_back({static_cast<unsigned>("abcdefghij"[early.size() % 10]), 0, 0, 0});
        }
        early.push_back({257, 0, distance, (1u << kTestDistanceExtra[distance]) - 1});
        BitWriter reaching;
        DynamicBlockOfAllCodeLengths(early, &reaching);
        EXPECT_FALSE(Inflate(reaching.bytes, &inflated)) << "distance code " << distance;
        EXPECT_FALSE(WalkDeflateStream(reaching.bytes.data(), reaching.bytes.size(), &shape))
            << "distance code " << distance;
        // One more byte before it, and it reaches no further than the start.
        early.insert(early.begin(), Token{'b', 0, 0, 0});
        BitWriter fits;
        const size_t made = DynamicBlockOfAllCodeLengths(early, &fits);
        ASSERT_TRUE(Inflate(fits.bytes, &inflated)) << "distance code " << distance;
        ASSERT_TRUE(WalkDeflateStream(fits.bytes.data(), fits.bytes.size(), &shape));
        EXPECT_EQ(shape.inflatedBytes, made);
    }
}

#endif
