// The host's row scaler against a plain formulation of its rule: every
// destination pixel is source pixel NearestSourceIndex(x), copied bit by
// bit, and the bits of the destination's last byte past the row are left
// alone. Rows are exactly as long as their pixels need, so a read or write
// past either row shows under the sanitizers.
#include <gtest/gtest.h>

#include <stdint.h>

#include <thread>
#include <vector>

#include "row_scaler.h"

namespace {

size_t RowBytes(int32_t width, uint32_t bitsPerPixel)
{
    return (static_cast<size_t>(width) * bitsPerPixel + 7) / 8;
}

std::vector<uint8_t> NoiseRow(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> row(bytes);
    uint32_t state = seed * 0x9E3779B1u + 1;
    for (uint8_t& byte : row) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 8);
    }
    return row;
}

std::vector<uint8_t> PlainScale(const std::vector<uint8_t>& source, std::vector<uint8_t> destination,
                                int32_t sourceWidth, int32_t destinationWidth, uint32_t bitsPerPixel)
{
    for (int64_t x = 0; x < destinationWidth; ++x) {
        const int64_t column = NearestSourceIndex(x, sourceWidth, destinationWidth);
        for (int64_t bit = 0; bit < bitsPerPixel; ++bit) {
            const int64_t from = column * bitsPerPixel + bit;
            const int64_t to = x * bitsPerPixel + bit;
            const int value = (source[static_cast<size_t>(from / 8)] >> (7 - from % 8)) & 1;
            uint8_t& target = destination[static_cast<size_t>(to / 8)];
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (to % 8));
            target = static_cast<uint8_t>(value != 0 ? (target | mask) : (target & ~mask));
        }
    }
    return destination;
}

void ExpectLikePlainScale(int32_t sourceWidth, int32_t destinationWidth, uint32_t bitsPerPixel)
{
    SCOPED_TRACE(testing::Message() << bitsPerPixel << " bits, " << sourceWidth << " to "
                                    << destinationWidth);
    const std::vector<uint8_t> source =
        NoiseRow(RowBytes(sourceWidth, bitsPerPixel), static_cast<uint32_t>(sourceWidth) + bitsPerPixel);
    const std::vector<uint8_t> before = NoiseRow(RowBytes(destinationWidth, bitsPerPixel), 77);
    std::vector<uint8_t> scaled = before;
    std::vector<uint8_t> sourceCopy = source;
    ASSERT_EQ(1, ScaleRowNearest(sourceCopy.data(), scaled.data(), sourceWidth, destinationWidth,
                                 bitsPerPixel));
    EXPECT_EQ(source, sourceCopy);
    const std::vector<uint8_t> expected =
        PlainScale(source, before, sourceWidth, destinationWidth, bitsPerPixel);
    ASSERT_EQ(expected.size(), scaled.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i], scaled[i]) << "byte " << i;
    }
}

const uint32_t kDepths[] = {1, 2, 4, 8, 24, 32, 16, 3, 12};

TEST(RowScaler, EveryDepthAndWidthPairLikeThePlainRule)
{
    const int32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 31, 64, 100, 257};
    for (uint32_t bitsPerPixel : kDepths) {
        for (int32_t sourceWidth : widths) {
            for (int32_t destinationWidth : widths) {
                ExpectLikePlainScale(sourceWidth, destinationWidth, bitsPerPixel);
            }
        }
    }
}

// The widths of real imports, whole-number and fractional ratios both ways,
// one source column more or less, and a row wider than the scaler keeps a
// table of columns for.
TEST(RowScaler, WideRowsLikeThePlainRule)
{
    const int32_t pairs[][2] = {{4000, 1000}, {4000, 1500}, {1000, 4000}, {4001, 1000},
                                {3999, 1000}, {1500, 4000}, {8000, 500},  {65535, 65534},
                                {640, 640}};
    for (uint32_t bitsPerPixel : kDepths) {
        for (const auto& pair : pairs) {
            ExpectLikePlainScale(pair[0], pair[1], bitsPerPixel);
        }
    }
    for (uint32_t bitsPerPixel : {4u, 8u, 24u}) {
        ExpectLikePlainScale(7, 300000, bitsPerPixel);
        ExpectLikePlainScale(300001, 299999, bitsPerPixel);
    }
}

// Rows of one width pair between rows of another: each row is scaled by its
// own widths whatever came before it, on each thread.
TEST(RowScaler, AlternatingWidthsAndThreads)
{
    const auto alternate = [](int32_t offset) {
        for (int round = 0; round < 20; ++round) {
            ExpectLikePlainScale(300 + offset, 120, 8);
            ExpectLikePlainScale(120, 300 + offset, 24);
            ExpectLikePlainScale(300 + offset, 121, 8);
        }
    };
    std::thread other(alternate, 7);
    alternate(0);
    other.join();
}

TEST(RowScaler, RefusesSizesAndDepthsItCannotScale)
{
    struct Case {
        int32_t sourceWidth;
        int32_t destinationWidth;
        uint32_t bitsPerPixel;
    };
    const Case cases[] = {{0, 4, 8}, {4, 0, 8}, {-1, 4, 8}, {4, -3, 24}, {4, 4, 0}, {4, 4, 33}};
    for (const Case& c : cases) {
        std::vector<uint8_t> source(64, 0x11), destination(64, 0x22);
        EXPECT_EQ(0, ScaleRowNearest(source.data(), destination.data(), c.sourceWidth,
                                     c.destinationWidth, c.bitsPerPixel));
        EXPECT_EQ(std::vector<uint8_t>(64, 0x22), destination);
    }
}

}  // namespace
