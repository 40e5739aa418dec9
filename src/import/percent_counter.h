// Percent done row after row: for n = 0, 1, 2, ... the value
// MulDiv(n, 100, units) reports, kept as a quotient and a remainder of
// 100 n + units / 2 so that a row costs an addition and a compare instead of
// a call into the platform (a per-row kernel32 call is dear under wine).
#ifndef PCXFLT_IMPORT_PERCENT_COUNTER_H
#define PCXFLT_IMPORT_PERCENT_COUNTER_H

#include <stdint.h>

struct PercentCounter {
    int32_t percent = 0;     // MulDiv(n, 100, units) for the current n
    uint32_t remainder = 0;  // (100 n + units / 2) mod units
    uint32_t units = 0;      // 0: no units, MulDiv's -1 throughout
};

inline void StartPercentCounter(PercentCounter* counter, int32_t units)
{
    if (units < 1) {
        counter->percent = -1;
        counter->remainder = 0;
        counter->units = 0;
        return;
    }
    counter->percent = 0;
    counter->remainder = static_cast<uint32_t>(units) / 2;
    counter->units = static_cast<uint32_t>(units);
}

// From n to n + 1. Halves round up, as MulDiv's do for these values.
inline void AdvancePercentCounter(PercentCounter* counter)
{
    if (counter->units == 0) {
        return;
    }
    counter->remainder += 100;  // below 2^31 + 100: no wrap in 32 bits
    while (counter->remainder >= counter->units) {
        counter->remainder -= counter->units;
        ++counter->percent;
    }
}

#endif
