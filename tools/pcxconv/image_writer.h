// The image file an import writes: PNG through libpng or one of netpbm's
// formats through libnetpbm, fed the filter's rows top first.
#ifndef PCXCONV_IMAGE_WRITER_H
#define PCXCONV_IMAGE_WRITER_H

#include <memory>
#include <string>

#include "image_description.h"
#include "output_file.h"
#include "png_row_writer.h"
#include "pnm_block_writer.h"
#include "pnm_row_writer.h"
#include "row_ring_thread.h"

enum class ImageFileFormat { Png, Ppm, Pgm, Pbm, Pam };

struct ImageWriter {
    ImageFileFormat format = ImageFileFormat::Png;
    PngCompression pngCompression = PngCompression::Default;
    OutputFile* output = nullptr;
    PngRowWriter png;
    PnmRowWriter pnm;
    size_t rowBytes = 0;
    // Rows written behind the filter on a thread of their own, so that the
    // filter decodes the next rows while these are converted and written;
    // null: rows are written as they come.
    std::unique_ptr<RowRingThread> behind;
    // Netpbm rows of one byte a sample, when a second thread pays off for
    // them, go behind in blocks of the file's bytes instead.
    PnmBlockWriter blocks;
    bool inBlocks = false;

    ImageWriter() = default;
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;
    ~ImageWriter();
};

// The netpbm kind of a format other than PNG.
PnmKind PnmKindOf(ImageFileFormat format);
// Empty when the format can hold the image exactly, else why not.
std::string ImageFormatRefusal(ImageFileFormat format, const ImageDescription& image);
// Each throws a CommandFailure naming the output when writing fails (a row
// written behind may fail at a later row or at the finish).
void StartImageWriter(ImageWriter* writer, const ImageDescription& image);
void WriteImageRow(ImageWriter* writer, const uint8_t* row);
void FinishImageWriter(ImageWriter* writer);

#endif
