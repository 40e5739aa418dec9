// libnetpbm calls that report failure instead of ending the program.
// The library's own rule is to print a message and exit on any error; here
// every call runs under a setjmp that the library jumps back to, and the
// message is kept for the caller.
#ifndef PCXCONV_NETPBM_CALLS_H
#define PCXCONV_NETPBM_CALLS_H

#include <pam.h>

// Once per program, before the first call below.
void StartNetpbm(const char* programName);
// The library's message for the last failure.
const char* NetpbmError();
// errno at the last failure (0 when the library gave none).
int NetpbmErrno();

bool TryReadPamInit(FILE* file, struct pam* pam);
bool TryReadPamRow(const struct pam* pam, tuple* row);
bool TryWritePamInit(struct pam* pam);
bool TryWritePamRow(const struct pam* pam, const tuple* row);
// Null on failure.
tuple* TryAllocPamRow(const struct pam* pam);
// Raster bytes as they stand, for rows of one byte a sample; false (with
// the reason as NetpbmError) when the file is short or a write fails.
bool TryWriteBytes(FILE* file, const void* bytes, size_t count);
bool TryReadBytes(FILE* file, void* bytes, size_t count);

#endif
