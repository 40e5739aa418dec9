#include "png_row_writer.h"

#include <errno.h>
#include <setjmp.h>
#include <string.h>

// libpng reports errors by longjmp to the caller's setjmp. The functions
// below that call setjmp hold only plain data, so the jump skips no
// destructor.

namespace {

void OnPngError(png_structp png, png_const_charp message)
{
    PngRowWriter* writer = static_cast<PngRowWriter*>(png_get_error_ptr(png));
    writer->errorErrno = errno;
    snprintf(writer->error, sizeof(writer->error), "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp)
{
}

}  // namespace

bool StartPngRows(PngRowWriter* writer, FILE* file, const ImageDescription& image)
{
    writer->png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, writer, OnPngError, OnPngWarning);
    if (writer->png == nullptr) {
        snprintf(writer->error, sizeof(writer->error), "libpng could not start");
        return false;
    }
    writer->info = png_create_info_struct(writer->png);
    if (writer->info == nullptr) {
        snprintf(writer->error, sizeof(writer->error), "libpng could not start");
        return false;
    }
    png_color palette[256];
    int paletteSize = 0;
    if (image.bitsPerPixel != 24) {
        const size_t room = size_t(1) << image.bitsPerPixel;
        paletteSize = static_cast<int>(image.palette.size() < room ? image.palette.size() : room);
        for (int i = 0; i < paletteSize; ++i) {
            palette[i].red = image.palette[i].red;
            palette[i].green = image.palette[i].green;
            palette[i].blue = image.palette[i].blue;
        }
    }
    if (setjmp(png_jmpbuf(writer->png)) != 0) {
        return false;
    }
    png_init_io(writer->png, file);
    if (image.bitsPerPixel == 24) {
        png_set_IHDR(writer->png, writer->info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    } else {
        png_set_IHDR(writer->png, writer->info, image.width, image.height, image.bitsPerPixel,
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (paletteSize > 0) {
            png_set_PLTE(writer->png, writer->info, palette, paletteSize);
        }
    }
    if (image.xPixelsPerKm > 0 && image.yPixelsPerKm > 0) {
        // pHYs counts pixels per metre.
        png_set_pHYs(writer->png, writer->info, static_cast<png_uint_32>((int64_t{image.xPixelsPerKm} + 500) / 1000),
                     static_cast<png_uint_32>((int64_t{image.yPixelsPerKm} + 500) / 1000),
                     PNG_RESOLUTION_METER);
    }
    png_write_info(writer->png, writer->info);
    if (image.bitsPerPixel == 24) {
        // The filter's true-colour rows are blue, green, red.
        png_set_bgr(writer->png);
    }
    return true;
}

bool WritePngRow(PngRowWriter* writer, const uint8_t* row)
{
    if (setjmp(png_jmpbuf(writer->png)) != 0) {
        return false;
    }
    png_write_row(writer->png, row);
    return true;
}

bool FinishPngRows(PngRowWriter* writer)
{
    if (setjmp(png_jmpbuf(writer->png)) != 0) {
        return false;
    }
    png_write_end(writer->png, nullptr);
    return true;
}

void DestroyPngRowWriter(PngRowWriter* writer)
{
    if (writer->png != nullptr) {
        png_destroy_write_struct(&writer->png, writer->info != nullptr ? &writer->info : nullptr);
    }
    writer->png = nullptr;
    writer->info = nullptr;
}
