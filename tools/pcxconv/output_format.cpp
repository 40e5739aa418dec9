/*
 * Settles which image format an import writes, in two steps. RequestedFormat turns the option and
 * the output name into a definite request; ResolveFormat, once the image is known, turns that
 * request into a file format, which FormatRefusal can then test against the image. What a format
 * can hold is left to ImageFormatRefusal, whose empty answer means that the image fits. The
 * functions keep no state between calls.
 */
#include "output_format.h"

#include <ctype.h>

#include "command_failure.h"

namespace {

// The comparison is exact, so the extension must come in lower case. FromName is the answer for an
// unknown one. The extension pnm means PPM outright, unlike FormatOption::Pnm, which ResolveFormat
// settles by the image.
FormatOption FormatOfExtension(const std::string& extension)
{
    if (extension == "png") {
        return FormatOption::Png;
    }
    if (extension == "ppm" || extension == "pnm") {
        return FormatOption::Ppm;
    }
    if (extension == "pgm") {
        return FormatOption::Pgm;
    }
    if (extension == "pbm") {
        return FormatOption::Pbm;
    }
    if (extension == "pam") {
        return FormatOption::Pam;
    }
    return FormatOption::FromName;
}

// Pnm has to be settled before this call: options without a case of their own fall to PPM.
ImageFileFormat FileFormatOf(FormatOption option)
{
    switch (option) {
    case FormatOption::Png:
        return ImageFileFormat::Png;
    case FormatOption::Pgm:
        return ImageFileFormat::Pgm;
    case FormatOption::Pbm:
        return ImageFileFormat::Pbm;
    case FormatOption::Pam:
        return ImageFileFormat::Pam;
    default:
        return ImageFileFormat::Ppm;
    }
}

const char* FileFormatName(ImageFileFormat format)
{
    switch (format) {
    case ImageFileFormat::Png:
        return "PNG";
    case ImageFileFormat::Pgm:
        return "PGM";
    case ImageFileFormat::Pbm:
        return "PBM";
    case ImageFileFormat::Pam:
        return "PAM";
    default:
        return "PPM";
    }
}

}  // namespace

std::string LowerCaseExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "scans.d/page" the dot is at 5 and
    // the slash at 7, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be, hence the cast.
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

FormatOption RequestedFormat(const std::string& path, FormatOption option)
{
    if (option != FormatOption::FromName) {
        return option;
    }
    if (path == "-") {
        return FormatOption::Ppm;
    }
    const FormatOption named = FormatOfExtension(LowerCaseExtension(path));
    if (named != FormatOption::FromName) {
        return named;
    }
    // FailUsage throws, so no value is returned on this path.
    FailUsage("cannot tell the output format from the name '" + path +
              "': give it the extension .png, .ppm, .pgm, .pbm or .pam, or add --format "
              "png|ppm|pgm|pbm|pam|pnm (see pcxconv import --help)");
}

ImageFileFormat ResolveFormat(FormatOption requested, const ImageDescription& image)
{
    if (requested != FormatOption::Pnm) {
        return FileFormatOf(requested);
    }
    // Tried from the narrowest kind up, since the first that accepts the image wins; PPM is the
    // fallback and is not tested here.
    if (ImageFormatRefusal(ImageFileFormat::Pbm, image).empty()) {
        return ImageFileFormat::Pbm;
    }
    if (ImageFormatRefusal(ImageFileFormat::Pgm, image).empty()) {
        return ImageFileFormat::Pgm;
    }
    return ImageFileFormat::Ppm;
}

const char* FormatExtension(FormatOption format)
{
    switch (format) {
    case FormatOption::Ppm:
        return "ppm";
    case FormatOption::Pgm:
        return "pgm";
    case FormatOption::Pbm:
        return "pbm";
    case FormatOption::Pam:
        return "pam";
    case FormatOption::Pnm:
        return "pnm";
    case FormatOption::Pcx:
        return "pcx";
    default:
        return "png";
    }
}

std::string FormatRefusal(ImageFileFormat format, const ImageDescription& image)
{
    const std::string refusal = ImageFormatRefusal(format, image);
    if (refusal.empty()) {
        return refusal;
    }
    std::string fits;
    const ImageFileFormat all[] = {ImageFileFormat::Png, ImageFileFormat::Pbm, ImageFileFormat::Pgm,
                                   ImageFileFormat::Ppm, ImageFileFormat::Pam};
    std::vector<std::string> names;
    for (ImageFileFormat candidate : all) {
        if (ImageFormatRefusal(candidate, image).empty()) {
            names.push_back(FileFormatName(candidate));
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // Two names give "PNG or PPM", three give "PNG, PPM or PAM": only the last one is joined
        // by "or".
        fits += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return refusal + "; write " + fits;
}
