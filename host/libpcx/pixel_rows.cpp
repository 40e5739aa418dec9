#include "pixel_rows.h"

#include <string.h>

#include <algorithm>

namespace {

const uint32_t kBlack = 0x000000;
const uint32_t kWhite = 0xFFFFFF;
const size_t kTableSize = 1024;  // more than twice the 256 colours it may hold
const uint32_t kTaken = 0x1000000;  // marks a used slot (colours have 24 bits)

unsigned IndexAt(const uint8_t* row, int64_t x, int32_t bitsPerPixel)
{
    if (bitsPerPixel == 8) {
        return row[x];
    }
    const int64_t bit = x * bitsPerPixel;
    const unsigned shift = static_cast<unsigned>(8 - bitsPerPixel - bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bitsPerPixel) - 1);
}

uint32_t PaletteColour(const uint8_t* paletteRgb, unsigned index)
{
    const uint8_t* entry = paletteRgb + 3 * index;
    return uint32_t{entry[0]} << 16 | uint32_t{entry[1]} << 8 | entry[2];
}

uint32_t ColourAt(const SourceImage& image, const uint8_t* row, int32_t x)
{
    if (image.format == PCX_FORMAT_INDEXED8) {
        return PaletteColour(image.paletteRgb, row[x]);
    }
    const uint8_t* pixel = row + static_cast<size_t>(x) * FormatPixelBytes(image.format);
    return uint32_t{pixel[0]} << 16 | uint32_t{pixel[1]} << 8 | pixel[2];
}

size_t Slot(uint32_t colour)
{
    return (colour * 2654435761u) >> 22;  // the top 10 bits: kTableSize slots
}

// Adds the colour to the table (and the list) unless it is there.
void Remember(uint32_t colour, std::vector<uint32_t>* keys, std::vector<uint8_t>* values,
              std::vector<uint32_t>* colours)
{
    for (size_t slot = Slot(colour);; slot = (slot + 1) % kTableSize) {
        if ((*keys)[slot] == (colour | kTaken)) {
            return;
        }
        if ((*keys)[slot] == 0) {
            (*keys)[slot] = colour | kTaken;
            (*values)[slot] = static_cast<uint8_t>(colours->size());
            colours->push_back(colour);
            return;
        }
    }
}

uint8_t Lookup(const RowPlan& plan, uint32_t colour)
{
    for (size_t slot = Slot(colour);; slot = (slot + 1) % kTableSize) {
        if (plan.keys[slot] == (colour | kTaken)) {
            return plan.values[slot];
        }
        if (plan.keys[slot] == 0) {
            return 0;
        }
    }
}

void PutIndex(uint8_t* row, int32_t x, int32_t bitsPerPixel, unsigned index)
{
    if (bitsPerPixel == 8) {
        row[x] = static_cast<uint8_t>(index);
        return;
    }
    const int64_t bit = int64_t{x} * bitsPerPixel;
    const unsigned shift = static_cast<unsigned>(8 - bitsPerPixel - bit % 8);
    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (index << shift));
}

}  // namespace

size_t FormatPixelBytes(int format)
{
    switch (format) {
    case PCX_FORMAT_RGB8:
        return 3;
    case PCX_FORMAT_RGBA8:
        return 4;
    case PCX_FORMAT_INDEXED8:
        return 1;
    default:
        return 0;
    }
}

void ConvertDeliveredRow(const uint8_t* row, int32_t width, int32_t bitsPerPixel,
                         const uint8_t* paletteRgb, int32_t paletteSize, int format, uint8_t* out)
{
    if (bitsPerPixel == 24) {
        if (format == PCX_FORMAT_RGB8) {
            for (int32_t x = 0; x < width; ++x, row += 3, out += 3) {
                out[0] = row[2];
                out[1] = row[1];
                out[2] = row[0];
            }
        } else {
            for (int32_t x = 0; x < width; ++x, row += 3, out += 4) {
                out[0] = row[2];
                out[1] = row[1];
                out[2] = row[0];
                out[3] = 255;
            }
        }
        return;
    }
    if (format == PCX_FORMAT_INDEXED8) {
        if (bitsPerPixel == 8) {
            memcpy(out, row, static_cast<size_t>(width));
            return;
        }
        for (int32_t x = 0; x < width; ++x) {
            out[x] = static_cast<uint8_t>(IndexAt(row, x, bitsPerPixel));
        }
        return;
    }
    const size_t bytes = format == PCX_FORMAT_RGBA8 ? 4 : 3;
    static const uint8_t kNone[3] = {0, 0, 0};
    for (int32_t x = 0; x < width; ++x, out += bytes) {
        const unsigned index = IndexAt(row, x, bitsPerPixel);
        const uint8_t* colour =
            static_cast<int32_t>(index) < paletteSize ? paletteRgb + 3 * index : kNone;
        out[0] = colour[0];
        out[1] = colour[1];
        out[2] = colour[2];
        if (bytes == 4) {
            out[3] = 255;
        }
    }
}

