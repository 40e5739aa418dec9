// A ring of fixed-size rows between two threads: one fills rows in order,
// the other takes them in the same order, each waiting only when the ring
// is full or empty. Either side may stop it; the filling side closes it
// after its last row.
#ifndef PCXFLT_LIBPCX_ROW_RING_H
#define PCXFLT_LIBPCX_ROW_RING_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>

// The ring's memory, zero-filled. On Linux a ring of a MiB or more is
// mapped on huge-page bounds and asked for huge pages: a few faults where
// there would be one for each 4 KiB page, on the thread that fills first.
struct RowRingBytes {
    uint8_t* at = nullptr;
    void* base = nullptr;  // the mapping, which starts at or before `at`
    size_t mapped = 0;     // its length; 0: `at` from operator new[]

    RowRingBytes() = default;
    RowRingBytes(const RowRingBytes&) = delete;
    RowRingBytes& operator=(const RowRingBytes&) = delete;
    ~RowRingBytes();
};

struct RowRing {
    size_t rowBytes = 0;
    size_t rows = 0;
    size_t batch = 1;            // rows that make it worth waking the other side
    RowRingBytes bytes;  // rows x rowBytes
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
// The next row once there is one (the taking side may work in it until it
// is taken); null when the ring was stopped, or was closed and every row
// has been taken.
uint8_t* RowToTake(RowRing* ring);
void RowTaken(RowRing* ring);
// Rows filled and not yet taken.
size_t RowsWaiting(RowRing* ring);
void CloseRowRing(RowRing* ring);
void StopRowRing(RowRing* ring);

// Whether handing `imageBytes` of rows to a second thread pays off: from a
// MiB of rows on, and only with a second processor to run it.
bool SecondThreadPaysOff(int64_t imageBytes);

#endif
