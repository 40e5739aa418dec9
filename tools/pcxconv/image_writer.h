// The image file an import writes: PNG through libpng or one of netpbm's
// formats through libnetpbm, fed the filter's rows top first.
#ifndef PCXCONV_IMAGE_WRITER_H
#define PCXCONV_IMAGE_WRITER_H

#include <memory>
#include <string>

#include "image_description.h"
#include "output_file.h"
#include "png_row_writer.h"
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
    // Netpbm rows of one byte a sample go behind in blocks of the file's
    // bytes: each row is laid out in the ring as it comes (cheap beside
    // the filter's decoding, and the thread behind is left only the
    // system's write), and whole blocks are handed to the system without
    // going through the stream's buffer. A ring slot holds a block's row
    // count, then its rows.
    bool blocks = false;
    size_t fileRowBytes = 0;  // a row as the file has it
    int32_t rowsPerBlock = 0;
    uint8_t* block = nullptr;  // the slot being filled, null between blocks
    int32_t rowsInBlock = 0;

    ImageWriter() = default;
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;
    ~ImageWriter();
};

// Empty when the format can hold the image exactly, else why not.
std::string ImageFormatRefusal(ImageFileFormat format, const ImageDescription& image);
// Each throws a CommandFailure naming the output when writing fails (a row
// written behind may fail at a later row or at the finish).
void StartImageWriter(ImageWriter* writer, const ImageDescription& image);
void WriteImageRow(ImageWriter* writer, const uint8_t* row);
void FinishImageWriter(ImageWriter* writer);

#endif
