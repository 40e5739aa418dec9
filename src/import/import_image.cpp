// Placeholder until the import lands.
#include "commands.h"

int32_t ImportImage(FLTCLIPDATA* record)
{
    record->ErrorCode = FLTERR_BADFILE;
    return 0;
}
