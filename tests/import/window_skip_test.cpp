// The skip routines straight on a buffer: what they pass is what the codes
// up to where they stop stand for, also when far more is left to skip than
// a buffer holds (a skip over many rows of a large image).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder_fixture.h"
#include "window_routines.h"

namespace {

// Code starts of the buffer walked one code at a time, with the decoded
// bytes of the codes before each.
struct CodeWalk {
    std::vector<int32_t> starts;
    std::vector<int64_t> before;
};

CodeWalk WalkCodes(const std::vector<uint8_t>& buffer)
{
    CodeWalk walk;
    int64_t decoded = 0;
    for (size_t at = 0; at < buffer.size();) {
        walk.starts.push_back(static_cast<int32_t>(at));
        walk.before.push_back(decoded);
        if (buffer[at] >= 0xC0) {
            const int32_t count = buffer[at] & 0x3F;
            decoded += count == 0 ? 1 : count;
            at += 2;
        } else {
            decoded += 1;
            at += 1;
        }
    }
    return walk;
}

std::vector<uint8_t> RandomCodes(std::mt19937* random, int32_t length, int32_t runShare)
{
    std::vector<uint8_t> buffer;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t r = std::uniform_int_distribution<int32_t>(0, 255)(*random);
        const bool run = std::uniform_int_distribution<int32_t>(0, 255)(*random) < runShare;
        buffer.push_back(static_cast<uint8_t>(run ? 0xC0 | (r % 4 == 0 ? 0 : r % 64) : r));
    }
    return buffer;
}

TEST(WindowSkip, PassesWhatTheCodesStandForWhateverIsLeft)
{
    std::mt19937 random(2027);
    const int32_t lengths[] = {81, 100, 127, 128, 129, 143, 200, 333, 1000};
    const int32_t runShares[] = {0, 8, 60, 140, 255};
    // Around the 32-bit counts' limits, and less than the codes stand for.
    const int64_t farMore[] = {(int64_t{1} << 30) - 1, int64_t{1} << 30, (int64_t{1} << 30) + 1,
                               (int64_t{1} << 31) - 1, int64_t{1} << 31, (int64_t{1} << 32) + 3,
                               int64_t{1} << 40, INT64_MAX / 2};
    for (DecoderLevel level : DecoderLevelsHere()) {
        SCOPED_TRACE(DecoderLevelName(level));
        const WindowRoutines routines = WindowRoutinesFor(level);
        for (int trial = 0; trial < 120; ++trial) {
            const int32_t length = lengths[trial % 9];
            const int32_t runShare = runShares[(trial / 9) % 5];
            const std::vector<uint8_t> buffer = RandomCodes(&random, length, runShare);
            const CodeWalk walk = WalkCodes(buffer);
            // From a code near the start, leaving the routine's reach.
            const size_t from = std::uniform_int_distribution<size_t>(0, 3)(random) % walk.starts.size();
            const int32_t at = walk.starts[from];
            if (length - at < routines.SkipReach - 1) {
                continue;
            }
            const int64_t codesBefore = walk.before.back() - walk.before[from];
            std::vector<int64_t> lefts(std::begin(farMore), std::end(farMore));
            for (int64_t less : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{63}, codesBefore / 2}) {
                lefts.push_back(codesBefore - less);
            }
            for (int64_t left : lefts) {
                SCOPED_TRACE(testing::Message() << "trial " << trial << ", length " << length << ", runs "
                                                << runShare << ", at " << at << ", left " << left);
                int64_t remaining = left;
                const int32_t next = routines.Skip(buffer.data(), at, length, &remaining);
                size_t stop = from;
                while (stop < walk.starts.size() && walk.starts[stop] < next) {
                    ++stop;
                }
                ASSERT_LT(stop, walk.starts.size());
                ASSERT_EQ(walk.starts[stop], next) << "stopped inside a code";
                const int64_t passed = walk.before[stop] - walk.before[from];
                EXPECT_EQ(left - passed, remaining);
                EXPECT_GE(remaining, 0);
                if (left > codesBefore + 63) {
                    // Every code before the buffer's last code start (the
                    // last may stand for up to 63 bytes).
                    EXPECT_EQ(walk.starts.back(), next);
                }
            }
        }
    }
}

}  // namespace
