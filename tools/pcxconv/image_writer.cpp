#include "image_writer.h"

#include <errno.h>
#include <string.h>

#include "command_failure.h"
#include "descriptor_write.h"
#include "netpbm_calls.h"

namespace {

// A block's row count sits ahead of its rows, a cache line of its own.
const size_t kBlockHeaderBytes = 64;
// About a quarter of a MiB of the file a block: few system calls, and a
// block still in the cache when the system copies it.
const size_t kBlockBytes = size_t(256) << 10;

PnmKind KindOf(ImageFileFormat format)
{
    switch (format) {
    case ImageFileFormat::Pgm:
        return PnmKind::Pgm;
    case ImageFileFormat::Pbm:
        return PnmKind::Pbm;
    case ImageFileFormat::Pam:
        return PnmKind::Pam;
    default:
        return PnmKind::Ppm;
    }
}

[[noreturn]] void FailWriting(const ImageWriter& writer, int reason, const char* libraryText)
{
    if (reason != 0) {
        Fail(writer.output->name + ": cannot write: " + strerror(reason));
    }
    Fail(writer.output->name + ": cannot write the image: " + libraryText);
}

void FailPng(const ImageWriter& writer)
{
    FailWriting(writer, ferror(writer.output->file) ? writer.png.errorErrno : 0,
                writer.png.error);
}

void FailPnm(const ImageWriter& writer)
{
    FailWriting(writer, ferror(writer.output->file) ? NetpbmErrno() : 0, NetpbmError());
}

void WriteRowNow(ImageWriter* writer, const uint8_t* row)
{
    if (writer->format == ImageFileFormat::Png) {
        if (!WritePngRow(&writer->png, row)) {
            FailPng(*writer);
        }
        return;
    }
    if (!WritePnmRow(&writer->pnm, row)) {
        FailPnm(*writer);
    }
}

void WriteBehind(ImageWriter* writer, RowRingThread* behind)
{
    for (;;) {
        const uint8_t* row = RowToTake(&behind->ring);
        if (row == nullptr) {
            return;
        }
        if (!RunRowWork(behind, [writer, row] { WriteRowNow(writer, row); })) {
            StopRowRing(&behind->ring);
            return;
        }
        RowTaken(&behind->ring);
    }
}

[[noreturn]] void FailWrite(const ImageWriter& writer, int reason)
{
    if (reason == EINTR) {
        FailCancelled();
    }
    Fail(writer.output->name + ": cannot write: " + strerror(reason));
}

void WriteBlocksBehind(ImageWriter* writer, RowRingThread* behind)
{
    const int descriptor = fileno(writer->output->file);
    for (;;) {
        const uint8_t* slot = RowToTake(&behind->ring);
        if (slot == nullptr) {
            return;
        }
        uint64_t rows = 0;
        memcpy(&rows, slot, sizeof(rows));
        const uint8_t* bytes = slot + kBlockHeaderBytes;
        const size_t count = static_cast<size_t>(rows) * writer->fileRowBytes;
        if (!RunRowWork(behind, [writer, descriptor, bytes, count] {
                const int reason = WriteAllTo(descriptor, bytes, count);
                if (reason != 0) {
                    FailWrite(*writer, reason);
                }
            })) {
            StopRowRing(&behind->ring);
            return;
        }
        RowTaken(&behind->ring);
    }
}

// The block being filled goes to the thread behind.
void HandOverBlock(ImageWriter* writer, RowRing* ring)
{
    const uint64_t rows = static_cast<uint64_t>(writer->rowsInBlock);
    memcpy(writer->block, &rows, sizeof(rows));
    writer->block = nullptr;
    writer->rowsInBlock = 0;
    RowFilled(ring);
}

// Waits for the rows written behind; throws what failed there.
void JoinWriteBehind(ImageWriter* writer, bool stop)
{
    const std::unique_ptr<RowRingThread> behind = std::move(writer->behind);
    if (behind == nullptr) {
        return;
    }
    if (stop) {
        StopRowRing(&behind->ring);
    } else {
        if (writer->block != nullptr && writer->rowsInBlock > 0) {
            HandOverBlock(writer, &behind->ring);
        }
        CloseRowRing(&behind->ring);
    }
    writer->block = nullptr;
    behind->thread.join();
    if (!stop) {
        ThrowRowWorkFailure(behind.get());
    }
}

}  // namespace

