// An export at an explicit depth of 1, 4 or 8 bits for an image with more
// colours than the depth holds: the colours are reduced to a palette of
// the depth (black and white for 1 bit) instead of refusing the image.
#ifndef PCXCONV_COLOUR_REDUCTION_H
#define PCXCONV_COLOUR_REDUCTION_H

#include <stdint.h>

#include <string>
#include <vector>

#include "colour_quantiser.h"
#include "export_plan.h"
#include "export_source.h"

struct ColourReduction {
    RowQuantiser quantiser;
    int32_t bitsPerPixel = 0;
    std::vector<uint8_t> rgb;      // one source row as red, green, blue (and a spare byte)
    std::vector<uint8_t> indices;  // the same row mapped onto the palette
};

// Whether `requested` (0: auto, which never changes a colour) needs the
// image's colours reduced.
bool NeedsColourReduction(int32_t requested, const ColourCensus& census);
// Reads the whole source for its histogram and plans the export onto the
// reduced palette; the source is read again from its first row afterwards.
void PlanReducedExport(ExportSource* source, int32_t bitsPerPixel, bool dither, ExportPlan* plan);
// Bitmap row `y` of a reduced export; rows must come top first.
void FillReducedRow(ExportPlan* plan, int32_t y, uint8_t* row, size_t stride);
// The stderr line that tells what happened, e.g. "photo.png: more than 256
// colours reduced to 256 (Floyd-Steinberg dithering)".
std::string ReductionNotice(const std::string& name, const ColourCensus& census,
                            const ExportPlan& plan, bool dither);

#endif
