#include "image_writer.h"

#include <string.h>

#include <new>
#include <system_error>

#include "command_failure.h"
#include "netpbm_calls.h"

namespace {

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

// Writing behind pays off from a MiB of rows on, with a processor for it.
const int64_t kWriteBehindImageBytes = int64_t{1} << 20;
const size_t kWriteBehindRingBytes = size_t(2) << 20;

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

void WriteBehind(ImageWriter* writer)
{
    RowWriteBehind* behind = writer->behind.get();
    CommandFailure failure{kExitFailure, std::string()};
    for (;;) {
        const uint8_t* row = RowToTake(&behind->ring);
        if (row == nullptr) {
            return;
        }
        try {
            WriteRowNow(writer, row);
            RowTaken(&behind->ring);
            continue;
        } catch (const CommandFailure& thrown) {
            failure = thrown;
        } catch (const std::bad_alloc&) {
            failure.message = "not enough memory";
        }
        {
            std::lock_guard<std::mutex> guard(behind->ring.lock);
            behind->failed = true;
            behind->failure = failure;
        }
        StopRowRing(&behind->ring);
        return;
    }
}

// Waits for the rows written behind; throws what failed there.
void JoinWriteBehind(ImageWriter* writer, bool stop)
{
    RowWriteBehind* behind = writer->behind.get();
    if (behind == nullptr) {
        return;
    }
    if (stop) {
        StopRowRing(&behind->ring);
    } else {
        CloseRowRing(&behind->ring);
    }
    behind->thread.join();
    const bool failed = behind->failed;
    const CommandFailure failure = behind->failure;
    writer->behind.reset();
    if (failed && !stop) {
        throw failure;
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
    if (UsableProcessors() > 1 &&
        static_cast<int64_t>(writer->rowBytes) * image.height >= kWriteBehindImageBytes) {
        writer->behind.reset(new RowWriteBehind);
        StartRowRing(&writer->behind->ring, writer->rowBytes, kWriteBehindRingBytes);
        try {
            writer->behind->thread = std::thread(WriteBehind, writer);
        } catch (const std::system_error&) {
            writer->behind.reset();  // without a thread the rows go as they come
        }
    }
}

void WriteImageRow(ImageWriter* writer, const uint8_t* row)
{
    RowWriteBehind* behind = writer->behind.get();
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
    JoinWriteBehind(writer, false);
    if (writer->format == ImageFileFormat::Png) {
        if (!FinishPngRows(&writer->png)) {
            FailPng(*writer);
        }
    }
}
