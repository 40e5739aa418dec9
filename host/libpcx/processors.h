// How many processors the host may use: the ones in its affinity mask, so
// that `taskset` (or a job object's mask) is honoured by every thread the
// library and pcxconv start.
#ifndef PCXFLT_LIBPCX_PROCESSORS_H
#define PCXFLT_LIBPCX_PROCESSORS_H

#include <stddef.h>

// At least 1.
size_t UsableProcessors();

#endif
