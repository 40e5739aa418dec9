// The per-row percent against the platform's MulDiv (kernel32's under wine).
#include <stdint.h>

#include "percent_counter.h"
#include "win32_api.h"
#include <gtest/gtest.h>

namespace {

TEST(PercentCounter, AgreesWithMulDivForEveryRow)
{
    // Fewer units than percent steps, around 100 and 200 (halves), odd and
    // even, and a 16-bit image's height.
    const int32_t unitCounts[] = {1, 2, 3, 7, 8, 50, 99, 100, 101, 199, 200, 201, 1000, 4000, 65535};
    for (int32_t units : unitCounts) {
        PercentCounter counter;
        StartPercentCounter(&counter, units);
        for (int32_t n = 0; n < units; ++n) {
            ASSERT_EQ(MulDiv(n, 100, units), counter.percent) << n << " of " << units;
            AdvancePercentCounter(&counter);
        }
        EXPECT_EQ(MulDiv(units, 100, units), counter.percent) << units;
    }
}

TEST(PercentCounter, NoUnitsGivesMulDivsFailure)
{
    PercentCounter counter;
    StartPercentCounter(&counter, 0);
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(MulDiv(n, 100, 0), counter.percent);
        AdvancePercentCounter(&counter);
    }
}

}  // namespace
