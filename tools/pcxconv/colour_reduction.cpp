/*
 * Decides whether an image must lose colours to fit the requested depth, and turns its rows into
 * packed palette indices. For 4 and 8 bits PlanReducedExport reads the whole source for a
 * histogram, rewinds it and chooses the palette; 1 bit needs no such pass. FillReducedRow then
 * reads the source row by row, top first, through the quantiser. Both work in the ColourReduction
 * that the plan holds, whose row buffers are reused for each row.
 */
#include "colour_reduction.h"

#include <string.h>

#include "command_failure.h"

namespace {

// The source row as red, green, blue, whatever the source holds.
const uint8_t* RgbRow(ExportSource* source, int32_t y, std::vector<uint8_t>* buffer)
{
    const uint8_t* pixels = SourceRow(source, y);
    // Without a palette the source's own row is handed back and the buffer stays untouched, so
    // callers must use the returned pointer and not the buffer.
    if (!source->indexed) {
        return pixels;
    }
    uint8_t* out = buffer->data();
    for (int32_t x = 0; x < source->width; ++x, out += 3) {
        const size_t index = pixels[x];
        // An index past the palette shows black, as readers show it.
        const RgbColour colour =
            index < source->palette.size() ? source->palette[index] : RgbColour{0, 0, 0};
        out[0] = colour.red;
        out[1] = colour.green;
        out[2] = colour.blue;
    }
    return buffer->data();
}

}  // namespace

bool NeedsColourReduction(int32_t requested, const ColourCensus& census)
{
    switch (requested) {
    case 1:
        // Having just two colours is not enough: the 1-bit palette is fixed, so a red and blue
        // image still needs reducing.
        return !census.onlyBlackAndWhite;
    case 4:
        // Sixteen colours still fit 4 bits, seventeen do not. The flag is tested first, so the
        // list's size counts only up to 256 colours.
        return census.moreThan256 || census.colours.size() > 16;
    case 8:
        return census.moreThan256;
    default:
        return false;
    }
}

void PlanReducedExport(ExportSource* source, int32_t bitsPerPixel, bool dither, ExportPlan* plan)
{
    auto reduction = std::make_shared<ColourReduction>();
    reduction->bitsPerPixel = bitsPerPixel;
    reduction->rgb.resize(static_cast<size_t>(source->width) * 3 + 1);
    reduction->indices.resize(static_cast<size_t>(source->width));
    std::vector<RgbColour> palette;
    if (bitsPerPixel == 1) {
        // Index 0 black, 1 white: what every reader of a 1-bit file shows.
        palette = {RgbColour{0, 0, 0}, RgbColour{255, 255, 255}};
    } else {
        ColourHistogram histogram;
        StartHistogram(&histogram);
        RestartExportSource(source);
        for (int32_t y = 0; y < source->height; ++y) {
            AddRowToHistogram(&histogram, RgbRow(source, y, &reduction->rgb), source->width);
        }
        // The histogram pass has used up the rows, and FillReducedRow starts again from the top.
        RestartExportSource(source);
        palette = BuildPalette(histogram, size_t(1) << bitsPerPixel);
    }
    StartRowQuantiser(&reduction->quantiser, palette, source->width, dither);
    plan->source = source;
    plan->bitsPerPixel = bitsPerPixel;
    plan->palette = palette;
    plan->reduction = reduction;
}

void FillReducedRow(ExportPlan* plan, int32_t y, uint8_t* row, size_t stride)
{
    ColourReduction& reduction = *plan->reduction;
    ExportSource* source = plan->source;
    // Asking for row 5 while row 3 is due fails with "row 5 after row 2".
    if (y != reduction.quantiser.nextRow) {
        // Error diffusion carries each row's error into the next one.
        Fail(source->input->name + ": rows were asked for out of order (row " + std::to_string(y) +
             " after row " + std::to_string(reduction.quantiser.nextRow - 1) + ")");
    }
    QuantiseRow(&reduction.quantiser, RgbRow(source, y, &reduction.rgb), reduction.indices.data());
    // Clears the whole stride, so the padding after the last pixel is zero and not what the
    // caller's buffer held before.
    memset(row, 0, stride);
    const uint8_t* indices = reduction.indices.data();
    const int32_t bits = reduction.bitsPerPixel;
    if (bits == 8) {
        memcpy(row, indices, static_cast<size_t>(source->width));
        return;
    }
    for (int32_t x = 0; x < source->width; ++x) {
        PutPackedIndex(row, x, bits, indices[x]);
    }
}

std::string ReductionNotice(const std::string& name, const ColourCensus& census,
                            const ExportPlan& plan, bool dither)
{
    // The palette's real size, which can be below 16 or 256 when few histogram bins are in use.
    const size_t count = plan.palette.size();
    const std::string had = census.moreThan256 ? std::string("more than 256 colours")
                                               : std::to_string(census.colours.size()) + " colours";
    const std::string what = plan.bitsPerPixel == 1 ? std::string("black and white")
                                                    : std::to_string(count);
    return name + ": " + had + " reduced to " + what +
           (dither ? " (Floyd-Steinberg dithering)" : " (no dithering)");
}
