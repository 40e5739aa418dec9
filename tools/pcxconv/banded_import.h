// An import of a whole image into a regular netpbm file (one byte a sample)
// in horizontal bands: each band a conversation of its own with the filter
// on a thread of its own (the host library's banded decoding), laying out
// its rows and writing them at their places in the file. So the decoding,
// the rows' layout and the writing are all shared out. Memory: a block of
// rows a band.
#ifndef PCXCONV_BANDED_IMPORT_H
#define PCXCONV_BANDED_IMPORT_H

#include "filter_module.h"
#include "image_import.h"
#include "image_writer.h"
#include "input_file.h"

// Many files converted at once keep the processors busy already, and the
// bands' passing over rows would only add work: none from now on.
void ImportWithoutBands();
// Whether the import may go in bands at all: a whole image without a
// progress callback, from a regular file, into a temporary file of a kind
// whose rows have a fixed size.
bool BandsCanCarry(const DecodeRequest& request, const InputFile& input, const ImageWriter& writer);
// Decodes and writes the image in bands when it is large enough and three
// processors or more are planned for (PlannedProcessors); PCXCONV_BANDS=N
// in the environment asks for N bands whatever the image and the
// processors (1: none), for tests and measurement. True when every band ended cleanly: the file
// holds the whole image, and *image and *result are those of one
// conversation over it. False otherwise, with the file cut back to nothing,
// for the image to be decoded again on one conversation (which finds any
// fault of the input or the output and tells it).
bool ImportInBands(const FilterModule* filter, InputFile* input, const DecodeRequest& request,
                   ImageWriter* writer, const ImageDescription& wanted, FilterImage* image,
                   ConversationResult* result);

#endif
