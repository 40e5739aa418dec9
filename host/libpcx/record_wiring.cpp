/*
 * Routes the filter's callbacks to the RecordHost object behind each record. WireRecord takes a
 * free slot, clears the record and fills in the callbacks; from then on a callback finds its
 * RecordWiring through the record's own storage, through the slot number in PutRowsData, or
 * through the thread's running record, and forwards its arguments to the host's virtual method.
 * The slot table is shared by all threads and changed only under a lock, while the running record
 * is per thread. UnwireRecord clears the slot and the stored pointer, after which both lookups
 * give null and those callbacks are refused.
 */
#include "record_wiring.h"

#include <string.h>

#include <atomic>
#include <mutex>

#include "row_scaler.h"

namespace {

// The host's storage after the record's last field: QGDFLT keeps the
// compression text in the first pointer, the wiring takes the second.
const size_t kWiringStorage = 1;

// PutRowsData values: a tag in the high half, the slot in the low half.
const uint32_t kSlotTag = 0x70630000u;
const uint32_t kSlotCount = 4096;

// Null marks a free slot. Stores happen under g_slotLock, but WiringOfPutRowsData loads without
// it, which is why the entries are atomic.
std::atomic<RecordWiring*> g_slots[kSlotCount];
std::mutex g_slotLock;
uint32_t g_nextSlot = 0;

thread_local RecordWiring* t_running = nullptr;

// The wiring of a callback's record; a stray record is told to the host of
// the command running on this thread.
RecordWiring* WiringForCallback(const FLTCLIPDATA* record, const char* callback)
{
    RecordWiring* wiring = WiringOfRecord(record);
    if (wiring == nullptr && t_running != nullptr && t_running->host != nullptr) {
        t_running->host->StrayCallback(callback);
    }
    return wiring;
}

int32_t FLTAPI ReadThroughHost(FLTCLIPDATA* record, void* buffer, int32_t byteCount)
{
    RecordWiring* wiring = WiringForCallback(record, "ReadProc");
    return wiring == nullptr ? 0 : wiring->host->Read(buffer, byteCount);
}

int32_t FLTAPI SeekThroughHost(FLTCLIPDATA* record, int32_t offset, int32_t origin)
{
    RecordWiring* wiring = WiringForCallback(record, "SeekProc");
    return wiring == nullptr ? -1 : wiring->host->Seek(offset, origin);
}

int32_t FLTAPI WriteThroughHost(FLTCLIPDATA* record, const void* data, int32_t byteCount,
                                int32_t percentDone)
{
    RecordWiring* wiring = WiringForCallback(record, "WriteProc");
    return wiring == nullptr ? 0 : wiring->host->Write(data, byteCount, percentDone);
}

int32_t FLTAPI GetRowThroughHost(void* buffer, int32_t zero, int32_t rowIndex, int32_t widthPixels,
                                 int32_t rowCount, FLTCLIPDATA* record)
{
    RecordWiring* wiring = WiringForCallback(record, "GetRowProc");
    return wiring == nullptr ? 0
                             : wiring->host->GetRow(buffer, zero, rowIndex, widthPixels, rowCount);
}

int32_t FLTAPI PutRowsThroughHost(void* rows, int32_t rowIndex, int32_t zero, int32_t rowCount,
                                  int32_t widthPixels, int32_t rowBytes, int32_t percentDone,
                                  uint32_t putRowsData)
{
    RecordWiring* wiring = WiringOfPutRowsData(putRowsData);
    if (wiring == nullptr && t_running != nullptr && t_running->host != nullptr) {
        t_running->host->StrayCallback("PutRowsProc");
    }
    return wiring == nullptr ? 0
                             : wiring->host->PutRows(rows, rowIndex, zero, rowCount, widthPixels,
                                                     rowBytes, percentDone);
}

int32_t FLTCDECL ScaleRowThroughHost(void* sourceRow, void* destinationRow, int32_t sourceWidth,
                                     int32_t destinationWidth, uint32_t bitsPerPixel)
{
    // With nested commands this is the innermost record. ScaleRow returns nothing, so the result
    // here is 1 whatever the host did; only the path without a host passes on ScaleRowNearest's 0
    // for widths or depths it rejects.
    RecordWiring* wiring = t_running;
    if (wiring == nullptr || wiring->host == nullptr) {
        // The filter's parts called without a command: scale all the same.
        return ScaleRowNearest(sourceRow, destinationRow, sourceWidth, destinationWidth,
                               bitsPerPixel);
    }
    wiring->host->ScaleRow(sourceRow, destinationRow, sourceWidth, destinationWidth, bitsPerPixel);
    return 1;
}

}  // namespace

int32_t RecordHost::Read(void*, int32_t)
{
    return 0;
}

int32_t RecordHost::Seek(int32_t, int32_t)
{
    return -1;
}

int32_t RecordHost::Write(const void*, int32_t, int32_t)
{
    return 0;
}

