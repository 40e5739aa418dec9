#include "png_image_reader.h"

#include <limits.h>
#include <setjmp.h>
#include <string.h>

#include "sample_scaling.h"

// libpng reports errors by longjmp to the caller's setjmp. The functions
// below that call setjmp create no object with a destructor themselves;
// what they fill is owned by their callers.

namespace {

void OnPngError(png_structp png, png_const_charp message)
{
    PngImageReader* reader = static_cast<PngImageReader*>(png_get_error_ptr(png));
    snprintf(reader->error, sizeof(reader->error), "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp)
{
}

int32_t PixelsPerKm(png_uint_32 pixelsPerMetre)
{
    const uint64_t perKm = uint64_t{pixelsPerMetre} * 1000;
    return perKm > INT32_MAX ? INT32_MAX : static_cast<int32_t>(perKm);
}

// One row as libpng delivered it (after the transformations) into the
// image's own layout.
void ConvertRow(const PngImageReader& reader, const uint8_t* raw, int32_t width, uint8_t* out)
{
    if (reader.channels == 1) {
        memcpy(out, raw, static_cast<size_t>(width));
        return;
    }
    const int step = reader.channels * reader.sampleBytes;
    if (reader.sampleBytes == 1) {
        for (int32_t x = 0; x < width; ++x, raw += step, out += 3) {
            if (reader.channels == 4) {
                out[0] = FlattenOnWhiteTo8(raw[0], raw[3], 255);
                out[1] = FlattenOnWhiteTo8(raw[1], raw[3], 255);
                out[2] = FlattenOnWhiteTo8(raw[2], raw[3], 255);
            } else {
                out[0] = raw[0];
                out[1] = raw[1];
                out[2] = raw[2];
            }
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x, raw += step, out += 3) {
        // 16-bit samples come most significant byte first.
        const unsigned alpha = reader.channels == 4 ? (raw[6] << 8 | raw[7]) : 65535;
        for (int c = 0; c < 3; ++c) {
            const unsigned value = raw[2 * c] << 8 | raw[2 * c + 1];
            out[c] = reader.channels == 4 ? FlattenOnWhiteTo8(value, alpha, 65535)
                                          : ScaleSampleTo8(value, 65535);
        }
    }
}

}  // namespace

bool LooksLikePng(const std::vector<uint8_t>& firstBytes)
{
    return firstBytes.size() >= 8 && png_sig_cmp(firstBytes.data(), 0, 8) == 0;
}

bool StartPngImage(PngImageReader* reader, FILE* file, PngImage* image)
{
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
    if (setjmp(png_jmpbuf(reader->png)) != 0) {
        return false;
    }
    png_structp png = reader->png;
    png_infop info = reader->info;
    png_init_io(png, file);
    // The size limits are the program's own (checked by the caller against
    // what a PCX file can hold), not libpng's default of one million.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);

    image->width = static_cast<int32_t>(png_get_image_width(png, info));
    image->height = static_cast<int32_t>(png_get_image_height(png, info));
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    reader->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;

    png_uint_32 xPerMetre = 0;
    png_uint_32 yPerMetre = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) != 0 &&
        unit == PNG_RESOLUTION_METER) {
        image->xPixelsPerKm = PixelsPerKm(xPerMetre);
        image->yPixelsPerKm = PixelsPerKm(yPerMetre);
    }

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
    } else {
        image->indexed = false;
        if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (transparentColour) {
            png_set_tRNS_to_alpha(png);
        }
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_gray_to_rgb(png);
        }
        reader->channels = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour ? 4 : 3;
        reader->sampleBytes = bitDepth == 16 ? 2 : 1;
    }
    if (reader->interlaced) {
        png_set_interlace_handling(png);
    }
    png_read_update_info(png, info);
    return true;
}

namespace {

// The setjmp half of ReadPngPixels: everything it touches is owned by the
// caller.
bool ReadPngRows(PngImageReader* reader, PngImage* image, png_bytepp rowPointers)
{
    if (setjmp(png_jmpbuf(reader->png)) != 0) {
        return false;
    }
    const size_t width = static_cast<size_t>(image->width);
    const size_t outRow = image->indexed ? width : 3 * width;
    const size_t rowBytes = png_get_rowbytes(reader->png, reader->info);
    if (reader->interlaced) {
        png_read_image(reader->png, rowPointers);
        for (int32_t y = 0; y < image->height; ++y) {
            ConvertRow(*reader, reader->rawRows.data() + y * rowBytes, image->width,
                       image->pixels.data() + y * outRow);
        }
    } else {
        for (int32_t y = 0; y < image->height; ++y) {
            png_read_row(reader->png, reader->rawRows.data(), nullptr);
            ConvertRow(*reader, reader->rawRows.data(), image->width,
                       image->pixels.data() + y * outRow);
        }
    }
    png_read_end(reader->png, nullptr);
    return true;
}

}  // namespace

bool ReadPngPixels(PngImageReader* reader, PngImage* image)
{
    const size_t width = static_cast<size_t>(image->width);
    const size_t height = static_cast<size_t>(image->height);
    const size_t outRow = image->indexed ? width : 3 * width;
    image->pixels.resize(outRow * height + 1);  // one spare byte after the last pixel
    const size_t rowBytes = png_get_rowbytes(reader->png, reader->info);
    reader->rawRows.resize(reader->interlaced ? rowBytes * height : rowBytes);
    std::vector<png_bytep> rowPointers(reader->interlaced ? height : 0);
    for (size_t y = 0; y < rowPointers.size(); ++y) {
        rowPointers[y] = reader->rawRows.data() + y * rowBytes;
    }
    return ReadPngRows(reader, image, rowPointers.data());
}

void DestroyPngImageReader(PngImageReader* reader)
{
    if (reader->png != nullptr) {
        png_destroy_read_struct(&reader->png, reader->info != nullptr ? &reader->info : nullptr,
                                nullptr);
    }
    reader->png = nullptr;
    reader->info = nullptr;
}
