/*
 * Works out which colours an image uses, picks a depth and palette from them, and turns source
 * rows into bitmap rows. There are two routes: a census made beforehand feeds ChooseExportDepth
 * and PlanExport, or PlanCountingExport has indices given out while the rows are converted. Either
 * way the result rests in ExportPlan, which the row conversion reads. Rows are converted on the
 * caller's thread or, after StartExportReadAhead, on a second thread that passes them over through
 * a ring. The source must be restarted between counting and converting.
 */
#include "export_plan.h"

#include <string.h>

#include <algorithm>

#include "colour_reduction.h"
#include "command_failure.h"

namespace {

const uint32_t kBlack = 0x000000;
const uint32_t kWhite = 0xFFFFFF;

RgbColour UnpackColour(uint32_t colour)
{
    return RgbColour{static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                     static_cast<uint8_t>(colour)};
}

uint32_t PackRgb(const RgbColour& colour)
{
    return PackColour(colour.red, colour.green, colour.blue);
}

// Whether the source palette itself can serve: it must fit the depth, and
// at 1 bit it must be black and white, the only colours a 1-bit PCX file
// has for its readers.
bool CanKeepSourcePalette(const ExportSource& source, int32_t bitsPerPixel)
{
    if (!source.indexed || bitsPerPixel == 24 ||
        source.palette.size() > (size_t(1) << bitsPerPixel)) {
        return false;
    }
    if (bitsPerPixel == 1) {
        for (const RgbColour& colour : source.palette) {
            const uint32_t packed = PackRgb(colour);
            if (packed != kBlack && packed != kWhite) {
                return false;
            }
        }
    }
    return true;
}

void NoteBlackAndWhite(ColourCensus* census)
{
    census->onlyBlackAndWhite = true;
    for (uint32_t colour : census->colours) {
        if (colour != kBlack && colour != kWhite) {
            census->onlyBlackAndWhite = false;
        }
    }
}

// A counting export's next row: colours it has not met yet take the next
// index; a 257th stops the export.
void FillCountedRow(ExportPlan* plan, int32_t y, const uint8_t* pixels, uint8_t* row)
{
    const int32_t width = plan->source->width;
    uint16_t* indexPlusOne = plan->colourIndex.indexPlusOne.get();
    for (int32_t x = 0; x < width; ++x, pixels += 3) {
        const uint32_t colour = LoadColour(pixels);
        // The table holds index plus one so that 0 can mean not met yet: the first colour is
        // pushed, makes the size 1, is stored as 1 and written to the row as 0. The 256th is
        // stored as 256, which is why the entries are wider than a byte.
        unsigned found = indexPlusOne[colour];
        if (found == 0) {
            if (plan->countedColours.size() == 256) {
                // Set before Fail throws, so that the caller can tell this stop from a damaged
                // file and plan the image anew.
                plan->tooManyColours = true;
                Fail(plan->source->input->name + ": the image has more than 256 colours");
            }
            plan->countedColours.push_back(colour);
            found = static_cast<unsigned>(plan->countedColours.size());
            indexPlusOne[colour] = static_cast<uint16_t>(found);
        }
        row[x] = static_cast<uint8_t>(found - 1);
    }
    // Rows come in order, so after the last one the list is complete. When reading ahead, this is
    // done before that row is passed on, so whoever has the row also finds the palette. Entries
    // past the colours met are not touched.
    if (y == plan->source->height - 1) {
        uint8_t* entry = plan->recordPalette;
        for (uint32_t colour : plan->countedColours) {
            *entry++ = static_cast<uint8_t>(colour);  // blue, green, red
            *entry++ = static_cast<uint8_t>(colour >> 8);
            *entry++ = static_cast<uint8_t>(colour >> 16);
        }
    }
}

}  // namespace

ColourCensus CountPaletteColours(const ExportSource& source)
{
    ColourCensus census;
    for (const RgbColour& colour : source.palette) {
        census.colours.push_back(PackRgb(colour));
    }
    std::sort(census.colours.begin(), census.colours.end());
    census.colours.erase(std::unique(census.colours.begin(), census.colours.end()),
                         census.colours.end());
    census.moreThan256 = census.colours.size() > 256;
    NoteBlackAndWhite(&census);
    return census;
}

