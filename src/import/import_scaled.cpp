#include "import_paths.h"
#include "pcx_state.h"
#include "row_buffer.h"
#include "scan_line_decoder.h"
#include "skip_scan_lines.h"

namespace {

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
    const AssembleProc assemble = ChooseAssembleProc(state->Planes, state->BitsPerPlane);
    const int64_t depth = record->BitsPerPixel;
    if (assemble == nullptr || depth < 1) {
        record->ErrorCode = FLTERR_BADFILE;
        return 0;
    }
    const bool trueColour = IsTrueColourLayout(state->Planes, state->BitsPerPlane);

    const int32_t width = record->Width;
    const int32_t height = record->Height;
    const int64_t targetWidth = TargetExtent(record->Region.left, record->Region.right, width);
    const int64_t targetHeight = TargetExtent(record->Region.top, record->Region.bottom, height);
    const int64_t fullRowBytes = (depth * width + 7) / 8;
    const int64_t targetRowBytes = (depth * targetWidth + 7) / 8;

    // The target row also holds the full-row length the host is told it
    // may read; the decoded row holds all that the routine writes.
    const int64_t assembled = AssembledRowBytes(state->Planes, state->BitsPerPlane,
                                                state->BytesPerLine);
    uint8_t* target = nullptr;
    if (targetWidth <= INT32_MAX && targetHeight <= INT32_MAX && fullRowBytes <= INT32_MAX) {
        target = AllocateRowBuffer(LargestOf(targetRowBytes + 1, fullRowBytes));
    }
    if (target == nullptr) {
        record->ErrorCode = FLTERR_NOMEMORY;
        return 0;
    }
    uint8_t* decoded = AllocateRowBuffer(LargestOf(fullRowBytes + 10, assembled));
    if (decoded == nullptr) {
        free(target);
        record->ErrorCode = FLTERR_NOMEMORY;
        return 0;
    }

    ScanLineDecoder decoder;
    StartDecoder(record, &decoder);

    // The step accumulator: a file row is needed when adding the target
    // height carries it past the image height, once per carry.
    int64_t step = height - targetHeight > 0 ? height - targetHeight : 0;
    int32_t skipped = 0;
    int64_t delivered = 0;
    const uint32_t scaleDepth = static_cast<uint32_t>(record->BitsPerPixel) & 0xFFFFu;
    for (int32_t y = 0; y < height; ++y) {
        step += targetHeight;
        if (step < height) {
            ++skipped;
            continue;
        }
        if (skipped > 1) {
            SkipScanLines(record, &decoder.LookAhead, skipped - 1, &decoder.PendingRunCount);
        }
        skipped = 0;

        if (trueColour) {
            DecodePlaneLine(&decoder, assemble, decoded, 2, 0);
            DecodePlaneLine(&decoder, assemble, decoded, 1, 0);
            DecodePlaneLine(&decoder, assemble, decoded, 0, 0);
        } else {
            for (int32_t plane = 0; plane < state->Planes; ++plane) {
                DecodePlaneLine(&decoder, assemble, decoded, plane, 0);
            }
        }
        if (y == height - 1 && state->BytesPerLine > 0) {
            ClearErrorAtFinalByte(record);
        }

        record->ScaleRowProc(decoded, target, width, static_cast<int32_t>(targetWidth),
                             scaleDepth);
        while (step >= height) {
            step -= height;
            const int32_t index = static_cast<int32_t>(delivered);
            const int32_t percentDone = MulDiv(index, 100, static_cast<int32_t>(targetHeight));
            if (!record->PutRowsProc(target, static_cast<int32_t>(targetHeight - 1 - delivered), 0,
                                     1, static_cast<int32_t>(targetWidth),
                                     static_cast<int32_t>(fullRowBytes), percentDone,
                                     record->PutRowsData)) {
                free(decoded);
                free(target);
                if (record->ErrorCode != FLTERR_HOST) {
                    record->ErrorCode = FLTERR_CALLBACK;
                }
                return 0;
            }
            ++delivered;
        }
        skipped = 1;
    }
    free(decoded);
    free(target);
    return record->ErrorCode == 0 ? 1 : 0;
}
