/*
 * Turns a non-zero query code into one warning line on standard error, ending in that code's tag.
 * Two palette problems have their own wording, other codes share a general one, and zero prints
 * nothing.
 */
#include "query_warning.h"

#include <stdio.h>

#include "filter_errors.h"
#include "fltclipdata.h"

void WarnAboutQueryCode(const std::string& name, int32_t code)
{
    if (code == 0) {
        return;
    }
    std::string what;
    if (code == FLTERR_FORMAT) {
        what = "the 256-colour palette at the end of the file is missing; its colours read as black";
    } else if (code == FLTERR_READ) {
        what = "the 256-colour palette at the end of the file could not be read; its colours read as black";
    } else {
        what = "the filter reported a problem after describing the image";
    }
    fprintf(stderr, "pcxconv: warning: %s: %s %s\n", name.c_str(), what.c_str(),
            FilterErrorTag(code).c_str());
}