bool DepthHoldsColours(int32_t requested, const ColourCensus& census)
{
    switch (requested) {
    case 1:
        return census.onlyBlackAndWhite;
    case 4:
        return !census.moreThan256 && census.colours.size() <= 16;
    case 8:
        // The flag decides, not the size: a counting export stopped by a 257th colour leaves just
        // 256 in its list.
        return !census.moreThan256;
    default:
        return true;
    }
}

ColourCensus CountColours(ExportSource* source)
{
    ColourCensus census;
    ColourSet seen;
    CreateColourSet(&seen);
    RestartExportSource(source);
    if (source->indexed) {
        bool used[256] = {false};
        for (int32_t y = 0; y < source->height; ++y) {
            const uint8_t* row = SourceRow(source, y);
            for (int32_t x = 0; x < source->width; ++x) {
                used[row[x]] = true;
            }
        }
        for (size_t i = 0; i < 256; ++i) {
            // An index past the palette shows black, as readers show it.
            const uint32_t colour = i < source->palette.size() ? PackRgb(source->palette[i]) : 0;
            if (used[i] && AddToColourSet(&seen, colour)) {
                census.colours.push_back(colour);
            }
        }
    } else {
        // One more than a palette holds settles it: the rest is not read.
        const size_t enough = 257;
        // No 24-bit colour has this value, so the first pixel is looked up; after that a run of
        // one colour skips the set.
        uint32_t last = 0xFFFFFFFFu;
        for (int32_t y = 0; y < source->height && census.colours.size() < enough; ++y) {
            const uint8_t* rgb = SourceRow(source, y);
            for (int32_t x = 0; x < source->width; ++x, rgb += 3) {
                const uint32_t colour = LoadColour(rgb);
                if (colour != last && AddToColourSet(&seen, colour)) {
                    census.colours.push_back(colour);
                    if (census.colours.size() == enough) {
                        // Leaves this row only; the size test in the outer loop then ends the
                        // reading, with the source part way through.
                        break;
                    }
                }
                last = colour;
            }
        }
        census.moreThan256 = census.colours.size() > 256;
    }
    std::sort(census.colours.begin(), census.colours.end());
    NoteBlackAndWhite(&census);
    return census;
}

int32_t ChooseExportDepth(int32_t requested, const ColourCensus& census, const std::string& name)
{
    const size_t count = census.colours.size();
    const std::string colours =
        census.moreThan256 ? std::string("more than 256 colours")
                           : std::to_string(count) + (count == 1 ? " colour" : " colours");
    switch (requested) {
    case 0:
        // Black and white gives 1, black and red 4, 17 colours 8, and 257 colours 24.
        if (census.onlyBlackAndWhite) {
            return 1;
        }
        return count <= 16 ? 4 : census.moreThan256 ? 24 : 8;
    case 1:
        if (!census.onlyBlackAndWhite) {
            Fail(name + ": the image has colours other than black and white, which are all a "
                        "1-bit PCX file holds (use --depth 4, 8, 24 or auto)");
        }
        return 1;
    case 4:
        if (census.moreThan256 || count > 16) {
            Fail(name + ": the image has " + colours +
                 "; a 4-bit PCX file holds at most 16 (use --depth 8, 24 or auto)");
        }
        return 4;
    case 8:
        if (census.moreThan256) {
            Fail(name + ": the image has " + colours +
                 "; an 8-bit PCX file holds at most 256 (use --depth 24 or auto)");
        }
        return 8;
    default:
        return 24;
    }
}

