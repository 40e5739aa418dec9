/*
 * Builds the inputs of the hardening tests and gives each run its own copy of the filter library.
 * Import files and export images are computed from row, plane and byte positions, so repeated
 * calls with the same arguments give identical data and runs can be compared. An export image is
 * made first and then lent to a host's record. A FreshFilter refuses a library that is already
 * loaded, then loads it, and hooks its allocations if asked; its destructor undoes this in
 * reverse.
 */
#include "hardening_fixtures.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "filter_allocation_hooks.h"
#include "test_support.h"

// Layout names become test names, so they must be unique and hold only letters, digits and
// underscores.
const std::vector<ImportLayout>& ImportLayouts()
{
    static const std::vector<ImportLayout> layouts = {
        {"mono_v5", 5, 1, 1, 1, false},
        {"mono_v3", 3, 1, 1, 1, false},
        {"two_bit_v5", 5, 2, 1, 2, false},
        {"four_bit_header_palette_v5", 5, 4, 1, 4, false},
        {"four_bit_builtin_palette_v0", 0, 4, 1, 4, false},
        {"eight_bit_trailing_palette_v5", 5, 8, 1, 8, true},
        {"eight_bit_grey_v3", 3, 8, 1, 8, false},
        {"two_planes_v2", 2, 1, 2, 4, false},
        {"three_planes_v3", 3, 1, 3, 4, false},
        {"four_planes_v5", 5, 1, 4, 4, false},
        {"eight_planes_v0", 0, 1, 8, 8, false},
        {"true_colour_v5", 5, 8, 3, 24, false},
    };
    return layouts;
}

std::vector<uint8_t> MakeLayoutFile(const ImportLayout& layout, int32_t width, int32_t height)
{
    PcxHeaderFields header;
    header.version = layout.version;
    header.bitsPerPlane = layout.bitsPerPlane;
    header.planes = layout.planes;
    header.xMin = 3;  // a window that does not start at 0
    header.yMin = 2;
    // The maxima are inclusive: a width of 3 gives xMin 3 and xMax 5.
    header.xMax = static_cast<uint16_t>(3 + width - 1);
    header.yMax = static_cast<uint16_t>(2 + height - 1);
    const int32_t dataBytes = (width * layout.bitsPerPlane + 7) / 8;
    // Lines are padded to an even length: 3 pixels at 1 bit need 1 byte and get 2.
    header.bytesPerLine = static_cast<uint16_t>(dataBytes + (dataBytes & 1));
    for (int i = 0; i < 48; ++i) {
        header.colourMap[i] = static_cast<uint8_t>(i * 5 + 1);
    }
    std::vector<std::vector<uint8_t>> lines;
    for (int32_t row = 0; row < height; ++row) {
        // The planes of one row follow each other before the next row starts.
        for (int32_t plane = 0; plane < layout.planes; ++plane) {
            std::vector<uint8_t> line(header.bytesPerLine);
            // The run bytes start at 0xC3 (row 2, plane 1 gives 0xD2). PCX cannot store a byte
            // with both top bits set as a plain literal, so these have to be written as runs.
            for (size_t k = 0; k < line.size(); ++k) {
                // Runs in the first half of each line, varied bytes after.
                line[k] = k < line.size() / 2
                              ? static_cast<uint8_t>(0xC3 + row * 7 + plane)
                              : static_cast<uint8_t>(row * 31 + plane * 17 + k * 11);
            }
            lines.push_back(line);
        }
    }
    std::vector<uint8_t> palette;
    if (layout.trailingPalette) {
        palette.resize(768);
        for (size_t i = 0; i < palette.size(); ++i) {
            // The cast wraps every 256 bytes, which is no multiple of 3, so the 256 entries still
            // all differ.
            palette[i] = static_cast<uint8_t>(255 - i);
        }
    }
    return MakePcxFile(header, lines, layout.trailingPalette ? &palette : nullptr);
}

const std::vector<int32_t>& ExportDepths()
{
    static const std::vector<int32_t> depths = {1, 4, 8, 24};
    return depths;
}

ExportImageFixture MakeExportImage(int32_t bitsPerPixel, int32_t width, int32_t height)
{
    ExportImageFixture image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    // Rows are padded to 4 bytes: 13 pixels at 4 bits take 7 bytes and a stride of 8.
    const size_t stride = static_cast<size_t>(((width * bitsPerPixel + 7) / 8 + 3) / 4 * 4);
    for (int32_t row = 0; row < height; ++row) {
        std::vector<uint8_t> bytes(stride);
        for (size_t k = 0; k < stride; ++k) {
            // Three equal bytes, then two varied ones, so each row mixes runs with literals.
            bytes[k] = k % 5 < 3 ? static_cast<uint8_t>(0xE0 + row)
                                 : static_cast<uint8_t>(row * 13 + k * 7);
        }
        image.rowsTopDown.push_back(bytes);
    }
    const int32_t entries = bitsPerPixel == 24 ? 0 : (bitsPerPixel == 8 ? 256 : 1 << bitsPerPixel);
    image.palette.resize(static_cast<size_t>(entries) * 3);
    for (size_t i = 0; i < image.palette.size(); ++i) {
        image.palette[i] = static_cast<uint8_t>(i * 3 + 40);
    }
    return image;
}

// The record points into the image's own palette, so the image must outlive the run and its
// palette must not be resized meanwhile.
void PrepareExport(TestHost& host, ExportImageFixture& image)
{
    host.SetExportImage(image.width, image.height, image.bitsPerPixel, image.rowsTopDown);
    host.record.XResolution = 2834645;
    host.record.YResolution = 3937007;
    host.record.PaletteSize = static_cast<int32_t>(image.palette.size() / 3);
    host.record.Palette = image.palette.empty() ? nullptr : image.palette.data();
}

bool FilterLibraryIsLoaded()
{
    const std::string path = FilterLibrary::DefaultPath();
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    // RTLD_NOLOAD loads nothing but takes a reference when the library is resident; dlclose gives
    // it back, or the library could never unload.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
        return true;
    }
    return false;
#endif
}

FreshFilter::~FreshFilter()
{
    // The hooks come out while the library they patch is still mapped.
    if (hooked_) {
        RemoveFilterAllocationHooks();
    }
    library_.Unload();
}

bool FreshFilter::Load(bool hookAllocations, std::string* error)
{
    // Loading it again would only share the resident copy, with whatever state it already holds.
    if (FilterLibraryIsLoaded()) {
        *error = "the filter library is already loaded, so it would not start afresh";
        return false;
    }
    if (!library_.Load(FilterLibrary::DefaultPath())) {
        *error = library_.LastError();
        return false;
    }
    if (hookAllocations) {
        // On failure hooked_ stays false, so the destructor only unloads the library.
        if (!InstallFilterAllocationHooks(library_.Entry(), error)) {
            return false;
        }
        hooked_ = true;
    }
    return true;
}
