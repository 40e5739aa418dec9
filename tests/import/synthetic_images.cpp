/*
 * Builds synthetic images as plain pixel values, codes them into PCX files, and reads the rows a
 * host received back into the same kind of values. The file side splits each pixel over its
 * planes; the host side reassembles pixels at the host's depth. Expected and delivered pixels
 * therefore come out as rows of numbers that a test can compare directly, once HostValue has
 * mapped file values to what the host sees.
 */
#include "synthetic_images.h"

#include <random>

const std::vector<Layout>& AllLayouts()
{
    // Tests pick layouts by position, such as 3 for one 8-bit plane and 7 for true colour, so a
    // new entry belongs at the end.
    static const std::vector<Layout> layouts = {
        {"1 bit", 1, 1, 1},         {"2 bits", 2, 1, 2},         {"4 bits", 4, 1, 4},
        {"8 bits", 8, 1, 8},        {"two 1-bit planes", 1, 2, 4}, {"three 1-bit planes", 1, 3, 4},
        {"four 1-bit planes", 1, 4, 4}, {"three 8-bit planes", 8, 3, 24},
        {"eight 1-bit planes", 1, 8, 8},
    };
    return layouts;
}

FileImage MakeFileImage(const Layout& layout, int32_t width, int32_t height, uint32_t seed)
{
    FileImage image;
    image.layout = layout;
    image.width = width;
    image.height = height;
    std::mt19937 random(seed);
    const uint32_t bits = static_cast<uint32_t>(layout.bitsPerPlane * layout.planes);
    // One value holds the bits of every plane: four 1-bit planes give the mask 0xF, three 8-bit
    // planes 0xFFFFFF.
    const uint32_t mask = bits >= 24 ? 0xFFFFFFu : (1u << bits) - 1;
    uint32_t value = 0;
    for (int32_t i = 0; i < width * height; ++i) {
        // Keep the last value now and then, so that runs appear.
        if (random() % 3 != 0) {
            value = static_cast<uint32_t>(random()) & mask;
        }
        image.pixels.push_back(value);
    }
    return image;
}

int32_t MinimalBytesPerLine(const Layout& layout, int32_t width)
{
    const int32_t bytes = (width * layout.bitsPerPlane + 7) / 8;
    // Rounds an odd length up to even: 17 pixels of 1 bit need 3 bytes and get 4.
    return bytes + (bytes & 1);
}

std::vector<std::vector<uint8_t>> PlaneLines(const FileImage& image, int32_t bytesPerLine,
                                             uint8_t fill)
{
    const Layout& layout = image.layout;
    if (bytesPerLine == 0) {
        bytesPerLine = MinimalBytesPerLine(layout, image.width);
    }
    std::vector<std::vector<uint8_t>> lines;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t plane = 0; plane < layout.planes; ++plane) {
            std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine), fill);
            const int32_t used = (image.width * layout.bitsPerPlane + 7) / 8;
            // Samples are ORed in below, so the bytes they use must start at zero. The fill stays
            // only in the surplus bytes: with width 5, 1 bit and 2 bytes per line, byte 1 keeps
            // it.
            for (int32_t i = 0; i < used && i < bytesPerLine; ++i) {
                line[static_cast<size_t>(i)] = 0;
            }
            for (int32_t x = 0; x < image.width; ++x) {
                const uint32_t pixel = image.At(x, y);
                uint32_t sample;
                if (layout.planes == 1) {
                    sample = pixel;
                } else if (layout.bitsPerPlane == 8) {
                    sample = (pixel >> (16 - 8 * plane)) & 0xFF;  // red, green, blue planes
                } else {
                    // Plane 0 carries the lowest bit, so pixel 5 sets planes 0 and 2.
                    sample = (pixel >> plane) & 1;
                }
                const int32_t bit = x * layout.bitsPerPlane;
                // A line shorter than the width loses the pixels that do not fit.
                if (bit / 8 >= bytesPerLine) {
                    continue;
                }
                // The leftmost pixel takes the highest bits. At 2 bits, x = 5 starts at bit 10:
                // byte 1, shifted left by 4.
                line[static_cast<size_t>(bit / 8)] |=
                    static_cast<uint8_t>(sample << (8 - layout.bitsPerPlane - bit % 8));
            }
            lines.push_back(line);
        }
    }
    return lines;
}

