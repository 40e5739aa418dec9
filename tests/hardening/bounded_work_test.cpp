// Files and host images that claim 65535 x 65535 pixels (or, where the
// image would not fit the record's 32-bit image size, 65535 pixels wide and
// as tall as it allows): the filter works in memory of the order of one
// row, whatever the claim, and a host that refuses after a few rows stops
// it at once: no further callback of any kind, nothing left allocated.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter_allocation_hooks.h"
#include "hardening_fixtures.h"
#include "test_host.h"
#include "test_support.h"

namespace {

enum : int32_t { kHugeSide = 65535 };

struct HugeLayout {
    const char* name;
    uint8_t bitsPerPlane;
    uint8_t planes;
    int32_t hostDepth;
};

const HugeLayout kHugeLayouts[] = {
    {"mono", 1, 1, 1},           {"eight_bit", 8, 1, 8},     {"four_planes", 1, 4, 4},
    {"eight_planes", 1, 8, 8},   {"true_colour", 8, 3, 24},
};

int64_t Stride(int64_t width, int64_t depth)
{
    return ((width * depth + 7) / 8 + 3) / 4 * 4;
}

// The tallest image of the layout, 65535 pixels wide, whose image size
// still fits in 32 bits (the open refuses larger ones).
int32_t HugeHeight(const HugeLayout& layout)
{
    return static_cast<int32_t>(
        std::min<int64_t>(kHugeSide, INT32_MAX / Stride(kHugeSide, layout.hostDepth)));
}

// A header claiming the huge size and a body of zero runs for only the
// first few rows (a few kilobytes in all).
std::vector<uint8_t> HugeClaimFile(const HugeLayout& layout, int32_t rowsOfData)
{
    PcxHeaderFields header;
    // Version 3 has no trailing palette to look for; true colour needs 5.
    header.version = layout.planes == 3 ? 5 : 3;
    header.bitsPerPlane = layout.bitsPerPlane;
    header.planes = layout.planes;
    header.xMax = kHugeSide - 1;
    header.yMax = static_cast<uint16_t>(HugeHeight(layout) - 1);
    // Rounded up to even where the 16-bit field allows it.
    const int32_t dataBytes = (kHugeSide * layout.bitsPerPlane + 7) / 8;
    header.bytesPerLine = static_cast<uint16_t>(std::min(65535, dataBytes + (dataBytes & 1)));
    std::vector<uint8_t> file = header.Bytes();
    const int64_t bytes = static_cast<int64_t>(rowsOfData) * layout.planes * header.bytesPerLine;
    for (int64_t done = 0; done < bytes; done += 63) {
        file.push_back(0xFF);  // a run of 63 zero bytes; runs go on across line ends
        file.push_back(0x00);
    }
    return file;
}

// The refused call is the last callback the filter made.
void ExpectNothingAfter(const TestHost& host, const std::string& refusedCallback)
{
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(refusedCallback, host.calls.back().name) << "a callback came after the refusal";
}

class HugeClaim : public ::testing::TestWithParam<HugeLayout> {};

TEST_P(HugeClaim, ImportsInRowSizedMemoryAndStopsAtTheRefusal)
{
    const HugeLayout& layout = GetParam();
    const std::vector<uint8_t> file = HugeClaimFile(layout, 4);
    ASSERT_LT(file.size(), 64u * 1024u);
    const int64_t stride = Stride(kHugeSide, layout.hostDepth);
    const int32_t height = HugeHeight(layout);
    if (layout.hostDepth <= 4) {
        EXPECT_EQ(kHugeSide, height);
    }
    for (const bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled import to the full size" : "region import of the whole image");
        FreshFilter filter;
        std::string error;
        ASSERT_TRUE(filter.Load(true, &error)) << error;
        TestHost host;
        host.SetInput(file);
        if (scaled) {
            host.record.Flags = 0x40;
            host.record.Region = RECT{0, 0, kHugeSide - 1, height - 1};
        }
        ASSERT_EQ(1, host.Run(filter.Entry(), FLTCMD_QUERY)) << host.record.ErrorCode;
        EXPECT_EQ(kHugeSide, host.record.Width);
        EXPECT_EQ(height, host.record.Height);
        EXPECT_EQ(layout.hostDepth, host.record.BitsPerPixel);

        ResetFilterAllocationCounts();
        // The opening call and two rows go through; the third row is refused.
        host.Refuse("PutRowsProc", 4);
        host.record.ErrorCode = 0;
        EXPECT_EQ(0, host.Run(filter.Entry(), FLTCMD_IMPORT));
        EXPECT_EQ(FLTERR_CALLBACK, host.record.ErrorCode);
        EXPECT_EQ(4u, host.CallsOf("PutRowsProc").size());
        EXPECT_EQ(2u, host.rows.size());
        ExpectNothingAfter(host, "PutRowsProc");

        // A few row-sized blocks, against the 4 GB or more of the whole image.
        const FilterAllocationCounts counts = GetFilterAllocationCounts();
        EXPECT_GE(counts.peakLiveBytes, static_cast<size_t>(stride)) << "a row has to fit";
        EXPECT_LE(counts.peakLiveBytes, static_cast<size_t>(4 * stride + 16384))
            << "row stride " << stride;
        EXPECT_LE(counts.allocations, 2) << "the import allocates its row buffers once";

        EXPECT_EQ(1, host.Run(filter.Entry(), FLTCMD_RELEASE));
        EXPECT_EQ(0u, GetFilterAllocationCounts().liveBlocks);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HugeClaim, ::testing::ValuesIn(kHugeLayouts),
                         [](const ::testing::TestParamInfo<HugeLayout>& param) {
                             return std::string(param.param.name);
                         });

class HugeExport : public ::testing::TestWithParam<int32_t> {};

// 65534 pixels wide: a line of 65535 bytes would be rounded up to 65536,
// which the header's 16-bit field cannot hold, and the export refuses it.
enum : int32_t { kHugeExportWidth = 65534 };

TEST_P(HugeExport, WritesInRowSizedMemoryAndStopsAtTheRefusal)
{
    const int32_t depth = GetParam();
    FreshFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Load(true, &error)) << error;
    TestHost host;
    host.record.Width = kHugeExportWidth;
    host.record.Height = kHugeSide;
    host.record.BitsPerPixel = depth;
    host.record.XResolution = 2834645;
    host.record.YResolution = 2834645;
    std::vector<uint8_t> palette(depth == 24 ? 0 : 3 * (depth == 8 ? 256 : (1 << depth)), 0x40);
    host.record.PaletteSize = static_cast<int32_t>(palette.size() / 3);
    host.record.Palette = palette.empty() ? nullptr : palette.data();
    const int64_t stride = Stride(kHugeExportWidth, depth);
    host.getRowHook = [stride](TestHost&, uint8_t* buffer, int32_t rowIndex, int32_t) {
        for (int64_t k = 0; k < stride; ++k) {
            buffer[k] = static_cast<uint8_t>(k / 3 + rowIndex);
        }
    };
    // The header and two rows are written; the third row is refused.
    host.Refuse("WriteProc", 4);
    EXPECT_EQ(0, host.Run(filter.Entry(), FLTCMD_EXPORT));
    EXPECT_EQ(FLTERR_CALLBACK, host.record.ErrorCode);
    EXPECT_EQ(3u, host.CallsOf("GetRowProc").size());
    EXPECT_EQ(4u, host.CallsOf("WriteProc").size());
    ExpectNothingAfter(host, "WriteProc");
    const FilterAllocationCounts counts = GetFilterAllocationCounts();
    EXPECT_GE(counts.peakLiveBytes, static_cast<size_t>(stride)) << "a row has to fit";
    EXPECT_LE(counts.peakLiveBytes, static_cast<size_t>(4 * stride + 16384)) << "row stride " << stride;
    EXPECT_EQ(2, counts.allocations) << "the export allocates its two row buffers once";
    EXPECT_EQ(0u, counts.liveBlocks);
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, HugeExport, ::testing::ValuesIn(ExportDepths()),
                         [](const ::testing::TestParamInfo<int32_t>& param) {
                             return "depth_" + std::to_string(param.param);
                         });

}  // namespace
