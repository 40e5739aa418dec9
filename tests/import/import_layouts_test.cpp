// Whole-image imports through FilterEntry of every layout, with known
// pixels: the rows the host gets, top row first, at the host's depth.
#include <gtest/gtest.h>

#include "pcx_state.h"
#include "synthetic_images.h"

namespace {

struct WholeImageCase {
    int32_t width;
    int32_t height;
    int32_t extraBytesPerLine;  // beyond the smallest even length
    uint8_t fill;               // of the surplus bytes
};

TEST(ImportLayouts, EveryLayoutDeliversItsPixels)
{
    const std::vector<WholeImageCase> cases = {
        {13, 5, 0, 0}, {1, 1, 0, 0}, {64, 3, 0, 0}, {9, 4, 1, 0xFF}, {30, 2, 7, 0xC3},
    };
    for (const Layout& layout : AllLayouts()) {
        for (const WholeImageCase& c : cases) {
            SCOPED_TRACE(testing::Message() << layout.name << ", " << c.width << " x " << c.height
                                            << ", " << c.extraBytesPerLine << " surplus bytes");
            const FileImage image = MakeFileImage(layout, c.width, c.height, 11 + c.width);
            const int32_t bytesPerLine =
                MinimalBytesPerLine(layout, c.width) + c.extraBytesPerLine;
            const PcxHeaderFields header = HeaderFor(image, bytesPerLine);
            const std::vector<uint8_t> palette(768, 0x21);
            const bool trailing = layout.planes == 1 && layout.bitsPerPlane == 8;
            ImportHost host(MakePcxFile(header, PlaneLines(image, bytesPerLine, c.fill),
                                        trailing ? &palette : nullptr));
            ASSERT_EQ(1, host.Run(FLTCMD_IMPORT)) << host.record.ErrorCode;
            EXPECT_EQ(0, host.record.ErrorCode);
            EXPECT_EQ(layout.hostDepth, host.record.BitsPerPixel);
            ASSERT_EQ(static_cast<size_t>(c.height), host.rows.size());
            const int32_t stride = (c.width * layout.hostDepth + 31) / 32 * 4;
            for (int32_t y = 0; y < c.height; ++y) {
                EXPECT_EQ(c.height - 1 - y, host.rows[y].rowIndex);
                EXPECT_EQ(c.width, host.rows[y].widthPixels);
                EXPECT_EQ(layout.hostDepth == 24 ? 3 * c.width : stride, host.rows[y].rowBytes);
            }
            EXPECT_EQ(ExpectedPixels(image, 0, 0, c.width - 1, c.height - 1),
                      host.DeliveredPixels(layout.hostDepth));
        }
    }
}

// The encoding byte only names the compression: a file that says "not
// encoded" is decoded by the run-length rule all the same.
TEST(ImportLayouts, EncodingZeroIsDecodedAsRunLength)
{
    PcxHeaderFields header;
    header.encoding = 0;
    header.version = 3;
    header.bitsPerPlane = 8;
    header.xMax = 3;
    header.bytesPerLine = 4;
    std::vector<uint8_t> file = header.Bytes();
    for (uint8_t byte : {0xC3, 0x10, 0xC1, 0xF0, 0x00}) {
        file.push_back(byte);
    }
    ImportHost host(file);
    ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
    ASSERT_EQ(1u, host.rows.size());
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x10, 0x10, 0xF0}), host.rows[0].bytes);
}

