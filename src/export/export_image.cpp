// Placeholder until the export lands.
#include "commands.h"

int32_t ExportImage(FLTCLIPDATA* record)
{
    record->ErrorCode = FLTERR_FORMAT;
    return 0;
}
