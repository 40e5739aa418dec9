// The host used by the tests: one record with every callback implemented
// over memory, a log of every callback call, and ways to misbehave on
// request (short reads, failing reads, refusing the k-th call of a callback,
// setting FLTERR_HOST before refusing).
//
//   TestHost host;
//   host.SetInput(bytes);
//   host.Run(FLTCMD_QUERY);            // through the loaded filter library
//   OpenPcxFile(&host.record);         // or call the filter's parts directly
#ifndef PCXFLT_HOST_TESTHOST_TEST_HOST_H
#define PCXFLT_HOST_TESTHOST_TEST_HOST_H

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fltclipdata.h"
#include "record_wiring.h"

struct CallbackCall {
    std::string name;            // "ReadProc", "SeekProc", "WriteProc", ...
    std::vector<int64_t> args;   // the integer arguments, in order (pointers left out)
    const void* pointer = nullptr;  // the first pointer argument (rows, buffer, data)
};

struct DeliveredRow {
    int32_t rowIndex = 0;
    int32_t widthPixels = 0;
    int32_t rowBytes = 0;
    int32_t percentDone = 0;
    std::vector<uint8_t> bytes;  // rowBytes bytes copied from the delivered pointer
};

struct WrittenChunk {
    std::vector<uint8_t> bytes;
    int32_t percentDone = 0;
};

// The record is wired by the host library's record wiring, so its
// callbacks reach this object whatever other hosts exist.
class TestHost : private RecordHost {
public:
    TestHost();
    ~TestHost() override;
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Runs one command through the shared filter library (FilterEntry).
    int32_t Run(int32_t command);
    // Runs one command through a given entry point.
    int32_t Run(FilterEntryProc entry, int32_t command);

    // --- input file (ReadProc / SeekProc) ---
    void SetInput(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> input;
    int64_t inputPosition = 0;
    int32_t maxBytesPerRead = 0;    // 0: deliver as much as asked
    int32_t failReadsAfter = -1;    // >= 0: reads after this many calls return failedReadResult
    int32_t failedReadResult = 0;
    // When set, replaces ReadProc's behaviour entirely.
    std::function<int32_t(TestHost&, uint8_t* buffer, int32_t count)> readHook;
    std::function<int32_t(TestHost&, int32_t offset, int32_t origin)> seekHook;
    int32_t readCalls = 0;
    int32_t seekCalls = 0;

    // --- output file (WriteProc) ---
    std::vector<uint8_t> output;
    std::vector<WrittenChunk> writes;

    // --- host image for an export (GetRowProc) ---
    // Rows top-down, each at least the bitmap stride long; GetRowProc copies
    // the stride of row Height - 1 - rowIndex.
    void SetExportImage(int32_t width, int32_t height, int32_t bitsPerPixel,
                        const std::vector<std::vector<uint8_t>>& rowsTopDown);
    std::vector<std::vector<uint8_t>> exportRows;
    std::function<void(TestHost&, uint8_t* buffer, int32_t rowIndex, int32_t width)> getRowHook;

    // --- rows received from an import (PutRowsProc) ---
    std::vector<DeliveredRow> rows;  // pixel rows, the opening call left out
    std::function<int32_t(TestHost&, void* rows, int32_t rowIndex, int32_t rowBytes)> putRowsHook;

    // --- ScaleRowProc: the host library's nearest-neighbour scaler unless replaced ---
    std::function<void(TestHost&, const uint8_t* source, uint8_t* destination,
                       int32_t sourceWidth, int32_t destinationWidth, uint32_t bitsPerPixel)>
        scaleHook;

    // --- call log and refusals ---
    std::vector<CallbackCall> calls;
    // Calls of one callback, in order.
    std::vector<CallbackCall> CallsOf(const std::string& name) const;
    // The k-th call (1-based) of the callback and every later one return 0
    // (only the k-th when `onlyThatCall`); with setHostError the host first
    // stores FLTERR_HOST in ErrorCode.
    void Refuse(const std::string& callback, int32_t k, bool setHostError = false,
                bool onlyThatCall = false);

    // The image assembled from the delivered rows, top row first.
    std::vector<std::vector<uint8_t>> RowsTopDown() const;

    FLTCLIPDATA record;
    uint32_t putRowsData;  // the value this host puts in PutRowsData

    // Implementation details shared with the callbacks.
    bool ShouldRefuse(const std::string& callback);
    static TestHost* FromRecord(const FLTCLIPDATA* record);
    static TestHost* FromPutRowsData(uint32_t value);
    // The host whose command runs on this thread, else the newest host.
    static TestHost* Current();

private:
    int32_t Read(void* buffer, int32_t byteCount) override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Write(const void* data, int32_t byteCount, int32_t percentDone) override;
    int32_t GetRow(void* buffer, int32_t zero, int32_t rowIndex, int32_t widthPixels,
                   int32_t rowCount) override;
    int32_t PutRows(void* rows, int32_t rowIndex, int32_t zero, int32_t rowCount,
                    int32_t widthPixels, int32_t rowBytes, int32_t percentDone) override;
    void ScaleRow(const void* sourceRow, void* destinationRow, int32_t sourceWidth,
                  int32_t destinationWidth, uint32_t bitsPerPixel) override;

    RecordWiring wiring_;
    struct Refusal {
        int32_t k = 0;
        bool setHostError = false;
        bool onlyThatCall = false;
    };
    std::map<std::string, Refusal> refusals_;
    std::map<std::string, int32_t> callCounts_;
};

// The wide compression text of a record as 8-bit characters ("" when none).
std::string CompressionText(const FLTCLIPDATA& record);

#endif
