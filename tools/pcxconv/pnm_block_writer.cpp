#include "pnm_block_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_failure.h"
#include "descriptor_write.h"

namespace {

// A block's header (row count, offset, rows laid out ahead) sits ahead of
// its bytes, a cache line of its own; the file bytes and the filter's rows
// each start on a cache line.
const size_t kBlockHeaderBytes = 64;
// About a quarter of a MiB of the file a block: few system calls, and a
// block still in the cache when the system copies it.
const size_t kBlockBytes = size_t(256) << 10;
// A write that starts or ends inside a page of a file costs ext4 that page
// twice: to a regular file at the descriptor's own offset, writes end on a
// page.
const size_t kFilePageBytes = 4096;

size_t WholeCacheLines(size_t bytes)
{
    return (bytes + kBlockHeaderBytes - 1) / kBlockHeaderBytes * kBlockHeaderBytes;
}

struct BlockHeader {
    uint64_t rows;
    int64_t offset;
    uint64_t rowsAhead;  // the first rows, laid out by the filter's thread
};

[[noreturn]] void FailWrite(const PnmBlockWriter& writer, int reason)
{
    if (reason == EINTR) {
        FailCancelled();
    }
    Fail(writer.name + ": cannot write: " + strerror(reason));
}

void WriteBlock(PnmBlockWriter* writer, uint8_t* slot)
{
    BlockHeader header;
    memcpy(&header, slot, sizeof(header));
    uint8_t* bytes = slot + writer->fileBytesAt;
    for (uint64_t y = header.rowsAhead; y < header.rows; ++y) {
        LayOutPnmByteRow(*writer->pnm, slot + writer->rawBytesAt + y * writer->rawRowBytes,
                         bytes + y * writer->fileRowBytes, writer->toPages);
    }
    size_t count = static_cast<size_t>(header.rows) * writer->fileRowBytes;
    if (!writer->toPages) {
        const int reason = header.offset < 0 ? WriteAllTo(writer->descriptor, bytes, count)
                                             : WriteAllAt(writer->descriptor, bytes, count, header.offset);
        if (reason != 0) {
            FailWrite(*writer, reason);
        }
        return;
    }
    if (writer->roomToTake > 0) {
        // The file's room taken at once, before the first write (ext4 then
        // reserves no blocks page by page), by the side that writes; only
        // advice: where it is refused the writes find room as they go. The
        // length is still the writes'.
        writer->roomTaken = fallocate(writer->descriptor, FALLOC_FL_KEEP_SIZE, writer->carriedAt,
                                      writer->roomToTake) == 0;
        writer->roomToTake = 0;
    }
    // The bytes carried over go just ahead of the block's, in the room left
    // for them, and what is past the last whole page is carried on.
    std::vector<uint8_t>& carried = writer->carried;
    bytes -= carried.size();
    memcpy(bytes, carried.data(), carried.size());
    count += carried.size();
    const int64_t end = writer->carriedAt + static_cast<int64_t>(count);
    const int64_t pageEnd = end / int64_t{kFilePageBytes} * int64_t{kFilePageBytes};
    const size_t whole = pageEnd > writer->carriedAt ? static_cast<size_t>(pageEnd - writer->carriedAt) : 0;
    const int reason = WriteAllTo(writer->descriptor, bytes, whole);
    if (reason != 0) {
        FailWrite(*writer, reason);
    }
    carried.assign(bytes + whole, bytes + count);
    writer->carriedAt += static_cast<int64_t>(whole);
}

// The bytes still carried, once no block is left to take them.
void WriteCarried(PnmBlockWriter* writer)
{
    const int reason = WriteAllTo(writer->descriptor, writer->carried.data(), writer->carried.size());
    writer->carried.clear();
    if (reason != 0) {
        FailWrite(*writer, reason);
    }
}

// The block being filled is written, by the thread behind or now.
void HandOverBlock(PnmBlockWriter* writer)
{
    const uint64_t rows = static_cast<uint64_t>(writer->rowsInBlock);
    const BlockHeader header = {rows, writer->offset, writer->aheadInBlock ? rows : 0};
    memcpy(writer->block, &header, sizeof(header));
    if (writer->offset >= 0) {
        writer->offset += static_cast<int64_t>(rows * writer->fileRowBytes);
    }
    uint8_t* block = writer->block;
    writer->block = nullptr;
    writer->rowsInBlock = 0;
    if (writer->behind == nullptr) {
        WriteBlock(writer, block);
        return;
    }
    RowFilled(&writer->behind->ring);
}

// Whether the filter's thread lays out the rows of the block it starts:
// shared, it does while half the ring's blocks or more wait for the thread
// behind (which lays out a block in less time than the filter's thread,
// whose decoding crowds the caches: measured faster than from a quarter).
bool LayOutAhead(PnmBlockWriter* writer)
{
    switch (writer->layout) {
    case PnmBlockLayout::Ahead:
        return true;
    case PnmBlockLayout::Behind:
        return false;
    case PnmBlockLayout::Shared:
        break;
    }
    RowRing* ring = &writer->behind->ring;
    return 2 * RowsWaiting(ring) >= ring->rows;
}

// Waits for the blocks written behind; throws what failed there.
void JoinBlocksBehind(PnmBlockWriter* writer, bool stop)
{
    writer->block = nullptr;
    EndRowRingThread(std::move(writer->behind), stop);
}

}  // namespace

