// The texts of --help and --version.
#ifndef PCXCONV_HELP_TEXT_H
#define PCXCONV_HELP_TEXT_H

#include "command_line.h"

// The program's help, or the verb's for a verb.
const char* HelpText(Verb verb);
const char* VersionText();

#endif
