// How a module carries string resources on non-Windows builds: it exports a
// table under a fixed symbol name, which LoadStringW looks up through the
// module's handle (the handle is a dlopen handle there).
#ifndef PCXFLT_PLATFORM_STRING_RESOURCES_H
#define PCXFLT_PLATFORM_STRING_RESOURCES_H

#include <stdint.h>

struct PlatformStringResource {
    uint32_t id;
    const char16_t* text;  // null ends the table
};

#define PLATFORM_STRING_TABLE_SYMBOL "PlatformStringTable"

#endif
