#include "image_writer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "command_failure.h"
#include "netpbm_calls.h"
#include "planned_processors.h"

namespace {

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

// Who lays out netpbm blocks: with a third processor the thread behind, a
// pipeline of three (the decoding, the layout and the system's write, and
// a reader of standard output beside them); on two the threads share it.
// PCXCONV_LAYOUT (ahead, behind, shared) chooses, for tests and
// measurement.
PnmBlockLayout PlannedBlockLayout()
{
    const char* asked = getenv("PCXCONV_LAYOUT");
    const std::string layout = asked != nullptr ? asked : "";
    if (layout == "ahead") {
        return PnmBlockLayout::Ahead;
    }
    if (layout == "behind") {
        return PnmBlockLayout::Behind;
    }
    if (layout == "shared") {
        return PnmBlockLayout::Shared;
    }
    return PlannedProcessors() >= 3 ? PnmBlockLayout::Behind : PnmBlockLayout::Shared;
}

// Waits for the rows written behind; throws what failed there.
void JoinWriteBehind(ImageWriter* writer, bool stop)
{
    EndRowRingThread(std::move(writer->behind), stop);
}

}  // namespace

ImageWriter::~ImageWriter()
{
    JoinWriteBehind(this, true);
    StopPnmBlocks(&blocks);
    DestroyPngRowWriter(&png);
    DestroyPnmRowWriter(&pnm);
}

PnmKind PnmKindOf(ImageFileFormat format)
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

std::string ImageFormatRefusal(ImageFileFormat format, const ImageDescription& image)
{
    if (format == ImageFileFormat::Png) {
        return std::string();
    }
    return PnmKindRefusal(PnmKindOf(format), image);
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
    } else if (!StartPnmRows(&writer->pnm, writer->output->file, PnmKindOf(writer->format), image)) {
        FailPnm(*writer);
    }
    writer->rowBytes = static_cast<size_t>(PackedRowBytes(image.width, image.bitsPerPixel));
    const int64_t imageBytes = static_cast<int64_t>(writer->rowBytes) * image.height;
    if (writer->format != ImageFileFormat::Png && writer->pnm.byteRows &&
        SecondThreadPaysOff(imageBytes)) {
        // The header goes out ahead of the blocks, which bypass the stream.
        if (fflush(writer->output->file) != 0) {
            FailWriting(*writer, errno != 0 ? errno : EIO, "");
        }
        writer->inBlocks = StartPnmBlocks(&writer->blocks, writer->pnm, fileno(writer->output->file),
                                          writer->output->name, -1, imageBytes, PlannedBlockLayout());
        return;
    }
    writer->behind = StartRowRingThread(
        writer->rowBytes, imageBytes,
        [writer](RowRingThread* behind) {
            TakeRowsBehind(behind, [writer](const uint8_t* row) { WriteRowNow(writer, row); });
        });
}

void WriteImageRow(ImageWriter* writer, const uint8_t* row)
{
    if (writer->inBlocks) {
        WritePnmBlockRow(&writer->blocks, row);
        return;
    }
    RowRingThread* behind = writer->behind.get();
    if (behind == nullptr) {
        WriteRowNow(writer, row);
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
    if (writer->inBlocks) {
        FinishPnmBlocks(&writer->blocks);
    }
    JoinWriteBehind(writer, false);
    if (writer->format == ImageFileFormat::Png) {
        if (!FinishPngRows(&writer->png)) {
            FailPng(*writer);
        }
    }
}
