// A lean in-memory host for fuzzing: one record whose callbacks read the
// input from memory, take every delivered byte into a checksum (so reading
// past what the filter handed over is caught by the sanitizers), fill export
// rows from memory, and can misbehave on request. Every promise the filter
// makes about its callback arguments is checked on the way; the first one
// broken is kept in `violation`.
#ifndef PCXFLT_FUZZ_MEMORY_HOST_H
#define PCXFLT_FUZZ_MEMORY_HOST_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fltclipdata.h"
#include "record_wiring.h"

// How the host treats the filter. All zero is a well-behaved host.
struct MemoryHostBehaviour {
    int32_t maxBytesPerRead = 0;      // > 0: at most this many bytes per ReadProc call
    int32_t misbehaveAfterReads = -1;  // >= 0: ReadProc calls after this many misbehave
    // What a misbehaving ReadProc returns: 0 (nothing), a negative value as
    // it stands, or, when positive, that many bytes more than were asked for
    // (it fills only the buffer it was given).
    int32_t misbehavingReadResult = 0;
    bool seekFails = false;          // SeekProc returns -1 and does not move
    bool scaleDoesNothing = false;   // ScaleRowProc leaves the target row alone
    bool getRowDoesNothing = false;  // GetRowProc leaves the row buffer alone
    bool refuseOpeningCall = false;  // PutRowsProc refuses the import's opening call
    int32_t refusePixelRowAt = 0;    // the k-th pixel row of PutRowsProc is refused (0: none)
    int32_t refuseWriteAt = 0;       // the k-th WriteProc call is refused (0: none)
    bool hostErrorOnRefusal = false;  // store FLTERR_HOST before refusing
    int64_t writeBudget = 0;          // > 0: refuse writes once this many row bytes were fetched
};

struct DeliveredRowSummary {
    int32_t rowIndex = 0;
    int32_t widthPixels = 0;
    int32_t rowBytes = 0;
    int32_t percentDone = 0;
};

// The record is wired by the host library's record wiring; callbacks that
// come with another record or PutRowsData are caught as broken promises.
class MemoryHost : private RecordHost {
public:
    MemoryHost();
    ~MemoryHost() override;
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;

    // Runs one command; the checks of the callbacks apply during it.
    int32_t Run(FilterEntryProc entry, int32_t command);

    // Input file for ReadProc and SeekProc (not copied: keep it alive).
    void SetInput(const uint8_t* data, size_t size);
    // Bytes GetRowProc copies from, row after row, wrapping around.
    void SetExportPixels(const uint8_t* data, size_t size);
    // The row GetRowProc hands over for a row index (stride bytes).
    std::vector<uint8_t> ExportRow(int32_t rowIndex) const;
    void FillExportRow(int32_t rowIndex, uint8_t* destination, int64_t bytes) const;

    // Keeps the first broken promise (the sanitizers see the rest). The
    // callbacks check on every call, so the text is only copied on failure.
    void Check(bool condition, const char* what);
    void Fail(const std::string& what);

    FLTCLIPDATA* record;  // exactly one object on the heap, so overruns are caught
    MemoryHostBehaviour behaviour;
    uint32_t putRowsData = 0;  // the wiring's value
    std::string violation;

    // What the last command did.
    int32_t openingCalls = 0;
    std::vector<DeliveredRowSummary> rows;
    std::vector<std::vector<uint8_t>> rowBytes;  // copies, when keepRows is set
    bool keepRows = false;
    std::vector<uint8_t> output;  // everything written, when keepOutput is set
    bool keepOutput = false;
    int32_t writeCalls = 0;
    int32_t getRowCalls = 0;
    int64_t fetchedRowBytes = 0;
    int32_t scaleCalls = 0;
    bool refused = false;  // a callback refused; no further callback may come
    uint32_t checksum = 0;

private:
    // The callbacks.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Write(const void* data, int32_t count, int32_t percentDone) override;
    int32_t GetRow(void* buffer, int32_t zero, int32_t rowIndex, int32_t width,
                   int32_t rowCount) override;
    int32_t PutRows(void* rowsPointer, int32_t rowIndex, int32_t zero, int32_t rowCount,
                    int32_t widthPixels, int32_t bytes, int32_t percentDone) override;
    void ScaleRow(const void* source, void* destination, int32_t sourceWidth,
                  int32_t destinationWidth, uint32_t bitsPerPixel) override;
    void StrayCallback(const char* callback) override;

    void SnapshotHostFields();
    void CheckHostFields();
    void TakeIntoChecksum(const void* data, int64_t count);

    const uint8_t* input_ = nullptr;
    size_t inputSize_ = 0;
    int64_t position_ = 0;
    int32_t readCalls_ = 0;
    const uint8_t* pixels_ = nullptr;
    size_t pixelBytes_ = 0;
    std::vector<uint8_t> hostFields_;
    RecordWiring wiring_;
};

// Bytes of one device-independent-bitmap row, as 64-bit arithmetic.
int64_t BitmapStride(int64_t width, int64_t bitsPerPixel);

#endif
