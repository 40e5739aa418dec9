/*
 * Frees the record's palette and private state and nulls both pointers, so a repeated release
 * skips them.
 */
#include <stdlib.h>

#include "commands.h"
#include "pcx_state.h"

int32_t ReleaseImage(FLTCLIPDATA* record)
{
    if (record->GetCompressionType() != nullptr) {
        record->SetCompressionType(nullptr);
    }
    if (record->Palette != nullptr) {
        free(record->Palette);
        record->Palette = nullptr;
    }
    if (record->FilterData != nullptr) {
        PcxState* state = GetPcxState(record);
        // The stream goes first, since its pointer is read from the state freed next.
        DestroyPcxInputStream(state->Stream);
        free(state);
        record->FilterData = nullptr;
    }
    return 1;
}
