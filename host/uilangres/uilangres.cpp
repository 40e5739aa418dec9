// The language resource module for non-Windows builds: the same string
// table as the Windows resource script, exported for LoadStringW.
#include "string_resources.h"

extern "C" __attribute__((visibility("default")))
const PlatformStringResource PlatformStringTable[] = {
    {28733, u"RLE compressed"},
    {28736, u"Uncompressed"},
    {0, nullptr},
};
