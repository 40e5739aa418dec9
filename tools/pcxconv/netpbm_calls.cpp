/*
 * Turns the library's error exits into return values. Each wrapper registers its jump buffer,
 * makes one call and unregisters it; on an error the library hands its message to KeepError and
 * jumps back, so setjmp returns a second time, nonzero, and the wrapper reports failure. The
 * message and errno are shared by all wrappers and not cleared on success, so they mean something
 * only right after a failure.
 */
#include "netpbm_calls.h"

#include <errno.h>
#include <setjmp.h>
#include <stdio.h>

// Each function calls setjmp and holds only plain data, so the library's
// longjmp skips no destructor.

namespace {

char g_error[512];
int g_errno = 0;

void KeepError(const char* message)
{
    // Saved first, since snprintf may change errno.
    g_errno = errno;
    snprintf(g_error, sizeof(g_error), "%s", message);
}

void IgnoreMessage(const char*)
{
}

}  // namespace

void StartNetpbm(const char* programName)
{
    pm_init(programName, 0);
    pm_setusererrormsgfn(KeepError);
    pm_setusermessagefn(IgnoreMessage);
}

const char* NetpbmError()
{
    return g_error;
}

int NetpbmErrno()
{
    return g_errno;
}

bool TryReadPamInit(FILE* file, struct pam* pam)
{
    jmp_buf jump;
    if (setjmp(jump) != 0) {
        // The buffer lies in this function's frame, so it is unregistered on both ways out: a
        // later jump to it would land in a frame that is gone.
        pm_setjmpbuf(nullptr);
        return false;
    }
    pm_setjmpbuf(&jump);
    pnm_readpaminit(file, pam, sizeof(struct pam));
    pm_setjmpbuf(nullptr);
    return true;
}

bool TryReadPamRow(const struct pam* pam, tuple* row)
{
    jmp_buf jump;
    if (setjmp(jump) != 0) {
        pm_setjmpbuf(nullptr);
        return false;
    }
    pm_setjmpbuf(&jump);
    pnm_readpamrow(pam, row);
    pm_setjmpbuf(nullptr);
    return true;
}

bool TryWritePamInit(struct pam* pam)
{
    jmp_buf jump;
    if (setjmp(jump) != 0) {
        pm_setjmpbuf(nullptr);
        return false;
    }
    pm_setjmpbuf(&jump);
    pnm_writepaminit(pam);
    pm_setjmpbuf(nullptr);
    return true;
}

bool TryWritePamRow(const struct pam* pam, const tuple* row)
{
    jmp_buf jump;
    if (setjmp(jump) != 0) {
        pm_setjmpbuf(nullptr);
        return false;
    }
    pm_setjmpbuf(&jump);
    pnm_writepamrow(pam, row);
    pm_setjmpbuf(nullptr);
    return true;
}

tuple* TryAllocPamRow(const struct pam* pam)
{
    jmp_buf jump;
    if (setjmp(jump) != 0) {
        pm_setjmpbuf(nullptr);
        return nullptr;
    }
    pm_setjmpbuf(&jump);
    tuple* row = pnm_allocpamrow(pam);
    pm_setjmpbuf(nullptr);
    return row;
}

bool TryWriteBytes(FILE* file, const void* bytes, size_t count)
{
    if (fwrite(bytes, 1, count, file) == count) {
        return true;
    }
    KeepError("error writing the raster");
    return false;
}

bool TryReadBytes(FILE* file, void* bytes, size_t count)
{
    const size_t got = fread(bytes, 1, count, file);
    if (got == count) {
        return true;
    }
    KeepError(ferror(file) ? "error reading the raster" : "the raster ends early");
    // A file that merely ends early is no system error, so the errno KeepError picked up, left
    // from some earlier call, is cleared.
    if (!ferror(file)) {
        g_errno = 0;
    }
    return false;
}