void PlanExport(ExportSource* source, int32_t bitsPerPixel, const ColourCensus& census,
                ExportPlan* plan)
{
    // The counting flag and the reduction are not reset here, and the row conversion looks at both
    // before the depth, so a plan used before must be replaced by a new one first.
    plan->source = source;
    plan->bitsPerPixel = bitsPerPixel;
    plan->palette.clear();
    if (bitsPerPixel == 24) {
        return;
    }
    if (CanKeepSourcePalette(*source, bitsPerPixel)) {
        // The indices stay as they are: a palette image keeps its palette.
        plan->palette = source->palette;
        for (int i = 0; i < 256; ++i) {
            plan->indexMap[i] = static_cast<int16_t>(
                static_cast<size_t>(i) < source->palette.size() ? i : 0);
        }
        return;
    }
    // A palette of the colours used, in ascending order; black and white
    // for 1 bit, where index 0 must be black.
    std::vector<uint32_t> colours = census.colours;
    if (bitsPerPixel == 1) {
        // Both colours are there even if the image uses one: an all-white image must still get
        // index 1, not 0.
        colours = {kBlack, kWhite};
    }
    CreateColourIndex(&plan->colourIndex);
    uint16_t* indexPlusOne = plan->colourIndex.indexPlusOne.get();
    for (size_t i = 0; i < colours.size(); ++i) {
        plan->palette.push_back(UnpackColour(colours[i]));
        indexPlusOne[colours[i]] = static_cast<uint16_t>(i + 1);
    }
    if (source->indexed) {
        for (size_t i = 0; i < 256; ++i) {
            const uint32_t colour = i < source->palette.size() ? PackRgb(source->palette[i]) : 0;
            // Entries no pixel uses may have no place in the new palette.
            const uint16_t found = indexPlusOne[colour];
            plan->indexMap[i] = static_cast<int16_t>(found == 0 ? 0 : found - 1);
        }
    }
}

void PlanCountingExport(ExportSource* source, ExportPlan* plan)
{
    plan->source = source;
    plan->bitsPerPixel = 8;
    plan->palette.clear();
    plan->countingColours = true;
    plan->countedColours.clear();
    plan->countedColours.reserve(256);
    plan->tooManyColours = false;
    // The caller sets this before the last row is converted, since FillCountedRow writes through
    // it.
    plan->recordPalette = nullptr;
    CreateColourIndex(&plan->colourIndex);
}

ColourCensus CensusOfCountingExport(const ExportPlan& plan)
{
    ColourCensus census;
    // A copy is sorted, as the order in the plan is the index order. The list may be written by
    // the read-ahead thread, so that must have been stopped before.
    census.colours = plan.countedColours;
    std::sort(census.colours.begin(), census.colours.end());
    census.moreThan256 = plan.tooManyColours;
    NoteBlackAndWhite(&census);
    return census;
}

