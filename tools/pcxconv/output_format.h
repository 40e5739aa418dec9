// Which image format an import writes: --format decides when given, else
// the output name's extension; standard output carries PPM unless
// --format says otherwise. `pnm` is the image's natural netpbm kind.
#ifndef PCXCONV_OUTPUT_FORMAT_H
#define PCXCONV_OUTPUT_FORMAT_H

#include <string>

#include "command_line.h"
#include "image_description.h"
#include "image_writer.h"

// The format asked for: never FromName. Throws a usage failure when
// neither the option nor the name tells it.
FormatOption RequestedFormat(const std::string& path, FormatOption option);
// The format written for `image`: Pnm becomes PBM for black and white, PGM
// for greys, else PPM.
ImageFileFormat ResolveFormat(FormatOption requested, const ImageDescription& image);
// The extension of files of the format, for naming outputs ("png").
const char* FormatExtension(FormatOption format);
// Empty when the format can hold the image, else why not, naming the
// formats that could.
std::string FormatRefusal(ImageFileFormat format, const ImageDescription& image);
// The lower-case extension of a path's file name ("" when none).
std::string LowerCaseExtension(const std::string& path);

#endif
