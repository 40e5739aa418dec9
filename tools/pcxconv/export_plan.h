// How an image becomes the host rows of an export: the depth (the smallest
// that keeps every colour, or the one asked for if it can), the palette,
// and the conversion of each source row into a bitmap row at that depth.
// A depth that cannot hold the colours gets them reduced (colour_reduction.h).
#ifndef PCXCONV_EXPORT_PLAN_H
#define PCXCONV_EXPORT_PLAN_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "colour_lookup.h"
#include "export_source.h"
#include "image_description.h"
#include "row_ring_thread.h"

struct ColourReduction;

// The colours an image uses, counted up to one more than 256.
struct ColourCensus {
    std::vector<uint32_t> colours;  // 0xRRGGBB, ascending; at most 257
    bool moreThan256 = false;
    bool onlyBlackAndWhite = true;
};

struct ExportPlan {
    ExportSource* source = nullptr;
    int32_t bitsPerPixel = 0;        // 1, 4, 8 or 24
    std::vector<RgbColour> palette;  // of a 1-, 4- or 8-bit export
    // An indexed source: its index -> the export's index.
    int16_t indexMap[256] = {0};
    // A true-colour source at 1, 4 or 8 bits: colour -> index.
    ColourIndex colourIndex;
    // Set when the colours are reduced onto `palette`.
    std::shared_ptr<ColourReduction> reduction;

    // An 8-bit export of a true-colour source that counts its colours as
    // it converts the rows, in the one pass that reads them: each new
    // colour takes the next index. The palette is complete only after the
    // last row, which the filter asks for before it writes the palette, so
    // it is written into the record's palette then.
    bool countingColours = false;
    std::vector<uint32_t> countedColours;  // 0xRRGGBB by index
    bool tooManyColours = false;           // a 257th colour stopped the export
    uint8_t* recordPalette = nullptr;      // 256 entries of blue, green, red, zeros at first

    // Rows read and converted on a thread of their own, ahead of the
    // filter's asking for them; null: each row is read when asked for.
    int32_t nextReadAheadRow = 0;  // the row the filter should ask for next
    // Declared last, so that it stops before the rest is destroyed.
    std::unique_ptr<RowRingThread> readAhead;
};

// Reads the whole source (a netpbm file up to where it is sure to need 24
// bits) and counts its colours.
ColourCensus CountColours(ExportSource* source);
// The colours of a palette image as its palette has them, without reading
// a pixel: entries no pixel uses are counted too.
ColourCensus CountPaletteColours(const ExportSource& source);
// Whether `requested` (0: auto) can hold the colours.
bool DepthHoldsColours(int32_t requested, const ColourCensus& census);
// The depth for `requested` (0: auto); throws a CommandFailure with the
// reason when the requested depth cannot hold the colours.
int32_t ChooseExportDepth(int32_t requested, const ColourCensus& census, const std::string& name);
// The palette and mappings for `bitsPerPixel`.
void PlanExport(ExportSource* source, int32_t bitsPerPixel, const ColourCensus& census,
                ExportPlan* plan);
// An 8-bit export of a true-colour source that counts as it goes; the
// record's palette (`recordPalette`, room for 256 entries) is filled after
// the last row.
void PlanCountingExport(ExportSource* source, ExportPlan* plan);
// The colours a counting export met, up to where it ended.
ColourCensus CensusOfCountingExport(const ExportPlan& plan);
// Bitmap row `y` (0 is the top) at the plan's depth, `stride` bytes. Rows
// come top first.
void FillExportRow(ExportPlan* plan, int32_t y, uint8_t* row, size_t stride);
// From here on rows of `stride` bytes are read and converted ahead on a
// thread of their own, where the image is large enough and there is a
// processor for it. The source must be at its first row.
void StartExportReadAhead(ExportPlan* plan, size_t stride);
// Stops reading ahead; what was read and not asked for is dropped. To be
// called before the plan or its source change.
void StopExportReadAhead(ExportPlan* plan);

#endif
