// Placeholder until the reader lands: every file is rejected.
#include "open_pcx_file.h"

int32_t OpenPcxFile(FLTCLIPDATA* record)
{
    record->ErrorCode = FLTERR_BADFILE;
    return 0;
}
