// The operations FilterEntry dispatches to. Each returns 1 for success and
// 0 for failure, with the reason in the record's ErrorCode.
#ifndef PCXFLT_ENTRY_COMMANDS_H
#define PCXFLT_ENTRY_COMMANDS_H

#include "fltclipdata.h"

int32_t QueryImage(FLTCLIPDATA* record);
int32_t ReleaseImage(FLTCLIPDATA* record);
int32_t ImportImage(FLTCLIPDATA* record);
int32_t ExportImage(FLTCLIPDATA* record);

// Copies the private state's width, height and image size into the record
// and sets the host's description flags, as the query and import commands
// both do after a successful open.
void DescribeImage(FLTCLIPDATA* record);

#endif
