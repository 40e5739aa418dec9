// Signals. Ctrl-C and the other signals that ask a program to end (SIGTERM,
// SIGHUP, SIGQUIT, SIGALRM, ...) only raise a flag at first: the host
// refuses the filter's next callback when it sees it, so the filter unwinds
// by its own rules and the program removes its temporary output before it
// exits with 128 + the signal's number (130 for Ctrl-C). Where that takes
// longer than a quarter of a second (the filter can decode for a long while
// between callbacks), or a second such signal comes, the program ends at
// once the same way, removing the temporary files first (a process that
// has forked workers waits for them instead, which stop so themselves).
// Faults (SIGSEGV, SIGBUS, ...) remove them too before the program dies.
// SIGXFSZ and SIGPIPE make the write fail instead, which ends the
// conversion as a write error; a closed pipe is noted so that the program
// can end quietly as the signal would have ended it. A signal ignored when
// the program started (nohup's SIGHUP) stays ignored.
#ifndef PCXCONV_CANCEL_SIGNAL_H
#define PCXCONV_CANCEL_SIGNAL_H

#include <stddef.h>
#include <stdint.h>

void InstallCancelHandlers();
bool CancelRequested();
// The signal that asked the program to end; 0 while none did.
int CancelSignal();
// Whether a write found its pipe (or socket) closed.
bool PipeClosed();
// Ends the program as SIGPIPE does by default: quietly, killed by it.
[[noreturn]] void EndByClosedPipe();

// Copies from a mapped file, which raises SIGBUS where the file has
// shrunk since it was mapped: false then, instead of the signal ending the
// program. The `following` bytes after the copied ones are the next read's:
// they are asked for while the caller decodes (as the host's read copy does).
bool CopyFromMapping(void* destination, const uint8_t* source, size_t count, size_t following);

// The name of a temporary file that the signal handlers remove: a buffer
// of `kTemporaryPathBytes` that the caller fills (a mkstemp template is
// filled in place), removed from the list again once the file is renamed
// or gone. Null when every slot is taken.
const size_t kTemporaryPathBytes = 4096;
char* ClaimTemporaryPath();
void ReleaseTemporaryPath(char* path);

#endif
