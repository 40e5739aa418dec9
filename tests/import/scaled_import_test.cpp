// The scaled import: which file rows are decoded, skipped and delivered,
// the arguments of ScaleRowProc and PutRowsProc, the end-of-data rule.
#include <gtest/gtest.h>

#include "row_scaler.h"
#include "synthetic_images.h"

namespace {

RECT Target(int32_t width, int32_t height, int32_t left = 0, int32_t top = 0)
{
    RECT rect;
    rect.left = left;
    rect.top = top;
    rect.right = left + width - 1;
    rect.bottom = top + height - 1;
    return rect;
}

// An 8-bit image whose row y is filled with the value y + 1, so that every
// delivered row tells which file row it came from.
FileImage RowNumberImage(int32_t width, int32_t height)
{
    FileImage image = MakeFileImage(AllLayouts()[3], width, height, 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            image.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(y + 1);
        }
    }
    return image;
}

struct StepCase {
    int32_t height;
    int32_t targetHeight;
    std::vector<int32_t> fileRows;  // the file row of each delivered row
    int32_t decodedRows;            // ScaleRowProc calls
};

TEST(ImportScaled, StepAccumulatorPicksTheRows)
{
    const std::vector<StepCase> cases = {
        {10, 5, {0, 2, 4, 6, 8}, 5},
        {2, 5, {0, 0, 1, 1, 1}, 2},
        {3, 2, {0, 2}, 2},
        {4, 4, {0, 1, 2, 3}, 4},
        {7, 1, {0}, 1},
        {1, 3, {0, 0, 0}, 1},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "H " << c.height << ", TH " << c.targetHeight);
        ImportHost host(MakeFile(RowNumberImage(6, c.height)));
        host.record.Flags = 0x40;
        host.record.Region = Target(6, c.targetHeight);
        ASSERT_EQ(1, host.Run(FLTCMD_IMPORT)) << host.record.ErrorCode;
        std::vector<int32_t> fileRows, indices, percents;
        for (const DeliveredRow& row : host.rows) {
            fileRows.push_back(row.bytes[0] - 1);
            indices.push_back(row.rowIndex);
            percents.push_back(row.percentDone);
        }
        EXPECT_EQ(c.fileRows, fileRows);
        std::vector<int32_t> expectedIndices, expectedPercents;
        for (int32_t n = 0; n < c.targetHeight; ++n) {
            expectedIndices.push_back(c.targetHeight - 1 - n);
            expectedPercents.push_back((200 * n + c.targetHeight) / (2 * c.targetHeight));
        }
        EXPECT_EQ(expectedIndices, indices);
        EXPECT_EQ(expectedPercents, percents);
        EXPECT_EQ(static_cast<size_t>(c.decodedRows), host.CallsOf("ScaleRowProc").size());
    }
}

TEST(ImportScaled, TwoPercentagesOfTheSpreadOutCase)
{
    // H = 2, TH = 5: row 0 goes out at 0 and 20 percent, row 1 at 40, 60, 80.
    ImportHost host(MakeFile(RowNumberImage(3, 2)));
    host.record.Flags = 0x800;
    host.record.Region = Target(3, 5);
    ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
    std::vector<int32_t> percents;
    for (const DeliveredRow& row : host.rows) {
        percents.push_back(row.percentDone);
    }
    EXPECT_EQ((std::vector<int32_t>{0, 20, 40, 60, 80}), percents);
}

// The scaler gets the whole decoded row, the image's width, the target's
// width and the depth; PutRowsProc gets the target row, its width and the
// length of a full-width row.
TEST(ImportScaled, CallbackArguments)
{
    for (const Layout& layout : AllLayouts()) {
        SCOPED_TRACE(layout.name);
        const FileImage image = MakeFileImage(layout, 23, 4, 7);
        ImportHost host(MakeFile(image));
        host.record.Flags = 0x840;
        host.record.Region = Target(11, 4, 50, 50);
        ASSERT_EQ(1, host.Run(FLTCMD_IMPORT)) << host.record.ErrorCode;
        const auto scales = host.CallsOf("ScaleRowProc");
        ASSERT_EQ(4u, scales.size());
        EXPECT_EQ((std::vector<int64_t>{23, 11, layout.hostDepth}), scales[0].args);
        const auto puts = host.CallsOf("PutRowsProc");
        ASSERT_EQ(5u, puts.size());
        const int64_t fullRowBytes = (23 * layout.hostDepth + 7) / 8;
        EXPECT_EQ((std::vector<int64_t>{3, 0, 1, 11, fullRowBytes, 0, host.putRowsData}),
                  puts[1].args);
        // Nearest-neighbour scaling of each row by the host library's scaler.
        ASSERT_EQ(4u, host.rows.size());
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 11; ++x) {
                EXPECT_EQ(HostValue(layout, image.At(NearestSourceIndex(x, 23, 11), y)),
                          PixelOf(host.rows[y].bytes, layout.hostDepth, x));
            }
        }
    }
}

// Only the size of Region counts, not where it stands.
TEST(ImportScaled, RegionPositionPlaysNoPart)
{
    const FileImage image = MakeFileImage(AllLayouts()[2], 150, 80, 1);
    ImportHost moved(MakeFile(image));
    moved.record.Flags = 0x40;
    moved.record.Region = Target(100, 50, 50, 50);
    ASSERT_EQ(1, moved.Run(FLTCMD_IMPORT));
    ImportHost origin(MakeFile(image));
    origin.record.Flags = 0x40;
    origin.record.Region = Target(100, 50);
    ASSERT_EQ(1, origin.Run(FLTCMD_IMPORT));
    EXPECT_EQ(50u, moved.rows.size());
    EXPECT_EQ(origin.RowsTopDown(), moved.RowsTopDown());
    // Not clipped and not written back.
    EXPECT_EQ(149, moved.record.Region.right);
    EXPECT_EQ(99, moved.record.Region.bottom);
}

