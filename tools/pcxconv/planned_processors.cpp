/*
 * Takes a positive count from the environment; unset, non-numeric or non-positive values fall back
 * to UsableProcessors.
 */
#include "planned_processors.h"

#include <stdlib.h>

#include "processors.h"

size_t PlannedProcessors()
{
    const char* asked = getenv("PCXCONV_PROCESSORS");
    const long count = asked != nullptr ? atol(asked) : 0;
    return count > 0 ? static_cast<size_t>(count) : UsableProcessors();
}
