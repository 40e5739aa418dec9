// The host's read copy: the bytes asked for arrive exactly, at any length
// and alignment, with or without bytes after them to fetch ahead, and
// nothing around the destination is written. The source holds no byte past
// what each case allows, so a read beyond it shows under the sanitizers.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "read_copy.h"

namespace {

std::vector<uint8_t> Numbered(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    }
    return out;
}

TEST(ReadCopy, CopiesExactlyTheBytesAskedForAtEveryLengthAndAlignment)
{
    const size_t kGuard = 24;
    for (size_t count : {0u, 1u, 3u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 96u, 127u, 128u,
                         129u, 159u, 160u, 161u, 2047u, 2048u, 2049u, 5000u}) {
        for (size_t sourceOffset : {0u, 1u, 7u, 13u, 63u}) {
            for (size_t destinationOffset : {0u, 3u, 8u}) {
                for (size_t following : {static_cast<size_t>(0), static_cast<size_t>(1),
                                         static_cast<size_t>(63), count, count + 100}) {
                    SCOPED_TRACE(testing::Message() << count << " bytes from offset " << sourceOffset
                                                    << " to offset " << destinationOffset << ", "
                                                    << following << " after them");
                    const std::vector<uint8_t> source =
                        Numbered(sourceOffset + count + following, static_cast<uint32_t>(count));
                    const std::vector<uint8_t> sourceBefore = source;
                    std::vector<uint8_t> destination(destinationOffset + count + 2 * kGuard, 0xA5);
                    CopyReadBytes(destination.data() + kGuard + destinationOffset,
                                  source.data() + sourceOffset, count, following);
                    std::vector<uint8_t> expected(destinationOffset + count + 2 * kGuard, 0xA5);
                    std::copy(source.begin() + static_cast<ptrdiff_t>(sourceOffset),
                              source.begin() + static_cast<ptrdiff_t>(sourceOffset + count),
                              expected.begin() + static_cast<ptrdiff_t>(kGuard + destinationOffset));
                    ASSERT_EQ(expected, destination);
                    ASSERT_EQ(sourceBefore, source);
                }
            }
        }
    }
}

// A file read in buffers the way the filter reads it: the last read short,
// each read followed by the rest of the file.
TEST(ReadCopy, ReadsAFileInBuffersToItsEnd)
{
    const std::vector<uint8_t> file = Numbered(10 * 2048 + 777, 5);
    std::vector<uint8_t> read;
    std::vector<uint8_t> buffer(2048);
    size_t position = 0;
    while (position < file.size()) {
        const size_t count = std::min(buffer.size(), file.size() - position);
        CopyReadBytes(buffer.data(), file.data() + position, count, file.size() - position - count);
        read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(count));
        position += count;
    }
    EXPECT_EQ(file, read);
}

}  // namespace
