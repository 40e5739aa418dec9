// Which image format an import writes: from --format, else from the output
// name's extension; standard output carries PPM unless --format png.
#ifndef PCXCONV_OUTPUT_FORMAT_H
#define PCXCONV_OUTPUT_FORMAT_H

#include <string>

#include "command_line.h"
#include "image_writer.h"

// Throws a usage failure when neither tells the format.
ImageFileFormat ChooseOutputFormat(const std::string& path, FormatOption option);

#endif