ColourCensus CountColours(const SourceImage& image)
{
    ColourCensus census;
    std::vector<uint32_t> keys(kTableSize, 0);
    std::vector<uint8_t> values(kTableSize, 0);
    if (image.format == PCX_FORMAT_INDEXED8) {
        // The colours of the indices in use.
        bool used[256] = {};
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.stride;
            for (int32_t x = 0; x < image.width; ++x) {
                used[row[x]] = true;
            }
        }
        for (int32_t index = 0; index < 256; ++index) {
            if (!used[index]) {
                continue;
            }
            if (index >= image.paletteSize) {
                census.indexOutOfPalette = true;
                continue;
            }
            Remember(PaletteColour(image.paletteRgb, static_cast<unsigned>(index)), &keys, &values,
                     &census.colours);
        }
        return census;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.stride;
        for (int32_t x = 0; x < image.width; ++x) {
            Remember(ColourAt(image, row, x), &keys, &values, &census.colours);
            if (census.colours.size() > 256) {
                census.overflowed = true;
                return census;
            }
        }
    }
    return census;
}

int32_t ChooseDepth(const ColourCensus& census, int32_t wanted)
{
    bool blackAndWhite = !census.overflowed;
    for (uint32_t colour : census.colours) {
        blackAndWhite = blackAndWhite && (colour == kBlack || colour == kWhite);
    }
    const size_t count = census.colours.size();
    const bool fits1 = blackAndWhite;
    const bool fits4 = !census.overflowed && count <= 16;
    const bool fits8 = !census.overflowed && count <= 256;
    switch (wanted) {
    case 0:
        return fits1 ? 1 : fits4 ? 4 : fits8 ? 8 : 24;
    case 1:
        return fits1 ? 1 : 0;
    case 4:
        return fits4 ? 4 : 0;
    case 8:
        return fits8 ? 8 : 0;
    case 24:
        return 24;
    default:
        return 0;
    }
}

RowPlan PlanRows(const SourceImage& image, const ColourCensus& census, int32_t bitsPerPixel)
{
    RowPlan plan;
    plan.bitsPerPixel = bitsPerPixel;
    if (bitsPerPixel == 24) {
        return plan;
    }
    if (bitsPerPixel == 1) {
        plan.paletteColours = {kBlack, kWhite};
    } else {
        plan.paletteColours = census.colours;
        plan.paletteColours.resize(bitsPerPixel == 4 ? 16 : 256, kBlack);
    }
    plan.keys.assign(kTableSize, 0);
    plan.values.assign(kTableSize, 0);
    std::vector<uint32_t> order;
    const size_t used = bitsPerPixel == 1 ? 2 : census.colours.size();
    for (size_t i = 0; i < used; ++i) {
        Remember(plan.paletteColours[i], &plan.keys, &plan.values, &order);
    }
    if (image.format == PCX_FORMAT_INDEXED8) {
        plan.indexOfSourceIndex.assign(256, 0);
        for (int32_t index = 0; index < image.paletteSize && index < 256; ++index) {
            plan.indexOfSourceIndex[static_cast<size_t>(index)] =
                Lookup(plan, PaletteColour(image.paletteRgb, static_cast<unsigned>(index)));
        }
    }
    return plan;
}

std::vector<uint8_t> PaletteBgr(const RowPlan& plan)
{
    std::vector<uint8_t> palette;
    for (uint32_t colour : plan.paletteColours) {
        palette.push_back(static_cast<uint8_t>(colour & 0xFF));
        palette.push_back(static_cast<uint8_t>(colour >> 8 & 0xFF));
        palette.push_back(static_cast<uint8_t>(colour >> 16 & 0xFF));
    }
    return palette;
}

void FillBitmapRow(const SourceImage& image, const RowPlan& plan, int32_t y, uint8_t* row,
                   size_t stride)
{
    const uint8_t* source = image.pixels + static_cast<size_t>(y) * image.stride;
    memset(row, 0, stride);
    if (plan.bitsPerPixel == 24) {
        for (int32_t x = 0; x < image.width; ++x, row += 3) {
            const uint32_t colour = ColourAt(image, source, x);
            row[0] = static_cast<uint8_t>(colour & 0xFF);
            row[1] = static_cast<uint8_t>(colour >> 8 & 0xFF);
            row[2] = static_cast<uint8_t>(colour >> 16 & 0xFF);
        }
        return;
    }
    for (int32_t x = 0; x < image.width; ++x) {
        const unsigned index = image.format == PCX_FORMAT_INDEXED8
                                   ? plan.indexOfSourceIndex[source[x]]
                                   : Lookup(plan, ColourAt(image, source, x));
        PutIndex(row, x, plan.bitsPerPixel, index);
    }
}
