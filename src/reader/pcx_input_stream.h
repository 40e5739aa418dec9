// Buffered reader over the host's ReadProc and SeekProc. The header reader,
// the palette reader and the decoder take bytes from it one at a time; the
// decoder works on its members directly.
#ifndef PCXFLT_READER_PCX_INPUT_STREAM_H
#define PCXFLT_READER_PCX_INPUT_STREAM_H

#include <stdint.h>

#include "fltclipdata.h"

class PcxInputStream {
public:
    // Fills the buffer from the start of the file. When the buffer cannot be
    // allocated, Buffer stays null, ErrorCode is FLTERR_NOMEMORY and nothing
    // is read.
    explicit PcxInputStream(FLTCLIPDATA* record);
    ~PcxInputStream();

    // The next byte, or 0 when none could be read (that 0 counts as taken,
    // and the next call asks the host again).
    uint8_t ReadByte();
    // Copies the next n bytes to destination; after a short read the rest of
    // destination is left as it was.
    void Read(uint8_t* destination, int32_t n);
    // Moves the input with SeekProc and refills the buffer from there.
    void SeekAndFill(int32_t offset, int32_t origin);
    // Moves the read position n bytes back, reloading when it leaves the buffer.
    void StepBack(int32_t n);
    // One ReadProc call for a full buffer from the host's current position;
    // Position becomes 0. A result below 1 or above Capacity is a failure
    // (FLTERR_READ, Failed): Count is then 0 and Buffer[0] is 0, so a caller
    // that takes Buffer[Position++] without looking at Count gets a 0 byte,
    // and Position - Count still tells StepBack where the host stands.
    // Code that takes bytes from the members directly refills with this:
    //   if (stream->Position >= stream->Count) stream->Refill();
    //   byte = stream->Buffer[stream->Position++];
    void Refill();

    FLTCLIPDATA* Record;
    uint8_t* Buffer;
    int32_t Position;
    int32_t Capacity;
    int32_t Count;
    int32_t StartOffset;
    int32_t Failed;
};

// Makes the stream without reaching the C++ runtime's allocation machinery:
// calloc and placement construction. Null when the object cannot be
// allocated; otherwise check Buffer for the buffer's allocation.
PcxInputStream* CreatePcxInputStream(FLTCLIPDATA* record);
// Frees the buffer and the object (either may be null).
void DestroyPcxInputStream(PcxInputStream* stream);

#endif
