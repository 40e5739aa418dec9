// The three verbs. Each returns the exit status or throws a CommandFailure.
#ifndef PCXCONV_VERBS_H
#define PCXCONV_VERBS_H

#include "command_line.h"

int RunInfo(const CommandLine& line);
int RunImport(const CommandLine& line);
int RunExport(const CommandLine& line);

#endif
