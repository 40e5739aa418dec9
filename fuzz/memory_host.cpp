/*
 * Plays the filter's host in memory: each callback checks the arguments it is given, tallies what
 * passed through, and refuses or misbehaves as the behaviour settings ask. Run issues one command
 * through the wiring, which leads back into Read, Seek, Write, GetRow, PutRows and ScaleRow, and
 * compares the host's own bytes of the record before and after. The first broken promise stays in
 * violation. Input and export pixels are borrowed buffers, so they must be set before the command
 * that needs them and outlive it.
 */
#include "memory_host.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// Byte ranges of the record that belong to the host alone: the filter must
// never write them. (Offsets of the 32-bit layout; the declaration keeps
// the order in every build.)
struct HostRange {
    size_t offset;
    size_t bytes;
};

// The constructor, SnapshotHostFields and CheckHostFields all walk this list, and the last two
// compare the bytes joined in its order. Some ranges run over several neighbouring members: the
// one at WriteProc covers three pointers, the one at ReadProc two.
std::vector<HostRange> HostOwnedRanges()
{
    return {
        {offsetof(FLTCLIPDATA, HostField0), sizeof(int32_t)},
        {offsetof(FLTCLIPDATA, HostField8), sizeof(int32_t)},
        {offsetof(FLTCLIPDATA, HostField20), sizeof(int32_t)},
        {offsetof(FLTCLIPDATA, HostField48), sizeof(int32_t)},
        {offsetof(FLTCLIPDATA, HostFields56), sizeof(int32_t) * 11},
        {offsetof(FLTCLIPDATA, HostFields116), sizeof(int32_t)},
        {offsetof(FLTCLIPDATA, HostField124), sizeof(int32_t)},
        {offsetof(FLTCLIPDATA, HostFields144), sizeof(int32_t) * 14},
        {offsetof(FLTCLIPDATA, HostFields208), sizeof(int32_t) * 21},
        {offsetof(FLTCLIPDATA, PutRowsData), sizeof(uint32_t)},
        {offsetof(FLTCLIPDATA, HostFields296), sizeof(int32_t) * 25},
        {offsetof(FLTCLIPDATA, ScaleRowProc), sizeof(void*)},
        {offsetof(FLTCLIPDATA, HostFields400), sizeof(int32_t) * 5},
        {offsetof(FLTCLIPDATA, WriteProc), sizeof(void*) * 3},
        {offsetof(FLTCLIPDATA, HostFields432), sizeof(int32_t) * 2},
        {offsetof(FLTCLIPDATA, ReadProc), sizeof(void*) * 2},
    };
}

}  // namespace

// Rounds the bits up to whole bytes, then the bytes up to a multiple of 4. Ten pixels at 1 bit
// take 2 bytes and give a stride of 4; five pixels at 24 bits take 15 bytes and give 16. A
// negative width or depth can yield a negative stride, which the callers clamp or test for.
int64_t BitmapStride(int64_t width, int64_t bitsPerPixel)
{
    return ((width * bitsPerPixel + 7) / 8 + 3) / 4 * 4;
}

MemoryHost::MemoryHost()
{
    record = new FLTCLIPDATA;
    if (!WireRecord(&wiring_, record, this)) {
        abort();
    }
    putRowsData = record->PutRowsData;
    // This copy must be taken before the pattern goes in, because the pattern also covers the
    // callback pointers and PutRowsData.
    const FLTCLIPDATA wired = *record;
    // A recognisable pattern in what the filter must leave alone, apart
    // from what the wiring put there.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
    for (const HostRange& range : HostOwnedRanges()) {
        for (size_t i = 0; i < range.bytes; ++i) {
            // The value follows the offset, so neighbouring bytes differ: offset 0 gets 0xA5,
            // offset 1 gets 0xA4. In fields left at zero, a filter that wrote zeros would go
            // unnoticed.
            bytes[range.offset + i] = static_cast<uint8_t>(0xA5 ^ (range.offset + i));
        }
    }
    // Without these seven lines the filter would call through pattern bytes instead of the wired
    // callbacks.
    record->PutRowsData = wired.PutRowsData;
    record->ReadProc = wired.ReadProc;
    record->SeekProc = wired.SeekProc;
    record->WriteProc = wired.WriteProc;
    record->GetRowProc = wired.GetRowProc;
    record->PutRowsProc = wired.PutRowsProc;
    record->ScaleRowProc = wired.ScaleRowProc;
}

