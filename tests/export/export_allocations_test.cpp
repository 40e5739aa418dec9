// The export's memory: exactly two blocks whatever the height, both freed,
// and a clean failure when either cannot be had.
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "export_fixture.h"
#include "filter_allocation_hooks.h"
#include "filter_library.h"
#include "pcx_format.h"
#include "test_host.h"

namespace {

class ExportAllocations : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FilterLibrary::Shared().IsLoaded()) << FilterLibrary::Shared().LastError();
        std::string error;
        // The hooks are installed through the library's entry, so the library has to be loaded
        // first.
        ASSERT_TRUE(InstallFilterAllocationHooks(FilterLibrary::Shared().Entry(), &error)) << error;
        ResetFilterAllocationCounts();
        // The baseline for the leak checks: each test compares its live blocks with this number
        // and not with zero.
        liveBefore_ = GetFilterAllocationCounts().liveBlocks;
    }
    void TearDown() override
    {
        // Repeated here for a test that ends while a failure is still armed; done before the hooks
        // go.
        DisarmFilterAllocationFailure();
        RemoveFilterAllocationHooks();
    }
    size_t liveBefore_ = 0;
};

TEST_F(ExportAllocations, TwoBlocksWhateverTheHeightAndBothFreed)
{
    struct Case {
        int32_t bitsPerPixel;
        int32_t width;
        int32_t height;
        size_t encodedBytes;  // 2 x (bytes per line + 1) x planes
        size_t rowBytes;      // the bitmap stride
    };
    // At 24 bits and width 5 a plane line is padded to 6 bytes, so the encoded buffer is 2 x 7 x 3
    // = 42 bytes, and the 15 data bytes of a row are rounded up to a stride of 16. The heights 1
    // and 300 expect the same sizes. At 1 bit, 17 pixels need 3 bytes, padded to 4, which gives 2
    // x 5 = 10.
    for (const Case c : {Case{24, 5, 1, 2 * 7 * 3, 16}, Case{24, 5, 300, 2 * 7 * 3, 16},
                         Case{1, 17, 40, 2 * 5, 4}, Case{8, 641, 3, 2 * 643, 644}}) {
        SCOPED_TRACE(::testing::Message() << c.bitsPerPixel << " bits, " << c.width << " x "
                                          << c.height);
        TestHost host;
        host.SetExportImage(c.width, c.height, c.bitsPerPixel,
                            PatternRows(c.width, c.height, c.bitsPerPixel, 9));
        // SetUp runs once for all cases, so the counts and the log start over for each of them.
        ResetFilterAllocationCounts();
        ASSERT_EQ(1, host.Run(FLTCMD_EXPORT));
        const FilterAllocationCounts counts = GetFilterAllocationCounts();
        EXPECT_EQ(2, counts.allocations);
        EXPECT_EQ(liveBefore_, counts.liveBlocks) << "everything is freed before the export returns";
        const auto& log = FilterAllocationLog();
        ASSERT_EQ(2u, log.size());
        EXPECT_FALSE(log[0].isRealloc);
        EXPECT_EQ(c.encodedBytes, log[0].bytes);
        EXPECT_EQ(c.rowBytes, log[1].bytes);
    }
}

TEST_F(ExportAllocations, NoMemoryForEitherBufferLeavesTheHeaderAlone)
{
    // The number of the allocation that fails. The encoded-line buffer is requested first and the
    // row buffer second, as the log in the previous test shows.
    for (const int32_t failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "encoded-line buffer" : "row buffer");
        TestHost host;
        host.SetExportImage(6, 4, 8, PatternRows(6, 4, 8, 10));
        ResetFilterAllocationCounts();
        ArmFilterAllocationFailure(failing, false);
        EXPECT_EQ(0, host.Run(FLTCMD_EXPORT));
        DisarmFilterAllocationFailure();
        EXPECT_EQ(FLTERR_NOMEMORY, host.record.ErrorCode);
        // The header goes out before either buffer is requested, so it has already reached the
        // host when the failure comes. No row may be asked for after that.
        ASSERT_EQ(1u, host.writes.size());
        EXPECT_EQ(static_cast<size_t>(PCX_HEADER_SIZE), host.writes[0].bytes.size());
        EXPECT_TRUE(host.CallsOf("GetRowProc").empty());
        const FilterAllocationCounts counts = GetFilterAllocationCounts();
        // The failed attempt counts too: 1 when the first buffer is refused, 2 when the second is.
        EXPECT_EQ(failing, counts.allocations) << "nothing more is tried after the failure";
        EXPECT_EQ(liveBefore_, counts.liveBlocks) << "the other buffer is freed";
    }
}

TEST_F(ExportAllocations, RefusedRowFreesBothBuffers)
{
    TestHost host;
    host.SetExportImage(6, 5, 24, PatternRows(6, 5, 24, 11));
    // Call 1 carries the header and calls 2 to 4 the first three rows. With five rows in the
    // image, the refusal comes in the middle of the export, while both buffers are in use.
    host.Refuse("WriteProc", 4);  // the third row
    ResetFilterAllocationCounts();
    EXPECT_EQ(0, host.Run(FLTCMD_EXPORT));
    EXPECT_EQ(FLTERR_CALLBACK, host.record.ErrorCode);
    // A refused write is not recorded, so the fourth call leaves three entries.
    EXPECT_EQ(3u, host.writes.size()) << "the header and two rows";
    EXPECT_EQ(2, GetFilterAllocationCounts().allocations);
    EXPECT_EQ(liveBefore_, GetFilterAllocationCounts().liveBlocks);
}

}  // namespace
