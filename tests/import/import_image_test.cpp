// The import command: opening or reusing the open file, the description,
// the opening PutRowsProc call, the choice of path, the result.
#include <gtest/gtest.h>

#include "synthetic_images.h"

namespace {

std::vector<uint8_t> SmallFile()
{
    return MakeFile(MakeFileImage(AllLayouts()[7], 7, 3, 21));
}

TEST(ImportImage, OpeningCallCarriesTheRecordAndSixZeros)
{
    ImportHost host(SmallFile());
    ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
    const auto puts = host.CallsOf("PutRowsProc");
    ASSERT_EQ(4u, puts.size());
    EXPECT_EQ(static_cast<const void*>(&host.record), puts[0].pointer);
    EXPECT_EQ((std::vector<int64_t>{0, 0, 0, 0, 0, 0, host.putRowsData}), puts[0].args);
    // Nothing of the body is read before it.
    for (const CallbackCall& call : host.calls) {
        if (call.name == "PutRowsProc") {
            break;
        }
        EXPECT_FALSE(call.name == "SeekProc" && call.args[0] == 128) << "body reached early";
    }
    EXPECT_EQ(7, host.record.Width);
    EXPECT_EQ(3, host.record.Height);
    EXPECT_EQ(3 * 24, host.record.ImageSize);
    EXPECT_EQ(1, host.record.HostField12);
    EXPECT_EQ(1, host.record.HostField16);
    EXPECT_EQ(1, host.record.HostField52);
    EXPECT_EQ(1, host.record.HostField200);
    EXPECT_EQ(0, host.record.HostField204);
}

TEST(ImportImage, ReusesTheFileTheQueryOpened)
{
    ImportHost host(SmallFile());
    ASSERT_EQ(1, host.Run(FLTCMD_QUERY));
    const size_t seeksAfterQuery = host.CallsOf("SeekProc").size();
    host.record.Width = 1000;
    host.record.Height = 1;
    host.record.ImageSize = 5;
    host.record.HostField204 = 9;
    ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
    const auto seeks = host.CallsOf("SeekProc");
    // One seek of its own, to the body: no second open.
    ASSERT_EQ(seeksAfterQuery + 1, seeks.size());
    EXPECT_EQ((std::vector<int64_t>{128, 0}), seeks.back().args);
    EXPECT_EQ(7, host.record.Width);
    EXPECT_EQ(3, host.record.Height);
    EXPECT_EQ(72, host.record.ImageSize);
    EXPECT_EQ(0, host.record.HostField204);
    EXPECT_EQ(3u, host.rows.size());
}

TEST(ImportImage, RepeatedImportReadsTheBodyAgain)
{
    ImportHost host(SmallFile());
    ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
    const auto first = host.RowsTopDown();
    host.rows.clear();
    ASSERT_EQ(1, host.Run(FLTCMD_IMPORT));
    EXPECT_EQ(first, host.RowsTopDown());
}

// A file that the open rejected stays attached; importing it again does
// not decode anything, and the host hears nothing.
TEST(ImportImage, RecordOfAFailedOpenIsNotDecoded)
{
    std::vector<uint8_t> file = SmallFile();
    file[1] = 4;  // an unknown version
    for (bool queried : {true, false}) {
        SCOPED_TRACE(queried ? "after a failed query" : "after a failed import");
        ImportHost host(file);
        EXPECT_EQ(0, host.Run(queried ? FLTCMD_QUERY : FLTCMD_IMPORT));
        ASSERT_NE(nullptr, host.record.FilterData);
        host.calls.clear();
        host.record.ErrorCode = 0;
        EXPECT_EQ(0, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
        EXPECT_TRUE(host.calls.empty()) << host.calls.size() << " callback calls";
    }
}

TEST(ImportImage, FailedOpenAlwaysReportsBadFile)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> badLayout = SmallFile();
    badLayout[65] = 5;  // five planes
    std::vector<uint8_t> shortHeader = SmallFile();
    shortHeader.resize(60);
    const std::vector<Case> cases = {
        {"empty file (the read fails first)", {}},
        {"short header", shortHeader},
        {"no accepted layout", badLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportHost host(c.file);
        EXPECT_EQ(0, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
        EXPECT_TRUE(host.CallsOf("PutRowsProc").empty());
    }
}

TEST(ImportImage, HostMayRefuseAtTheOpeningCall)
{
    for (bool hostError : {false, true}) {
        SCOPED_TRACE(hostError ? "with FLTERR_HOST" : "plain refusal");
        ImportHost host(SmallFile());
        host.Refuse("PutRowsProc", 1, hostError);
        EXPECT_EQ(0, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(hostError ? FLTERR_HOST : FLTERR_CALLBACK, host.record.ErrorCode);
        EXPECT_EQ(1u, host.CallsOf("PutRowsProc").size());
        EXPECT_EQ(0u, host.CallsAfter("SeekProc", "PutRowsProc", 1));
        EXPECT_EQ(0u, host.CallsAfter("ReadProc", "PutRowsProc", 1));
    }
}

// A code that stands at the end of a path that delivered everything makes
// the import fail: an 8-bit file without its trailing palette, scaled so
// that the last row is not needed, keeps the open's FLTERR_FORMAT.
TEST(ImportImage, CodeLeftStandingFailsTheImport)
{
    const FileImage image = MakeFileImage(AllLayouts()[3], 8, 6, 2);
    const PcxHeaderFields header = HeaderFor(image, 0);
    const std::vector<uint8_t> file = MakePcxFile(header, PlaneLines(image));  // no palette
    {
        ImportHost host(file);
        host.record.Flags = 0x40;
        host.record.Region.right = 7;
        host.record.Region.bottom = 1;
        EXPECT_EQ(0, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(FLTERR_FORMAT, host.record.ErrorCode);
        EXPECT_EQ(2u, host.rows.size());
    }
    {
        // Down to the last row, the end-of-data rule clears it.
        ImportHost host(file);
        EXPECT_EQ(1, host.Run(FLTCMD_IMPORT));
        EXPECT_EQ(0, host.record.ErrorCode);
    }
}

}  // namespace
