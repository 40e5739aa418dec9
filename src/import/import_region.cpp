#include <stdlib.h>

#include "import_paths.h"
#include "pcx_state.h"
#include "percent_counter.h"
#include "scan_line_decoder.h"

namespace {

// Spare bytes past the stride that the row buffer has always had. The
// buffer is also never smaller than what a scan line fills (plane lines may
// be longer than the width needs) or than what the host is told it may read
// from the pointer it gets.
const int64_t kRowSpare = 128;

// The requested rectangle as the path delivers it: an empty request runs
// from its left and top to the image's bottom-right corner (written back to
// the record), then everything is clipped to the image, and a request that
// misses the image altogether becomes its top-left pixel.
RECT ClipRegion(FLTCLIPDATA* record)
{
    RECT region = record->Region;
    if (IsRectEmpty(&region)) {
        region.right = record->Width - 1;
        region.bottom = record->Height - 1;
        record->Region = region;
    }
    if (region.left < 0) {
        region.left = 0;
    }
    if (region.top < 0) {
        region.top = 0;
    }
    if (region.right > record->Width - 1) {
        region.right = record->Width - 1;
    }
    if (region.bottom > record->Height - 1) {
        region.bottom = record->Height - 1;
    }
    if (region.right < region.left || region.bottom < region.top) {
        region.left = 0;
        region.top = 0;
        region.right = 0;
        region.bottom = 0;
    }
    return region;
}

}  // namespace

int32_t ImportRegion(FLTCLIPDATA* record)
{
    const PcxState* state = GetPcxState(record);
    const PixelLayout layout = LayoutOf(state->Planes, state->BitsPerPlane);
    const int64_t depth = record->BitsPerPixel;
    if (layout == PixelLayout::None || depth < 1) {
        record->ErrorCode = FLTERR_BADFILE;
        return 0;
    }
    const bool trueColour = layout == PixelLayout::ColourPlanes;

    const RECT region = ClipRegion(record);
    const int32_t width = region.right - region.left + 1;

    // Where the region's first pixel lies in the assembled row; rows move by
    // the bits it starts into its byte.
    const int64_t leftBit = static_cast<int64_t>(region.left) * depth;
    const int64_t startByte = trueColour ? 3 * static_cast<int64_t>(region.left) : leftBit / 8;
    const uint32_t bitShift = trueColour ? 0 : static_cast<uint32_t>(leftBit % 8);
    const int64_t stride = (static_cast<int64_t>(record->Width) * depth + 31) / 32 * 4;
    const int64_t rowBytes = trueColour ? 3 * static_cast<int64_t>(width) : stride;

    const int64_t assembled = AssembledRowBytes(layout, state->BytesPerLine);
    const int64_t bufferBytes =
        LargestOf(LargestOf(stride + kRowSpare, assembled), startByte + rowBytes);
    // The decoder's plane lines go in the same block, after the row.
    uint8_t* row = AllocateRowBuffer(bufferBytes + ScanLineStoreBytes(state));
    if (row == nullptr || rowBytes > INT32_MAX) {
        free(row);
        record->ErrorCode = FLTERR_NOMEMORY;
        return 0;
    }

    ScanLineDecoder decoder;
    StartScanLineDecoder(&decoder, state, bitShift, row + bufferBytes);
    SkipScanLines(&decoder, region.top);

    // The plane-line columns the delivered bytes come from; the others are
    // passed over instead of decoded. Colour rows hand over the region's
    // pixels alone; one-plane rows hand over a whole stride from the first
    // column, so only the columns before it go.
    const int32_t bytesPerLine = state->BytesPerLine > 0 ? state->BytesPerLine : 0;
    const int64_t firstColumn = trueColour ? region.left : startByte;
    const int32_t first = static_cast<int32_t>(firstColumn < bytesPerLine ? firstColumn : bytesPerLine);
    const int32_t columns = trueColour && width < bytesPerLine - first ? width : bytesPerLine - first;

    const int32_t height = region.bottom - region.top + 1;
    int32_t result = 1;
    PercentCounter percent;
    StartPercentCounter(&percent, height);
    for (int32_t y = region.top; y <= region.bottom; ++y) {
        DecodeScanLineColumns(&decoder, row, first, columns);
        if (y == region.bottom && state->BytesPerLine > 0) {
            ApplyEndOfDataRule(record);
        }
        if (!PutRows(record, row + startByte, region.bottom - y, 1, width,
                     static_cast<int32_t>(rowBytes), percent.percent)) {
            result = 0;
            break;
        }
        AdvancePercentCounter(&percent);
    }
    FinishScanLineDecoder(&decoder);
    free(row);
    if (result == 0) {
        return 0;
    }
    return record->ErrorCode == 0 ? 1 : 0;
}
