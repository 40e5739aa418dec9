#include "image_writer.h"

#include <string.h>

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

}  // namespace

ImageWriter::~ImageWriter()
{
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
        return;
    }
    if (!StartPnmRows(&writer->pnm, writer->output->file, KindOf(writer->format), image)) {
        FailPnm(*writer);
    }
}

void WriteImageRow(ImageWriter* writer, const uint8_t* row)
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

void FinishImageWriter(ImageWriter* writer)
{
    if (writer->format == ImageFileFormat::Png) {
        if (!FinishPngRows(&writer->png)) {
            FailPng(*writer);
        }
    }
}