PnmBlockWriter::~PnmBlockWriter()
{
    JoinBlocksBehind(this, true);
}

bool StartPnmBlocks(PnmBlockWriter* writer, const PnmRowWriter& pnm, int descriptor,
                    const std::string& name, int64_t offset, int64_t imageBytes,
                    PnmBlockLayout layout)
{
    writer->pnm = &pnm;
    writer->descriptor = descriptor;
    writer->name = name;
    writer->offset = offset;
    writer->fileRowBytes = PnmByteRowBytes(pnm);
    const size_t rows = kBlockBytes / writer->fileRowBytes;
    writer->rowsPerBlock = rows > 0 ? static_cast<int32_t>(rows) : 1;
    writer->rawRowBytes = static_cast<size_t>(PackedRowBytes(pnm.pam.width, pnm.bitsPerPixel));
    // Shared only where the layout costs more than a copy of the filter's
    // row: where palette indices become longer colours. A row the file
    // holds as long as the filter's (true colour swapped, greys) is laid
    // out ahead, in about the time its copy would take.
    writer->layout = layout == PnmBlockLayout::Shared && writer->rawRowBytes >= writer->fileRowBytes
                         ? PnmBlockLayout::Ahead
                         : layout;
    const size_t blockRows = static_cast<size_t>(writer->rowsPerBlock);
    struct stat status;
    writer->toPages = offset < 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    const off_t position = writer->toPages ? lseek(descriptor, 0, SEEK_CUR) : -1;
    writer->toPages = position >= 0;
    writer->roomToTake =
        writer->toPages ? static_cast<int64_t>(writer->fileRowBytes) * pnm.pam.height : 0;
    writer->carriedAt = position;
    writer->carried.clear();
    writer->carried.reserve(writer->toPages ? kFilePageBytes : 0);
    writer->fileBytesAt = kBlockHeaderBytes + (writer->toPages ? kFilePageBytes : 0);
    writer->rawBytesAt = writer->fileBytesAt + WholeCacheLines(writer->fileRowBytes * blockRows);
    const size_t rawBytes =
        writer->layout == PnmBlockLayout::Ahead ? 0 : WholeCacheLines(writer->rawRowBytes * blockRows);
    // The ring's rows are whole blocks.
    writer->behind = StartRowRingThread(
        writer->rawBytesAt + rawBytes, imageBytes, [writer](RowRingThread* behind) {
            TakeRowsBehind(behind, [writer](uint8_t* slot) { WriteBlock(writer, slot); });
        });
    if (writer->behind == nullptr) {
        writer->layout = PnmBlockLayout::Ahead;
        writer->ownBlock.resize(writer->rawBytesAt);
    }
    return writer->behind != nullptr;
}

void WritePnmBlockRow(PnmBlockWriter* writer, const uint8_t* row)
{
    if (writer->block == nullptr) {
        writer->block = writer->behind != nullptr ? RowToFill(&writer->behind->ring)
                                                  : writer->ownBlock.data();
        if (writer->block == nullptr) {
            JoinBlocksBehind(writer, false);
            Fail(writer->name + ": cannot write the image");
        }
        writer->aheadInBlock = writer->behind == nullptr || LayOutAhead(writer);
    }
    const size_t y = static_cast<size_t>(writer->rowsInBlock);
    if (writer->aheadInBlock) {
        LayOutPnmByteRow(*writer->pnm, row, writer->block + writer->fileBytesAt + y * writer->fileRowBytes,
                         writer->toPages);
    } else {
        memcpy(writer->block + writer->rawBytesAt + y * writer->rawRowBytes, row, writer->rawRowBytes);
    }
    if (++writer->rowsInBlock == writer->rowsPerBlock) {
        HandOverBlock(writer);
    }
}

void FinishPnmBlocks(PnmBlockWriter* writer)
{
    if (writer->block != nullptr && writer->rowsInBlock > 0) {
        HandOverBlock(writer);
    }
    JoinBlocksBehind(writer, false);
    WriteCarried(writer);
    writer->roomTaken = false;  // all of it written
}

void StopPnmBlocks(PnmBlockWriter* writer)
{
    JoinBlocksBehind(writer, true);
    // A file left short keeps no room past its end.
    struct stat status;
    if (writer->roomTaken && fstat(writer->descriptor, &status) == 0) {
        static_cast<void>(ftruncate(writer->descriptor, status.st_size));
    }
    writer->roomTaken = false;
}
