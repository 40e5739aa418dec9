/*
 * Starts and ends a thread that shares a ring of rows with its caller, and carries failures back.
 * The worker stores a failure under the ring's lock and the caller rethrows it, since an exception
 * leaving a std::thread body would end the program.
 */
#include "row_ring_thread.h"

#include <system_error>

namespace {

// About two MiB of rows: room for a burst of slow rows on either side.
const size_t kRowRingThreadRingBytes = size_t(2) << 20;

}  // namespace

void KeepRowWorkFailure(RowRingThread* side, const CommandFailure& failure)
{
    std::lock_guard<std::mutex> guard(side->ring.lock);
    side->failed = true;
    side->failure = failure;
}

std::unique_ptr<RowRingThread> StartRowRingThread(size_t rowBytes, int64_t imageBytes,
                                                  const std::function<void(RowRingThread*)>& body)
{
    if (!SecondThreadPaysOff(imageBytes)) {
        return nullptr;
    }
    std::unique_ptr<RowRingThread> side(new RowRingThread);
    // The ring must be ready first, as the body may use it as soon as the thread starts.
    StartRowRing(&side->ring, rowBytes, kRowRingThreadRingBytes);
    try {
        side->thread = std::thread(body, side.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    return side;
}

void ThrowRowWorkFailure(RowRingThread* side)
{
    std::lock_guard<std::mutex> guard(side->ring.lock);
    if (side->failed) {
        throw side->failure;
    }
}

void EndRowRingThread(std::unique_ptr<RowRingThread> side, bool stop)
{
    if (side == nullptr) {
        return;
    }
    if (stop) {
        StopRowRing(&side->ring);
    } else {
        CloseRowRing(&side->ring);
    }
    // Joined before looking for a failure, because the worker can still fail on rows left in the
    // ring after it closes.
    side->thread.join();
    if (!stop) {
        ThrowRowWorkFailure(side.get());
    }
}
