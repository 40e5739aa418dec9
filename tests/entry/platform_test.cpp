// The platform functions the filter relies on. On Windows these are the
// real ones, so the same table checks our stand-ins against them.
#include <stdint.h>

#include "dll_main.h"
#include "win32_api.h"
#include <gtest/gtest.h>

namespace {

// The product is formed in 64 bits before the division, so INT32_MAX * INT32_MAX / INT32_MAX comes
// back whole. -1 stands both for a zero divisor and for a quotient that does not fit: 65536 *
// 65536 / 2 is 2^31, one more than INT32_MAX.
TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero)
{
    struct Case {
        int32_t a, b, c, expected;
    };
    const Case cases[] = {
        {1, 100, 8, 13},      // 12.5 rounds up
        {1, 100, 3, 33},      // 33.33
        {2, 100, 3, 67},      // 66.67
        {199, 100, 200, 100}, // 99.5
        {0, 100, 7, 0},
        {-1, 100, 8, -13},    // -12.5 rounds away from zero
        {1, -100, 8, -13},
        {1, 100, -8, -13},
        {-1, -100, -8, -13},
        {-1, 100, -8, 13},
        {7, 1, 2, 4},
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},  // the exact 64-bit product
        {65536, 65536, 2, -1},                          // beyond 32 bits
        {1, 1, 0, -1},                                  // zero divisor
        {0, 0, 0, -1},
        {100000, 100000, 100000, 100000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, MulDiv(c.a, c.b, c.c)) << c.a << " * " << c.b << " / " << c.c;
    }
}

TEST(IsRectEmpty, RightAndBottomMustExceedLeftAndTop)
{
    struct Case {
        RECT rect;
        bool empty;
    };
    // The signs of the edges do not matter, only their order: {-5, -5, 3, 3} has an area, while
    // {10, 20, 5, 40} is empty because right lies left of left.
    const Case cases[] = {
        {{0, 0, 0, 0}, true},   {{0, 0, 1, 1}, false}, {{10, 20, 5, 40}, true},
        {{0, 0, 5, 0}, true},   {{-5, -5, 3, 3}, false}, {{3, 3, 3, 9}, true},
    };
    for (const Case& c : cases) {
        // A BOOL is true for any nonzero value, so it is reduced to a bool before the comparison.
        EXPECT_EQ(c.empty, IsRectEmpty(&c.rect) != 0)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    }
}

TEST(ScreenMetrics, TheScreenContextAnswersAllFourSizes)
{
    HDC dc = GetDC(nullptr);
    ASSERT_NE(nullptr, dc);
    EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0);
    EXPECT_GT(GetDeviceCaps(dc, VERTRES), 0);
    EXPECT_GT(GetDeviceCaps(dc, HORZSIZE), 0);
    EXPECT_GT(GetDeviceCaps(dc, VERTSIZE), 0);
#if !defined(_WIN32)
    EXPECT_EQ(1920, GetDeviceCaps(dc, HORZRES));
    EXPECT_EQ(508, GetDeviceCaps(dc, HORZSIZE));
    EXPECT_EQ(1080, GetDeviceCaps(dc, VERTRES));
    EXPECT_EQ(286, GetDeviceCaps(dc, VERTSIZE));
    // Both pixel sizes come first, then both millimetre sizes. The context already held in dc must
    // answer with the new values.
    PlatformSetScreenMetrics(1024, 768, 271, 203);
    EXPECT_EQ(1024, GetDeviceCaps(dc, HORZRES));
    EXPECT_EQ(271, GetDeviceCaps(dc, HORZSIZE));
    // The metrics outlive this context, so the defaults are put back for the tests that follow.
    PlatformSetScreenMetrics(1920, 1080, 508, 286);
#endif
    ReleaseDC(nullptr, dc);
}

TEST(DllMain, AcceptsTheFourLoaderReasonsOnly)
{
    // Process attach also stores the module handle, so it is left to the resource text fixture,
    // which restores that handle.
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH}) {
        EXPECT_EQ(TRUE, DllMain(nullptr, reason, nullptr)) << reason;
    }
    // The loader's reasons run from 0 to 3, so 4 is the first value outside them.
    EXPECT_EQ(FALSE, DllMain(nullptr, 4, nullptr));
    EXPECT_EQ(FALSE, DllMain(nullptr, 0xFFFFFFFFu, nullptr));
}

}  // namespace
