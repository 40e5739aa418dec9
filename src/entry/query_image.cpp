#include "commands.h"
#include "open_pcx_file.h"
#include "pcx_state.h"

void DescribeImage(FLTCLIPDATA* record)
{
    const PcxState* state = GetPcxState(record);
    record->Width = state->Width;
    record->Height = state->Height;
    record->ImageSize = state->ImageSize;
    // Fields of the host's own: it expects these constants, written in this
    // order, whenever an image is described. What they mean is the host's
    // business; the filter never reads them back.
    record->HostField52 = 1;
    record->HostField16 = 1;
    record->HostField200 = 1;
    record->HostField204 = 0;
    record->HostField12 = 1;
}

int32_t QueryImage(FLTCLIPDATA* record)
{
    if (record->FilterData == nullptr) {
        if (!OpenPcxFile(record)) {
            return 0;
        }
    } else if (!GetPcxState(record)->Opened) {
        // An earlier open failed and left its state attached: there is
        // nothing sound to describe until the record is released.
        record->ErrorCode = FLTERR_BADFILE;
        return 0;
    }
    DescribeImage(record);
    return 1;
}
