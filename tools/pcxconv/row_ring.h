// A ring of fixed-size rows between two threads: one fills rows in order,
// the other takes them in the same order, each waiting only when the ring
// is full or empty. Either side may stop it; the filling side closes it
// after its last row.
#ifndef PCXCONV_ROW_RING_H
#define PCXCONV_ROW_RING_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "command_failure.h"

struct RowRing {
    size_t rowBytes = 0;
    size_t rows = 0;
    size_t batch = 1;            // rows that make it worth waking the other side
    std::vector<uint8_t> bytes;  // rows x rowBytes
    uint64_t filled = 0;         // rows handed in so far
    uint64_t taken = 0;          // rows taken out so far
    bool closed = false;
    bool stopped = false;
    bool fillerWaits = false;
    bool takerWaits = false;
    std::mutex lock;
    std::condition_variable roomMade;
    std::condition_variable rowsReady;
};

// About `bytes` of rows, at least two.
void StartRowRing(RowRing* ring, size_t rowBytes, size_t bytes);
// The next row to fill once there is room; null when the ring was stopped.
uint8_t* RowToFill(RowRing* ring);
void RowFilled(RowRing* ring);
// The next row once there is one; null when the ring was stopped, or was
// closed and every row has been taken.
const uint8_t* RowToTake(RowRing* ring);
void RowTaken(RowRing* ring);
void CloseRowRing(RowRing* ring);
void StopRowRing(RowRing* ring);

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
// of `imageBytes` of rows: only from a MiB of rows on and with a second
// processor to run it. Null otherwise, or when no thread can be started:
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
// On the waiting side: throws what failed on the ring's thread, if anything.
void ThrowRowWorkFailure(RowRingThread* side);

#endif
