#include "read_copy.h"

#include <string.h>

namespace {

const uintptr_t kCacheLine = 64;

}  // namespace

void CopyReadBytes(void* destination, const uint8_t* source, size_t count, size_t following)
{
    memcpy(destination, source, count);
    const size_t ahead = count < following ? count : following;
    if (ahead == 0) {
        return;
    }
    // Every cache line that holds one of the next `ahead` bytes.
    const uintptr_t next = reinterpret_cast<uintptr_t>(source + count);
    const uintptr_t end = next + ahead;
    for (uintptr_t line = next & ~(kCacheLine - 1); line < end; line += kCacheLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}
