/*
 * Turns host rows and decoded PPM pictures into the same flat list of colours, top row first, so
 * that the two can be compared pixel by pixel. ColoursOf builds a picture from rows, taking each
 * value through PixelValue and the palette, and ParsePpm builds one from the bytes of a PPM.
 * FirstDifference then takes two such pictures and describes the first mismatch in words.
 */
#include "image_colours.h"

#include <stdio.h>

uint32_t PixelValue(const Bytes& row, int32_t x, int32_t bitsPerPixel)
{
    if (bitsPerPixel == 24) {
        const size_t at = 3 * static_cast<size_t>(x);
        return (uint32_t{row.at(at + 2)} << 16) | (uint32_t{row.at(at + 1)} << 8) | row.at(at);
    }
    // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 2 starts at bit 8,
    // so byte 1 is shifted right by 8 - 4 - 0 = 4; x = 3 starts at bit 12 and is shifted by 0.
    const int64_t bit = int64_t{x} * bitsPerPixel;
    const uint32_t byte = row.at(static_cast<size_t>(bit / 8));
    const uint32_t mask = (1u << bitsPerPixel) - 1;
    return (byte >> (8 - bitsPerPixel - bit % 8)) & mask;
}

ColourImage ColoursOf(const std::vector<Bytes>& rows, int32_t width, int32_t bitsPerPixel,
                      const uint8_t* palette, int32_t paletteSize)
{
    ColourImage image;
    image.width = width;
    image.height = static_cast<int32_t>(rows.size());
    for (const Bytes& row : rows) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t value = PixelValue(row, x, bitsPerPixel);
            // Starts out black and stays so when there is no palette or the value lies past its
            // end.
            Rgb colour;
            if (bitsPerPixel == 24) {
                colour = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value)};
            } else if (palette != nullptr && static_cast<int32_t>(value) < paletteSize) {
                const uint8_t* entry = palette + 3 * value;
                colour = {entry[2], entry[1], entry[0]};
            }
            image.pixels.push_back(colour);
        }
    }
    return image;
}

namespace {

// The next whitespace-separated header number, skipping comments.
bool NextNumber(const std::string& bytes, size_t& at, int32_t* value)
{
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (c == '#') {
            while (at < bytes.size() && bytes[at] != '\n') {
                ++at;
            }
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else {
            break;
        }
    }
    int64_t number = 0;
    size_t digits = 0;
    // Nine digits at most keep the value within int32_t, 999999999 being the largest. A tenth
    // digit is left in place and would be read as the start of the next number.
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && digits < 9) {
        number = number * 10 + (bytes[at] - '0');
        ++at;
        ++digits;
    }
    *value = static_cast<int32_t>(number);
    return digits > 0;
}

}  // namespace

bool ParsePpm(const std::string& bytes, ColourImage* image, std::string* why)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
        *why = "not a binary PPM (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    size_t at = 2;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxValue = 0;
    if (!NextNumber(bytes, at, &width) || !NextNumber(bytes, at, &height) ||
        !NextNumber(bytes, at, &maxValue)) {
        *why = "PPM header unreadable";
        return false;
    }
    if (maxValue != 255) {
        *why = "PPM maxval " + std::to_string(maxValue);
        return false;
    }
    ++at;  // the single whitespace byte before the raster
    const size_t raster = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
    if (bytes.size() - at < raster) {
        *why = "PPM raster short";
        return false;
    }
    // The image is filled in only after the checks have passed, so a false return leaves the
    // caller's picture as it was.
    image->width = width;
    image->height = height;
    image->pixels.clear();
    for (size_t i = 0; i < raster; i += 3) {
        image->pixels.push_back({static_cast<uint8_t>(bytes[at + i]),
                                 static_cast<uint8_t>(bytes[at + i + 1]),
                                 static_cast<uint8_t>(bytes[at + i + 2])});
    }
    return true;
}

std::string FirstDifference(const ColourImage& expected, const ColourImage& actual)
{
    // Sizes must match first, because the loop below uses one index for both pixel lists.
    if (expected.width != actual.width || expected.height != actual.height) {
        return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + " x " +
               std::to_string(expected.height);
    }
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        if (!(expected.pixels[i] == actual.pixels[i])) {
            const Rgb& e = expected.pixels[i];
            const Rgb& a = actual.pixels[i];
            char text[160];
            // The index is turned back into column and row: with a width of 7, pixel 16 is (2, 2).
            snprintf(text, sizeof(text),
                     "pixel (%d, %d) is %02X%02X%02X, expected %02X%02X%02X",
                     static_cast<int>(i % expected.width), static_cast<int>(i / expected.width),
                     a.red, a.green, a.blue, e.red, e.green, e.blue);
            return text;
        }
    }
    return "";
}
