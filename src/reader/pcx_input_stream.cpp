#include "pcx_input_stream.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "pcx_format.h"

namespace {

const int32_t kMinimumCapacity = 2048;
// Two rows of the widest image a PCX header can describe (65536 pixels of
// 24 bits) need 393216 bytes; a record that arrives with a larger description
// must not make the stream ask for an unbounded buffer.
const int64_t kMaximumCapacity = 16 * 1024 * 1024;

int32_t CapacityFor(const FLTCLIPDATA* record)
{
    const int64_t twoRows = 2 * DibStride(record->Width, record->BitsPerPixel);
    if (twoRows < kMinimumCapacity) {
        return kMinimumCapacity;
    }
    if (twoRows > kMaximumCapacity) {
        return static_cast<int32_t>(kMaximumCapacity);
    }
    return static_cast<int32_t>(twoRows);
}

}  // namespace

PcxInputStream::PcxInputStream(FLTCLIPDATA* record)
    : Record(record),
      Buffer(nullptr),
      Position(0),
      Capacity(CapacityFor(record)),
      Count(0),
      StartOffset(0),
      Failed(0)
{
    Buffer = static_cast<uint8_t*>(calloc(static_cast<size_t>(Capacity), 1));
    if (Buffer == nullptr) {
        record->ErrorCode = FLTERR_NOMEMORY;
        return;
    }
    record->SeekProc(record, StartOffset, 0);
    Refill();
}

PcxInputStream::~PcxInputStream()
{
    free(Buffer);
    Buffer = nullptr;
}

void PcxInputStream::Refill()
{
    // The new bytes start at Buffer[0] and the host's file position stands
    // just past them, which is what StepBack's seek relies on.
    Position = 0;
    if (Buffer == nullptr) {
        Count = 0;
        Record->ErrorCode = FLTERR_READ;
        Failed = 1;
        return;
    }
    const int32_t got = Record->ReadProc(Record, Buffer, Capacity);
    if (got < 1 || got > Capacity) {
        // Nothing usable came: no byte of an earlier fill may be handed out
        // in its place.
        Count = 0;
        Buffer[0] = 0;
        Record->ErrorCode = FLTERR_READ;
        Failed = 1;
        return;
    }
    Count = got;
}

uint8_t PcxInputStream::ReadByte()
{
    if (Position >= Count) {
        Refill();
        if (Buffer == nullptr) {
            return 0;
        }
        // After a failed refill this takes the 0 in Buffer[0] and leaves
        // Position past Count, so the next call asks the host again.
    }
    return Buffer[Position++];
}

void PcxInputStream::Read(uint8_t* destination, int32_t n)
{
    if (n <= 0) {
        return;
    }
    int32_t need = n;
    while (static_cast<int64_t>(Position) + need > Count) {
        const int32_t left = Count - Position;
        if (left > 0) {
            memcpy(destination, Buffer + Position, static_cast<size_t>(left));
            destination += left;
            need -= left;
        }
        Refill();
        if (Count < Capacity && Count < need) {
            // The file has run out; the rest of destination stays as it was.
            Record->ErrorCode = FLTERR_READ;
            Failed = 1;
            need = Count;
            break;
        }
    }
    if (need > 0 && Buffer != nullptr) {
        memcpy(destination, Buffer + Position, static_cast<size_t>(need));
        Position += need;
    }
}

void PcxInputStream::SeekAndFill(int32_t offset, int32_t origin)
{
    Record->SeekProc(Record, offset, origin);
    Refill();
}

void PcxInputStream::StepBack(int32_t n)
{
    Position -= n;
    if (Position < 0 || Position >= Count) {
        // The host stands just past the last fill, at Buffer[Count]: seek
        // back to the byte Position now names and reload from there.
        SeekAndFill(Position - Count, 1);
    }
}

PcxInputStream* CreatePcxInputStream(FLTCLIPDATA* record)
{
    void* memory = calloc(1, sizeof(PcxInputStream));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) PcxInputStream(record);
}

void DestroyPcxInputStream(PcxInputStream* stream)
{
    if (stream == nullptr) {
        return;
    }
    stream->~PcxInputStream();
    free(stream);
}
