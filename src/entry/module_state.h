// Module-wide state shared by every record: where texts come from, and
// whether the host's language module has been obtained yet.
#ifndef PCXFLT_ENTRY_MODULE_STATE_H
#define PCXFLT_ENTRY_MODULE_STATE_H

#include <stdint.h>

#include "win32_api.h"

// The library's own instance handle until the first successful FilterEntry
// call replaces it with the host's language resource module.
extern HMODULE ResourceModule;
// Nonzero until the language resource module has been obtained.
extern int32_t FirstCall;

#endif
