#include <stdlib.h>

#include "import_paths.h"
#include "pcx_state.h"
#include "percent_counter.h"
#include "scan_line_decoder.h"

namespace {

// Spare bytes the two rows have always had past the bytes of their width:
// ten for the decoded row, one for the target row. The decoded row is also
// never smaller than what a scan line fills, and the target row never
// smaller than the full-row length the host is told it may read from it.
const int64_t kDecodedRowSpare = 10;
const int64_t kTargetRowSpare = 1;

// One side of the target: Region's extent, or the image's own when the
// request gives less than one pixel.
int64_t TargetExtent(int32_t low, int32_t high, int32_t own)
{
    const int64_t extent = static_cast<int64_t>(high) - low + 1;
    return extent < 1 ? own : extent;
}

}  // namespace

int32_t ImportScaled(FLTCLIPDATA* record)
{
    const PcxState* state = GetPcxState(record);
    const PixelLayout layout = LayoutOf(state->Planes, state->BitsPerPlane);
    const int64_t depth = record->BitsPerPixel;
    if (layout == PixelLayout::None || depth < 1) {
        record->ErrorCode = FLTERR_BADFILE;
        return 0;
    }

    const int32_t width = record->Width;
    const int32_t height = record->Height;
    const int64_t targetWidth = TargetExtent(record->Region.left, record->Region.right, width);
    const int64_t targetHeight = TargetExtent(record->Region.top, record->Region.bottom, height);
    const int64_t fullRowBytes = (depth * width + 7) / 8;
    const int64_t targetRowBytes = (depth * targetWidth + 7) / 8;

    uint8_t* target = nullptr;
    if (targetWidth <= INT32_MAX && targetHeight <= INT32_MAX && fullRowBytes <= INT32_MAX) {
        target = AllocateRowBuffer(LargestOf(targetRowBytes + kTargetRowSpare, fullRowBytes));
    }
    if (target == nullptr) {
        record->ErrorCode = FLTERR_NOMEMORY;
        return 0;
    }
    // The decoder's plane lines go in the decoded row's block, after the row.
    const int64_t decodedBytes =
        LargestOf(fullRowBytes + kDecodedRowSpare, AssembledRowBytes(layout, state->BytesPerLine));
    uint8_t* decoded = AllocateRowBuffer(decodedBytes + ScanLineStoreBytes(state));
    if (decoded == nullptr) {
        free(target);
        record->ErrorCode = FLTERR_NOMEMORY;
        return 0;
    }
    ScanLineDecoder decoder;
    StartScanLineDecoder(&decoder, state, 0, decoded + decodedBytes);

    // The step accumulator: a file row is needed when adding the target
    // height carries it past the image height, once per carry.
    int64_t step = height - targetHeight > 0 ? height - targetHeight : 0;
    int32_t skipped = 0;
    int64_t delivered = 0;
    const uint32_t scaleDepth = static_cast<uint32_t>(record->BitsPerPixel) & 0xFFFFu;
    int32_t result = 1;
    PercentCounter percent;
    StartPercentCounter(&percent, static_cast<int32_t>(targetHeight));
    for (int32_t y = 0; y < height && result != 0; ++y) {
        step += targetHeight;
        if (step < height) {
            ++skipped;
            continue;
        }
        // The rows passed over since the last decoded one.
        if (skipped > 1) {
            SkipScanLines(&decoder, skipped - 1);
        }
        DecodeScanLine(&decoder, decoded);
        if (y == height - 1 && state->BytesPerLine > 0) {
            ApplyEndOfDataRule(record);
        }
        record->ScaleRowProc(decoded, target, width, static_cast<int32_t>(targetWidth),
                             scaleDepth);
        for (; step >= height; step -= height, ++delivered) {
            if (!PutRows(record, target, static_cast<int32_t>(targetHeight - 1 - delivered), 1,
                         static_cast<int32_t>(targetWidth), static_cast<int32_t>(fullRowBytes),
                         percent.percent)) {
                result = 0;
                break;
            }
            AdvancePercentCounter(&percent);
        }
        skipped = 1;
    }
    FinishScanLineDecoder(&decoder);
    free(decoded);
    free(target);
    if (result == 0) {
        return 0;
    }
    return record->ErrorCode == 0 ? 1 : 0;
}
