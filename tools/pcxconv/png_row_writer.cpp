#include "png_row_writer.h"

#include <errno.h>
#include <string.h>

#include <zlib.h>

namespace {

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Colour types of the IHDR chunk.
const uint8_t kColourRgb = 2;
const uint8_t kColourPalette = 3;

void PutBigEndian(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

bool Failed(PngRowWriter* writer, const char* reason)
{
    if (writer->error[0] == 0) {
        snprintf(writer->error, sizeof(writer->error), "%s", reason);
    }
    return false;
}

bool WriteBytes(PngRowWriter* writer, const void* bytes, size_t count)
{
    if (fwrite(bytes, 1, count, writer->file) != count) {
        writer->errorErrno = errno;
        return Failed(writer, "the file cannot be written");
    }
    return true;
}

bool WriteChunk(PngRowWriter* writer, const char type[4], const uint8_t* data, size_t count)
{
    uint8_t head[8];
    PutBigEndian(head, static_cast<uint32_t>(count));
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (count > 0) {
        crc = crc32(crc, data, static_cast<uInt>(count));
    }
    uint8_t tail[4];
    PutBigEndian(tail, static_cast<uint32_t>(crc));
    return WriteBytes(writer, head, 8) && (count == 0 || WriteBytes(writer, data, count)) &&
           WriteBytes(writer, tail, 4);
}

bool WriteImageData(void* context, const uint8_t* bytes, size_t count)
{
    return WriteChunk(static_cast<PngRowWriter*>(context), "IDAT", bytes, count);
}

}  // namespace

// Chosen by measurement on smooth, noisy and flat 4000 x 4000 images (the
// figures are in the benchmark's notes): true colour packs as well with
// adaptive filters and run-length deflate as with libpng's defaults, at a
// fraction of the time, as long as strips made of repeats get a search for
// matches; palette rows have runs and repeats that only a search finds,
// which libdeflate does at twice zlib's speed or more for the same size.
PngDeflateSettings PngSettingsFor(PngCompression compression, int32_t bitsPerPixel)
{
    PngDeflateSettings settings;
    const bool palette = bitsPerPixel != 24;
    settings.filter = palette ? PngFilterChoice::None : PngFilterChoice::Adaptive;
    switch (compression) {
    case PngCompression::Fast:
        if (palette) {
            settings.engine = PngDeflateEngine::Libdeflate;
            settings.level = 4;
        } else {
            settings.level = 1;
            settings.strategy = Z_RLE;
            settings.filter = PngFilterChoice::Paeth;
        }
        break;
    case PngCompression::Default:
        if (palette) {
            settings.engine = PngDeflateEngine::Libdeflate;
            settings.level = 6;
        } else {
            settings.level = 1;
            settings.strategy = Z_RLE;
            settings.repeatLevel = 6;
        }
        break;
    case PngCompression::Best:
        if (palette) {
            // libdeflate's top level is far smaller on photographs and
            // smooth images, zlib's on flat ones (and there far faster).
            settings.engine = PngDeflateEngine::Libdeflate;
            settings.level = 12;
            settings.zlibLevelForRepeats = 9;
        } else {
            settings.level = 9;
            settings.strategy = Z_FILTERED;
        }
        break;
    }
    return settings;
}

bool StartPngRows(PngRowWriter* writer, FILE* file, const ImageDescription& image,
                  PngCompression compression, size_t threads)
{
    writer->file = file;
    writer->bitsPerPixel = image.bitsPerPixel;
    if (image.width <= 0 || image.height <= 0) {
        return Failed(writer, "a PNG image has at least one row and one column");
    }
    const bool palette = image.bitsPerPixel != 24;
    writer->rowBytes = static_cast<size_t>(PackedRowBytes(image.width, image.bitsPerPixel));
    const size_t room = palette ? size_t(1) << image.bitsPerPixel : 0;
    const size_t paletteSize = image.palette.size() < room ? image.palette.size() : room;
    if (palette && paletteSize == 0) {
        return Failed(writer, "a palette image needs a palette");
    }

    uint8_t header[13];
    PutBigEndian(header, static_cast<uint32_t>(image.width));
    PutBigEndian(header + 4, static_cast<uint32_t>(image.height));
    header[8] = static_cast<uint8_t>(palette ? image.bitsPerPixel : 8);
    header[9] = palette ? kColourPalette : kColourRgb;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // not interlaced
    if (!WriteBytes(writer, kSignature, sizeof(kSignature)) ||
        !WriteChunk(writer, "IHDR", header, sizeof(header))) {
        return false;
    }
    if (palette) {
        uint8_t entries[3 * 256];
        for (size_t i = 0; i < paletteSize; ++i) {
            entries[3 * i] = image.palette[i].red;
            entries[3 * i + 1] = image.palette[i].green;
            entries[3 * i + 2] = image.palette[i].blue;
        }
        if (!WriteChunk(writer, "PLTE", entries, 3 * paletteSize)) {
            return false;
        }
    }
    if (image.xPixelsPerKm > 0 && image.yPixelsPerKm > 0) {
        // pHYs counts pixels per metre.
        uint8_t physical[9];
        PutBigEndian(physical, static_cast<uint32_t>((int64_t{image.xPixelsPerKm} + 500) / 1000));
        PutBigEndian(physical + 4,
                     static_cast<uint32_t>((int64_t{image.yPixelsPerKm} + 500) / 1000));
        physical[8] = 1;  // the unit is the metre
        if (!WriteChunk(writer, "pHYs", physical, sizeof(physical))) {
            return false;
        }
    }
    if (!StartPngStrips(&writer->deflater, PngSettingsFor(compression, image.bitsPerPixel),
                        writer->rowBytes, palette ? 1 : 3, threads, WriteImageData, writer)) {
        return Failed(writer, "not enough memory or threads to compress the image");
    }
    return true;
}

bool WritePngRow(PngRowWriter* writer, const uint8_t* row)
{
    uint8_t* out = NextPngStripRow(&writer->deflater);
    if (writer->bitsPerPixel == 24) {
        // The filter's true-colour rows are blue, green, red.
        const size_t bytes = writer->rowBytes;
        for (size_t i = 0; i < bytes; i += 3) {
            out[i] = row[i + 2];
            out[i + 1] = row[i + 1];
            out[i + 2] = row[i];
        }
    } else {
        memcpy(out, row, writer->rowBytes);
    }
    if (!CommitPngStripRow(&writer->deflater)) {
        return Failed(writer, "the image data cannot be compressed");
    }
    return true;
}

bool FinishPngRows(PngRowWriter* writer)
{
    if (!FinishPngStrips(&writer->deflater)) {
        return Failed(writer, "the image data cannot be compressed");
    }
    return WriteChunk(writer, "IEND", nullptr, 0);
}

void DestroyPngRowWriter(PngRowWriter* writer)
{
    StopPngStrips(&writer->deflater);
}
