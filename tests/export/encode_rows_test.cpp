// The two row encoders: the run rule on worked examples, and every line
// decoding back to its bytes whatever their content.
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_level.h"
#include "export_fixture.h"
#include "row_encoders.h"

namespace {

Bytes Repeat(size_t count, uint8_t value)
{
    return Bytes(count, value);
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// The worst case for n data bytes, as the export sizes its buffer.
size_t WorstCase(size_t n, size_t planes)
{
    // A byte costs at most two, a count and its value, and the + 1 covers the padding byte of an
    // odd line. Three lone bytes from C0 up take 6 bytes plus one of padding, 7 in all, within the
    // 8 given here.
    return 2 * (n + 1) * planes;
}

Bytes Encode(const Bytes& line)
{
    // The EE filling makes bytes the encoder never wrote visible in the comparison if it returns
    // too great a length.
    Bytes out(WorstCase(line.size(), 1), 0xEE);
    const int32_t length = EncodeRowRle(out.data(), line.data(), static_cast<int32_t>(line.size()));
    EXPECT_GE(length, 0);
    out.resize(static_cast<size_t>(length));
    return out;
}

Bytes EncodeRgb(const Bytes& pixels)
{
    // The encoder takes a count of pixels, not bytes. Each of the three planes then holds that
    // many data bytes, which is why the worst case is taken for count and 3 planes.
    const size_t count = pixels.size() / 3;
    Bytes out(WorstCase(count, 3), 0xEE);
    const int32_t length =
        EncodeRgbRowRle(out.data(), pixels.data(), static_cast<int32_t>(count));
    EXPECT_GE(length, 0);
    out.resize(static_cast<size_t>(length));
    return out;
}

struct EncodeCase {
    const char* what;
    Bytes line;
    Bytes encoded;
};

TEST(EncodeRowRle, WorkedExamples)
{
    // A byte from C0 up is read as a count in its low six bits, so one run holds at most 63 and a
    // lone value in that range needs the count C1 before it. 130 equal bytes split into 63 + 63 +
    // 4, giving FF 05 FF 05 C4 05. The first case has 11 data bytes, an odd number, hence its
    // closing 00.
    const std::vector<EncodeCase> cases = {
        {"lone, runs of 2, 5, 2, a last lone byte of C0 or more, padding",
         {0x01, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x03, 0xC0, 0xC0, 0xC1},
         {0x01, 0xC2, 0x02, 0xC5, 0x03, 0xC2, 0xC0, 0xC1, 0xC1, 0x00}},
        {"130 equal bytes", Repeat(130, 0x05), {0xFF, 0x05, 0xFF, 0x05, 0xC4, 0x05}},
        {"63 equal bytes", Repeat(63, 0x05), {0xFF, 0x05, 0x00}},
        {"64 equal bytes: a remainder of one stands alone", Repeat(64, 0x05),
         {0xFF, 0x05, 0x05}},
        {"127 equal bytes", Repeat(127, 0x05), {0xFF, 0x05, 0xFF, 0x05, 0x05, 0x00}},
        {"127 equal bytes of C5: the remainder needs a count", Repeat(127, 0xC5),
         {0xFF, 0xC5, 0xFF, 0xC5, 0xC1, 0xC5, 0x00}},
        {"a long run between lone bytes", Join({{0x01}, Repeat(70, 0x05), {0x02}}),
         {0x01, 0xFF, 0x05, 0xC7, 0x05, 0x02}},
        {"two different bytes", {0x07, 0x08}, {0x07, 0x08}},
        {"two equal bytes below C0 still form a run", {0x07, 0x07}, {0xC2, 0x07}},
        {"one byte", {0x07}, {0x07, 0x00}},
        {"one byte of C0 or more", {0xC7}, {0xC1, 0xC7, 0x00}},
        {"the padding byte never joins a last zero", {0x01, 0x00, 0x00},
         {0x01, 0xC2, 0x00, 0x00}},
        {"a last lone zero is followed by the padding", {0x05, 0x00, 0x09, 0x00},
         {0x05, 0x00, 0x09, 0x00}},
        {"0xBF stands for itself, 0xC0 does not", {0xBF, 0xC0}, {0xBF, 0xC1, 0xC0}},
        {"FF everywhere", Repeat(3, 0xFF), {0xC3, 0xFF, 0x00}},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(Hex(c.encoded), Hex(Encode(c.line))) << c.what;
    }
}

TEST(EncodeRgbRowRle, WorkedExamples)
{
    // Pixels are stored blue, green, red, but the red plane is written first. In the first case
    // the reds 03 03 04 give C2 03 04 and a padding 00, the greens 02 02 C8 give C2 02 C1 C8 00,
    // and the blues 01 01 01 give C3 01 00. Twelve bytes of 09 are four pixels, so they make three
    // runs of 4 and never one of 12.
    const std::vector<EncodeCase> cases = {
        {"three pixels: red, green and blue plane lines, each padded",
         {0x01, 0x02, 0x03, 0x01, 0x02, 0x03, 0x01, 0xC8, 0x04},
         {0xC2, 0x03, 0x04, 0x00, 0xC2, 0x02, 0xC1, 0xC8, 0x00, 0xC3, 0x01, 0x00}},
        {"runs stop at each plane line's end", Repeat(12, 0x09),
         {0xC4, 0x09, 0xC4, 0x09, 0xC4, 0x09}},
        {"one pixel", {0x10, 0x20, 0xF0}, {0xC1, 0xF0, 0x00, 0x20, 0x00, 0x10, 0x00}},
        {"two pixels", {0x10, 0x20, 0x30, 0x11, 0x20, 0x31},
         {0x30, 0x31, 0xC2, 0x20, 0x10, 0x11}},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(Hex(c.encoded), Hex(EncodeRgb(c.line))) << c.what;
    }
}

// A reader's view of one encoded plane line: decodes exactly `length`
// bytes, and reports a line that runs short or long.
bool DecodeLine(const Bytes& encoded, size_t& position, size_t length, Bytes& decoded,
                std::string& fault)
{
    // Only the decoded bytes start afresh. `position` carries on from the caller and ends just
    // past this line, so repeated calls walk through the planes of one row.
    decoded.clear();
    while (decoded.size() < length) {
        if (position >= encoded.size()) {
            fault = "encoded line ends early";
            return false;
        }
        const uint8_t b = encoded[position++];
        if (b < 0xC0) {
            decoded.push_back(b);
            continue;
        }
        // The low six bits hold the run length, 1 to 63. C0 itself would mean a run of nothing and
        // is reported as a fault.
        const size_t count = b & 0x3F;
        if (count == 0) {
            fault = "count of 0";
            return false;
        }
        if (position >= encoded.size()) {
            fault = "count without a value";
            return false;
        }
        // Checked before the insert, so the decoded line can never grow past `length` and the loop
        // ends on exactly that size.
        if (decoded.size() + count > length) {
            fault = "run crosses the end of the line";
            return false;
        }
        decoded.insert(decoded.end(), count, encoded[position++]);
    }
    return true;
}

Bytes RandomLine(std::mt19937& random, size_t length, int distinct)
{
    // Few distinct values make runs; values from C0 up test the pairs.
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    // Runs of up to 80 go past the limit of 63, so some of them must be split.
    std::uniform_int_distribution<int> repeat(1, 80);
    // The highest value is (255 - distinct) + (distinct - 1) = 254, so the sum below never wraps
    // round to 0.
    std::uniform_int_distribution<int> base(0, 255 - distinct);
    const int low = base(random);
    Bytes line;
    while (line.size() < length) {
        const uint8_t value = static_cast<uint8_t>(low + pick(random));
        // Two separate draws: the first decides whether to repeat, which happens for the 26
        // multiples of 3 among 1 to 80, and the second gives the length. The minimum cuts the last
        // run so that the line ends exactly at `length`.
        const size_t count = std::min<size_t>(length - line.size(), repeat(random) % 3 == 0
                                                                       ? repeat(random)
                                                                       : 1);
        line.insert(line.end(), count, value);
    }
    return line;
}

TEST(EncodeRowRle, EveryLineDecodesToItsBytesAndThePadding)
{
    // A fixed seed repeats the same trials on every run with the same standard library. The
    // engine's numbers are set by the standard, but the way distributions use them is not.
    std::mt19937 random(20240605);
    for (int trial = 0; trial < 3000; ++trial) {
        const size_t length = 1 + random() % 300;
        const Bytes line = RandomLine(random, length, 1 + static_cast<int>(random() % 6));
        const Bytes encoded = Encode(line);
        ASSERT_LE(encoded.size(), WorstCase(length, 1));
        // The padding byte is decoded as part of the line: 5 data bytes are read back as 6, the
        // last of them 0.
        const size_t padded = length + length % 2;
        size_t position = 0;
        Bytes decoded;
        std::string fault;
        ASSERT_TRUE(DecodeLine(encoded, position, padded, decoded, fault))
            << fault << " in " << Hex(encoded);
        EXPECT_EQ(position, encoded.size()) << "bytes left after the line";
        Bytes expected = line;
        if (length % 2 != 0) {
            expected.push_back(0);
        }
        ASSERT_EQ(Hex(expected), Hex(decoded));
    }
}

TEST(EncodeRgbRowRle, EveryRowDecodesToItsThreePlanes)
{
    std::mt19937 random(7);
    for (int trial = 0; trial < 1000; ++trial) {
        const size_t pixels = 1 + random() % 200;
        const Bytes row = RandomLine(random, 3 * pixels, 1 + static_cast<int>(random() % 4));
        const Bytes encoded = EncodeRgb(row);
        ASSERT_LE(encoded.size(), WorstCase(pixels, 3));
        size_t position = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const int hostByte = 2 - plane;  // red, green, blue from blue, green, red
            Bytes decoded;
            std::string fault;
            // Each plane is padded by itself, so an odd width adds three padding bytes to a row
            // and not one.
            ASSERT_TRUE(DecodeLine(encoded, position, pixels + pixels % 2, decoded, fault))
                << fault << " in plane " << plane;
            for (size_t j = 0; j < pixels; ++j) {
                ASSERT_EQ(row[3 * j + hostByte], decoded[j]) << "plane " << plane << " pixel " << j;
            }
            if (pixels % 2 != 0) {
                EXPECT_EQ(0, decoded[pixels]);
            }
        }
        EXPECT_EQ(position, encoded.size());
    }
}

// The run rule as written, one element at a time: what the encoders' block
// paths must give, byte for byte.
Bytes EncodeByTheRule(const Bytes& line)
{
    Bytes out;
    const size_t count = line.size();
    size_t p = 0;
    // The loop needs a following byte to compare with, so a lone last byte is left to the code
    // after it. A run that reaches the end sets p to count and skips that code.
    while (p + 1 < count) {
        const uint8_t v = line[p];
        if (line[p + 1] != v) {
            if (v >= 0xC0) {
                out.push_back(0xC1);
            }
            out.push_back(v);
            ++p;
            continue;
        }
        size_t length = 1;
        while (p + length < count && line[p + length] == v) {
            ++length;
        }
        p += length;
        // A run is written as full pieces of 63 and a rest: 70 gives FF v and then C7 v, since 7
        // are left over. After this loop the length is 0 to 62 and fits the six count bits.
        for (; length >= 63; length -= 63) {
            out.insert(out.end(), {0xFF, v});
        }
        // A rest of one stands alone only below C0. 127 bytes of 05 end in 05, while 127 bytes of
        // C5 end in C1 C5. A rest of zero, as after 63 or 126 bytes, writes nothing.
        if (length == 1 && v < 0xC0) {
            out.push_back(v);
        } else if (length != 0) {
            out.insert(out.end(), {static_cast<uint8_t>(0xC0 | length), v});
        }
    }
    if (p + 1 == count) {
        if (line[p] >= 0xC0) {
            out.push_back(0xC1);
        }
        out.push_back(line[p]);
    }
    // Decided by the number of data bytes, not of encoded ones, and added after the runs are
    // closed. So 01 00 00 becomes 01 C2 00 00, with the padding outside the run of zeros.
    if (count % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

// The three colour lines of blue, green, red pixels, red first, each by the rule.
Bytes EncodeRgbByTheRule(const Bytes& pixels)
{
    Bytes expected;
    // Each colour is gathered into a line of its own before encoding, so no run can pass from one
    // plane into the next.
    for (const int hostByte : {2, 1, 0}) {
        Bytes plane;
        for (size_t j = 0; j < pixels.size() / 3; ++j) {
            plane.push_back(pixels[3 * j + hostByte]);
        }
        const Bytes encoded = EncodeByTheRule(plane);
        expected.insert(expected.end(), encoded.begin(), encoded.end());
    }
    return expected;
}

// Long lines mixing noise, runs of every length around the block size (32),
// the longest run (63) and beyond, and bytes of 0xC0 and up.
Bytes MixedLine(std::mt19937& random, size_t length)
{
    std::uniform_int_distribution<int> runLength(1, 100);
    Bytes line;
    while (line.size() < length) {
        // Kind 0 is noise of 1 to 40 bytes, kind 1 a short run of 1 to 6, kinds 2 and 3 a run of 1
        // to 100. Kind 3 draws its value from C0 to FF, where even a single byte needs a count.
        const int kind = static_cast<int>(random() % 4);
        const size_t count = kind == 0 ? 1 + random() % 40 : kind == 1 ? 1 + random() % 6
                                                                       : runLength(random);
        uint8_t value = 0;
        // The second condition cuts the last stretch, so the line has exactly the length asked
        // for.
        for (size_t i = 0; i < count && line.size() < length; ++i) {
            // Noise draws each byte; the other kinds repeat one.
            if (kind == 0 || i == 0) {
                value = static_cast<uint8_t>(kind == 3 ? 0xC0 + random() % 64 : random());
            }
            line.push_back(value);
        }
    }
    return line;
}

TEST(EncodeRows, LongLinesFollowTheRunRuleAtEveryProcessorLevel)
{
    // Lengths around the places where the block paths change: the 64 they
    // need ahead, and the 2048-element windows of a colour's bytes.
    std::vector<size_t> lengths = {1, 2, 31, 32, 33, 63, 64, 65, 95, 96, 97, 2047, 2048, 2049,
                                   2111, 2112, 2113, 4096, 4161, 6001};
    std::mt19937 random(31337);
    for (int i = 0; i < 40; ++i) {
        lengths.push_back(1 + random() % 7000);
    }
    for (const DecoderLevel level :
         {DecoderLevel::Plain, DecoderLevel::Sse2, DecoderLevel::Ssse3, DecoderLevel::Avx2}) {
        // The levels are ordered, so a processor without the higher ones still tests those it has.
        if (level > SupportedDecoderLevel()) {
            continue;
        }
        SetDecoderLevelCeiling(level);
        for (const size_t length : lengths) {
            SCOPED_TRACE(::testing::Message() << "level " << static_cast<int>(level) << ", length "
                                              << length);
            const Bytes line = MixedLine(random, length);
            ASSERT_EQ(Hex(EncodeByTheRule(line)), Hex(Encode(line)));
            // The same bytes as the colours of pixels, each colour in its turn.
            const Bytes pixels = MixedLine(random, 3 * length);
            ASSERT_EQ(Hex(EncodeRgbByTheRule(pixels)), Hex(EncodeRgb(pixels)));
        }
        // Long runs of two values only, so that a run meets the end of a
        // colour's window where the bytes left there from before are its own.
        for (int trial = 0; trial < 60; ++trial) {
            Bytes pixels;
            const size_t length = 2000 + random() % 5000;
            while (pixels.size() < 3 * length) {
                // The counts are bytes across all three colours: a stretch of 300 equal bytes puts
                // 100 equal ones in each plane. Even trials use a value that can stand alone, odd
                // trials one that always needs a count.
                pixels.insert(pixels.end(), 20 + random() % 300, trial % 2 == 0 ? 0x11 : 0xD2);
                pixels.insert(pixels.end(), 1 + random() % 30, 0x12);
            }
            // The last insert may overshoot. The cut leaves whole pixels, 3 bytes for each.
            pixels.resize(3 * length);
            ASSERT_EQ(Hex(EncodeRgbByTheRule(pixels)), Hex(EncodeRgb(pixels)))
                << "two-value row of " << length;
        }
        ClearDecoderLevelCeiling();
    }
}

}  // namespace
