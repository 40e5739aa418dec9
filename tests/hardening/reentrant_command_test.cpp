// A command issued on a record from inside a callback of a command still
// running on that same record is refused with 0 and leaves the record as it
// was; the running command goes on undisturbed. A command on another record
// from inside a callback runs as usual.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hardening_fixtures.h"
#include "test_host.h"

namespace {

enum class Outer { RegionImport, ScaledImport, Query, Export };

struct ReentryCase {
    const char* name;
    Outer outer;
    const char* callback;  // the callback that calls back in
    int32_t inner;         // the command it issues on the same record
};

// A library of its own for each test, so that tests which need a freshly
// loaded one can run after these in the same program.
FilterEntryProc g_entry = nullptr;

FilterEntryProc Entry()
{
    return g_entry;
}

std::vector<uint8_t> RecordBytes(const FLTCLIPDATA& record)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof(record));
}

// What a host sees of one outer command: its result and error code, the
// rows it got or the bytes it was sent.
struct Seen {
    int32_t result = -1;
    int32_t errorCode = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> output;
    int32_t reentries = 0;
    int32_t refused = 0;    // of those, how many returned 0
    int32_t untouched = 0;  // of those, how many left the record as it was
};

const ImportLayout& EightBitLayout()
{
    for (const ImportLayout& layout : ImportLayouts()) {
        if (layout.planes == 1 && layout.bitsPerPlane == 8 && layout.trailingPalette) {
            return layout;
        }
    }
    return ImportLayouts()[0];
}

Seen RunOuter(const ReentryCase& c, bool reenter)
{
    Seen seen;
    TestHost host;
    ExportImageFixture image = MakeExportImage(8, kFixtureWidth, kFixtureHeight);
    // Calls back in with the inner command and checks that it changed nothing.
    auto callBackIn = [&host, &seen, &c, reenter]() {
        if (!reenter) {
            return;
        }
        const std::vector<uint8_t> before = RecordBytes(host.record);
        ++seen.reentries;
        if (Entry()(c.inner, &host.record) == 0) {
            ++seen.refused;
        }
        if (RecordBytes(host.record) == before) {
            ++seen.untouched;
        }
    };
    if (c.outer == Outer::Export) {
        PrepareExport(host, image);
    } else {
        host.SetInput(MakeLayoutFile(EightBitLayout(), kFixtureWidth, kFixtureHeight));
        if (c.outer == Outer::ScaledImport) {
            host.record.Flags = 0x40;
            host.record.Region = RECT{0, 0, 5, 3};
        }
    }
    const std::string callback = c.callback;
    if (callback == "PutRowsProc") {
        host.putRowsHook = [callBackIn](TestHost&, void*, int32_t, int32_t) {
            callBackIn();
            return 1;
        };
    } else if (callback == "ScaleRowProc") {
        host.scaleHook = [callBackIn](TestHost&, const uint8_t* source, uint8_t* destination,
                                      int32_t, int32_t destinationWidth, uint32_t) {
            memcpy(destination, source, static_cast<size_t>(destinationWidth));
            callBackIn();
        };
    } else if (callback == "ReadProc") {
        host.readHook = [callBackIn](TestHost& self, uint8_t* buffer, int32_t count) {
            callBackIn();
            const int64_t left = static_cast<int64_t>(self.input.size()) - self.inputPosition;
            const int32_t n = static_cast<int32_t>(left < count ? (left > 0 ? left : 0) : count);
            memcpy(buffer, self.input.data() + self.inputPosition, static_cast<size_t>(n));
            self.inputPosition += n;
            return n;
        };
    } else if (callback == "GetRowProc") {
        host.getRowHook = [callBackIn, &image](TestHost&, uint8_t* buffer, int32_t rowIndex,
                                               int32_t) {
            const std::vector<uint8_t>& row = image.rowsTopDown[image.height - 1 - rowIndex];
            memcpy(buffer, row.data(), row.size());
            callBackIn();
        };
    }
    const int32_t command = c.outer == Outer::Export  ? FLTCMD_EXPORT
                            : c.outer == Outer::Query ? FLTCMD_QUERY
                                                      : FLTCMD_IMPORT;
    seen.result = host.Run(Entry(), command);
    seen.errorCode = host.record.ErrorCode;
    seen.rows = host.RowsTopDown();
    seen.output = host.output;
    if (c.outer == Outer::Export) {
        host.record.Palette = nullptr;  // the image's own
    } else {
        // The record is the filter's again: the release goes through now.
        EXPECT_EQ(1, host.Run(Entry(), FLTCMD_RELEASE));
        EXPECT_EQ(nullptr, host.record.FilterData);
        EXPECT_EQ(nullptr, host.record.Palette);
    }
    return seen;
}