// The record goes last, since the text is released through it and the wiring was made for it.
MemoryHost::~MemoryHost()
{
    record->SetCompressionType(nullptr);  // the host's own copy of the text
    UnwireRecord(&wiring_);
    delete record;
}

// Keeps the pointer without copying. It also rewinds and restarts the read count, which Run does
// not do, so a second command carries on at the position the first one left unless this is called
// again.
void MemoryHost::SetInput(const uint8_t* data, size_t size)
{
    input_ = data;
    inputSize_ = size;
    position_ = 0;
    readCalls_ = 0;
}

void MemoryHost::SetExportPixels(const uint8_t* data, size_t size)
{
    pixels_ = data;
    pixelBytes_ = size;
}

// Rebuilds the row that GetRow supplies for this index, for comparison afterwards. It relies on
// the record still holding the Width and BitsPerPixel of the export.
std::vector<uint8_t> MemoryHost::ExportRow(int32_t rowIndex) const
{
    const int64_t stride = BitmapStride(record->Width, record->BitsPerPixel);
    std::vector<uint8_t> row(static_cast<size_t>(std::max<int64_t>(stride, 0)), 0);
    FillExportRow(rowIndex, row.data(), static_cast<int64_t>(row.size()));
    return row;
}

// Treats the pixel bytes as an endless repeating stream and cuts row n at n times the row size.
// With 10 pixel bytes and rows of 4, row 2 starts at 8 and gets bytes 8, 9, 0, 1. The content
// depends on the index alone, so asking again gives the same row.
void MemoryHost::FillExportRow(int32_t rowIndex, uint8_t* destination, int64_t bytes) const
{
    if (pixelBytes_ == 0) {
        memset(destination, 0, static_cast<size_t>(bytes));
        return;
    }
    const uint64_t start = static_cast<uint64_t>(rowIndex) * static_cast<uint64_t>(bytes);
    size_t from = static_cast<size_t>(start % pixelBytes_);
    for (int64_t k = 0; k < bytes; ++k) {
        destination[k] = pixels_[from];
        from = from + 1 == pixelBytes_ ? 0 : from + 1;
    }
}

// Later failures are dropped, because they often follow from the first.
void MemoryHost::Check(bool condition, const char* what)
{
    if (!condition && violation.empty()) {
        violation = what;
    }
}

void MemoryHost::Fail(const std::string& what)
{
    if (violation.empty()) {
        violation = what;
    }
}

// Taken right before each command, so changes the caller makes to the record between commands are
// not blamed on the filter.
void MemoryHost::SnapshotHostFields()
{
    hostFields_.clear();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    for (const HostRange& range : HostOwnedRanges()) {
        hostFields_.insert(hostFields_.end(), bytes + range.offset,
                           bytes + range.offset + range.bytes);
    }
}

void MemoryHost::CheckHostFields()
{
    std::vector<uint8_t> now;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    for (const HostRange& range : HostOwnedRanges()) {
        now.insert(now.end(), bytes + range.offset, bytes + range.offset + range.bytes);
    }
    Check(now == hostFields_, "the filter wrote a field of the record that is the host's");
}

// Reads each byte, so a buffer shorter than its stated count shows up under the sanitizers. The
// sum depends on order: from 0, the bytes 1, 2 give 33 and 2, 1 give 63.
void MemoryHost::TakeIntoChecksum(const void* data, int64_t count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = checksum;
    for (int64_t i = 0; i < count; ++i) {
        sum = sum * 31u + bytes[i];
    }
    checksum = sum;
}

// Clears the tallies of one command. The violation, checksum, output and input position carry over
// to the next.
int32_t MemoryHost::Run(FilterEntryProc entry, int32_t command)
{
    openingCalls = 0;
    rows.clear();
    rowBytes.clear();
    writeCalls = 0;
    getRowCalls = 0;
    fetchedRowBytes = 0;
    scaleCalls = 0;
    refused = false;
    SnapshotHostFields();
    const int32_t result = IssueFilterCommand(entry, &wiring_, command);
    CheckHostFields();
    Check(result == 0 || result == 1, "FilterEntry returns 0 or 1");
    return result;
}

