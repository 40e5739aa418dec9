// The region import: which rectangle is delivered, where each delivered
// row starts, the row indices and percentages, refusals.
#include <gtest/gtest.h>

#include "synthetic_images.h"

namespace {

RECT Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    RECT rect;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    return rect;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct RegionCase {
    const char* name;
    int32_t width, height;
    RECT requested;
    RECT delivered;    // inclusive, in image pixels
    RECT regionAfter;  // the record's Region afterwards
};

// Every layout, every kind of request: the delivered pixels are those of
// the clipped region, whatever the bit offset of its left edge.
TEST(ImportRegion, DeliversTheClippedRegionAtEveryLayout)
{
    const std::vector<RegionCase> cases = {
        {"all zeros: the whole image", 100, 50, Rect(0, 0, 0, 0), Rect(0, 0, 99, 49),
         Rect(0, 0, 99, 49)},
        {"empty: from its corner to the bottom right", 40, 50, Rect(10, 20, 5, 40),
         Rect(10, 20, 39, 49), Rect(10, 20, 39, 49)},
        {"clipped at the top left, not written back", 40, 50, Rect(-5, -5, 3, 3),
         Rect(0, 0, 3, 3), Rect(-5, -5, 3, 3)},
        {"wholly to the right: the top-left pixel", 40, 50, Rect(60, 2, 80, 9), Rect(0, 0, 0, 0),
         Rect(60, 2, 80, 9)},
        {"clipped at the bottom right", 21, 7, Rect(3, 2, 300, 300), Rect(3, 2, 20, 6),
         Rect(3, 2, 300, 300)},
        {"one pixel high image", 37, 1, Rect(0, 0, 0, 0), Rect(0, 0, 36, 0), Rect(0, 0, 36, 0)},
        {"one pixel wide image", 1, 9, Rect(0, 0, 0, 0), Rect(0, 0, 0, 8), Rect(0, 0, 0, 8)},
        {"odd left edges", 45, 6, Rect(13, 1, 30, 4), Rect(13, 1, 30, 4), Rect(13, 1, 30, 4)},
        {"left 3", 45, 6, Rect(3, 0, 44, 5), Rect(3, 0, 44, 5), Rect(3, 0, 44, 5)},
        {"one column asked is empty by the rule", 45, 6, Rect(1, 2, 1, 5), Rect(1, 2, 44, 5),
         Rect(1, 2, 44, 5)},
        {"the last column, two rows", 45, 6, Rect(44, 3, 50, 4), Rect(44, 3, 44, 4),
         Rect(44, 3, 50, 4)},
        {"left 7 of a one-bit row", 45, 6, Rect(7, 0, 9, 1), Rect(7, 0, 9, 1), Rect(7, 0, 9, 1)},
    };
    for (const Layout& layout : AllLayouts()) {
        for (const RegionCase& c : cases) {
            SCOPED_TRACE(testing::Message() << layout.name << ": " << c.name);
            const FileImage image = MakeFileImage(layout, c.width, c.height, 3);
            ImportHost host(MakeFile(image));
            host.record.Region = c.requested;
            ASSERT_EQ(1, host.Run(FLTCMD_IMPORT)) << host.record.ErrorCode;
            EXPECT_TRUE(SameRect(c.regionAfter, host.record.Region));
            const RECT& d = c.delivered;
            ASSERT_EQ(static_cast<size_t>(d.bottom - d.top + 1), host.rows.size());
            for (size_t i = 0; i < host.rows.size(); ++i) {
                EXPECT_EQ(d.bottom - d.top - static_cast<int32_t>(i), host.rows[i].rowIndex);
            }
            EXPECT_EQ(ExpectedPixels(image, d.left, d.top, d.right, d.bottom),
                      host.DeliveredPixels(layout.hostDepth));
        }
    }
}

TEST(ImportRegion, RowIndicesAndPercentages)
{
    const FileImage image = MakeFileImage(AllLayouts()[3], 8, 12, 1);
    {
        ImportHost host(MakeFile(image));
        host.record.Region = Rect(0, 5, 7, 9);
        ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
        std::vector<int32_t> indices, percents;
        for (const DeliveredRow& row : host.rows) {
            indices.push_back(row.rowIndex);
            percents.push_back(row.percentDone);
        }
        EXPECT_EQ((std::vector<int32_t>{4, 3, 2, 1, 0}), indices);
        EXPECT_EQ((std::vector<int32_t>{0, 20, 40, 60, 80}), percents);
    }
    {
        ImportHost host(MakeFile(image));
        host.record.Region = Rect(0, 0, 7, 2);
        ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
        std::vector<int32_t> percents;
        for (const DeliveredRow& row : host.rows) {
            percents.push_back(row.percentDone);
        }
        EXPECT_EQ((std::vector<int32_t>{0, 33, 67}), percents);
    }
}

// The row bytes reported: the full stride for indexed images whatever the
// region's width, three bytes per region pixel for true colour. The first
// pixel handed over is the region's first, in the top bits of the first
// byte, so the pointer stands on the byte that holds it.
TEST(ImportRegion, RowStartAndRowBytes)
{
    struct Case {
        size_t layout;
        int32_t left;
        int32_t rowBytes;
    };
    const int32_t width = 40;
    const std::vector<Case> cases = {
        {0, 13, 8},       // 1 bit, left 13: byte 1, bit shift 5
        {1, 5, 12},       // 2 bits, left 5: byte (2 x 5) / 8 = 1, bit shift 2
        {2, 3, 20},       // 4 bits, left 3: byte 1, low nibble
        {6, 3, 20},       // four planes, left 3: byte 1, moved by a nibble
        {3, 7, 40},       // 8 bits: byte 7
        {8, 7, 40},       // eight planes
        {7, 2, 3 * 38},   // true colour, left 2: byte 6
    };
    for (const Case& c : cases) {
        const Layout& layout = AllLayouts()[c.layout];
        SCOPED_TRACE(layout.name);
        const FileImage image = MakeFileImage(layout, width, 2, 8);
        ImportHost host(MakeFile(image));
        host.record.Region = Rect(c.left, 0, width - 1, 1);
        ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
        ASSERT_EQ(2u, host.rows.size());
        EXPECT_EQ(c.rowBytes, host.rows[0].rowBytes);
        EXPECT_EQ(width - c.left, host.rows[0].widthPixels);
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(HostValue(layout, image.At(c.left + x, 0)),
                      PixelOf(host.rows[0].bytes, layout.hostDepth, x))
                << "pixel " << x;
        }
    }
}