TEST(ReentrantCommands, AreRefusedAndLeaveTheRecordAlone)
{
    FreshFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Load(false, &error)) << error;
    g_entry = filter.Entry();
    const std::vector<ReentryCase> cases = {
        {"release from PutRowsProc of a region import", Outer::RegionImport, "PutRowsProc",
         FLTCMD_RELEASE},
        {"import from PutRowsProc of a region import", Outer::RegionImport, "PutRowsProc",
         FLTCMD_IMPORT},
        {"query from PutRowsProc of a scaled import", Outer::ScaledImport, "PutRowsProc",
         FLTCMD_QUERY},
        {"release from ScaleRowProc", Outer::ScaledImport, "ScaleRowProc", FLTCMD_RELEASE},
        {"release from ReadProc of the open", Outer::Query, "ReadProc", FLTCMD_RELEASE},
        {"import from ReadProc of an import", Outer::RegionImport, "ReadProc", FLTCMD_IMPORT},
        {"release from GetRowProc of an export", Outer::Export, "GetRowProc", FLTCMD_RELEASE},
        {"export from GetRowProc of an export", Outer::Export, "GetRowProc", FLTCMD_EXPORT},
    };
    for (const ReentryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen plain = RunOuter(c, false);
        const Seen reentered = RunOuter(c, true);
        ASSERT_EQ(1, plain.result) << plain.errorCode;
        ASSERT_GT(reentered.reentries, 0);
        EXPECT_EQ(reentered.reentries, reentered.refused);
        EXPECT_EQ(reentered.reentries, reentered.untouched);
        // The outer command did not notice.
        EXPECT_EQ(plain.result, reentered.result);
        EXPECT_EQ(plain.errorCode, reentered.errorCode);
        EXPECT_EQ(plain.rows, reentered.rows);
        EXPECT_EQ(plain.output, reentered.output);
    }
}

// The refusal is for the running record alone: another record's command
// from inside a callback runs, and after the outer command has returned
// its own record takes commands again.
TEST(ReentrantCommands, OtherRecordsRunAsUsual)
{
    FreshFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Load(false, &error)) << error;
    g_entry = filter.Entry();
    TestHost other;
    other.SetInput(MakeLayoutFile(ImportLayouts()[0], 5, 3));
    int32_t otherQuery = -1;
    TestHost host;
    host.SetInput(MakeLayoutFile(EightBitLayout(), kFixtureWidth, kFixtureHeight));
    host.putRowsHook = [&other, &otherQuery](TestHost&, void*, int32_t, int32_t) {
        if (otherQuery < 0) {
            otherQuery = Entry()(FLTCMD_QUERY, &other.record);
        }
        return 1;
    };
    ASSERT_EQ(1, host.Run(Entry(), FLTCMD_IMPORT));
    EXPECT_EQ(1, otherQuery);
    EXPECT_EQ(5, other.record.Width);
    EXPECT_EQ(1, Entry()(FLTCMD_QUERY, &host.record));
    EXPECT_EQ(1, Entry()(FLTCMD_RELEASE, &host.record));
    EXPECT_EQ(nullptr, host.record.FilterData);
    EXPECT_EQ(1, Entry()(FLTCMD_RELEASE, &other.record));
}

}  // namespace
