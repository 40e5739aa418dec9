/*
 * Encodes a row of adjacent bytes (stride 1) and returns the encoded length.
 */
#include "encode_plane_line.h"
#include "row_encoders.h"

int32_t EncodeRowRle(uint8_t* destination, const uint8_t* source, int32_t count)
{
    return static_cast<int32_t>(EncodePlaneLine<1>(destination, source, count) - destination);
}
