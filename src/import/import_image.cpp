#include "commands.h"
#include "import_paths.h"
#include "open_pcx_file.h"
#include "pcx_state.h"
#include "assemble_proc.h"

namespace {

// A state that an open completed, with a stream to read and a layout that
// a routine assembles. A state left behind by a failed open is not one.
bool IsDecodable(const PcxState* state)
{
    return state->Opened && state->Stream != nullptr && state->Stream->Buffer != nullptr &&
           ChooseAssembleProc(state->Planes, state->BitsPerPlane) != nullptr;
}

}  // namespace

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
    // still say no.
    if (!record->PutRowsProc(record, 0, 0, 0, 0, 0, 0, record->PutRowsData)) {
        if (record->ErrorCode != FLTERR_HOST) {
            record->ErrorCode = FLTERR_CALLBACK;
        }
        return 0;
    }

    const int32_t delivered = (record->Flags & FLTFLAG_SCALED_MASK) != 0 ? ImportScaled(record)
                                                                        : ImportRegion(record);
    if (!delivered) {
        return 0;
    }
    return record->ErrorCode == 0 ? 1 : 0;
}
