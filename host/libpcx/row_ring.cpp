/*
 * Passes rows between a filling and a taking thread through one block of memory reused in a
 * circle. The filler alternates RowToFill and RowFilled, the taker RowToTake and RowTaken; the
 * first call of each pair lends a pointer and the second advances a counter. The counters only
 * grow between starts, so filled minus taken is the number of rows waiting, and a counter modulo
 * rows is a place in the block. One lock guards the counters and flags but not the row contents,
 * which are worked on outside it.
 */
#include "row_ring.h"

#include "processors.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// A side that waits is woken once a quarter of the ring is ready for it
// (or at the end), not for every row: waking a thread costs more than a
// row of most images.

namespace {

#if defined(__linux__)
const size_t kHugePageBytes = size_t(2) << 20;
#endif

void FreeRingBytes(RowRingBytes* ring)
{
#if defined(__linux__)
    if (ring->mapped > 0) {
        // Unmaps from base, since at was moved up to a huge-page bound.
        munmap(ring->base, ring->mapped);
    }
#endif
    if (ring->mapped == 0) {
        delete[] ring->at;
    }
    ring->base = nullptr;
    ring->at = nullptr;
    ring->mapped = 0;
}

// Throws std::bad_alloc, as a vector would, when there is no memory.
void AllocateRingBytes(RowRingBytes* ring, size_t count)
{
    FreeRingBytes(ring);
#if defined(__linux__)
    if (count >= kHugePageBytes / 2) {
        // Mapped pages are zero; the slack up to a huge-page bound on
        // either side is never touched.
        const size_t length = (count + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        // One huge page more than the rounded length leaves room to align: 3 MiB rounds up to 4
        // MiB and maps 6 MiB, and the aligned start lies less than 2 MiB in.
        void* base = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const uintptr_t at = reinterpret_cast<uintptr_t>(base);
        uint8_t* aligned =
            reinterpret_cast<uint8_t*>((at + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
        // Advice only: without huge pages the ring takes small ones.
        madvise(aligned, length, MADV_HUGEPAGE);
        ring->base = base;
        ring->at = aligned;
        ring->mapped = length + kHugePageBytes;
        return;
    }
#endif
    ring->at = new uint8_t[count > 0 ? count : 1]();
}

}  // namespace

RowRingBytes::~RowRingBytes()
{
    FreeRingBytes(this);
}

void StartRowRing(RowRing* ring, size_t rowBytes, size_t bytes)
{
    // The ring is reset without taking the lock, so neither side may be using it yet.
    ring->rowBytes = rowBytes;
    ring->rows = rowBytes == 0 || bytes / rowBytes < 2 ? 2 : bytes / rowBytes;
    // A batch is at most half the rows, so the two sides can never both be short of one. With
    // 1000-byte rows and 10000 bytes there are 10 rows and a batch of 2.
    ring->batch = ring->rows / 4 > 0 ? ring->rows / 4 : 1;
    AllocateRingBytes(&ring->bytes, ring->rows * rowBytes);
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
    // The taker cannot reach this row before RowFilled counts it, so it can be filled without the
    // lock.
    return ring->bytes.at + (ring->filled % ring->rows) * ring->rowBytes;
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
            // Closing ends the wait early, since the last rows may never make a full batch.
            return ring->stopped || ring->closed || ring->filled - ring->taken >= ring->batch;
        });
        ring->takerWaits = false;
    }
    // A closed ring still hands out its remaining rows; a stopped one gives up on them.
    if (ring->stopped || ring->filled == ring->taken) {
        return nullptr;
    }
    return ring->bytes.at + (ring->taken % ring->rows) * ring->rowBytes;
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
    // Size is tested first, so small images skip the system call.
    return imageBytes >= (int64_t{1} << 20) && UsableProcessors() >= 2;
}
