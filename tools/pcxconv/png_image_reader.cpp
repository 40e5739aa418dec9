/*
 * Decodes a PNG through libpng into rows of palette indices or 8-bit RGB. StartPngImage rewinds
 * the input, sets the limits, reads the chunks before the pixels and chooses the transformations;
 * ReadPngRow then has DecodeNextRow fetch raw bytes and ConvertRow lay them out. The reader
 * carries the state between these calls: libpng's structures, the row counter, the buffers and the
 * error text. RestartPngImage reuses what it can and otherwise goes through StartPngImage again.
 */
#include "png_image_reader.h"

#include <limits.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "cancel_signal.h"
#include "sample_scaling.h"

// libpng reports errors by longjmp to the caller's setjmp. The functions
// below that call setjmp create no object with a destructor themselves;
// what they fill is owned by their callers.

namespace {

// Ancillary chunks are read into memory whole (compressed text and ICC
// profiles inflated too); none this program uses comes near this.
const png_alloc_size_t kChunkBytes = png_alloc_size_t(1) << 20;
// How many ancillary chunks of the kinds libpng keeps (sPLT, text, unknown)
// it stores before ignoring the rest.
const png_uint_32 kKeptChunks = 64;

// Chunks the conversion does not use: skipped unread, so that neither their
// size nor their decompression costs anything.
const png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0sCAL\0sBIT\0sPLT\0sRGB\0"
    "tEXt\0tIME\0zTXt";

// libpng requires that an error handler never return. The message is kept in the reader first, cut
// to its buffer if too long, because the jump leaves the setjmp caller only a nonzero result to go
// by.
void OnPngError(png_structp png, png_const_charp message)
{
    PngImageReader* reader = static_cast<PngImageReader*>(png_get_error_ptr(png));
    snprintf(reader->error, sizeof(reader->error), "%s", message);
    png_longjmp(png, 1);
}

// Installed to keep warnings silent: without a handler libpng prints them to standard error.
void OnPngWarning(png_structp, png_const_charp)
{
}

// libpng expects exactly `length` bytes or an error, so a short read cannot be passed on. Checking
// for cancellation here lets a long decode stop at its next read; png_error does not return.
void ReadFromInput(png_structp png, png_bytep data, png_size_t length)
{
    PngImageReader* reader = static_cast<PngImageReader*>(png_get_io_ptr(png));
    if (CancelRequested()) {
        png_error(png, "interrupted");
    }
    if (ReadInput(reader->input, data, length) != length) {
        png_error(png, "the file ends early");
    }
}

// The product is formed in 64 bits and capped: 2835 per metre gives 2835000, while anything above
// 2147483 per metre would not fit and becomes INT32_MAX.
int32_t PixelsPerKm(png_uint_32 pixelsPerMetre)
{
    const uint64_t perKm = uint64_t{pixelsPerMetre} * 1000;
    return perKm > INT32_MAX ? INT32_MAX : static_cast<int32_t>(perKm);
}

uint32_t BigEndian32(const uint8_t* bytes)
{
    // Widened before shifting: a byte of 128 or more moved up 24 places would overflow a signed
    // int.
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           bytes[3];
}

// One row as libpng delivered it (after the transformations) into the
// image's own layout.
void ConvertRow(const PngImageReader& reader, const uint8_t* raw, uint8_t* out)
{
    const int32_t width = reader.width;
    // One channel means palette indices, already one byte each, so the row needs no conversion.
    if (reader.channels == 1) {
        memcpy(out, raw, static_cast<size_t>(width));
        return;
    }
    // Bytes from one pixel to the next in the raw row: 4 channels of 2 bytes make 8, with alpha in
    // bytes 6 and 7.
    const int step = reader.channels * reader.sampleBytes;
    if (reader.sampleBytes == 1) {
        if (reader.channels == 3) {
            memcpy(out, raw, 3 * static_cast<size_t>(width));
            return;
        }
        for (int32_t x = 0; x < width; ++x, raw += step, out += 3) {
            out[0] = FlattenOnWhiteTo8(raw[0], raw[3], 255);
            out[1] = FlattenOnWhiteTo8(raw[1], raw[3], 255);
            out[2] = FlattenOnWhiteTo8(raw[2], raw[3], 255);
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x, raw += step, out += 3) {
        // 16-bit samples come most significant byte first.
        const unsigned alpha = reader.channels == 4 ? (raw[6] << 8 | raw[7]) : 65535;
        for (int c = 0; c < 3; ++c) {
            // Bytes 0x12 and 0x34 make 0x1234, or 4660 out of 65535.
            const unsigned value = raw[2 * c] << 8 | raw[2 * c + 1];
            out[c] = reader.channels == 4 ? FlattenOnWhiteTo8(value, alpha, 65535)
                                          : ScaleSampleTo8(value, 65535);
        }
    }
}

// Has to run between png_read_info, which supplies the colour type and depth, and
// png_read_update_info, which puts the requested transformations into effect. The channel count
// and sample size stored here must match what libpng then delivers, as ConvertRow steps through
// the raw row by them.
void SetUpTransformations(PngImageReader* reader, PngImage* image)
{
    png_structp png = reader->png;
    png_infop info = reader->info;
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        image->indexed = true;
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
            png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
        }
        image->palette.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // tRNS may cover fewer entries than the palette has; the remaining ones are opaque.
            // Flattening the palette here means the rows can stay plain indices.
            const unsigned opacity = i < alphaCount ? alpha[i] : 255;
            image->palette[i].red = FlattenOnWhiteTo8(entries[i].red, opacity, 255);
            image->palette[i].green = FlattenOnWhiteTo8(entries[i].green, opacity, 255);
            image->palette[i].blue = FlattenOnWhiteTo8(entries[i].blue, opacity, 255);
        }
        if (bitDepth < 8) {
            png_set_packing(png);  // one index a byte
        }
        reader->channels = 1;
        reader->sampleBytes = 1;
        return;
    }
    image->indexed = false;
    // Low-depth grey is scaled as well as unpacked: a 2-bit sample of 1 becomes 85 and 3 becomes
    // 255.
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    // For grey and RGB images tRNS names one colour to be transparent. libpng turns it into an
    // alpha channel, so it has to count in the number of channels below.
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparentColour) {
        png_set_tRNS_to_alpha(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Grey has become RGB by now, so only 3 or 4 channels are possible. A 16-bit grey image with a
    // transparent colour arrives as 4 channels of 2 bytes, 8 bytes a pixel.
    reader->channels = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour ? 4 : 3;
    reader->sampleBytes = bitDepth == 16 ? 2 : 1;
}

// The setjmp half of StartPngImage.
bool ReadChunksBeforeImage(PngImageReader* reader, PngImage* image)
{
    // Returns 0 when set up and nonzero when OnPngError jumps back here, by which time the reader
    // already holds the message.
    if (setjmp(png_jmpbuf(reader->png)) != 0) {
        return false;
    }
    png_structp png = reader->png;
    png_infop info = reader->info;
    png_set_read_fn(png, reader, ReadFromInput);
    png_read_info(png, info);

    image->width = static_cast<int32_t>(png_get_image_width(png, info));
    image->height = static_cast<int32_t>(png_get_image_height(png, info));
    image->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_uint_32 xPerMetre = 0;
    png_uint_32 yPerMetre = 0;
    int unit = 0;
    // Without the metre unit pHYs gives only the pixels' aspect ratio, so the resolution stays 0.
    if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) != 0 &&
        unit == PNG_RESOLUTION_METER) {
        image->xPixelsPerKm = PixelsPerKm(xPerMetre);
        image->yPixelsPerKm = PixelsPerKm(yPerMetre);
    }
    SetUpTransformations(reader, image);
    // Has to be requested before png_read_update_info so that png_read_image merges the passes
    // into full rows.
    if (image->interlaced) {
        png_set_interlace_handling(png);
    }
    png_read_update_info(png, info);
    // Read after the update, so it is the length of a transformed row; the raw buffers are sized
    // by it.
    reader->rawRowBytes = png_get_rowbytes(png, info);
    return true;
}

