#ifndef PCXFLT_ENTRY_LOAD_RESOURCE_TEXT_H
#define PCXFLT_ENTRY_LOAD_RESOURCE_TEXT_H

#include <stdint.h>

#include "win32_api.h"

// A newly allocated, null-terminated copy of string resource `id` of the
// resource module (at most 259 characters), or null when it is missing,
// empty or cannot be allocated. The caller frees it with free.
WCHAR* LoadResourceText(uint32_t id);

#endif
