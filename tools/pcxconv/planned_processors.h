// How many processors pcxconv plans one conversion's threads for: the
// usable ones (its affinity mask), or PCXCONV_PROCESSORS from the
// environment, so that tests and measurements can take the paths of a
// machine of another size.
#ifndef PCXCONV_PLANNED_PROCESSORS_H
#define PCXCONV_PLANNED_PROCESSORS_H

#include <stddef.h>

size_t PlannedProcessors();

#endif
