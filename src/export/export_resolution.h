// The header's dots per inch, from the record's pixels per 1000 metres or
// from the screen.
#ifndef PCXFLT_EXPORT_EXPORT_RESOLUTION_H
#define PCXFLT_EXPORT_EXPORT_RESOLUTION_H

#include <stdint.h>

// resolution * 25.4 / 1,000,000, multiplied first, truncated, plus one only
// when the fraction is strictly above one half (63.5 gives 63), in 16 bits.
uint16_t ResolutionToDotsPerInch(int32_t resolution);

// The screen's pixels per inch, truncated (never rounded up), in 16 bits.
// A screen that reports no physical size (0 millimetres or less) gives 0,
// the header's own way of saying that no resolution is known.
uint16_t ScreenDotsPerInch(int32_t pixels, int32_t millimetres);

#endif
