/*
 * Both entry points run one loop that moves a pointer and a remaining count on until nothing is
 * left; the sign of the offset picks write or pwrite. A zero count returns 0 without a system
 * call.
 */
#include "descriptor_write.h"

#include <errno.h>
#include <unistd.h>

#include "cancel_signal.h"

namespace {

// At `offset`, or at the descriptor's own offset when it is negative.
int WriteAll(int descriptor, const void* bytes, size_t count, int64_t offset)
{
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = offset < 0 ? write(descriptor, next, count)
                                           : pwrite(descriptor, next, count, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR && !CancelRequested()) {
                continue;
            }
            return errno != 0 ? errno : EIO;
        }
        // Zero for a nonzero count sets no errno, and trying again could loop for ever, so it
        // counts as EIO.
        if (written == 0) {
            return EIO;
        }
        next += written;
        count -= static_cast<size_t>(written);
        if (offset >= 0) {
            offset += written;
        }
    }
    return 0;
}

}  // namespace

int WriteAllTo(int descriptor, const void* bytes, size_t count)
{
    return WriteAll(descriptor, bytes, count, -1);
}

int WriteAllAt(int descriptor, const void* bytes, size_t count, int64_t offset)
{
    return WriteAll(descriptor, bytes, count, offset);
}
