// Arbitrary bytes handed over as a file: truncated and random headers,
// seeded, through the query command. Every one gets a result of 1 or 0
// with a code that fits it, a description that fits the result, and (under
// the sanitizer build) no bad access and no leak.
#include <stdint.h>

#include <random>
#include <vector>

#include "reader_fixtures.h"

namespace {

// A header that is mostly plausible, so that the checks further down are
// reached often, with every byte open to chance.
std::vector<uint8_t> RandomFile(std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    const uint8_t versions[] = {0, 2, 3, 5};
    // Layouts the open takes (bits per plane, planes), three 8-bit planes
    // only in version 5.
    const uint8_t layouts[][2] = {{1, 1}, {2, 1}, {4, 1}, {8, 1}, {1, 2},
                                  {1, 3}, {1, 4}, {1, 8}, {8, 3}};

    std::vector<uint8_t> header(128);
    for (uint8_t& b : header) {
        b = static_cast<uint8_t>(byte(random));
    }
    if (percent(random) < 90) header[0] = 10;
    if (percent(random) < 85) header[1] = versions[byte(random) % 4];
    if (percent(random) < 85) header[2] = static_cast<uint8_t>(byte(random) % 2);
    if (percent(random) < 75) {
        const uint8_t* layout = layouts[byte(random) % 9];
        header[3] = layout[0];
        header[65] = layout[1];
    }
    if (percent(random) < 75) {
        // Small windows, so that palettes and sizes are exercised rather
        // than the size limit.
        header[8] = static_cast<uint8_t>(header[4] + byte(random) % 64);
        header[9] = header[5];
        header[10] = static_cast<uint8_t>(header[6] + byte(random) % 64);
        header[11] = header[7];
    }

    std::vector<uint8_t> file = header;
    const int tail = percent(random);
    if (tail < 30) {
        file.resize(static_cast<size_t>(byte(random) % 129));  // cut inside the header
    } else {
        const size_t body = static_cast<size_t>(byte(random)) * static_cast<size_t>(byte(random) % 8);
        for (size_t i = 0; i < body; ++i) {
            file.push_back(static_cast<uint8_t>(byte(random)));
        }
        if (tail < 60) {
            file.push_back(12);
            for (int i = 0; i < 768; ++i) {
                file.push_back(static_cast<uint8_t>(byte(random)));
            }
        }
    }
    return file;
}

int64_t ExpectedImageSize(const FLTCLIPDATA& record)
{
    const int64_t stride = ((static_cast<int64_t>(record.Width) * record.BitsPerPixel + 7) / 8 + 3) / 4 * 4;
    return record.Height * stride;
}

TEST(BadInput, RandomAndTruncatedHeadersNeverBreakTheQuery)
{
    std::mt19937 random(20240611u);
    int opened = 0;
    int rejected = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::vector<uint8_t> file = RandomFile(random);
        ReaderHost host;
        host.SetInput(file);
        if (round % 7 == 0) {
            host.maxBytesPerRead = 1 + round % 200;
        }
        if (round % 11 == 0) {
            host.failReadsAfter = round % 3;
            host.failedReadResult = (round % 2 == 0) ? 0 : -1;
        }
        const int32_t result = host.Run(FLTCMD_QUERY);
        const int32_t code = host.record.ErrorCode;
        ASSERT_TRUE(result == 0 || result == 1) << "round " << round;
        if (result == 1) {
            ++opened;
            ASSERT_TRUE(code == 0 || code == FLTERR_READ || code == FLTERR_FORMAT)
                << "round " << round << " code " << code;
            const FLTCLIPDATA& r = host.record;
            ASSERT_GE(r.Width, 1);
            ASSERT_GE(r.Height, 1);
            ASSERT_TRUE(r.BitsPerPixel == 1 || r.BitsPerPixel == 2 || r.BitsPerPixel == 4 ||
                        r.BitsPerPixel == 8 || r.BitsPerPixel == 24)
                << "round " << round;
            ASSERT_EQ(ExpectedImageSize(r), r.ImageSize) << "round " << round;
            ASSERT_EQ(r.BitsPerPixel == 24, r.Palette == nullptr) << "round " << round;
            if (r.BitsPerPixel != 24) {
                ASSERT_EQ(1 << r.BitsPerPixel, r.PaletteSize) << "round " << round;
            }
        } else {
            ++rejected;
            ASSERT_TRUE(code == FLTERR_BADFILE || code == FLTERR_NOMEMORY)
                << "round " << round << " code " << code;
            // A second query refuses the half-filled state.
            host.record.ErrorCode = 0;
            ASSERT_EQ(0, host.Run(FLTCMD_QUERY)) << "round " << round;
            ASSERT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
        }
        ASSERT_EQ(1, host.Run(FLTCMD_RELEASE));
        ASSERT_EQ(nullptr, host.record.FilterData);
        ASSERT_EQ(nullptr, host.record.Palette);
    }
    // The generator reaches both outcomes often enough to mean something.
    EXPECT_GT(opened, 600);
    EXPECT_GT(rejected, 600);
}

}  // namespace
