// A thread on the other side of the host library's ring of rows, for
// pcxconv's work: what fails there is kept as a command's failure.
#ifndef PCXCONV_ROW_RING_THREAD_H
#define PCXCONV_ROW_RING_THREAD_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "command_failure.h"
#include "row_ring.h"

// A ring and the thread on its other side; what failed there is kept for
// the side that waits on it.
struct RowRingThread {
    RowRing ring;
    std::thread thread;
    bool failed = false;  // with `failure`, under the ring's lock
    CommandFailure failure{kExitFailure, std::string()};

    ~RowRingThread()
    {
        if (thread.joinable()) {
            StopRowRing(&ring);
            thread.join();
        }
    }
};

// A thread running `body` on the other side of a ring of rows, for an image
// of `imageBytes` of rows, when a second thread pays off for it
// (SecondThreadPaysOff). Null otherwise, or when no thread can be started:
// the rows then go through the calling thread.
std::unique_ptr<RowRingThread> StartRowRingThread(size_t rowBytes, int64_t imageBytes,
                                                  const std::function<void(RowRingThread*)>& body);
// On the ring's thread: keeps what failed there for the waiting side.
void KeepRowWorkFailure(RowRingThread* side, const CommandFailure& failure);
// On the ring's thread: runs `work` for one row; false, with what it threw
// kept, when it fails.
template <typename Work>
bool RunRowWork(RowRingThread* side, Work work)
{
    try {
        work();
        return true;
    } catch (const CommandFailure& thrown) {
        KeepRowWorkFailure(side, thrown);
    } catch (const std::bad_alloc&) {
        KeepRowWorkFailure(side, CommandFailure{kExitFailure, "not enough memory"});
    }
    return false;
}
// On the ring's thread: runs `work` on each row taken, until the ring ends
// or the work fails (the ring is then stopped, what failed kept).
template <typename Work>
void TakeRowsBehind(RowRingThread* side, Work work)
{
    for (;;) {
        uint8_t* row = RowToTake(&side->ring);
        if (row == nullptr) {
            return;
        }
        if (!RunRowWork(side, [&work, row] { work(row); })) {
            StopRowRing(&side->ring);
            return;
        }
        RowTaken(&side->ring);
    }
}
// On the waiting side: throws what failed on the ring's thread, if anything.
void ThrowRowWorkFailure(RowRingThread* side);
// On the filling side: ends the thread, stopped at once or else after its
// last row (the ring closed), and throws what failed there unless stopped.
void EndRowRingThread(std::unique_ptr<RowRingThread> side, bool stop);

#endif
