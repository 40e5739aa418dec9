#include "encode_plane_line.h"
#include "row_encoders.h"

namespace {

// Byte offsets of the colours within a host pixel, which is blue, green, red.
enum : int32_t {
    HOST_RED = 2,
    HOST_GREEN = 1,
    HOST_BLUE = 0,
};

}  // namespace

int32_t EncodeRgbRowRle(uint8_t* destination, const uint8_t* source, int32_t pixelCount)
{
    // The file wants red, green and blue plane lines; each is read straight
    // out of the interleaved pixels rather than copied apart first.
    uint8_t* out = destination;
    out = EncodePlaneLine<3>(out, source + HOST_RED, pixelCount);
    out = EncodePlaneLine<3>(out, source + HOST_GREEN, pixelCount);
    out = EncodePlaneLine<3>(out, source + HOST_BLUE, pixelCount);
    return static_cast<int32_t>(out - destination);
}
