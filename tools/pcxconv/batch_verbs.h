// import and export in the many-files form: IN... -o DIR.
#ifndef PCXCONV_BATCH_VERBS_H
#define PCXCONV_BATCH_VERBS_H

#include "batch_plan.h"
#include "command_line.h"

// Converts every input, one line per failed file and a summary line at the
// end; 0 when every file converted, 1 when any failed, 130 interrupted.
int RunBatch(const CommandLine& line);

#endif
