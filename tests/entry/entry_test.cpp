// The entry point through the real filter library: the first-call rule,
// dispatch of command codes, and the release command.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "filter_library.h"
#include "fltclipdata.h"
#include "test_host.h"
#include "test_support.h"
#include "tskutl_control.h"

namespace {

std::vector<uint8_t> RecordBytes(const FLTCLIPDATA& record)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    // The host's own storage (the compression text) is not the filter's.
    return std::vector<uint8_t>(bytes, bytes + offsetof(FLTCLIPDATA, HostStorage));
}

// Loads the filter afresh through a library object of its own, because whether the language module
// was already obtained is remembered between calls.
class FirstCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before any command runs, or the first one would find the module.
        TskUtlSetLanguageModuleAvailable(0);
        ASSERT_TRUE(library_.Load(FilterLibrary::DefaultPath())) << library_.LastError();
    }
    void TearDown() override
    {
        library_.Unload();
        // The switch outlives the test, so it is turned on again for the tests that follow.
        TskUtlSetLanguageModuleAvailable(1);
    }
    FilterLibrary library_;
};

TEST_F(FirstCallTest, WithoutLanguageModuleEveryCommandFailsAndLeavesTheRecordAlone)
{
    TestHost host;
    host.record.ErrorCode = 0;
    // A value other than 0, so that a filter clearing the field would be noticed.
    host.record.Width = 7;
    const std::vector<uint8_t> before = RecordBytes(host.record);
    // The counter is not reset between tests, so only its growth is compared: eight commands, one
    // request each.
    const int callsBefore = TskUtlLanguageModuleCalls();
    for (int32_t command : {-1, 0, 1, 2, 3, 4, 6, 11}) {
        EXPECT_EQ(0, host.Run(library_.Entry(), command)) << "command " << command;
    }
    EXPECT_EQ(before, RecordBytes(host.record));
    EXPECT_EQ(0, host.record.ErrorCode);
    EXPECT_TRUE(host.calls.empty());
    // Every call asked again, with the module's name.
    EXPECT_EQ(8, TskUtlLanguageModuleCalls() - callsBefore);
    EXPECT_STREQ("UiLangRes.dll", TskUtlLastModuleName());
}

TEST_F(FirstCallTest, PendingCommandRunsOnceTheModuleIsThere)
{
    TestHost host;
    EXPECT_EQ(0, host.Run(library_.Entry(), FLTCMD_RELEASE));
    TskUtlSetLanguageModuleAvailable(1);
    // Taken after the failed command, so the count covers only the two runs that follow. The first
    // obtains the module and the second must not ask.
    const int callsBefore = TskUtlLanguageModuleCalls();
    EXPECT_EQ(1, host.Run(library_.Entry(), FLTCMD_RELEASE));
    EXPECT_EQ(1, host.Run(library_.Entry(), 4));
    // Obtained once, then never asked for again.
    EXPECT_EQ(1, TskUtlLanguageModuleCalls() - callsBefore);
    // With the module withdrawn again, a command still returns 1, which shows that the filter goes
    // by what it obtained earlier.
    TskUtlSetLanguageModuleAvailable(0);
    EXPECT_EQ(1, host.Run(library_.Entry(), 5));
}

TEST(Dispatch, CommandsThatDoNothingReturnOneAndLeaveTheRecordAsItWas)
{
    ASSERT_TRUE(FilterLibrary::Shared().IsLoaded()) << FilterLibrary::Shared().LastError();
    TestHost host;
    host.record.Width = 640;
    host.record.Height = 480;
    host.record.BitsPerPixel = 8;
    host.record.ErrorCode = 1234;
    const std::vector<uint8_t> before = RecordBytes(host.record);
    // The extremes of the 32-bit range are included so that a dispatch by table or range has to
    // cope with them too.
    for (int32_t command : {0, 4, 5, 7, 8, 9, 10, 11, -1, 1000, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(1, host.Run(command)) << "command " << command;
        EXPECT_EQ(before, RecordBytes(host.record)) << "command " << command;
    }
    EXPECT_TRUE(host.calls.empty());
}

TEST(Release, FreshRecordTwiceIsHarmless)
{
    TestHost host;
    // The snapshot holds the pointer fields as well, so neither release may leave anything behind
    // in them.
    const std::vector<uint8_t> before = RecordBytes(host.record);
    EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
    EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
    EXPECT_EQ(before, RecordBytes(host.record));
}

TEST(Release, FreesAPaletteWhoeverAllocatedItAndClearsTheText)
{
    TestHost host;
    host.record.PaletteSize = 16;
    // Three bytes for each of the 16 entries. The test allocates this itself, without a query
    // before it, so the release cannot depend on the filter's own state being attached.
    host.record.Palette = static_cast<uint8_t*>(calloc(16 * 3, 1));
    const WCHAR text[] = {'x', 0};
    host.record.SetCompressionType(text);
    ASSERT_EQ("x", CompressionText(host.record));

    EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
    EXPECT_EQ(nullptr, host.record.Palette);
    // Only the pointer is cleared; the entry count keeps its value after a release.
    EXPECT_EQ(16, host.record.PaletteSize);
    EXPECT_EQ(nullptr, host.record.GetCompressionType());
    EXPECT_EQ(nullptr, host.record.FilterData);
}

}  // namespace