PcxHeaderFields HeaderFor(const FileImage& image, int32_t bytesPerLine, uint8_t version)
{
    PcxHeaderFields header;
    header.version = version;
    header.bitsPerPlane = static_cast<uint8_t>(image.layout.bitsPerPlane);
    header.planes = static_cast<uint8_t>(image.layout.planes);
    // The maxima are inclusive, hence one less than the size.
    header.xMax = static_cast<uint16_t>(image.width - 1);
    header.yMax = static_cast<uint16_t>(image.height - 1);
    header.bytesPerLine = static_cast<uint16_t>(
        bytesPerLine != 0 ? bytesPerLine : MinimalBytesPerLine(image.layout, image.width));
    return header;
}

std::vector<uint8_t> MakeFile(const FileImage& image, int32_t bytesPerLine, uint8_t version)
{
    const PcxHeaderFields header = HeaderFor(image, bytesPerLine, version);
    const std::vector<uint8_t> palette(768, 0x55);
    const bool trailing = image.layout.planes == 1 && image.layout.bitsPerPlane == 8;
    // Takes the length from the header, where 0 has already become the minimal length, so header
    // and lines agree.
    return MakePcxFile(header, PlaneLines(image, header.bytesPerLine),
                       trailing ? &palette : nullptr);
}

uint32_t HostValue(const Layout& layout, uint32_t fileValue)
{
    if (layout.planes == 3 && layout.bitsPerPlane == 1) {
        // Three planes fill the upper three bits of a 4-bit host pixel: file value 5 becomes 10.
        return fileValue << 1;
    }
    return fileValue;
}

uint32_t PixelOf(const std::vector<uint8_t>& row, int32_t depth, int32_t x)
{
    if (depth == 24) {
        const size_t at = static_cast<size_t>(3 * x);
        // Host rows store blue first, and this restores red to the top byte as in the image's
        // values. A row that is too short throws through at().
        return static_cast<uint32_t>(row.at(at + 2)) << 16 | static_cast<uint32_t>(row.at(at + 1)) << 8 |
               row.at(at);
    }
    if (depth == 8) {
        return row.at(static_cast<size_t>(x));
    }
    const int32_t bit = x * depth;
    return (row.at(static_cast<size_t>(bit / 8)) >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

std::vector<std::vector<uint32_t>> ImportHost::DeliveredPixels(int32_t depth) const
{
    std::vector<std::vector<uint32_t>> image;
    // Rows keep the order of delivery; their row index is not consulted.
    for (const DeliveredRow& row : rows) {
        std::vector<uint32_t> pixels;
        for (int32_t x = 0; x < row.widthPixels; ++x) {
            pixels.push_back(PixelOf(row.bytes, depth, x));
        }
        image.push_back(pixels);
    }
    return image;
}

size_t ImportHost::CallsAfter(const std::string& name, const std::string& after, size_t n) const
{
    size_t seen = 0;
    size_t count = 0;
    for (const CallbackCall& call : calls) {
        // Tested before the current call is counted as seen, so when both names are equal the nth
        // call itself is left out. With n = 0 every call of that name counts.
        if (seen >= n && call.name == name) {
            ++count;
        }
        if (call.name == after) {
            ++seen;
        }
    }
    return count;
}

std::vector<std::vector<uint32_t>> ExpectedPixels(const FileImage& image, int32_t left,
                                                  int32_t top, int32_t right, int32_t bottom)
{
    std::vector<std::vector<uint32_t>> expected;
    // Right and bottom are inclusive: 0 to 18 gives 19 pixels.
    for (int32_t y = top; y <= bottom; ++y) {
        std::vector<uint32_t> row;
        for (int32_t x = left; x <= right; ++x) {
            row.push_back(HostValue(image.layout, image.At(x, y)));
        }
        expected.push_back(row);
    }
    return expected;
}
