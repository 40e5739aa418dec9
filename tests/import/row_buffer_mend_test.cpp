// Row buffers never overflow: files whose bytes per line exceed what the
// width needs, and hosts that read the reported row bytes from the pointer
// they get. Under the sanitizers any overrun fails these tests; natively
// they check that the pixels within the width are right.
#include <gtest/gtest.h>

#include "synthetic_images.h"

namespace {

struct WideLineCase {
    size_t layout;
    int32_t width;
    int32_t bytesPerLine;
};

// Up to eight times BytesPerLine is written per row; the buffers of both
// paths are sized for it.
TEST(RowBufferMend, SurplusBytesPerLineFitTheBuffers)
{
    const std::vector<WideLineCase> cases = {
        {8, 5, 2},      // eight planes: 16 bytes written for a 5-byte row
        {8, 1, 40},     // 320 bytes for a 1-byte row
        {3, 1, 300},    // one 8-bit plane: 300 for 1
        {7, 1, 100},    // true colour: 300 for 3
        {6, 1, 50},     // four planes: 200 for 1
        {5, 2, 77},     // three planes, odd
        {4, 3, 64},     // two planes
        {0, 9, 255},    // 1 bit
        {1, 3, 129},    // 2 bits
    };
    for (const WideLineCase& c : cases) {
        const Layout& layout = AllLayouts()[c.layout];
        SCOPED_TRACE(testing::Message() << layout.name << ", width " << c.width << ", bytes per line "
                                        << c.bytesPerLine);
        const FileImage image = MakeFileImage(layout, c.width, 3, 17);
        const std::vector<uint8_t> file = MakePcxFile(HeaderFor(image, c.bytesPerLine),
                                                      PlaneLines(image, c.bytesPerLine, 0xE7));
        for (uint32_t flags : {0u, 0x40u}) {
            ImportHost host(file);
            host.record.Flags = flags;
            host.record.Region.right = c.width - 1;
            host.record.Region.bottom = 2;
            host.Run(FLTCMD_IMPORT);
            ASSERT_EQ(3u, host.rows.size()) << "flags " << flags;
            EXPECT_EQ(ExpectedPixels(image, 0, 0, c.width - 1, 2),
                      host.DeliveredPixels(layout.hostDepth))
                << "flags " << flags;
        }
    }
}

// The host reads rowBytes from the pointer it is given: a region far to the
// right (the pointer well into the row, the full stride after it), and a
// scaled target much narrower than the image (full-row length from the
// target row).
TEST(RowBufferMend, ReportedRowBytesStayInsideTheBuffer)
{
    for (const Layout& layout : AllLayouts()) {
        SCOPED_TRACE(layout.name);
        const int32_t width = 3000;
        const FileImage image = MakeFileImage(layout, width, 2, 5);
        {
            ImportHost host(MakeFile(image));
            host.record.Region.left = width - 2;
            host.record.Region.right = width - 1;
            host.record.Region.bottom = 1;
            ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
            ASSERT_EQ(2u, host.rows.size());
            EXPECT_EQ(ExpectedPixels(image, width - 2, 0, width - 1, 1),
                      host.DeliveredPixels(layout.hostDepth));
        }
        {
            ImportHost host(MakeFile(image));
            host.record.Flags = 0x40;
            host.record.Region.right = 0;  // a target one pixel wide
            host.record.Region.bottom = 1;
            ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
            ASSERT_EQ(2u, host.rows.size());
            EXPECT_EQ((width * layout.hostDepth + 7) / 8, host.rows[0].rowBytes);
            EXPECT_EQ(HostValue(layout, image.At(0, 1)), PixelOf(host.rows[1].bytes, layout.hostDepth, 0));
        }
    }
}

}  // namespace
