// Reducing samples of any maximum value to 8 bits, and laying a colour
// with an alpha channel on a white background. The filter's rows hold 8
// bits a colour channel and no transparency.
#ifndef PCXCONV_SAMPLE_SCALING_H
#define PCXCONV_SAMPLE_SCALING_H

#include <stdint.h>

// A sample of 0..maxval as 0..255, rounded to nearest.
inline uint8_t ScaleSampleTo8(uint64_t value, uint64_t maxval)
{
    if (maxval == 255) {
        return static_cast<uint8_t>(value);
    }
    return static_cast<uint8_t>((value * 255 + maxval / 2) / maxval);
}

// The sample `value` with opacity `alpha` (both 0..maxval) over white, as
// 0..255: (value × alpha + maxval × (maxval − alpha)) / maxval, scaled.
inline uint8_t FlattenOnWhiteTo8(uint64_t value, uint64_t alpha, uint64_t maxval)
{
    const uint64_t square = maxval * maxval;
    const uint64_t mixed = value * alpha + maxval * (maxval - alpha);
    return static_cast<uint8_t>((mixed * 255 + square / 2) / square);
}

#endif
