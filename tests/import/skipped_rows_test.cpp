// Rows after skipped rows, through both paths: the bytes the skipper passes
// over are exactly those that decoding would take, so every later row is
// the same as in a whole-image import, also with count-0 markers and runs
// that reach across line ends.
#include <gtest/gtest.h>

#include <random>

#include "synthetic_images.h"

namespace {

// Codes the decoded body as one stream, with runs that go on across plane
// and scan lines, and single bytes written now and then as a marker of
// count 0 or 1 followed by the byte.
std::vector<uint8_t> CodeAcrossLines(const std::vector<uint8_t>& data, std::mt19937& random)
{
    std::vector<uint8_t> coded;
    size_t i = 0;
    while (i < data.size()) {
        size_t run = 1;
        while (i + run < data.size() && data[i + run] == data[i] && run < 63) {
            ++run;
        }
        if (run == 1) {
            const uint32_t choice = random() % 4;
            if (data[i] >= 0xC0 || choice == 0) {
                coded.push_back(choice % 2 == 0 ? 0xC0 : 0xC1);
            }
            coded.push_back(data[i]);
        } else {
            coded.push_back(static_cast<uint8_t>(0xC0 | run));
            coded.push_back(data[i]);
        }
        i += run;
    }
    return coded;
}

std::vector<uint8_t> FileWithCodedBody(const FileImage& image, std::mt19937& random)
{
    std::vector<uint8_t> data;
    for (const auto& line : PlaneLines(image)) {
        data.insert(data.end(), line.begin(), line.end());
    }
    std::vector<uint8_t> file = HeaderFor(image, 0).Bytes();
    const std::vector<uint8_t> body = CodeAcrossLines(data, random);
    file.insert(file.end(), body.begin(), body.end());
    file.push_back(0);
    if (image.layout.planes == 1 && image.layout.bitsPerPlane == 8) {
        file.push_back(12);
        file.resize(file.size() + 768, 0x44);
    }
    return file;
}

TEST(SkippedRows, LaterRowsMatchTheWholeImage)
{
    std::mt19937 random(4242);
    for (const Layout& layout : AllLayouts()) {
        SCOPED_TRACE(layout.name);
        FileImage image = MakeFileImage(layout, 19, 10, 31);
        // Long stretches of one value, so that runs reach across line ends.
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            if ((i / 23) % 2 == 0) {
                image.pixels[i] = 0;
            }
        }
        const std::vector<uint8_t> file = FileWithCodedBody(image, random);

        ImportHost whole(file);
        ASSERT_EQ(1, whole.Run(FLTCMD_IMPORT));
        const auto wholeRows = whole.DeliveredPixels(layout.hostDepth);
        ASSERT_EQ(ExpectedPixels(image, 0, 0, 18, 9), wholeRows);

        for (int32_t top = 1; top < 10; top += 3) {
            ImportHost region(file);
            region.record.Region.left = 0;
            region.record.Region.top = top;
            region.record.Region.right = 18;
            region.record.Region.bottom = 9;
            ASSERT_EQ(1, region.Run(FLTCMD_IMPORT));
            EXPECT_EQ(ExpectedPixels(image, 0, top, 18, 9), region.DeliveredPixels(layout.hostDepth))
                << "from row " << top;
        }

        ImportHost scaled(file);
        scaled.record.Flags = 0x40;
        scaled.record.Region.right = 18;
        scaled.record.Region.bottom = 2;
        ASSERT_EQ(1, scaled.Run(FLTCMD_IMPORT));
        // With H = 10 and TH = 3 the accumulator picks rows 0, 4 and 7.
        const auto scaledRows = scaled.DeliveredPixels(layout.hostDepth);
        ASSERT_EQ(3u, scaledRows.size());
        EXPECT_EQ(wholeRows[0], scaledRows[0]);
        EXPECT_EQ(wholeRows[4], scaledRows[1]);
        EXPECT_EQ(wholeRows[7], scaledRows[2]);
    }
}

}  // namespace
