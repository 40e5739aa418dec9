// The decoder's byte source: the next coded byte of the body, straight from
// the stream's buffer while it holds one, through ReadByte (which refills,
// and yields 0 when the host has nothing) when it is used up.
#ifndef PCXFLT_IMPORT_NEXT_CODED_BYTE_H
#define PCXFLT_IMPORT_NEXT_CODED_BYTE_H

#include <stdint.h>

#include "pcx_input_stream.h"

inline uint8_t NextCodedByte(PcxInputStream* stream)
{
    if (stream->Position < stream->Count) {
        return stream->Buffer[stream->Position++];
    }
    return stream->ReadByte();
}

// The end of the literal bytes (values below the run marker) that follow in
// the buffer from Position on, looking at no more than `limit` of them.
inline int32_t LiteralSpanEnd(const PcxInputStream* stream, int32_t limit)
{
    const int32_t start = stream->Position;
    int32_t end = stream->Count;
    if (static_cast<int64_t>(end) - start > limit) {
        end = start + limit;
    }
    const uint8_t* buffer = stream->Buffer;
    int32_t i = start;
    while (i < end && buffer[i] < 0xC0) {
        ++i;
    }
    return i < start ? start : i;
}

#endif
