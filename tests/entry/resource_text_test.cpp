// Texts from the language resource module, through the filter's own loader.
#include <stdlib.h>

#include <string>

#include "dll_main.h"
#include "host_ui_language.h"
#include "load_resource_text.h"
#include "module_state.h"
#include <gtest/gtest.h>

namespace {

// Spelled out character by character because an L"" literal has type wchar_t, which need not be
// the type behind WCHAR.
const WCHAR kModuleName[] = {'U', 'i', 'L', 'a', 'n', 'g', 'R', 'e', 's', '.', 'd', 'l', 'l', 0};

// Null gives an empty string, so a failed load shows up as a text mismatch and not as a crash.
// Only the low byte of each character is kept, which is enough for the ASCII texts compared here.
std::string Narrow(const WCHAR* text)
{
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) {
        narrow.push_back(static_cast<char>(*text));
    }
    return narrow;
}

class ResourceTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the first assertion: TearDown runs even when SetUp fails, and would
        // otherwise put back null.
        saved_ = ResourceModule;
        module_ = IGLB_UILanguage::GetInst().GetLanguageModule(kModuleName);
        ASSERT_NE(nullptr, module_);
        // Process attach stores the handle it is given.
        ASSERT_EQ(TRUE, DllMain(static_cast<HINSTANCE>(module_), DLL_PROCESS_ATTACH, nullptr));
        ASSERT_EQ(module_, ResourceModule);
    }
    void TearDown() override { ResourceModule = saved_; }
    HMODULE saved_ = nullptr;
    HMODULE module_ = nullptr;
};

TEST_F(ResourceTextTest, LoadsTheCompressionTextsShrunkToFit)
{
    WCHAR* rle = LoadResourceText(28733);
    WCHAR* plain = LoadResourceText(28736);
    EXPECT_EQ("RLE compressed", Narrow(rle));
    EXPECT_EQ("Uncompressed", Narrow(plain));
    // The caller owns each returned text and releases it with free().
    free(rle);
    free(plain);
}

TEST_F(ResourceTextTest, MissingIdGivesNull)
{
    // 28734 lies between two ids that do have texts, so a neighbour must not be returned for it.
    EXPECT_EQ(nullptr, LoadResourceText(28734));
    EXPECT_EQ(nullptr, LoadResourceText(0));
}

TEST(ResourceTextWithoutModule, TheLibrarysOwnModuleHasNoTexts)
{
    const HMODULE saved = ResourceModule;
    ResourceModule = nullptr;
    // An EXPECT and not an ASSERT, so that the restore below runs even on failure.
    EXPECT_EQ(nullptr, LoadResourceText(28733));
    ResourceModule = saved;
}

}  // namespace
