#include "import_paths.h"
#include "pcx_state.h"
#include "row_buffer.h"
#include "scan_line_decoder.h"
#include "skip_scan_lines.h"

namespace {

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

// Moves a row of 4-bit pixels one pixel towards its start: each byte takes
// its low nibble as high nibble and the next byte's high nibble as low.
void MoveRowByOnePixel(uint8_t* row, int64_t bytes)
{
    for (int64_t i = 0; i + 1 < bytes; ++i) {
        row[i] = static_cast<uint8_t>((row[i] << 4) | (row[i + 1] >> 4));
    }
    if (bytes > 0) {
        row[bytes - 1] = static_cast<uint8_t>(row[bytes - 1] << 4);
    }
}

}  // namespace

int32_t ImportRegion(FLTCLIPDATA* record)
{
    const PcxState* state = GetPcxState(record);
    const AssembleProc assemble = ChooseAssembleProc(state->Planes, state->BitsPerPlane);
    const int64_t depth = record->BitsPerPixel;
    if (assemble == nullptr || depth < 1) {
        record->ErrorCode = FLTERR_BADFILE;
        return 0;
    }
    const bool trueColour = IsTrueColourLayout(state->Planes, state->BitsPerPlane);

    const RECT region = ClipRegion(record);
    const int32_t width = region.right - region.left + 1;

    // Where the region's first pixel lies in the assembled row.
    const int64_t leftBit = static_cast<int64_t>(region.left) * depth;
    const int64_t startByte = trueColour ? 3 * static_cast<int64_t>(region.left) : leftBit / 8;
    const uint8_t bitShift = trueColour ? 0 : static_cast<uint8_t>(leftBit % 8);
    const int64_t stride = (static_cast<int64_t>(record->Width) * depth + 31) / 32 * 4;
    const int64_t rowBytes = trueColour ? 3 * static_cast<int64_t>(width) : stride;
    // Planar 4-bit rows are assembled from their first pixel and moved
    // afterwards when the region starts in a low nibble.
    const bool moveByOnePixel = depth == 4 && state->Planes >= 2 && state->Planes <= 4 &&
                                bitShift == 4;

    // Room for everything the routine writes for this file's bytes per line,
    // and for the host reading rowBytes from the delivered pointer.
    const int64_t assembled = AssembledRowBytes(state->Planes, state->BitsPerPlane,
                                                state->BytesPerLine);
    const int64_t bufferBytes =
        LargestOf(LargestOf(stride + 128, assembled), startByte + rowBytes);
    uint8_t* row = AllocateRowBuffer(bufferBytes);
    if (row == nullptr || rowBytes > INT32_MAX) {
        free(row);
        record->ErrorCode = FLTERR_NOMEMORY;
        return 0;
    }

    ScanLineDecoder decoder;
    StartDecoder(record, &decoder);
    if (region.top > 0) {
        SkipScanLines(record, &decoder.LookAhead, region.top, &decoder.PendingRunCount);
    }

    const int32_t height = region.bottom - region.top + 1;
    for (int32_t y = region.top; y <= region.bottom; ++y) {
        if (trueColour) {
            // Red, green, blue in the file; blue, green, red in the pixel.
            DecodePlaneLine(&decoder, assemble, row, 2, bitShift);
            DecodePlaneLine(&decoder, assemble, row, 1, bitShift);
            DecodePlaneLine(&decoder, assemble, row, 0, bitShift);
        } else {
            for (int32_t plane = 0; plane < state->Planes; ++plane) {
                DecodePlaneLine(&decoder, assemble, row, plane, bitShift);
            }
        }
        if (y == region.bottom && state->BytesPerLine > 0) {
            ClearErrorAtFinalByte(record);
        }
        if (moveByOnePixel) {
            MoveRowByOnePixel(row, assembled);
        }
        const int32_t percentDone = MulDiv(y - region.top, 100, height);
        if (!record->PutRowsProc(row + startByte, region.bottom - y, 0, 1, width,
                                 static_cast<int32_t>(rowBytes), percentDone,
                                 record->PutRowsData)) {
            free(row);
            if (record->ErrorCode != FLTERR_HOST) {
                record->ErrorCode = FLTERR_CALLBACK;
            }
            return 0;
        }
    }
    free(row);
    return record->ErrorCode == 0 ? 1 : 0;
}
