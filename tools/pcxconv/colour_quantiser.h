// Colour reduction for an export at a depth that cannot hold the image's
// colours: a palette chosen from a histogram of the whole image (variance
// median cut, then k-means), and rows mapped onto it top first, with
// Floyd-Steinberg error diffusion unless dithering is off.
//
// Distances weigh red, green and blue 3 : 4 : 2, roughly as the eye tells
// them apart in gamma-encoded colour, so greens keep more levels than blues.
// The histogram has 2^18 bins of 6 bits a channel, each keeping the exact
// mean of its colours, so memory stays a few megabytes whatever the image's
// size, and the image itself is read row by row.
#ifndef PCXCONV_COLOUR_QUANTISER_H
#define PCXCONV_COLOUR_QUANTISER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "image_description.h"

struct ColourHistogram {
    std::vector<uint32_t> counts;  // per bin
    std::vector<uint64_t> sums;    // red, green, blue per bin
};

void StartHistogram(ColourHistogram* histogram);
// One row of red, green, blue bytes.
void AddRowToHistogram(ColourHistogram* histogram, const uint8_t* rgb, int32_t width);
// At most `colours` entries (fewer when the image has fewer bins in use).
std::vector<RgbColour> BuildPalette(const ColourHistogram& histogram, size_t colours);

struct RowQuantiser {
    std::vector<RgbColour> palette;
    bool dither = true;
    int32_t width = 0;
    int32_t nextRow = 0;
    // The diffused error, sixteenths, red, green, blue: this row and the next.
    std::vector<int32_t> errorHere;
    std::vector<int32_t> errorBelow;
    // Per cell of 8 x 8 x 8 colours, the palette entries that can be the
    // nearest to a colour in it, found when the cell is first used:
    // `candidates` from cellStart[cell] on, cellCount[cell] of them.
    std::vector<int32_t> cellStart;  // -1: not yet found
    std::vector<uint16_t> cellCount;
    std::vector<uint16_t> candidates;
};

void StartRowQuantiser(RowQuantiser* quantiser, const std::vector<RgbColour>& palette,
                       int32_t width, bool dither);
// Maps the next row (rows come top first) onto palette indices.
void QuantiseRow(RowQuantiser* quantiser, const uint8_t* rgb, uint8_t* indices);
// The entry nearest to a colour, by the weighted distance.
unsigned NearestPaletteEntry(RowQuantiser* quantiser, int red, int green, int blue);

#endif