namespace {

// A row converted now, on the calling thread.
void FillExportRowNow(ExportPlan* plan, int32_t y, uint8_t* row, size_t stride)
{
    if (plan->reduction != nullptr) {
        FillReducedRow(plan, y, row, stride);
        return;
    }
    ExportSource* source = plan->source;
    const uint8_t* pixels = SourceRow(source, y);
    const int32_t width = source->width;
    // The whole stride is cleared, so the padding after the last pixel is zero: 5 pixels at 8 bits
    // in a stride of 8 leave 3 such bytes.
    memset(row, 0, stride);
    if (plan->countingColours) {
        FillCountedRow(plan, y, pixels, row);
        return;
    }
    if (plan->bitsPerPixel == 24) {
        // Bitmap rows are blue, green, red.
        for (int32_t x = 0; x < width; ++x, row += 3) {
            if (source->indexed) {
                const size_t index = pixels[x];
                const RgbColour colour =
                    index < source->palette.size() ? source->palette[index] : RgbColour{0, 0, 0};
                row[0] = colour.blue;
                row[1] = colour.green;
                row[2] = colour.red;
            } else {
                row[0] = pixels[3 * x + 2];
                row[1] = pixels[3 * x + 1];
                row[2] = pixels[3 * x];
            }
        }
        return;
    }
    if (source->indexed) {
        for (int32_t x = 0; x < width; ++x) {
            PutPackedIndex(row, x, plan->bitsPerPixel, static_cast<unsigned>(plan->indexMap[pixels[x]]));
        }
        return;
    }
    // The census counted every colour, so each has its index; a colour
    // without one means the file changed between the two readings.
    const uint16_t* indexPlusOne = plan->colourIndex.indexPlusOne.get();
    // Gathered over the row and tested once after it. A colour without an index has found 0, and
    // found - 1 wraps round to 255 in a byte; that row is never used, because Fail throws below.
    unsigned missing = 0;
    if (plan->bitsPerPixel == 8) {
        for (int32_t x = 0; x < width; ++x, pixels += 3) {
            const unsigned found = indexPlusOne[LoadColour(pixels)];
            missing |= found == 0;
            row[x] = static_cast<uint8_t>(found - 1);
        }
    } else {
        for (int32_t x = 0; x < width; ++x, pixels += 3) {
            const unsigned found = indexPlusOne[LoadColour(pixels)];
            missing |= found == 0;
            PutPackedIndex(row, x, plan->bitsPerPixel, (found - 1) & 0xFF);
        }
    }
    if (missing != 0) {
        Fail(source->input->name + ": the image changed while it was being read");
    }
}

void ReadAhead(ExportPlan* plan, RowRingThread* ahead)
{
    for (int32_t y = 0; y < plan->source->height; ++y) {
        uint8_t* slot = RowToFill(&ahead->ring);
        // No slot means the ring was stopped while this thread waited or worked, and no one takes
        // rows any more.
        if (slot == nullptr) {
            return;
        }
        if (!RunRowWork(ahead, [plan, y, slot, ahead] {
                FillExportRowNow(plan, y, slot, ahead->ring.rowBytes);
            })) {
            // A failed row ends the work but still closes the ring, so the taker gets its null
            // slot and raises the failure on its own thread.
            break;
        }
        RowFilled(&ahead->ring);
    }
    CloseRowRing(&ahead->ring);
}

}  // namespace

void FillExportRow(ExportPlan* plan, int32_t y, uint8_t* row, size_t stride)
{
    RowRingThread* ahead = plan->readAhead.get();
    if (ahead == nullptr) {
        FillExportRowNow(plan, y, row, stride);
        return;
    }
    // The ring gives the next row whatever `y` says, so another order would copy the wrong row
    // unnoticed, and another stride the wrong number of bytes.
    if (y != plan->nextReadAheadRow || stride != ahead->ring.rowBytes) {
        Fail(plan->source->input->name + ": rows were asked for out of order (row " +
             std::to_string(y) + " after row " + std::to_string(plan->nextReadAheadRow - 1) + ")");
    }
    const uint8_t* slot = RowToTake(&ahead->ring);
    if (slot == nullptr) {
        ThrowRowWorkFailure(ahead);
        Fail(plan->source->input->name + ": the rows ended early");
    }
    memcpy(row, slot, stride);
    // Only after the copy, as the slot may be filled again from here on.
    RowTaken(&ahead->ring);
    ++plan->nextReadAheadRow;
}

void StartExportReadAhead(ExportPlan* plan, size_t stride)
{
    plan->nextReadAheadRow = 0;
    // The size is worked out in 64 bits: 65536 rows of 196604 bytes come to more than 32 bits
    // hold. The thread keeps a pointer to the plan, which must therefore stay where it is until
    // StopExportReadAhead.
    plan->readAhead = StartRowRingThread(
        stride, static_cast<int64_t>(stride) * plan->source->height,
        [plan](RowRingThread* ahead) { ReadAhead(plan, ahead); });
}

void StopExportReadAhead(ExportPlan* plan)
{
    // Taken out of the plan first, so that a second call finds nothing to stop and later rows are
    // read directly. The source may stand past the last row taken and needs a restart before it is
    // read again.
    const std::unique_ptr<RowRingThread> ahead = std::move(plan->readAhead);
    if (ahead == nullptr) {
        return;
    }
    // Before the join: the thread may be waiting for a free slot, and the stop makes RowToFill
    // return null so that it can end.
    StopRowRing(&ahead->ring);
    ahead->thread.join();
}
