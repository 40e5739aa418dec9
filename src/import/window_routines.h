// Decoding and skipping coded bytes straight from the stream's buffer many
// codes at a time, one set of routines per decoder level. They never call
// the host: they stop at a code boundary where the buffer or the line has
// too little left, and the decoder goes on code by code from there, so
// every refill, look-ahead and step back happens as in the byte-at-a-time
// protocol.
#ifndef PCXFLT_IMPORT_WINDOW_ROUTINES_H
#define PCXFLT_IMPORT_WINDOW_ROUTINES_H

#include <stdint.h>

#include "decoder_level.h"

// Codes from buffer[at] on (the first byte of a code) into out[*filled] and
// on, never storing at or past out + end nor decoding past it; *filled is
// advanced. Returns the position of the next code.
typedef int32_t (*DecodeWindowsProc)(const uint8_t* buffer, int32_t at, int32_t count,
                                     uint8_t* out, int32_t* filled, int32_t end);

// Passes over codes from buffer[at] (the first byte of a code) while what
// they stand for is no more than *remaining decoded bytes; *remaining falls
// by what was passed. Returns the position of the next code.
typedef int32_t (*SkipWindowsProc)(const uint8_t* buffer, int32_t at, int32_t count,
                                   int64_t* remaining);

struct WindowRoutines {
    DecodeWindowsProc Decode;
    SkipWindowsProc Skip;
    // Worth calling only with this much left: bytes of the line, and coded
    // bytes in the buffer from the code on.
    int32_t DecodeLineLeft;
    int32_t DecodeReach;
    int32_t SkipReach;
};

WindowRoutines WindowRoutinesFor(DecoderLevel level);

// Skipping's end, where a window of 64 no longer fits in the buffer or
// passes the end of the stretch: blocks of 16 while one and the next code's
// byte are there, by the same rules (`dataFirst`: the block starts with the
// data byte of a marker counted before it); at the buffer's end the codes
// before its last code start as well. Returns where it stopped.
const uint8_t* SkipLastBlocks(const uint8_t* buffer, const uint8_t* window, const uint8_t* end,
                              uint64_t* dataFirst, int64_t* left);

// The routines of the levels above SSE2 (null where the build has none).
WindowRoutines Ssse3WindowRoutines();
WindowRoutines Avx2WindowRoutines();

#endif
