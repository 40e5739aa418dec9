#ifndef PCXFLT_READER_OPEN_PCX_FILE_H
#define PCXFLT_READER_OPEN_PCX_FILE_H

#include "fltclipdata.h"

// Attaches the private state and the input stream, reads and checks the
// header and describes the image in the record (depth, palette, resolution,
// compression text). 1 on success, 0 with ErrorCode set on failure; what was
// allocated stays attached to the record until the release command.
int32_t OpenPcxFile(FLTCLIPDATA* record);

#endif
