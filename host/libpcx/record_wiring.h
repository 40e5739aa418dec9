// One filter record wired to the host object that serves its callbacks.
//
// The filter hands ReadProc, SeekProc, WriteProc and GetRowProc the record,
// PutRowsProc only the record's 32-bit PutRowsData, and ScaleRowProc
// nothing at all. So the record keeps a pointer to its wiring in the host's
// own storage, PutRowsData is the number of a slot in a process-wide table,
// and ScaleRowProc reaches the host through the command running on the
// calling thread (the filter calls every callback on the thread that called
// FilterEntry). Any number of records work at once, on any threads, each
// with its own host.
//
//   struct MyHost : RecordHost { int32_t Read(void*, int32_t) override; ... };
//   MyHost host;
//   FLTCLIPDATA record;
//   RecordWiring wiring;
//   WireRecord(&wiring, &record, &host);
//   IssueFilterCommand(module->entry, &wiring, FLTCMD_QUERY);
//   UnwireRecord(&wiring);
#ifndef PCXFLT_LIBPCX_RECORD_WIRING_H
#define PCXFLT_LIBPCX_RECORD_WIRING_H

#include <stdint.h>

#include "fltclipdata.h"

// The host side of a record: one method per callback. The defaults refuse
// (0) or do nothing, except ScaleRow, which scales by nearest neighbour.
class RecordHost {
public:
    virtual ~RecordHost() = default;
    virtual int32_t Read(void* buffer, int32_t byteCount);
    virtual int32_t Seek(int32_t offset, int32_t origin);
    virtual int32_t Write(const void* data, int32_t byteCount, int32_t percentDone);
    virtual int32_t GetRow(void* buffer, int32_t zero, int32_t rowIndex, int32_t widthPixels,
                           int32_t rowCount);
    // The import's opening call comes with `rows` pointing at the record and
    // zeros in the six arguments after it.
    virtual int32_t PutRows(void* rows, int32_t rowIndex, int32_t zero, int32_t rowCount,
                            int32_t widthPixels, int32_t rowBytes, int32_t percentDone);
    virtual void ScaleRow(const void* sourceRow, void* destinationRow, int32_t sourceWidth,
                          int32_t destinationWidth, uint32_t bitsPerPixel);
    // A callback ("ReadProc", "PutRowsProc", ...) came with a record or a
    // PutRowsData that is no wired record's while this host's command ran on
    // the thread. The callback is refused either way; a host that checks
    // the filter's promises says so here.
    virtual void StrayCallback(const char* callback);
};

// A record and the host that serves it. The record may live anywhere (the
// host's own object, the heap); it must outlive the wiring.
struct RecordWiring {
    FLTCLIPDATA* record = nullptr;
    RecordHost* host = nullptr;
    uint32_t putRowsData = 0;  // what the record's PutRowsData holds; 0 while unwired

    RecordWiring() = default;
    RecordWiring(const RecordWiring&) = delete;
    RecordWiring& operator=(const RecordWiring&) = delete;
    ~RecordWiring();  // unwires
};

// Zeroes the record, points its callbacks at `host` and takes a slot for
// its PutRowsData. False (and nothing wired) when every slot is taken.
bool WireRecord(RecordWiring* wiring, FLTCLIPDATA* record, RecordHost* host);
// Gives the slot back; the record keeps its fields but no longer reaches
// the host. Harmless on a wiring that is not wired.
void UnwireRecord(RecordWiring* wiring);

// The wiring a callback's record or PutRowsData belongs to; null for one
// that is not wired (or no longer).
RecordWiring* WiringOfRecord(const FLTCLIPDATA* record);
RecordWiring* WiringOfPutRowsData(uint32_t putRowsData);

// Hands the record to `entry` as it stands (ErrorCode is not touched), with
// the record marked as the one running on this thread for ScaleRowProc.
int32_t IssueFilterCommand(FilterEntryProc entry, RecordWiring* wiring, int32_t command);
// The record whose command runs on this thread (the innermost one), or null.
RecordWiring* RecordRunningOnThisThread();

// Marks a record as running on this thread while it lives, for code that
// calls the filter's parts directly instead of FilterEntry.
class RunningRecordScope {
public:
    explicit RunningRecordScope(RecordWiring* wiring);
    ~RunningRecordScope();
    RunningRecordScope(const RunningRecordScope&) = delete;
    RunningRecordScope& operator=(const RunningRecordScope&) = delete;

private:
    RecordWiring* previous_;
};

#endif
