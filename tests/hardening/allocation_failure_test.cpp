// Every allocation of every operation made to fail, one at a time and from
// one on, in a freshly loaded filter library: the operation fails with the
// memory error (or, for the import command's own open, the bad-file error),
// never crashes, and nothing the filter allocated outlives the release.
#include <stdint.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter_allocation_hooks.h"
#include "hardening_fixtures.h"
#include "test_host.h"
#include "test_support.h"

namespace {

enum class Operation {
    Query,
    RegionImportOwnOpen,
    RegionImportAfterQuery,
    ScaledImportOwnOpen,
    ScaledImportAfterQuery,
    Export,
};

const char* OperationName(Operation operation)
{
    switch (operation) {
    case Operation::Query: return "query";
    case Operation::RegionImportOwnOpen: return "region import with its own open";
    case Operation::RegionImportAfterQuery: return "region import after a query";
    case Operation::ScaledImportOwnOpen: return "scaled import with its own open";
    case Operation::ScaledImportAfterQuery: return "scaled import after a query";
    case Operation::Export: return "export";
    }
    return "?";
}

bool QueriesFirst(Operation operation)
{
    return operation == Operation::RegionImportAfterQuery ||
           operation == Operation::ScaledImportAfterQuery;
}

// What one run produced, to set a run with a failed allocation beside the
// run without.
struct Outcome {
    int32_t result = -1;
    int32_t errorCode = 0;
    std::string compressionText;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> output;
    std::vector<FilterAllocation> allocations;
    size_t liveBlocksAfterRelease = 0;
};

struct SweepCase {
    Operation operation;
    std::vector<uint8_t> file;              // imports and the query
    ExportImageFixture exportImage;         // the export
};

// Runs the operation once in a fresh library; failAt 0 fails nothing.
bool RunOnce(SweepCase& sweep, int32_t failAt, bool andEveryLater, Outcome* outcome)
{
    FreshFilter filter;
    std::string error;
    if (!filter.Load(true, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    TestHost host;
    const FilterEntryProc entry = filter.Entry();
    int32_t command = FLTCMD_QUERY;
    if (sweep.operation == Operation::Export) {
        PrepareExport(host, sweep.exportImage);
        command = FLTCMD_EXPORT;
    } else {
        host.SetInput(sweep.file);
        if (sweep.operation != Operation::Query) {
            command = FLTCMD_IMPORT;
        }
        if (sweep.operation == Operation::RegionImportOwnOpen ||
            sweep.operation == Operation::RegionImportAfterQuery) {
            host.record.Region = RECT{2, 1, 9, 5};
        } else if (sweep.operation != Operation::Query) {
            host.record.Flags = 0x40;
            host.record.Region = RECT{0, 0, 4, 3};  // 5 x 4, fewer rows than the file
        }
    }
    if (QueriesFirst(sweep.operation)) {
        if (host.Run(entry, FLTCMD_QUERY) != 1) {
            ADD_FAILURE() << "the query before the import failed with " << host.record.ErrorCode;
            return false;
        }
        ResetFilterAllocationCounts();
    }
    if (failAt > 0) {
        ArmFilterAllocationFailure(failAt, andEveryLater);
    }
    outcome->result = host.Run(entry, command);
    DisarmFilterAllocationFailure();
    outcome->errorCode = host.record.ErrorCode;
    outcome->compressionText = CompressionText(host.record);
    outcome->rows = host.RowsTopDown();
    outcome->output = host.output;
    outcome->allocations = FilterAllocationLog();
    if (sweep.operation != Operation::Export) {
        EXPECT_EQ(1, host.Run(entry, FLTCMD_RELEASE));
        EXPECT_EQ(nullptr, host.record.FilterData);
        EXPECT_EQ(nullptr, host.record.Palette);
    }
    outcome->liveBlocksAfterRelease = GetFilterAllocationCounts().liveBlocks;
    return true;
}

bool OpensHere(Operation operation)
{
    return operation == Operation::Query || operation == Operation::RegionImportOwnOpen ||
           operation == Operation::ScaledImportOwnOpen;
}

// The error that failing allocation n (and, with andEveryLater, every later
// one) must leave. The open's allocations are numbers 1 to openAllocations;
// `textAllocations` are those whose failure only costs the compression text.
int32_t ExpectedError(Operation operation, int32_t n, bool andEveryLater, int32_t openAllocations,
                      const std::set<int32_t>& textAllocations)
{
    if (operation != Operation::RegionImportOwnOpen &&
        operation != Operation::ScaledImportOwnOpen) {
        return FLTERR_NOMEMORY;
    }
    const int32_t lastFailing = andEveryLater ? openAllocations : std::min(n, openAllocations);
    for (int32_t m = n; m <= lastFailing; ++m) {
        if (textAllocations.count(m) == 0) {
            // The open itself fails, and the import command reports that so.
            return FLTERR_BADFILE;
        }
    }
    return FLTERR_NOMEMORY;  // the open survived; the import path's own block failed
}

// The sweep itself: a baseline run, then every allocation number n made to
// fail, alone and together with all later ones.
void Sweep(SweepCase sweep, int32_t openAllocations)
{
    Outcome baseline;
    ASSERT_TRUE(RunOnce(sweep, 0, false, &baseline));
    ASSERT_EQ(1, baseline.result) << "error " << baseline.errorCode;
    ASSERT_EQ(0u, baseline.liveBlocksAfterRelease) << "the filter leaks without any failure";
    const int32_t total = static_cast<int32_t>(baseline.allocations.size());
    ASSERT_GT(total, 0);

    // The one-at-a-time pass runs first and finds the text's allocations.
    std::set<int32_t> textAllocations;
    for (const bool andEveryLater : {false, true}) {
        for (int32_t n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::string(andEveryLater ? "allocations from " : "allocation ") +
                         std::to_string(n) + " of " + std::to_string(total) + " failing");
            Outcome failed;
            ASSERT_TRUE(RunOnce(sweep, n, andEveryLater, &failed));
            EXPECT_EQ(0u, failed.liveBlocksAfterRelease) << "blocks left behind";
            ASSERT_GE(failed.allocations.size(), static_cast<size_t>(n));
            EXPECT_TRUE(failed.allocations[static_cast<size_t>(n) - 1].failed);
            if (failed.result == 1) {
                // Only the compression text may go missing: the open goes on
                // without it and everything else comes out as before.
                EXPECT_FALSE(baseline.compressionText.empty());
                EXPECT_TRUE(failed.compressionText.empty());
                EXPECT_EQ(0, failed.errorCode);
                EXPECT_EQ(baseline.rows, failed.rows);
                EXPECT_EQ(baseline.output, failed.output);
                if (!andEveryLater) {
                    textAllocations.insert(n);
                }
                continue;
            }
            EXPECT_EQ(0, failed.result);
            EXPECT_EQ(ExpectedError(sweep.operation, n, andEveryLater, openAllocations,
                                    textAllocations),
                      failed.errorCode);
        }
    }
    // The text is one buffer and its shrink: those two, and no other
    // allocation, may fail without failing the operation.
    EXPECT_EQ(OpensHere(sweep.operation) ? 2u : 0u, textAllocations.size());
}

// How many allocations the open of the file makes (a query alone).
int32_t OpenAllocations(const std::vector<uint8_t>& file)
{
    SweepCase query{Operation::Query, file, {}};
    Outcome outcome;
    if (!RunOnce(query, 0, false, &outcome)) {
        return -1;
    }
    return static_cast<int32_t>(outcome.allocations.size());
}

class ImportAllocationFailure : public ::testing::TestWithParam<ImportLayout> {};

TEST_P(ImportAllocationFailure, EveryAllocationOfEveryImportOperationCanFail)
{
    const ImportLayout& layout = GetParam();
    const std::vector<uint8_t> file = MakeLayoutFile(layout, kFixtureWidth, kFixtureHeight);
    const int32_t openAllocations = OpenAllocations(file);
    ASSERT_GT(openAllocations, 0);
    for (Operation operation :
         {Operation::Query, Operation::RegionImportOwnOpen, Operation::RegionImportAfterQuery,
          Operation::ScaledImportOwnOpen, Operation::ScaledImportAfterQuery}) {
        SCOPED_TRACE(OperationName(operation));
        Sweep(SweepCase{operation, file, {}}, openAllocations);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, ImportAllocationFailure, ::testing::ValuesIn(ImportLayouts()),
                         [](const ::testing::TestParamInfo<ImportLayout>& param) {
                             return std::string(param.param.name);
                         });

class ExportAllocationFailure : public ::testing::TestWithParam<int32_t> {};

TEST_P(ExportAllocationFailure, EveryAllocationOfTheExportCanFail)
{
    SweepCase sweep{Operation::Export, {}, MakeExportImage(GetParam(), 13, 5)};
    Sweep(sweep, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, ExportAllocationFailure, ::testing::ValuesIn(ExportDepths()),
                         [](const ::testing::TestParamInfo<int32_t>& param) {
                             return "depth_" + std::to_string(param.param);
                         });

TEST(AllocationHooks, SeeOnlyTheFilterLibrarysOwnAllocations)
{
    FreshFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Load(true, &error)) << error;
    // The test program's own allocations do not go through the library's
    // import slots.
    std::vector<uint8_t> mine(4096, 1);
    void* block = calloc(16, 16);
    free(block);
    EXPECT_EQ(0, GetFilterAllocationCounts().allocations);

    TestHost host;
    host.SetInput(MakeLayoutFile(ImportLayouts()[0], 3, 2));
    ASSERT_EQ(1, host.Run(filter.Entry(), FLTCMD_QUERY)) << host.record.ErrorCode;
    const FilterAllocationCounts afterQuery = GetFilterAllocationCounts();
    EXPECT_GT(afterQuery.allocations, 0);
    EXPECT_GT(afterQuery.liveBlocks, 0u);  // the open's blocks belong to the record now
    ASSERT_EQ(1, host.Run(filter.Entry(), FLTCMD_RELEASE));
    EXPECT_EQ(0u, GetFilterAllocationCounts().liveBlocks);
}

TEST(AllocationHooks, RefuseALibraryThatIsAlreadyLoaded)
{
    FilterLibrary other;
    ASSERT_TRUE(other.Load(FilterLibrary::DefaultPath())) << other.LastError();
    FreshFilter filter;
    std::string error;
    EXPECT_FALSE(filter.Load(true, &error));
    EXPECT_NE(std::string::npos, error.find("already loaded")) << error;
    other.Unload();
    EXPECT_FALSE(FilterLibraryIsLoaded());
}

}  // namespace
