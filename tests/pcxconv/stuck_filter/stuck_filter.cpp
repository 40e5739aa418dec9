// A filter library that describes a small image and then, importing it,
// decodes for ever without another callback: it stands for the real filter
// reaching a region low in a huge file, which it does without a callback,
// so that the tests can show pcxconv stopping promptly on a signal there.
#include <string.h>
#include <time.h>

#include "fltclipdata.h"

extern "C" PCXFLT_EXPORT int32_t FLTAPI FilterEntry(int32_t command, FLTCLIPDATA* record)
{
    if (command == FLTCMD_QUERY) {
        record->Width = 64;
        record->Height = 64;
        record->BitsPerPixel = 24;
        record->SourceBitsPerPixel = 24;
        record->XResolution = 2834645;
        record->YResolution = 2834645;
        record->ImageSize = 64 * 64 * 3;
        return 1;
    }
    if (command == FLTCMD_IMPORT) {
        // The opening call, then nothing.
        if (record->PutRowsProc(record, 0, 0, 0, 0, 0, 0, record->PutRowsData) == 0) {
            return 0;
        }
        for (;;) {
            const struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    return 1;
}
