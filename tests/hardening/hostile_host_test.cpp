// Hosts that misbehave: ReadProc handing over one byte at a time, claiming
// more bytes than it was asked for, returning negative values or failing in
// the middle of the body; SeekProc failing; ScaleRowProc and GetRowProc
// doing nothing. Every import layout and both import paths meet each of
// them in a freshly loaded library; the result is always 1 or 0, nothing is
// touched that the filter does not own (the sanitizer and valgrind runs of
// this program see to that), nothing stays allocated after the release, and
// where the outcome is defined it is checked.
#include <limits.h>
#include <stdint.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter_allocation_hooks.h"
#include "hardening_fixtures.h"
#include "test_host.h"
#include "test_support.h"

namespace {

enum class ImportPath { WholeRegion, ShiftedRegion, Scaled, ScaledByQuarter };

const char* PathName(ImportPath path)
{
    switch (path) {
    case ImportPath::WholeRegion: return "whole-image region";
    case ImportPath::ShiftedRegion: return "region from column 3";
    case ImportPath::Scaled: return "scaled to the image's height";
    case ImportPath::ScaledByQuarter: return "scaled to a quarter of the height";
    }
    return "?";
}

const ImportPath kPaths[] = {ImportPath::WholeRegion, ImportPath::ShiftedRegion,
                             ImportPath::Scaled, ImportPath::ScaledByQuarter};

// A picture of the layout tall enough that its body needs a few buffer
// fills of the stream (2048 bytes for a record handed in blank).
struct HostileFile {
    std::vector<uint8_t> bytes;
    int32_t width = 120;
    int32_t height = 16;
};

HostileFile MakeHostileFile(const ImportLayout& layout)
{
    HostileFile file;
    for (;;) {
        file.bytes = MakeLayoutFile(layout, file.width, file.height);
        if (file.bytes.size() >= 6144 || file.height >= 2048) {
            return file;
        }
        file.height *= 2;
    }
}

struct ImportOutcome {
    int32_t queryResult = -1;
    int32_t result = -1;
    int32_t errorCode = 0;
    std::vector<std::vector<uint8_t>> rows;
    size_t leftAllocated = 0;
};

// Query, import and release in a fresh library; `beforeImport` may change
// the host between the query and the import.
ImportOutcome RunImport(const HostileFile& file, ImportPath path,
                        const std::function<void(TestHost&)>& configure,
                        const std::function<void(TestHost&)>& beforeImport = nullptr)
{
    ImportOutcome outcome;
    FreshFilter filter;
    std::string error;
    if (!filter.Load(true, &error)) {
        ADD_FAILURE() << error;
        return outcome;
    }
    TestHost host;
    host.SetInput(file.bytes);
    const int32_t w = file.width;
    const int32_t h = file.height;
    switch (path) {
    case ImportPath::WholeRegion: host.record.Region = RECT{0, 0, 0, 0}; break;
    case ImportPath::ShiftedRegion: host.record.Region = RECT{3, 1, w - 2, h - 3}; break;
    case ImportPath::Scaled:
        host.record.Flags = 0x800;
        host.record.Region = RECT{0, 0, w / 3 - 1, h - 1};
        break;
    case ImportPath::ScaledByQuarter:
        host.record.Flags = 0x40;
        host.record.Region = RECT{0, 0, w - 1, h / 4 - 1};
        break;
    }
    if (configure) {
        configure(host);
    }
    outcome.queryResult = host.Run(filter.Entry(), FLTCMD_QUERY);
    EXPECT_TRUE(outcome.queryResult == 0 || outcome.queryResult == 1);
    host.record.ErrorCode = 0;
    if (beforeImport) {
        beforeImport(host);
    }
    outcome.result = host.Run(filter.Entry(), FLTCMD_IMPORT);
    EXPECT_TRUE(outcome.result == 0 || outcome.result == 1) << outcome.result;
    outcome.errorCode = host.record.ErrorCode;
    outcome.rows = host.RowsTopDown();
    EXPECT_EQ(1, host.Run(filter.Entry(), FLTCMD_RELEASE));
    outcome.leftAllocated = GetFilterAllocationCounts().liveBlocks;
    return outcome;
}

bool AllZero(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

class HostileReads : public ::testing::TestWithParam<ImportLayout> {
protected:
    HostileFile File() const { return MakeHostileFile(GetParam()); }
};

// After a first full buffer (the header and the body's start), every read
// hands over a single byte: the decoder, the one-plane look-ahead and its
// step back across refills give the same image.
TEST_P(HostileReads, OneByteAtATimeGivesTheSameImage)
{
    const HostileFile file = File();
    auto trickleAfterFirstRead = [](TestHost& host) {
        host.readHook = [](TestHost& h, uint8_t* buffer, int32_t count) {
            const int64_t wanted = h.readCalls == 1 ? count : 1;
            const int64_t available = static_cast<int64_t>(h.input.size()) - h.inputPosition;
            const int64_t copied = std::max<int64_t>(0, std::min(wanted, available));
            memcpy(buffer, h.input.data() + h.inputPosition, static_cast<size_t>(copied));
            h.inputPosition += copied;
            return static_cast<int32_t>(copied);
        };
    };
    for (ImportPath path : kPaths) {
        SCOPED_TRACE(PathName(path));
        const ImportOutcome normal = RunImport(file, path, nullptr);
        ASSERT_EQ(1, normal.result) << normal.errorCode;
        const ImportOutcome trickle = RunImport(file, path, trickleAfterFirstRead);
        EXPECT_EQ(1, trickle.queryResult);
        EXPECT_EQ(1, trickle.result) << trickle.errorCode;
        EXPECT_TRUE(normal.rows == trickle.rows) << "the rows differ";
        EXPECT_EQ(0u, trickle.leftAllocated);
    }
}

// From the very first read on, one byte at a time: a short read of the
// header counts as the end of the file, so the header is cut to its first
// byte and rejected.
TEST_P(HostileReads, OneByteAtATimeFromTheStartCutsTheHeader)
{
    const ImportOutcome trickle = RunImport(File(), ImportPath::WholeRegion,
                                            [](TestHost& host) { host.maxBytesPerRead = 1; });
    EXPECT_EQ(0, trickle.queryResult);
    EXPECT_EQ(0, trickle.result);
    EXPECT_EQ(FLTERR_BADFILE, trickle.errorCode);
    EXPECT_TRUE(trickle.rows.empty());
    EXPECT_EQ(0u, trickle.leftAllocated);
}

// A ReadProc that claims more bytes than it was asked for (it fills only the
// buffer it was given) is treated as a failed read, never trusted past the
// buffer: everything comes out as with a ReadProc that returns 0 there.
TEST_P(HostileReads, ClaimingMoreThanAskedCountsAsAFailedRead)
{
    const HostileFile file = File();
    for (const int32_t surplus : {1, INT32_MAX / 2}) {
        auto claimFrom = [surplus](int32_t firstBadRead) {
            return [surplus, firstBadRead](TestHost& host) {
                host.readHook = [surplus, firstBadRead](TestHost& h, uint8_t* buffer, int32_t count) {
                    const int64_t available = static_cast<int64_t>(h.input.size()) - h.inputPosition;
                    const int64_t copied = std::max<int64_t>(0, std::min<int64_t>(count, available));
                    memcpy(buffer, h.input.data() + h.inputPosition, static_cast<size_t>(copied));
                    h.inputPosition += copied;
                    return h.readCalls >= firstBadRead
                               ? static_cast<int32_t>(std::min<int64_t>(INT32_MAX, count + int64_t{surplus}))
                               : static_cast<int32_t>(copied);
                };
            };
        };
        auto zeroFrom = [](int32_t firstBadRead) {
            return [firstBadRead](TestHost& host) {
                host.failReadsAfter = firstBadRead - 1;
                host.failedReadResult = 0;
            };
        };
        for (ImportPath path : {ImportPath::WholeRegion, ImportPath::Scaled}) {
            for (const int32_t firstBadRead : {1, 2, 3}) {
                SCOPED_TRACE(std::string(PathName(path)) + ", claims from read " +
                             std::to_string(firstBadRead) + ", surplus " + std::to_string(surplus));
                const ImportOutcome claimed = RunImport(file, path, claimFrom(firstBadRead));
                const ImportOutcome failed = RunImport(file, path, zeroFrom(firstBadRead));
                EXPECT_EQ(failed.queryResult, claimed.queryResult);
                EXPECT_EQ(failed.result, claimed.result);
                EXPECT_EQ(failed.errorCode, claimed.errorCode);
                EXPECT_TRUE(failed.rows == claimed.rows) << "the rows differ";
                EXPECT_EQ(0u, claimed.leftAllocated);
                if (firstBadRead == 1) {
                    // Not even the header came: the file cannot open.
                    EXPECT_EQ(0, claimed.queryResult);
                }
            }
        }
    }
}

// Negative results are failures like 0, whatever their size.
TEST_P(HostileReads, NegativeResultsAreFailedReads)
{
    const HostileFile file = File();
    for (ImportPath path : {ImportPath::WholeRegion, ImportPath::ShiftedRegion}) {
        for (const int32_t firstBadRead : {1, 3}) {
            const ImportOutcome failed = RunImport(file, path, [firstBadRead](TestHost& host) {
                host.failReadsAfter = firstBadRead - 1;
            });
            for (const int32_t negative : {-1, -2048, INT32_MIN}) {
                SCOPED_TRACE(std::string(PathName(path)) + ", from read " +
                             std::to_string(firstBadRead) + ", result " + std::to_string(negative));
                const ImportOutcome hostile =
                    RunImport(file, path, [firstBadRead, negative](TestHost& host) {
                        host.failReadsAfter = firstBadRead - 1;
                        host.failedReadResult = negative;
                    });
                EXPECT_EQ(failed.queryResult, hostile.queryResult);
                EXPECT_EQ(failed.result, hostile.result);
                EXPECT_EQ(failed.errorCode, hostile.errorCode);
                EXPECT_TRUE(failed.rows == hostile.rows) << "the rows differ";
                EXPECT_EQ(0u, hostile.leftAllocated);
            }
        }
    }
}

// Reads fail from the second buffer of the body on: the rows decoded from
// the first buffer come as before, the rest decode from zero bytes, and the
// read error stays only when the path never decodes the file's last row.
TEST_P(HostileReads, FailingInTheMiddleOfTheBody)
{
    const HostileFile file = File();
    auto failAfterFirstBodyFill = [](TestHost& host) { host.failReadsAfter = host.readCalls + 1; };
    for (ImportPath path : kPaths) {
        SCOPED_TRACE(PathName(path));
        const ImportOutcome normal = RunImport(file, path, nullptr);
        ASSERT_EQ(1, normal.result);
        const ImportOutcome cut = RunImport(file, path, nullptr, failAfterFirstBodyFill);
        EXPECT_EQ(0u, cut.leftAllocated);
        ASSERT_EQ(normal.rows.size(), cut.rows.size());
        EXPECT_TRUE(normal.rows.front() == cut.rows.front()) << "the first row differs";
        EXPECT_FALSE(normal.rows == cut.rows) << "the failed reads changed nothing";
        if (path == ImportPath::ScaledByQuarter) {
            EXPECT_EQ(0, cut.result);
            EXPECT_EQ(FLTERR_READ, cut.errorCode);
        } else if (path == ImportPath::ShiftedRegion) {
            // The region ends above the file's last row: its last byte is
            // still decoded, so the error is cleared there.
            EXPECT_EQ(1, cut.result) << cut.errorCode;
        } else {
            EXPECT_EQ(1, cut.result) << cut.errorCode;
            EXPECT_EQ(0, cut.errorCode);
        }
        EXPECT_TRUE(AllZero(cut.rows.back())) << "missing bytes decode as 0";
    }
}

TEST_P(HostileReads, FailingSeeksNeitherCrashNorLeak)
{
    const HostileFile file = File();
    for (ImportPath path : kPaths) {
        SCOPED_TRACE(PathName(path));
        const ImportOutcome outcome = RunImport(file, path, [](TestHost& host) {
            host.seekHook = [](TestHost&, int32_t, int32_t) { return -1; };
        });
        // The stream's first seek goes to where the host already stands.
        EXPECT_EQ(1, outcome.queryResult);
        EXPECT_EQ(0u, outcome.leftAllocated);
        if (outcome.result == 1) {
            EXPECT_EQ(0, outcome.errorCode);
        } else {
            EXPECT_NE(0, outcome.errorCode);
        }
        EXPECT_LE(outcome.rows.size(), static_cast<size_t>(file.height));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, HostileReads, ::testing::ValuesIn(ImportLayouts()),
                         [](const ::testing::TestParamInfo<ImportLayout>& param) {
                             return std::string(param.param.name);
                         });

TEST(HostileCallbacks, AScaleRowProcThatDoesNothingGetsRowsOfZeros)
{
    for (const ImportLayout& layout : ImportLayouts()) {
        SCOPED_TRACE(layout.name);
        const HostileFile file = MakeHostileFile(layout);
        for (ImportPath path : {ImportPath::Scaled, ImportPath::ScaledByQuarter}) {
            const ImportOutcome outcome = RunImport(file, path, [](TestHost& host) {
                host.scaleHook = [](TestHost&, const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t) {};
            });
            EXPECT_EQ(1, outcome.result) << outcome.errorCode;
            EXPECT_FALSE(outcome.rows.empty());
            for (const std::vector<uint8_t>& row : outcome.rows) {
                // The filter never writes the target row itself.
                EXPECT_TRUE(AllZero(row));
            }
            EXPECT_EQ(0u, outcome.leftAllocated);
        }
    }
}

TEST(HostileCallbacks, AGetRowProcThatDoesNothingExportsZeroRows)
{
    for (const int32_t depth : ExportDepths()) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        FreshFilter filter;
        std::string error;
        ASSERT_TRUE(filter.Load(true, &error)) << error;
        ExportImageFixture image = MakeExportImage(depth, 21, 6);
        TestHost exporter;
        PrepareExport(exporter, image);
        // A first entry without red: no inversion of 1-bit rows.
        if (!image.palette.empty()) {
            image.palette[2] = 0;
        }
        exporter.getRowHook = [](TestHost&, uint8_t*, int32_t, int32_t) {};
        ASSERT_EQ(1, exporter.Run(filter.Entry(), FLTCMD_EXPORT)) << exporter.record.ErrorCode;
        EXPECT_EQ(6u, exporter.CallsOf("GetRowProc").size());
        EXPECT_EQ(0u, GetFilterAllocationCounts().liveBlocks);

        TestHost importer;
        importer.SetInput(exporter.output);
        ASSERT_EQ(1, importer.Run(filter.Entry(), FLTCMD_IMPORT)) << importer.record.ErrorCode;
        ASSERT_EQ(6u, importer.rows.size());
        for (const DeliveredRow& row : importer.rows) {
            EXPECT_TRUE(AllZero(row.bytes));
        }
        EXPECT_EQ(1, importer.Run(filter.Entry(), FLTCMD_RELEASE));
        EXPECT_EQ(0u, GetFilterAllocationCounts().liveBlocks);
    }
}

}  // namespace
