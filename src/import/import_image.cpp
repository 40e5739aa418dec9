#include <stdlib.h>

#include "commands.h"
#include "import_paths.h"
#include "open_pcx_file.h"
#include "pcx_state.h"
#include "pixel_placement.h"

namespace {

// A state that an open completed, with a stream to read and a layout that
// a routine places. A state left behind by a failed open is not one.
bool IsDecodable(const PcxState* state)
{
    return state->Opened && state->Stream != nullptr && state->Stream->Buffer != nullptr &&
           LayoutOf(state->Planes, state->BitsPerPlane) != PixelLayout::None;
}

}  // namespace

bool PutRows(FLTCLIPDATA* record, void* rows, int32_t rowIndex, int32_t rowCount,
             int32_t widthPixels, int32_t rowBytes, int32_t percentDone)
{
    if (record->PutRowsProc(rows, rowIndex, 0, rowCount, widthPixels, rowBytes, percentDone,
                            record->PutRowsData)) {
        return true;
    }
    if (record->ErrorCode != FLTERR_HOST) {
        record->ErrorCode = FLTERR_CALLBACK;
    }
    return false;
}

uint8_t* AllocateRowBuffer(int64_t bytes)
{
    if (bytes < 1 || bytes > INT32_MAX) {
        return nullptr;
    }
    return static_cast<uint8_t*>(calloc(static_cast<size_t>(bytes), 1));
}

int32_t ImportImage(FLTCLIPDATA* record)
{
    if (record->FilterData == nullptr) {
        if (!OpenPcxFile(record)) {
            record->ErrorCode = FLTERR_BADFILE;
            return 0;
        }
    }
    if (!IsDecodable(GetPcxState(record))) {
        record->ErrorCode = FLTERR_BADFILE;
        return 0;
    }
    DescribeImage(record);

    // The description is complete and rows are about to come; the host may
    // still say no. This call carries the record in place of a row, and no pixels.
    if (!PutRows(record, record, 0, 0, 0, 0, 0)) {
        return 0;
    }

    const int32_t delivered = (record->Flags & FLTFLAG_SCALED_MASK) != 0 ? ImportScaled(record)
                                                                        : ImportRegion(record);
    if (!delivered) {
        return 0;
    }
    return record->ErrorCode == 0 ? 1 : 0;
}