int32_t RecordHost::GetRow(void*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

int32_t RecordHost::PutRows(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

void RecordHost::ScaleRow(const void* sourceRow, void* destinationRow, int32_t sourceWidth,
                          int32_t destinationWidth, uint32_t bitsPerPixel)
{
    // The cast only satisfies the callback's signature; ScaleRowNearest reads the source through a
    // const pointer.
    ScaleRowNearest(const_cast<void*>(sourceRow), destinationRow, sourceWidth, destinationWidth,
                    bitsPerPixel);
}

void RecordHost::StrayCallback(const char*) {}

RecordWiring::~RecordWiring()
{
    UnwireRecord(this);
}

bool WireRecord(RecordWiring* wiring, FLTCLIPDATA* record, RecordHost* host)
{
    // Rewiring gives the old slot back first, so a failure below leaves the wiring unwired and the
    // new record untouched.
    UnwireRecord(wiring);
    uint32_t slot = kSlotCount;
    {
        std::lock_guard<std::mutex> guard(g_slotLock);
        for (uint32_t tried = 0; tried < kSlotCount; ++tried) {
            // The search starts after the slot last given and wraps: with g_nextSlot at 4095, the
            // second try is slot 0.
            const uint32_t candidate = (g_nextSlot + tried) % kSlotCount;
            if (g_slots[candidate].load(std::memory_order_relaxed) == nullptr) {
                slot = candidate;
                break;
            }
        }
        if (slot == kSlotCount) {
            return false;
        }
        // Slots are handed out in turn, so a stale PutRowsData rarely finds
        // a new record in its old slot.
        g_nextSlot = (slot + 1) % kSlotCount;
        g_slots[slot].store(wiring, std::memory_order_release);
    }
    // This clears whatever the caller put in the record, so its other fields have to be set after
    // wiring.
    memset(static_cast<void*>(record), 0, sizeof(*record));
    wiring->record = record;
    wiring->host = host;
    // Slot 5 gives 0x70630005. The tag keeps the value non-zero even for slot 0, which lets 0 mean
    // unwired.
    wiring->putRowsData = kSlotTag | slot;
    record->HostStorage[kWiringStorage] = wiring;
    record->ReadProc = ReadThroughHost;
    record->SeekProc = SeekThroughHost;
    record->WriteProc = WriteThroughHost;
    record->GetRowProc = GetRowThroughHost;
    record->PutRowsProc = PutRowsThroughHost;
    record->ScaleRowProc = ScaleRowThroughHost;
    record->PutRowsData = wiring->putRowsData;
    return true;
}

void UnwireRecord(RecordWiring* wiring)
{
    // Makes a second call a no-op, which WireRecord and the destructor rely on.
    if (wiring->putRowsData == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(g_slotLock);
        g_slots[wiring->putRowsData - kSlotTag].store(nullptr, std::memory_order_release);
    }
    // The record may have been wired again through another RecordWiring since; its pointer is then
    // left alone.
    if (wiring->record != nullptr && wiring->record->HostStorage[kWiringStorage] == wiring) {
        wiring->record->HostStorage[kWiringStorage] = nullptr;
    }
    wiring->putRowsData = 0;
    wiring->host = nullptr;
}

RecordWiring* WiringOfRecord(const FLTCLIPDATA* record)
{
    if (record == nullptr) {
        return nullptr;
    }
    RecordWiring* wiring = static_cast<RecordWiring*>(record->HostStorage[kWiringStorage]);
    // A copy of a record carries the pointer too; only the record itself counts.
    if (wiring == nullptr || wiring->record != record || wiring->host == nullptr) {
        return nullptr;
    }
    return wiring;
}

RecordWiring* WiringOfPutRowsData(uint32_t putRowsData)
{
    // The low half can hold up to 65535, so 0x70631000, slot 4096, is turned away before it could
    // index past the table.
    if ((putRowsData & 0xFFFF0000u) != kSlotTag || (putRowsData & 0xFFFFu) >= kSlotCount) {
        return nullptr;
    }
    RecordWiring* wiring = g_slots[putRowsData & 0xFFFFu].load(std::memory_order_acquire);
    return wiring != nullptr && wiring->host != nullptr ? wiring : nullptr;
}

int32_t IssueFilterCommand(FilterEntryProc entry, RecordWiring* wiring, int32_t command)
{
    // Has to live until entry returns, because ScaleRowProc can find its host only through this
    // mark.
    RunningRecordScope running(wiring);
    return entry(command, wiring->record);
}

RecordWiring* RecordRunningOnThisThread()
{
    return t_running;
}

// Keeping the earlier record lets commands nest on a thread. Scopes must end in the reverse order
// of their start, or a destructor would put back an outdated record.
RunningRecordScope::RunningRecordScope(RecordWiring* wiring) : previous_(t_running)
{
    t_running = wiring;
}

RunningRecordScope::~RunningRecordScope()
{
    t_running = previous_;
}