// A run that reaches from one plane line into the next plane and from a
// scan line into the next one decodes as it stands.
TEST(ImportLayouts, RunsCrossPlaneAndScanLines)
{
    PcxHeaderFields header;
    header.bitsPerPlane = 8;
    header.planes = 3;
    header.xMax = 1;
    header.yMax = 1;
    header.bytesPerLine = 2;
    std::vector<uint8_t> file = header.Bytes();
    // Row 0: red 01 01, green 01 02, blue 09 09; row 1: red 09 09, green 02 03,
    // blue 04 04. The first run goes on from red into green, the run of 09
    // from the end of row 0 into row 1.
    for (uint8_t byte : {0xC3, 0x01, 0x02, 0xC4, 0x09, 0x02, 0x03, 0xC2, 0x04, 0x00}) {
        file.push_back(byte);
    }
    ImportHost host(file);
    ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
    ASSERT_EQ(2u, host.rows.size());
    // Pixels blue, green, red.
    EXPECT_EQ((std::vector<uint8_t>{0x09, 0x01, 0x01, 0x09, 0x02, 0x01}), host.rows[0].bytes);
    EXPECT_EQ((std::vector<uint8_t>{0x04, 0x02, 0x09, 0x04, 0x03, 0x09}), host.rows[1].bytes);
}

// A count of 0 stands for its data byte once; the rows after it keep
// their places.
TEST(ImportLayouts, CountZeroMarkersStandForOneByte)
{
    PcxHeaderFields header;
    header.bitsPerPlane = 8;
    header.xMax = 1;
    header.yMax = 1;
    header.bytesPerLine = 2;
    std::vector<uint8_t> file = header.Bytes();
    for (uint8_t byte : {0xC0, 0x41, 0x42, 0xC0, 0xC7, 0xC0, 0x43}) {
        file.push_back(byte);
    }
    ImportHost host(file);
    host.Run(FLTCMD_IMPORT);
    ASSERT_EQ(2u, host.rows.size());
    EXPECT_EQ(0x41, host.rows[0].bytes[0]);
    EXPECT_EQ(0x42, host.rows[0].bytes[1]);
    EXPECT_EQ(0xC7, host.rows[1].bytes[0]);
    EXPECT_EQ(0x43, host.rows[1].bytes[1]);
}

// A body that stops early: the missing bytes are 0, as if the body went on
// with zero bytes, and the import still succeeds because the read failure
// ends at the image's last byte.
TEST(ImportLayouts, ShortBodyDecodesAsZeros)
{
    for (const Layout& layout : AllLayouts()) {
        for (size_t kept : {0, 1, 9, 20}) {
            SCOPED_TRACE(testing::Message() << layout.name << ", " << kept << " body bytes");
            const FileImage image = MakeFileImage(layout, 12, 4, 5);
            std::vector<uint8_t> file = MakeFile(image);
            file.resize(128 + kept);
            ImportHost cut(file);
            EXPECT_EQ(1, cut.Run(FLTCMD_IMPORT));
            EXPECT_EQ(0, cut.record.ErrorCode);

            file.resize(128 + kept + 12 * 4 * 8, 0);
            ImportHost padded(file);
            EXPECT_EQ(1, padded.Run(FLTCMD_IMPORT));
            ASSERT_EQ(4u, cut.rows.size());
            EXPECT_EQ(padded.RowsTopDown(), cut.RowsTopDown());
            if (kept == 0) {
                EXPECT_EQ(std::vector<uint8_t>(cut.rows[0].bytes.size(), 0), cut.rows[0].bytes);
            }
        }
    }
}

// Without a trailing palette the body ends at the end of the file: the
// look-ahead after the last byte finds nothing, which is no failure.
TEST(ImportLayouts, BodyEndingAtTheEndOfTheFileSucceeds)
{
    const FileImage image = MakeFileImage(AllLayouts()[7], 5, 3, 9);
    ImportHost host(MakeFile(image));
    EXPECT_EQ(1, host.Run(FLTCMD_IMPORT));
    EXPECT_EQ(0, host.record.ErrorCode);
    EXPECT_EQ(ExpectedPixels(image, 0, 0, 4, 2), host.DeliveredPixels(24));
    // The look-ahead did fail, and its code was cleared.
    EXPECT_EQ(1, GetPcxState(&host.record)->Stream->Failed);
}

}  // namespace
