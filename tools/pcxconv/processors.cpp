/*
 * Counts the processors this process may run on, from its affinity mask or else from the number
 * online.
 */
#include "processors.h"

#include <sched.h>
#include <unistd.h>

size_t UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<size_t>(count);
        }
    }
    // A failed sysconf gives -1, which ends as 1.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<size_t>(online) : 1;
}