int32_t MemoryHost::Read(void* buffer, int32_t count)
{
    Check(!refused, "ReadProc called after a refusal");
    Check(count > 0, "ReadProc asks for at least one byte");
    ++readCalls_;
    // A negative setting turns this off; 0 misbehaves from the first read, 2 from the third.
    if (behaviour.misbehaveAfterReads >= 0 && readCalls_ > behaviour.misbehaveAfterReads) {
        if (behaviour.misbehavingReadResult <= 0) {
            return behaviour.misbehavingReadResult;
        }
        // Claims more than the buffer holds; fills no more than it was given.
        const int64_t available = static_cast<int64_t>(inputSize_) - position_;
        const int64_t copied = std::max<int64_t>(0, std::min<int64_t>(count, available));
        if (copied > 0) {
            memcpy(buffer, input_ + position_, static_cast<size_t>(copied));
            position_ += copied;
        }
        // With a count of 512 and a setting of 1 the host claims 513 bytes. The sum is made in 64
        // bits and capped so that it cannot overflow.
        return static_cast<int32_t>(
            std::min<int64_t>(INT32_MAX, static_cast<int64_t>(count) +
                                             behaviour.misbehavingReadResult));
    }
    int64_t wanted = count;
    if (behaviour.maxBytesPerRead > 0) {
        wanted = std::min<int64_t>(wanted, behaviour.maxBytesPerRead);
    }
    const int64_t available = static_cast<int64_t>(inputSize_) - position_;
    // After a seek past the end, available is negative; the clamp turns that into a read of 0
    // bytes.
    const int64_t copied = std::max<int64_t>(0, std::min(wanted, available));
    if (copied > 0) {
        memcpy(buffer, input_ + position_, static_cast<size_t>(copied));
        position_ += copied;
    }
    return static_cast<int32_t>(copied);
}

int32_t MemoryHost::Seek(int32_t offset, int32_t origin)
{
    Check(!refused, "SeekProc called after a refusal");
    Check(origin >= 0 && origin <= 2, "SeekProc gets origin 0, 1 or 2");
    if (behaviour.seekFails) {
        return -1;
    }
    int64_t base = 0;
    if (origin == 1) {
        base = position_;
    } else if (origin == 2) {
        base = static_cast<int64_t>(inputSize_);
    }
    const int64_t target = base + offset;
    // A target before the start fails and leaves the position alone, while one past the end is
    // accepted.
    if (target < 0) {
        return -1;
    }
    position_ = target;
    return static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX));
}

int32_t MemoryHost::Write(const void* data, int32_t count, int32_t percentDone)
{
    Check(!refused, "WriteProc called after a refusal");
    Check(count >= 0, "WriteProc gets a byte count of 0 or more");
    Check(percentDone >= 0 && percentDone <= 100, "WriteProc gets a percentage");
    ++writeCalls;
    if (count > 0) {
        TakeIntoChecksum(data, count);
    }
    // The budget is measured in row bytes fetched through GetRow, not in bytes written. Reaching
    // it exactly is still allowed.
    const bool overBudget = behaviour.writeBudget > 0 && fetchedRowBytes > behaviour.writeBudget;
    if ((behaviour.refuseWriteAt > 0 && writeCalls >= behaviour.refuseWriteAt) || overBudget) {
        refused = true;
        if (behaviour.hostErrorOnRefusal) {
            record->ErrorCode = FLTERR_HOST;
        }
        return 0;
    }
    // A refused write has already entered the checksum but never reaches output.
    if (keepOutput && count > 0) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        output.insert(output.end(), bytes, bytes + count);
    }
    return 1;
}

int32_t MemoryHost::GetRow(void* buffer, int32_t zero, int32_t rowIndex, int32_t width,
                           int32_t rowCount)
{
    Check(!refused, "GetRowProc called after a refusal");
    Check(zero == 0 && rowCount == 1, "GetRowProc gets 0 and a row count of 1");
    Check(width == record->Width, "GetRowProc gets the image width");
    // For a height of 3 the rows must be asked for as 2, 1, 0.
    Check(rowIndex == record->Height - 1 - getRowCalls, "GetRowProc is asked bottom-up in turn");
    ++getRowCalls;
    const int64_t stride = BitmapStride(record->Width, record->BitsPerPixel);
    // Counting at least one byte lets rows with an empty stride use up writeBudget too.
    fetchedRowBytes += std::max<int64_t>(stride, 1);
    if (behaviour.getRowDoesNothing || stride <= 0) {
        return 1;
    }
    // The whole stride is the host's to write: the filter's row buffer must hold it.
    FillExportRow(rowIndex, static_cast<uint8_t*>(buffer), stride);
    return 1;
}

