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

#endif
