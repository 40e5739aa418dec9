#include "row_ring.h"

#include "processors.h"

// A side that waits is woken once a quarter of the ring is ready for it
// (or at the end), not for every row: waking a thread costs more than a
// row of most images.

void StartRowRing(RowRing* ring, size_t rowBytes, size_t bytes)
{
    ring->rowBytes = rowBytes;
    ring->rows = rowBytes == 0 || bytes / rowBytes < 2 ? 2 : bytes / rowBytes;
    ring->batch = ring->rows / 4 > 0 ? ring->rows / 4 : 1;
    ring->bytes.assign(ring->rows * rowBytes, 0);
    ring->filled = 0;
    ring->taken = 0;
    ring->closed = false;
    ring->stopped = false;
    ring->fillerWaits = false;
    ring->takerWaits = false;
}

uint8_t* RowToFill(RowRing* ring)
{
    std::unique_lock<std::mutex> guard(ring->lock);
    if (!ring->stopped && ring->filled - ring->taken == ring->rows) {
        ring->fillerWaits = true;
        ring->roomMade.wait(guard, [&] {
            return ring->stopped || ring->rows - (ring->filled - ring->taken) >= ring->batch;
        });
        ring->fillerWaits = false;
    }
    if (ring->stopped) {
        return nullptr;
    }
    return ring->bytes.data() + (ring->filled % ring->rows) * ring->rowBytes;
}

void RowFilled(RowRing* ring)
{
    std::lock_guard<std::mutex> guard(ring->lock);
    ++ring->filled;
    if (ring->takerWaits && ring->filled - ring->taken >= ring->batch) {
        ring->rowsReady.notify_one();
    }
}

uint8_t* RowToTake(RowRing* ring)
{
    std::unique_lock<std::mutex> guard(ring->lock);
    if (!ring->stopped && !ring->closed && ring->filled == ring->taken) {
        ring->takerWaits = true;
        ring->rowsReady.wait(guard, [&] {
            return ring->stopped || ring->closed || ring->filled - ring->taken >= ring->batch;
        });
        ring->takerWaits = false;
    }
    if (ring->stopped || ring->filled == ring->taken) {
        return nullptr;
    }
    return ring->bytes.data() + (ring->taken % ring->rows) * ring->rowBytes;
}

void RowTaken(RowRing* ring)
{
    std::lock_guard<std::mutex> guard(ring->lock);
    ++ring->taken;
    if (ring->fillerWaits && ring->rows - (ring->filled - ring->taken) >= ring->batch) {
        ring->roomMade.notify_one();
    }
}

size_t RowsWaiting(RowRing* ring)
{
    std::lock_guard<std::mutex> guard(ring->lock);
    return static_cast<size_t>(ring->filled - ring->taken);
}

void CloseRowRing(RowRing* ring)
{
    std::lock_guard<std::mutex> guard(ring->lock);
    ring->closed = true;
    ring->rowsReady.notify_all();
}

void StopRowRing(RowRing* ring)
{
    std::lock_guard<std::mutex> guard(ring->lock);
    ring->stopped = true;
    ring->rowsReady.notify_all();
    ring->roomMade.notify_all();
}

bool SecondThreadPaysOff(int64_t imageBytes)
{
    return imageBytes >= (int64_t{1} << 20) && UsableProcessors() >= 2;
}
