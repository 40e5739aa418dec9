// Allocation of an import path's row buffers.
#ifndef PCXFLT_IMPORT_ROW_BUFFER_H
#define PCXFLT_IMPORT_ROW_BUFFER_H

#include <stdint.h>
#include <stdlib.h>

// A zero-filled buffer of `bytes` bytes, or null when that is more than the
// filter hands around as a 32-bit length or cannot be had.
inline uint8_t* AllocateRowBuffer(int64_t bytes)
{
    if (bytes < 1 || bytes > INT32_MAX) {
        return nullptr;
    }
    return static_cast<uint8_t*>(calloc(static_cast<size_t>(bytes), 1));
}

inline int64_t LargestOf(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

#endif