TEST(ImportScaled, OwnSizeGoesThroughTheScalerRowByRow)
{
    const FileImage image = MakeFileImage(AllLayouts()[7], 17, 6, 4);
    ImportHost host(MakeFile(image));
    host.record.Flags = 0x40;
    host.record.Region = Target(17, 6);
    ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
    EXPECT_EQ(6u, host.CallsOf("ScaleRowProc").size());
    EXPECT_EQ(ExpectedPixels(image, 0, 0, 16, 5), host.DeliveredPixels(24));
    EXPECT_EQ(5, host.rows[0].rowIndex);
}

// A size below one pixel takes the image's own size on that side.
TEST(ImportScaled, TargetBelowOnePixelTakesTheImagesSize)
{
    const FileImage image = MakeFileImage(AllLayouts()[3], 9, 5, 2);
    struct Case {
        RECT region;
        int32_t width, height;
    };
    RECT negative;
    negative.left = 10;
    negative.top = 0;
    negative.right = 2;  // width -7
    negative.bottom = 2;
    RECT flat = Target(4, 1);
    flat.bottom = flat.top - 1;  // height 0
    for (const Case& c : std::vector<Case>{{negative, 9, 3}, {flat, 4, 5}}) {
        ImportHost host(MakeFile(image));
        host.record.Flags = 0x40;
        host.record.Region = c.region;
        ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
        ASSERT_EQ(static_cast<size_t>(c.height), host.rows.size());
        EXPECT_EQ(c.width, host.rows[0].widthPixels);
    }
}

// The end-of-data rule belongs to the file's last row: when the target does
// not need it, a read failure in the decoded rows stays.
TEST(ImportScaled, EndOfDataRuleNeedsTheLastRowDecoded)
{
    const FileImage image = MakeFileImage(AllLayouts()[7], 40, 10, 3);
    std::vector<uint8_t> file = MakeFile(image);
    file.resize(128 + 100);  // cut short in row 0
    {
        ImportHost host(file);
        host.record.Flags = 0x40;
        host.record.Region = Target(40, 5);  // rows 0, 2, 4, 6, 8
        EXPECT_EQ(0, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
        EXPECT_EQ(5u, host.rows.size());
    }
    {
        ImportHost host(file);
        host.record.Flags = 0x40;
        host.record.Region = Target(40, 6);  // the last row is needed
        EXPECT_EQ(1, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(0, host.record.ErrorCode);
    }
    {
        // A whole body ending at the end of the file: the failed look-ahead
        // after the last row leaves nothing behind.
        ImportHost host(MakeFile(image));
        host.record.Flags = 0x40;
        host.record.Region = Target(20, 7);
        EXPECT_EQ(1, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(0, host.record.ErrorCode);
    }
}

TEST(ImportScaled, RefusalStopsAtThatRow)
{
    for (bool hostError : {false, true}) {
        ImportHost host(MakeFile(RowNumberImage(5, 10)));
        host.record.Flags = 0x40;
        host.record.Region = Target(5, 10);
        host.Refuse("PutRowsProc", 4, hostError);  // the third target row
        EXPECT_EQ(0, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(hostError ? FLTERR_HOST : FLTERR_CALLBACK, host.record.ErrorCode);
        EXPECT_EQ(4u, host.CallsOf("PutRowsProc").size());
        EXPECT_EQ(3u, host.CallsOf("ScaleRowProc").size());
    }
}

// Three 8-bit planes take the true-colour order by their layout, also when
// the record arrives with a palette size from an earlier use.
TEST(ImportScaled, TrueColourOrderDoesNotDependOnPaletteSize)
{
    const FileImage image = MakeFileImage(AllLayouts()[7], 6, 3, 12);
    for (uint32_t flags : {0u, 0x40u}) {
        for (int32_t paletteSize : {0, 16, 256}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ", palette size " << paletteSize);
            ImportHost host(MakeFile(image));
            host.record.PaletteSize = paletteSize;
            host.record.Flags = flags;
            host.record.Region = flags != 0 ? Target(6, 3) : Target(0, 0);
            ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
            EXPECT_EQ(ExpectedPixels(image, 0, 0, 5, 2), host.DeliveredPixels(24));
        }
    }
}

TEST(ImportScaled, FlagsSelectThePath)
{
    struct Case {
        uint32_t flags;
        bool scaled;
    };
    for (const Case& c : std::vector<Case>{{0x40, true}, {0x800, true}, {0x840, true},
                                          {0x0, false}, {0x1 | 0x20 | 0x80 | 0x400 | 0x1000, false},
                                          {0xFFFFF7BF, false}, {0xFFFFFFFF, true}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        ImportHost host(MakeFile(RowNumberImage(4, 4)));
        host.record.Flags = c.flags;
        host.record.Region = Target(2, 2);
        ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(c.scaled ? 2u : 0u, host.CallsOf("ScaleRowProc").size());
        // Either way two rows: the 2 x 2 corner, or the image scaled to 2 x 2.
        EXPECT_EQ(2u, host.rows.size());
    }
}

}  // namespace