int32_t MemoryHost::PutRows(void* rowsPointer, int32_t rowIndex, int32_t zero, int32_t rowCount,
                            int32_t widthPixels, int32_t bytes, int32_t percentDone)
{
    Check(!refused, "PutRowsProc called after a refusal");
    Check(zero == 0, "PutRowsProc's third argument is 0");
    // The record's own address marks the opening call; any other pointer is taken as pixel data.
    if (rowsPointer == record) {
        Check(rowIndex == 0 && rowCount == 0 && widthPixels == 0 && bytes == 0 &&
                  percentDone == 0 && rows.empty(),
              "the opening PutRowsProc call carries zeros and comes first");
        ++openingCalls;
    } else {
        Check(openingCalls == 1, "pixel rows follow one opening call");
        Check(rowCount == 1, "PutRowsProc delivers one row at a time");
        Check(bytes >= 0, "PutRowsProc gets a byte count of 0 or more");
        Check(percentDone >= 0 && percentDone <= 100, "PutRowsProc gets a percentage");
        // The host may read every byte it is told of.
        TakeIntoChecksum(rowsPointer, bytes);
        // Stored before the refusal test below, so refusePixelRowAt counts from 1 and the refused
        // row is in the list.
        rows.push_back(DeliveredRowSummary{rowIndex, widthPixels, bytes, percentDone});
        if (keepRows) {
            const uint8_t* first = static_cast<const uint8_t*>(rowsPointer);
            rowBytes.emplace_back(first, first + bytes);
        }
    }
    const bool refuse = rowsPointer == record
                            ? behaviour.refuseOpeningCall
                            : behaviour.refusePixelRowAt > 0 &&
                                  static_cast<int32_t>(rows.size()) >= behaviour.refusePixelRowAt;
    if (refuse) {
        refused = true;
        if (behaviour.hostErrorOnRefusal) {
            record->ErrorCode = FLTERR_HOST;
        }
        return 0;
    }
    return 1;
}

void MemoryHost::StrayCallback(const char* callback)
{
    // The wiring reaches this host only through its own record and
    // PutRowsData: anything else breaks the filter's promise.
    const std::string name = callback;
    if (name == "PutRowsProc") {
        Fail("PutRowsProc gets PutRowsData back");
    } else if (name == "GetRowProc") {
        Fail("GetRowProc gets the record last");
    } else {
        Fail(name + " gets the record");
    }
}

void MemoryHost::ScaleRow(const void* source, void* destination, int32_t sourceWidth,
                          int32_t destinationWidth, uint32_t bitsPerPixel)
{
    Check(!refused, "ScaleRowProc called after a refusal");
    Check(sourceWidth == record->Width, "ScaleRowProc gets the image width");
    Check(bitsPerPixel == (static_cast<uint32_t>(record->BitsPerPixel) & 0xFFFF),
          "ScaleRowProc gets the depth");
    ++scaleCalls;
    // Besides the chosen idleness, this keeps the division by destinationWidth and the pixel
    // copies to sizes that make sense.
    if (behaviour.scaleDoesNothing || sourceWidth < 1 || destinationWidth < 1 ||
        bitsPerPixel < 1 || bitsPerPixel > 32) {
        return;
    }
    // Nearest neighbour; reads only the source row's pixels and writes only
    // the target row's, so each side of the contract is held to its size.
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = static_cast<uint8_t*>(destination);
    const int64_t bpp = bitsPerPixel;
    for (int64_t x = 0; x < destinationWidth; ++x) {
        // From 4 pixels to 6 the sources are 0, 0, 1, 2, 2, 3. As x stays below destinationWidth,
        // sourceX stays below sourceWidth.
        const int64_t sourceX = x * sourceWidth / destinationWidth;
        if (bpp % 8 == 0) {
            memcpy(to + x * (bpp / 8), from + sourceX * (bpp / 8), static_cast<size_t>(bpp / 8));
            continue;
        }
        // Depths that are not whole bytes go bit by bit, highest bit first: at 4 bits, pixel 3 is
        // bits 12 to 15, the low half of byte 1.
        for (int64_t b = 0; b < bpp; ++b) {
            const int64_t fromBit = sourceX * bpp + b;
            const int64_t toBit = x * bpp + b;
            const int bit = (from[fromBit / 8] >> (7 - fromBit % 8)) & 1;
            uint8_t& target = to[toBit / 8];
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (toBit % 8));
            // Changes one bit, so neighbouring pixels and the unused bits after the last one keep
            // their values.
            target = static_cast<uint8_t>(bit ? (target | mask) : (target & ~mask));
        }
    }
}