// On failure the libpng structures stay in the reader; the next StartPngImage or the destructor
// frees them.
bool StartReading(PngImageReader* reader, PngImage* image)
{
    reader->nextRow = 0;
    reader->finished = false;
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, OnPngError, OnPngWarning);
    if (reader->png == nullptr) {
        snprintf(reader->error, sizeof(reader->error), "libpng could not start");
        return false;
    }
    reader->info = png_create_info_struct(reader->png);
    if (reader->info == nullptr) {
        snprintf(reader->error, sizeof(reader->error), "libpng could not start");
        return false;
    }
    // Every limit before the first byte is read: libpng's checks of IHDR,
    // of each chunk's length and of how many it keeps then hold for the
    // whole file.
    png_set_user_limits(reader->png, reader->limits.maxWidth, reader->limits.maxHeight);
    png_set_chunk_malloc_max(reader->png, kChunkBytes);
    png_set_chunk_cache_max(reader->png, kKeptChunks);
    // With an empty list this sets the default for chunks libpng does not know. The next call
    // names known ones to drop too; each name takes five bytes with its terminator, hence the
    // division.
    png_set_keep_unknown_chunks(reader->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(reader->png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                static_cast<int>(sizeof(kIgnoredChunks) / 5));
    if (!ReadChunksBeforeImage(reader, image)) {
        return false;
    }
    reader->width = image->width;
    reader->height = image->height;
    reader->interlaced = image->interlaced;
    // Checked before ReadPngRow allocates the image. 4000 by 3000 pixels of 8-bit RGB need 12000 *
    // 3000 = 36000000 bytes, reported as 34 MB.
    const uint64_t wholeBytes = uint64_t{reader->rawRowBytes} * static_cast<uint64_t>(image->height);
    if (reader->interlaced && wholeBytes > reader->limits.wholeImageBytes) {
        snprintf(reader->error, sizeof(reader->error),
                 "an interlaced image is decoded whole, and this one needs %llu MB, more than "
                 "the %llu MB allowed (write it without interlacing)",
                 static_cast<unsigned long long>(wholeBytes >> 20),
                 static_cast<unsigned long long>(reader->limits.wholeImageBytes >> 20));
        return false;
    }
    // Interlaced rows are read straight from wholeImage, so they need no raw row buffer.
    reader->rawRow.resize(reader->interlaced ? 0 : reader->rawRowBytes);
    const size_t outRow = static_cast<size_t>(image->width) * (image->indexed ? 1 : 3);
    reader->row.resize(outRow + 1);  // one spare byte after the last pixel
    return true;
}

