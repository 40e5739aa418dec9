#include "output_format.h"

#include <ctype.h>

#include "command_failure.h"

namespace {

std::string LowerCaseExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

bool NetpbmExtension(const std::string& extension, ImageFileFormat* format)
{
    if (extension == "ppm" || extension == "pnm") {
        *format = ImageFileFormat::Ppm;
    } else if (extension == "pgm") {
        *format = ImageFileFormat::Pgm;
    } else if (extension == "pbm") {
        *format = ImageFileFormat::Pbm;
    } else if (extension == "pam") {
        *format = ImageFileFormat::Pam;
    } else {
        return false;
    }
    return true;
}

}  // namespace

ImageFileFormat ChooseOutputFormat(const std::string& path, FormatOption option)
{
    const std::string extension = path == "-" ? std::string() : LowerCaseExtension(path);
    ImageFileFormat netpbm = ImageFileFormat::Ppm;
    const bool named = NetpbmExtension(extension, &netpbm);
    switch (option) {
    case FormatOption::Png:
        return ImageFileFormat::Png;
    case FormatOption::Pnm:
        return netpbm;  // the extension may still say which netpbm format
    case FormatOption::FromName:
        break;
    }
    if (path == "-") {
        return ImageFileFormat::Ppm;
    }
    if (extension == "png") {
        return ImageFileFormat::Png;
    }
    if (named) {
        return netpbm;
    }
    FailUsage("cannot tell the output format from the name '" + path +
              "': give it the extension .png, .ppm, .pgm, .pbm or .pam, or add --format png or "
              "--format pnm (see pcxconv import --help)");
}
