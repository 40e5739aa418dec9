// How many processors pcxconv may use: the ones in its affinity mask, so
// that `taskset` is honoured by the many-files form's workers, the row
// threads and the PNG writer's workers alike.
#ifndef PCXCONV_PROCESSORS_H
#define PCXCONV_PROCESSORS_H

#include <stddef.h>

// At least 1.
size_t UsableProcessors();

#endif