// The setjmp half of ReadPngRow: the raw bytes of the next row.
bool DecodeNextRow(PngImageReader* reader, png_bytepp rowPointers, const uint8_t** raw)
{
    // The jump target is set again on each call, because the frame of an earlier setjmp has
    // returned and must not be jumped to.
    if (setjmp(png_jmpbuf(reader->png)) != 0) {
        return false;
    }
    const bool last = reader->nextRow + 1 == reader->height;
    if (reader->interlaced) {
        // Row pointers come only with the first row of an interlaced image; later calls just find
        // their row in the decoded image.
        if (rowPointers != nullptr) {
            png_read_image(reader->png, rowPointers);
            png_read_end(reader->png, nullptr);
            reader->finished = true;
        }
        *raw = reader->wholeImage.get() + size_t(reader->nextRow) * reader->rawRowBytes;
        return true;
    }
    png_read_row(reader->png, reader->rawRow.data(), nullptr);
    // Reading to the end belongs to fetching the last row, so damage found after the pixels makes
    // that row fail.
    if (last) {
        png_read_end(reader->png, nullptr);
        reader->finished = true;
    }
    *raw = reader->rawRow.data();
    return true;
}

}  // namespace

PngImageReader::~PngImageReader()
{
    DestroyPngImageReader(this);
}

