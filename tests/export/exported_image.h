// Host images of every depth and width exported through the filter library,
// with the colours a reader of the file should see.
#ifndef PCXFLT_TESTS_EXPORT_EXPORTED_IMAGE_H
#define PCXFLT_TESTS_EXPORT_EXPORTED_IMAGE_H

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "image_colours.h"

struct ExportCase {
    int32_t bitsPerPixel;
    int32_t width;
    // 1-bit images: white as the first colour, which the export writes
    // inverted; otherwise black first.
    bool whiteFirst;
    std::string Name() const;
};

// gtest names a failing case by this.
inline void PrintTo(const ExportCase& what, std::ostream* out)
{
    *out << what.Name();
}

// Every depth at odd and even widths, 1-bit images in both colour orders.
std::vector<ExportCase> ExportCases();

struct ExportedImage {
    ExportCase what{};
    int32_t height = 0;
    std::vector<Bytes> rows;  // the host's rows, top first
    Bytes palette;            // blue, green, red
    int32_t paletteSize = 0;
    int32_t exportResult = 0;
    Bytes file;
    ColourImage colours;  // what the host shows
};

// Exports a generated image of the case through FilterEntry.
ExportedImage ExportThroughFilter(const ExportCase& what);

#endif
