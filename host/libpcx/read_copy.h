// The copy behind a host's reads from memory. The filter reads its input in
// order, a buffer at a time, and decodes each buffer before it asks for the
// next; so while one read is copied the processor is asked for the bytes
// the next read will take, and they come in while the filter decodes
// instead of when the next copy needs them (the input is usually far larger
// than the caches, and the processor's own prefetching does not run ahead
// of a copy that comes in bursts).
#ifndef PCXFLT_LIBPCX_READ_COPY_H
#define PCXFLT_LIBPCX_READ_COPY_H

#include <stddef.h>
#include <stdint.h>

// Copies `count` bytes from `source` to `destination` (they must not
// overlap), then asks for up to `count` of the `following` bytes that lie
// after them. Nothing past source + count + following is touched.
void CopyReadBytes(void* destination, const uint8_t* source, size_t count, size_t following);

#endif