bool LooksLikePng(const std::vector<uint8_t>& firstBytes)
{
    return firstBytes.size() >= 8 && png_sig_cmp(firstBytes.data(), 0, 8) == 0;
}

bool PngSizeFromHeader(const std::vector<uint8_t>& firstBytes, uint32_t* width,
                       uint32_t* height)
{
    // The signature takes 8 bytes and the chunk length 4, which puts the type at 12, the width at
    // 16 and the height at 20. On failure the outputs are left untouched.
    if (firstBytes.size() < 24 || !LooksLikePng(firstBytes) ||
        memcmp(firstBytes.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    *width = BigEndian32(firstBytes.data() + 16);
    *height = BigEndian32(firstBytes.data() + 20);
    return true;
}

bool StartPngImage(PngImageReader* reader, InputFile* input, const PngLimits& limits,
                   PngImage* image)
{
    // Frees what an earlier image left, so one reader can be started repeatedly; RestartPngImage
    // relies on this.
    DestroyPngImageReader(reader);
    reader->input = input;
    reader->limits = limits;
    if (!SeekInput(input, 0, 0)) {
        snprintf(reader->error, sizeof(reader->error), "cannot go back to its start");
        return false;
    }
    return StartReading(reader, image);
}

const uint8_t* ReadPngRow(PngImageReader* reader)
{
    if (reader->png == nullptr || reader->nextRow >= reader->height) {
        snprintf(reader->error, sizeof(reader->error), "no row %d in an image of %d rows",
                 reader->nextRow, reader->height);
        return nullptr;
    }
    // Kept in this frame, not in DecodeNextRow, since a longjmp must not skip its destructor. It
    // stays empty except when the whole image is about to be decoded.
    std::vector<png_bytep> rowPointers;
    if (reader->interlaced && reader->wholeImage == nullptr) {
        const size_t bytes = reader->rawRowBytes * static_cast<size_t>(reader->height);
        reader->wholeImage.reset(static_cast<uint8_t*>(calloc(bytes, 1)));
        if (reader->wholeImage == nullptr) {
            snprintf(reader->error, sizeof(reader->error), "not enough memory");
            return nullptr;
        }
        rowPointers.resize(static_cast<size_t>(reader->height));
        for (size_t y = 0; y < rowPointers.size(); ++y) {
            rowPointers[y] = reader->wholeImage.get() + y * reader->rawRowBytes;
        }
    }
    const uint8_t* raw = nullptr;
    if (!DecodeNextRow(reader, rowPointers.empty() ? nullptr : rowPointers.data(), &raw)) {
        return nullptr;
    }
    // Counted only after a successful decode. The pointer returned below is good until the next
    // call, which overwrites the same buffer.
    ++reader->nextRow;
    ConvertRow(*reader, raw, reader->row.data());
    return reader->row.data();
}

bool RestartPngImage(PngImageReader* reader)
{
    if (reader->png != nullptr && reader->nextRow == 0) {
        return true;  // nothing read yet
    }
    // Only a decode that reached the end of the file is reused; after a failed one the file is
    // read again.
    if (reader->interlaced && reader->wholeImage != nullptr && reader->finished) {
        reader->nextRow = 0;  // decoded whole already
        return true;
    }
    // Receives the description a second time and is dropped, as the caller got it from the first
    // start.
    PngImage again;
    return StartPngImage(reader, reader->input, reader->limits, &again);
}

// Clearing the pointers makes a repeated call do nothing, which matters because both StartPngImage
// and the destructor come through here. The row vectors keep their storage for the next image.
void DestroyPngImageReader(PngImageReader* reader)
{
    if (reader->png != nullptr) {
        png_destroy_read_struct(&reader->png, reader->info != nullptr ? &reader->info : nullptr,
                                nullptr);
    }
    reader->png = nullptr;
    reader->info = nullptr;
    reader->wholeImage.reset();
}
