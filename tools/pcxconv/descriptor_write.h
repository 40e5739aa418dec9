// Writes straight to a file descriptor that see every byte out: a short
// write goes on from where it stopped, and a signal that does not cancel
// the command is waited out.
#ifndef PCXCONV_DESCRIPTOR_WRITE_H
#define PCXCONV_DESCRIPTOR_WRITE_H

#include <stddef.h>
#include <stdint.h>

// 0 once every byte is written, else the errno of the failure; EINTR: the
// command was cancelled while the write waited.
int WriteAllTo(int descriptor, const void* bytes, size_t count);
// The same at `offset`, leaving the descriptor's own offset alone.
int WriteAllAt(int descriptor, const void* bytes, size_t count, int64_t offset);

#endif