// A body cut short: FLTERR_READ stands from the first failed read on, while
// the rows are delivered, and the region's last byte clears it.
TEST(ImportRegion, ReadFailureLastsUntilTheRegionsLastByte)
{
    const FileImage image = MakeFileImage(AllLayouts()[7], 30, 8, 6);
    std::vector<uint8_t> file = MakeFile(image);
    file.resize(128 + 200);
    ImportHost host(file);
    std::vector<int32_t> codes;
    host.putRowsHook = [&codes](TestHost& h, void*, int32_t, int32_t) {
        codes.push_back(h.record.ErrorCode);
        return 1;
    };
    host.record.Region = Rect(0, 1, 29, 6);
    EXPECT_EQ(1, host.Run(FLTCMD_IMPORT));
    EXPECT_EQ(0, host.record.ErrorCode);
    ASSERT_EQ(7u, codes.size());  // the opening call and six rows
    EXPECT_EQ(0, codes[0]);
    EXPECT_EQ(FLTERR_READ, codes[5]);
    EXPECT_EQ(0, codes[6]);  // cleared before the last row is handed over
}

TEST(ImportRegion, RefusedRowStopsTheImport)
{
    for (bool hostError : {false, true}) {
        SCOPED_TRACE(hostError ? "host sets FLTERR_HOST" : "plain refusal");
        const FileImage image = MakeFileImage(AllLayouts()[3], 600, 20, 2);
        ImportHost host(MakeFile(image));
        host.maxBytesPerRead = 700;
        // The opening call is the first; refuse the first pixel row.
        host.Refuse("PutRowsProc", 2, hostError);
        EXPECT_EQ(0, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(hostError ? FLTERR_HOST : FLTERR_CALLBACK, host.record.ErrorCode);
        EXPECT_EQ(2u, host.CallsOf("PutRowsProc").size());
        // Nothing is read after the refused row.
        EXPECT_EQ(0u, host.CallsAfter("ReadProc", "PutRowsProc", 2));
        EXPECT_EQ(0u, host.CallsAfter("SeekProc", "PutRowsProc", 2));
    }
}

// A body that ends inside the region: the rest is 0, and the result is 1.
TEST(ImportRegion, BodyEndingInsideTheRegion)
{
    const FileImage image = MakeFileImage(AllLayouts()[7], 20, 10, 6);
    std::vector<uint8_t> file = MakeFile(image);
    file.resize(file.size() / 2);
    ImportHost host(file);
    host.record.Region = Rect(2, 3, 17, 9);
    EXPECT_EQ(1, host.Run(FLTCMD_IMPORT));
    EXPECT_EQ(0, host.record.ErrorCode);
    ASSERT_EQ(7u, host.rows.size());
    EXPECT_EQ(std::vector<uint8_t>(48, 0), host.rows.back().bytes);
}

}  // namespace
