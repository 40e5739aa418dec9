#include "pnm_block_writer.h"

#include <errno.h>
#include <string.h>

#include "command_failure.h"
#include "descriptor_write.h"

namespace {

// A block's row count and offset sit ahead of its rows, a cache line of
// their own.
const size_t kBlockHeaderBytes = 64;
// About a quarter of a MiB of the file a block: few system calls, and a
// block still in the cache when the system copies it.
const size_t kBlockBytes = size_t(256) << 10;

[[noreturn]] void FailWrite(const PnmBlockWriter& writer, int reason)
{
    if (reason == EINTR) {
        FailCancelled();
    }
    Fail(writer.name + ": cannot write: " + strerror(reason));
}

void WriteBlock(PnmBlockWriter* writer, const uint8_t* slot)
{
    uint64_t rows = 0;
    int64_t offset = 0;
    memcpy(&rows, slot, sizeof(rows));
    memcpy(&offset, slot + sizeof(rows), sizeof(offset));
    const uint8_t* bytes = slot + kBlockHeaderBytes;
    if (writer->layOutBehind) {
        for (uint64_t y = 0; y < rows; ++y) {
            LayOutPnmByteRow(*writer->pnm, bytes + y * writer->slotRowBytes,
                             writer->laidOut.data() + y * writer->fileRowBytes);
        }
        bytes = writer->laidOut.data();
    }
    const size_t count = static_cast<size_t>(rows) * writer->fileRowBytes;
    const int reason = offset < 0 ? WriteAllTo(writer->descriptor, bytes, count)
                                  : WriteAllAt(writer->descriptor, bytes, count, offset);
    if (reason != 0) {
        FailWrite(*writer, reason);
    }
}

// The block being filled is written, by the thread behind or now.
void HandOverBlock(PnmBlockWriter* writer)
{
    const uint64_t rows = static_cast<uint64_t>(writer->rowsInBlock);
    memcpy(writer->block, &rows, sizeof(rows));
    memcpy(writer->block + sizeof(rows), &writer->offset, sizeof(writer->offset));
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
                    bool layOutBehind)
{
    writer->pnm = &pnm;
    writer->descriptor = descriptor;
    writer->name = name;
    writer->offset = offset;
    writer->fileRowBytes = PnmByteRowBytes(pnm);
    const size_t rows = kBlockBytes / writer->fileRowBytes;
    writer->rowsPerBlock = rows > 0 ? static_cast<int32_t>(rows) : 1;
    // A filter's row is never longer than the file's (a sample a byte at
    // the least, three for its three bytes of colour).
    writer->layOutBehind = layOutBehind && imageBytes > 0;
    writer->slotRowBytes = writer->layOutBehind
                               ? static_cast<size_t>(PackedRowBytes(pnm.pam.width, pnm.bitsPerPixel))
                               : writer->fileRowBytes;
    const size_t slotBytes =
        kBlockHeaderBytes + writer->slotRowBytes * static_cast<size_t>(writer->rowsPerBlock);
    // The ring's rows are whole blocks.
    writer->behind = StartRowRingThread(
        (slotBytes + kBlockHeaderBytes - 1) / kBlockHeaderBytes * kBlockHeaderBytes, imageBytes,
        [writer](RowRingThread* behind) {
            TakeRowsBehind(behind, [writer](const uint8_t* slot) { WriteBlock(writer, slot); });
        });
    if (writer->behind == nullptr) {
        writer->layOutBehind = false;
        writer->slotRowBytes = writer->fileRowBytes;
        writer->ownBlock.resize(kBlockHeaderBytes +
                                writer->fileRowBytes * static_cast<size_t>(writer->rowsPerBlock));
    } else if (writer->layOutBehind) {
        writer->laidOut.resize(writer->fileRowBytes * static_cast<size_t>(writer->rowsPerBlock));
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
    }
    uint8_t* at = writer->block + kBlockHeaderBytes +
                  writer->slotRowBytes * static_cast<size_t>(writer->rowsInBlock);
    if (writer->layOutBehind) {
        memcpy(at, row, writer->slotRowBytes);
    } else {
        LayOutPnmByteRow(*writer->pnm, row, at);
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
}

void StopPnmBlocks(PnmBlockWriter* writer)
{
    JoinBlocksBehind(writer, true);
}
