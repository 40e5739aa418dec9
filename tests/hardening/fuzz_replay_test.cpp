// The fuzz targets' operations, run in every build on the inputs that
// matter: every input that ever failed (fuzz/crashers/<target>/), the
// synthetic seeds (fuzz/seeds/) and the sample files from other programs.
// Each runs in a freshly loaded filter library whose allocations are
// watched: no promise broken, nothing left allocated. (fuzz/CMakeLists.txt
// adds the fuzz host and the operations to this program.)
#include <stdint.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter_allocation_hooks.h"
#include "fuzz_operations.h"
#include "hardening_fixtures.h"
#include "test_support.h"

namespace {

typedef std::string (*FuzzOperation)(FilterEntryProc entry, const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name;  // as in fuzz/crashers/<name> and fuzz_<name>
    FuzzOperation run;
    const char* seeds;  // fuzz/seeds/<seeds>
};

const FuzzTarget kTargets[] = {
    {"query_import", RunQueryImportRelease, "import"},
    {"scaled_import", RunScaledImport, "import"},
    {"export", RunExport, "export"},
};

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "README.md") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Runs one input; returns what went wrong, "" when nothing did.
std::string Replay(const FuzzTarget& target, const std::string& path)
{
    FreshFilter filter;
    std::string error;
    if (!filter.Load(true, &error)) {
        return error;
    }
    const std::vector<uint8_t> input = ReadFileBytes(path);
    const std::string broken = target.run(filter.Entry(), input.data(), input.size());
    if (!broken.empty()) {
        return "broken promise: " + broken;
    }
    const FilterAllocationCounts counts = GetFilterAllocationCounts();
    if (counts.liveBlocks != 0) {
        return std::to_string(counts.liveBlocks) + " blocks of the filter left allocated";
    }
    return "";
}

void ReplayFolder(const FuzzTarget& target, const std::string& folder, size_t* replayed)
{
    for (const std::string& path : FilesIn(folder)) {
        SCOPED_TRACE(std::string("fuzz_") + target.name + " on " + path);
        EXPECT_EQ("", Replay(target, path));
        ++*replayed;
    }
}

TEST(FuzzReplay, EveryInputThatEverFailedHoldsNow)
{
    size_t replayed = 0;
    for (const FuzzTarget& target : kTargets) {
        const std::string folder = SourceDir() + "/fuzz/crashers/" + target.name;
        ASSERT_TRUE(FileExists(folder + "/README.md")) << "no crashers folder at " << folder;
        ReplayFolder(target, folder, &replayed);
    }
    RecordProperty("replayed", static_cast<int>(replayed));
}

TEST(FuzzReplay, EverySyntheticSeedRunsClean)
{
    for (const FuzzTarget& target : kTargets) {
        size_t replayed = 0;
        ReplayFolder(target, SourceDir() + "/fuzz/seeds/" + target.seeds, &replayed);
        EXPECT_GT(replayed, 10u) << "too few seeds for fuzz_" << target.name;
    }
}

TEST(FuzzReplay, EverySampleFileRunsCleanThroughBothImports)
{
    const std::string corpus = CorpusDir();
    if (!FileExists(corpus + "/README.md")) {
        SKIP_OR_FAIL("no sample files at " + corpus);
    }
    for (const FuzzTarget& target : kTargets) {
        if (std::string(target.seeds) == "import") {
            size_t replayed = 0;
            ReplayFolder(target, corpus, &replayed);
            EXPECT_GT(replayed, 10u);
        }
    }
}

}  // namespace
