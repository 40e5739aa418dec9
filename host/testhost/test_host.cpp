/*
 * Plays the host for filter tests: it feeds the filter from memory and records what comes back.
 * Input or an export image is set first, then Run issues a command, during which the callbacks log
 * themselves in calls before doing anything else. Hooks can replace the default behaviour of most
 * callbacks, and refusals can make writes and row deliveries fail. Every live host is listed in
 * Hosts(), which is how a bare record or PutRowsData value is traced back to its host.
 */
#include "test_host.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "filter_library.h"

namespace {

// Hosts in the order they were made, for Current() when no command runs.
std::vector<TestHost*>& Hosts()
{
    static std::vector<TestHost*> hosts;
    return hosts;
}

int64_t BitmapStride(int64_t width, int64_t bitsPerPixel)
{
    // Rounds up to whole bytes, then to a multiple of 4: 10 pixels at 24 bits take 30 bytes and
    // give 32.
    return ((width * bitsPerPixel + 7) / 8 + 3) / 4 * 4;
}

}  // namespace

// A hook takes over entirely, ahead of the simulated failure and the input buffer.
int32_t TestHost::Read(void* buffer, int32_t byteCount)
{
    calls.push_back({"ReadProc", {byteCount}, buffer});
    ++readCalls;
    if (readHook) {
        return readHook(*this, static_cast<uint8_t*>(buffer), byteCount);
    }
    // With failReadsAfter 2 the first two reads work and the third and later ones fail; a negative
    // value turns this off.
    if (failReadsAfter >= 0 && readCalls > failReadsAfter) {
        return failedReadResult;
    }
    int64_t count = byteCount;
    if (maxBytesPerRead > 0) {
        count = std::min<int64_t>(count, maxBytesPerRead);
    }
    const int64_t available = static_cast<int64_t>(input.size()) - inputPosition;
    // After a seek past the end, available is negative; the clamp turns that into a read of 0
    // bytes.
    count = std::max<int64_t>(0, std::min(count, available));
    if (count > 0) {
        memcpy(buffer, input.data() + inputPosition, static_cast<size_t>(count));
    }
    inputPosition += count;
    return static_cast<int32_t>(count);
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end. An unknown
// origin or a negative target returns -1 and leaves the position alone.
int32_t TestHost::Seek(int32_t offset, int32_t origin)
{
    calls.push_back({"SeekProc", {offset, origin}, nullptr});
    ++seekCalls;
    if (seekHook) {
        return seekHook(*this, offset, origin);
    }
    int64_t base = 0;
    if (origin == 1) {
        base = inputPosition;
    } else if (origin == 2) {
        base = static_cast<int64_t>(input.size());
    } else if (origin != 0) {
        return -1;
    }
    const int64_t target = base + offset;
    if (target < 0) {
        return -1;
    }
    // A target beyond the end is accepted; the next default read then returns 0.
    inputPosition = target;
    return static_cast<int32_t>(target);
}

int32_t TestHost::Write(const void* data, int32_t byteCount, int32_t percentDone)
{
    calls.push_back({"WriteProc", {byteCount, percentDone}, data});
    if (ShouldRefuse("WriteProc")) {
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    output.insert(output.end(), bytes, bytes + byteCount);
    // output is the joined byte stream, while writes keeps each call's piece with its progress
    // value.
    writes.push_back({std::vector<uint8_t>(bytes, bytes + byteCount), percentDone});
    return 1;
}

int32_t TestHost::GetRow(void* buffer, int32_t zero, int32_t rowIndex, int32_t widthPixels,
                         int32_t rowCount)
{
    calls.push_back({"GetRowProc", {zero, rowIndex, widthPixels, rowCount}, buffer});
    if (getRowHook) {
        getRowHook(*this, static_cast<uint8_t*>(buffer), rowIndex, widthPixels);
        return 1;
    }
    const int64_t stride = BitmapStride(record.Width, record.BitsPerPixel);
    // rowIndex counts from the bottom but exportRows starts at the top: with Height 4, row 0 is
    // entry 3 and row 3 is entry 0.
    const int64_t topDown = static_cast<int64_t>(record.Height) - 1 - rowIndex;
    if (topDown < 0 || topDown >= static_cast<int64_t>(exportRows.size())) {
        return 0;
    }
    const std::vector<uint8_t>& row = exportRows[static_cast<size_t>(topDown)];
    // Copies one stride at most, so a longer test row does not run past it.
    memcpy(buffer, row.data(), static_cast<size_t>(std::min<int64_t>(stride, row.size())));
    return 1;
}

int32_t TestHost::PutRows(void* rowsPointer, int32_t rowIndex, int32_t zero, int32_t rowCount,
                          int32_t widthPixels, int32_t rowBytes, int32_t percentDone)
{
    calls.push_back({"PutRowsProc",
                     {rowIndex, zero, rowCount, widthPixels, rowBytes, percentDone,
                      static_cast<int64_t>(putRowsData)},
                     rowsPointer});
    // Refusal is checked before the hook, so a refused call never reaches it.
    if (ShouldRefuse("PutRowsProc")) {
        return 0;
    }
    if (putRowsHook) {
        return putRowsHook(*this, rowsPointer, rowIndex, rowBytes);
    }
    // Calls that pass the record itself or no row bytes are logged and accepted, but add no
    // delivered row.
    if (rowCount >= 1 && rowsPointer != &record && rowBytes > 0) {
        DeliveredRow row;
        row.rowIndex = rowIndex;
        row.widthPixels = widthPixels;
        row.rowBytes = rowBytes;
        row.percentDone = percentDone;
        const uint8_t* bytes = static_cast<const uint8_t*>(rowsPointer);
        // Copied, so the kept row does not depend on the caller's buffer after the call.
        row.bytes.assign(bytes, bytes + rowBytes);
        rows.push_back(std::move(row));
    }
    return 1;
}

void TestHost::ScaleRow(const void* sourceRow, void* destinationRow, int32_t sourceWidth,
                        int32_t destinationWidth, uint32_t bitsPerPixel)
{
    calls.push_back(
        {"ScaleRowProc", {sourceWidth, destinationWidth, static_cast<int64_t>(bitsPerPixel)},
         sourceRow});
    if (scaleHook) {
        scaleHook(*this, static_cast<const uint8_t*>(sourceRow),
                  static_cast<uint8_t*>(destinationRow), sourceWidth, destinationWidth,
                  bitsPerPixel);
        return;
    }
    RecordHost::ScaleRow(sourceRow, destinationRow, sourceWidth, destinationWidth, bitsPerPixel);
}

std::string CompressionText(const FLTCLIPDATA& record)
{
    std::string text;
    for (const WCHAR* c = record.GetCompressionType(); c != nullptr && *c != 0; ++c) {
        // Keeps only the low byte of each character, which is enough for plain ASCII names.
        text.push_back(static_cast<char>(*c));
    }
    return text;
}

TestHost::TestHost()
{
    if (!WireRecord(&wiring_, &record, this)) {
        abort();  // thousands of hosts at once: a test gone wrong
    }
    putRowsData = record.PutRowsData;
    Hosts().push_back(this);
}

// Leaves the host list, so that later lookups cannot return a destroyed host.
TestHost::~TestHost()
{
    // The host's own storage: drop any compression text still held.
    record.SetCompressionType(nullptr);
    auto& hosts = Hosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

int32_t TestHost::Run(int32_t command)
{
    return Run(FilterLibrary::Shared().Entry(), command);
}

int32_t TestHost::Run(FilterEntryProc entry, int32_t command)
{
    return IssueFilterCommand(entry, &wiring_, command);
}

void TestHost::SetInput(const std::vector<uint8_t>& bytes)
{
    input = bytes;
    inputPosition = 0;
}

void TestHost::SetExportImage(int32_t width, int32_t height, int32_t bitsPerPixel,
                              const std::vector<std::vector<uint8_t>>& rowsTopDown)
{
    record.Width = width;
    record.Height = height;
    record.BitsPerPixel = bitsPerPixel;
    const int64_t stride = BitmapStride(width, bitsPerPixel);
    exportRows = rowsTopDown;
    for (auto& row : exportRows) {
        // Short rows are padded with zeros to the full stride, so GetRow can fill a whole row;
        // longer ones are kept as given.
        if (static_cast<int64_t>(row.size()) < stride) {
            row.resize(static_cast<size_t>(stride), 0);
        }
    }
}

std::vector<CallbackCall> TestHost::CallsOf(const std::string& name) const
{
    std::vector<CallbackCall> selected;
    for (const auto& call : calls) {
        if (call.name == name) {
            selected.push_back(call);
        }
    }
    return selected;
}

// A second refusal for the same callback replaces the first. Only WriteProc and PutRowsProc
// consult this; reads fail through failReadsAfter.
void TestHost::Refuse(const std::string& callback, int32_t k, bool setHostError,
                      bool onlyThatCall)
{
    refusals_[callback] = Refusal{k, setHostError, onlyThatCall};
}

bool TestHost::ShouldRefuse(const std::string& callback)
{
    // Every call is counted, even with no refusal set, so k includes calls made before Refuse.
    // With k 2, onlyThatCall refuses just the second call; otherwise the second and all later ones
    // are refused.
    const int32_t count = ++callCounts_[callback];
    const auto found = refusals_.find(callback);
    if (found == refusals_.end()) {
        return false;
    }
    const Refusal& refusal = found->second;
    const bool refuse = refusal.onlyThatCall ? count == refusal.k : count >= refusal.k;
    if (refuse && refusal.setHostError) {
        record.ErrorCode = FLTERR_HOST;
    }
    return refuse;
}

// Returns the rows in order of delivery, without looking at rowIndex.
std::vector<std::vector<uint8_t>> TestHost::RowsTopDown() const
{
    std::vector<std::vector<uint8_t>> image;
    for (const auto& row : rows) {
        image.push_back(row.bytes);
    }
    return image;
}

namespace {

TestHost* HostOfWiring(const RecordWiring* wiring)
{
    if (wiring == nullptr) {
        return nullptr;
    }
    for (TestHost* host : Hosts()) {
        // A wiring belongs to the host whose own record it points at, so addresses are compared.
        if (&host->record == wiring->record) {
            return host;
        }
    }
    return nullptr;
}

}  // namespace

// Falls back to Current() when the record leads to no listed host.
TestHost* TestHost::FromRecord(const FLTCLIPDATA* record)
{
    TestHost* host = HostOfWiring(WiringOfRecord(record));
    return host != nullptr ? host : Current();
}

TestHost* TestHost::FromPutRowsData(uint32_t value)
{
    TestHost* host = HostOfWiring(WiringOfPutRowsData(value));
    return host != nullptr ? host : Current();
}

// Prefers the host whose command runs on this thread, then the newest one still alive; null when
// there are no hosts.
TestHost* TestHost::Current()
{
    TestHost* running = HostOfWiring(RecordRunningOnThisThread());
    if (running != nullptr) {
        return running;
    }
    return Hosts().empty() ? nullptr : Hosts().back();
}
