#include "export_resolution.h"

#include <math.h>

namespace {

// Rounds to double precision. 32-bit x86 code may keep intermediates in the
// x87's wider registers, where 1920 * 25.4 / 508 comes out just below 96 and
// truncates to 95; a store to memory gives every build the same answer.
double InDouble(double value)
{
    volatile double stored = value;
    return stored;
}

// The low 16 bits of a value already truncated towards zero. fmod keeps the
// conversion defined whatever the magnitude.
uint16_t LowWord(double truncated)
{
    const int32_t wrapped = static_cast<int32_t>(fmod(truncated, 65536.0));
    return static_cast<uint16_t>(wrapped);
}

}  // namespace

uint16_t ResolutionToDotsPerInch(int32_t resolution)
{
    // Multiplied before divided: the order decides the last bits of a result
    // that lies next to a half, and with it the rounding.
    const double exact = InDouble(InDouble(static_cast<double>(resolution) * 25.4) / 1000000.0);
    const double truncated = trunc(exact);
    uint16_t value = LowWord(truncated);
    if (exact - truncated > 0.5) {
        value = static_cast<uint16_t>(value + 1);
    }
    return value;
}

uint16_t ScreenDotsPerInch(int32_t pixels, int32_t millimetres)
{
    if (millimetres <= 0) {
        return 0;
    }
    const double perInch =
        InDouble(InDouble(static_cast<double>(pixels) * 25.4) / static_cast<double>(millimetres));
    return LowWord(trunc(perInch));
}