ImageWriter::~ImageWriter()
{
    JoinWriteBehind(this, true);
    DestroyPngRowWriter(&png);
    DestroyPnmRowWriter(&pnm);
}

std::string ImageFormatRefusal(ImageFileFormat format, const ImageDescription& image)
{
    if (format == ImageFileFormat::Png) {
        return std::string();
    }
    return PnmKindRefusal(KindOf(format), image);
}

void StartImageWriter(ImageWriter* writer, const ImageDescription& image)
{
    if (writer->format == ImageFileFormat::Png) {
        // Worker threads pay off from a few strips of half a MiB on; a small
        // image (often one of many converted at once) stays on this thread.
        const int64_t rawBytes = PackedRowBytes(image.width, image.bitsPerPixel) * image.height;
        const size_t threads = rawBytes >= (int64_t{1} << 20) ? PngDeflateThreads() : 0;
        if (!StartPngRows(&writer->png, writer->output->file, image, writer->pngCompression,
                          threads)) {
            FailPng(*writer);
        }
    } else if (!StartPnmRows(&writer->pnm, writer->output->file, KindOf(writer->format), image)) {
        FailPnm(*writer);
    }
    writer->rowBytes = static_cast<size_t>(PackedRowBytes(image.width, image.bitsPerPixel));
    const int64_t imageBytes = static_cast<int64_t>(writer->rowBytes) * image.height;
    if (writer->format != ImageFileFormat::Png && writer->pnm.byteRows &&
        SecondThreadPaysOff(imageBytes)) {
        // The header goes out ahead of the blocks, which bypass the stream.
        if (fflush(writer->output->file) != 0) {
            FailWrite(*writer, errno != 0 ? errno : EIO);
        }
        writer->fileRowBytes = PnmByteRowBytes(writer->pnm);
        const size_t rows = kBlockBytes / writer->fileRowBytes;
        writer->rowsPerBlock = rows > 0 ? static_cast<int32_t>(rows) : 1;
        const size_t slotBytes =
            kBlockHeaderBytes + writer->fileRowBytes * static_cast<size_t>(writer->rowsPerBlock);
        writer->behind = StartRowRingThread(
            (slotBytes + kBlockHeaderBytes - 1) / kBlockHeaderBytes * kBlockHeaderBytes, imageBytes,
            [writer](RowRingThread* behind) { WriteBlocksBehind(writer, behind); });
        writer->blocks = writer->behind != nullptr;
        return;
    }
    writer->behind = StartRowRingThread(
        writer->rowBytes, imageBytes,
        [writer](RowRingThread* behind) { WriteBehind(writer, behind); });
}

void WriteImageRow(ImageWriter* writer, const uint8_t* row)
{
    RowRingThread* behind = writer->behind.get();
    if (behind == nullptr) {
        WriteRowNow(writer, row);
        return;
    }
    if (writer->blocks) {
        if (writer->block == nullptr) {
            writer->block = RowToFill(&behind->ring);
            if (writer->block == nullptr) {
                JoinWriteBehind(writer, false);
                Fail(writer->output->name + ": cannot write the image");
            }
        }
        LayOutPnmByteRow(writer->pnm, row,
                         writer->block + kBlockHeaderBytes +
                             writer->fileRowBytes * static_cast<size_t>(writer->rowsInBlock));
        if (++writer->rowsInBlock == writer->rowsPerBlock) {
            HandOverBlock(writer, &behind->ring);
        }
        return;
    }
    uint8_t* slot = RowToFill(&behind->ring);
    if (slot == nullptr) {
        JoinWriteBehind(writer, false);
        Fail(writer->output->name + ": cannot write the image");
    }
    memcpy(slot, row, writer->rowBytes);
    RowFilled(&behind->ring);
}

void FinishImageWriter(ImageWriter* writer)
{
    JoinWriteBehind(writer, false);
    if (writer->format == ImageFileFormat::Png) {
        if (!FinishPngRows(&writer->png)) {
            FailPng(*writer);
        }
    }
}
