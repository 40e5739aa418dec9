#include "test_host.h"

#include <string.h>

#include <algorithm>

#include "filter_library.h"

namespace {

std::vector<TestHost*>& Hosts()
{
    static std::vector<TestHost*> hosts;
    return hosts;
}

TestHost* g_current = nullptr;
uint32_t g_nextPutRowsData = 0x50C0FFEEu;

int64_t BitmapStride(int64_t width, int64_t bitsPerPixel)
{
    return ((width * bitsPerPixel + 7) / 8 + 3) / 4 * 4;
}

int32_t FLTAPI HostRead(FLTCLIPDATA* record, void* buffer, int32_t byteCount)
{
    TestHost* host = TestHost::FromRecord(record);
    host->calls.push_back({"ReadProc", {byteCount}, buffer});
    ++host->readCalls;
    if (host->readHook) {
        return host->readHook(*host, static_cast<uint8_t*>(buffer), byteCount);
    }
    if (host->failReadsAfter >= 0 && host->readCalls > host->failReadsAfter) {
        return host->failedReadResult;
    }
    int64_t count = byteCount;
    if (host->maxBytesPerRead > 0) {
        count = std::min<int64_t>(count, host->maxBytesPerRead);
    }
    const int64_t available = static_cast<int64_t>(host->input.size()) - host->inputPosition;
    count = std::max<int64_t>(0, std::min(count, available));
    if (count > 0) {
        memcpy(buffer, host->input.data() + host->inputPosition, static_cast<size_t>(count));
    }
    host->inputPosition += count;
    return static_cast<int32_t>(count);
}

int32_t FLTAPI HostSeek(FLTCLIPDATA* record, int32_t offset, int32_t origin)
{
    TestHost* host = TestHost::FromRecord(record);
    host->calls.push_back({"SeekProc", {offset, origin}, nullptr});
    ++host->seekCalls;
    if (host->seekHook) {
        return host->seekHook(*host, offset, origin);
    }
    int64_t base = 0;
    if (origin == 1) {
        base = host->inputPosition;
    } else if (origin == 2) {
        base = static_cast<int64_t>(host->input.size());
    } else if (origin != 0) {
        return -1;
    }
    const int64_t target = base + offset;
    if (target < 0) {
        return -1;
    }
    host->inputPosition = target;
    return static_cast<int32_t>(target);
}

int32_t FLTAPI HostWrite(FLTCLIPDATA* record, const void* data, int32_t byteCount,
                         int32_t percentDone)
{
    TestHost* host = TestHost::FromRecord(record);
    host->calls.push_back({"WriteProc", {byteCount, percentDone}, data});
    if (host->ShouldRefuse("WriteProc")) {
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    host->output.insert(host->output.end(), bytes, bytes + byteCount);
    host->writes.push_back({std::vector<uint8_t>(bytes, bytes + byteCount), percentDone});
    return 1;
}

int32_t FLTAPI HostGetRow(void* buffer, int32_t zero, int32_t rowIndex, int32_t widthPixels,
                          int32_t rowCount, FLTCLIPDATA* record)
{
    TestHost* host = TestHost::FromRecord(record);
    host->calls.push_back({"GetRowProc", {zero, rowIndex, widthPixels, rowCount}, buffer});
    if (host->getRowHook) {
        host->getRowHook(*host, static_cast<uint8_t*>(buffer), rowIndex, widthPixels);
        return 1;
    }
    const int64_t stride = BitmapStride(record->Width, record->BitsPerPixel);
    const int64_t topDown = static_cast<int64_t>(record->Height) - 1 - rowIndex;
    if (topDown < 0 || topDown >= static_cast<int64_t>(host->exportRows.size())) {
        return 0;
    }
    const std::vector<uint8_t>& row = host->exportRows[static_cast<size_t>(topDown)];
    memcpy(buffer, row.data(), static_cast<size_t>(std::min<int64_t>(stride, row.size())));
    return 1;
}

int32_t FLTAPI HostPutRows(void* rowsPointer, int32_t rowIndex, int32_t zero, int32_t rowCount,
                           int32_t widthPixels, int32_t rowBytes, int32_t percentDone,
                           uint32_t putRowsData)
{
    TestHost* host = TestHost::FromPutRowsData(putRowsData);
    host->calls.push_back({"PutRowsProc",
                           {rowIndex, zero, rowCount, widthPixels, rowBytes, percentDone,
                            static_cast<int64_t>(putRowsData)},
                           rowsPointer});
    if (host->ShouldRefuse("PutRowsProc")) {
        return 0;
    }
    if (host->putRowsHook) {
        return host->putRowsHook(*host, rowsPointer, rowIndex, rowBytes);
    }
    if (rowCount >= 1 && rowsPointer != &host->record && rowBytes > 0) {
        DeliveredRow row;
        row.rowIndex = rowIndex;
        row.widthPixels = widthPixels;
        row.rowBytes = rowBytes;
        row.percentDone = percentDone;
        const uint8_t* bytes = static_cast<const uint8_t*>(rowsPointer);
        row.bytes.assign(bytes, bytes + rowBytes);
        host->rows.push_back(std::move(row));
    }
    return 1;
}

int32_t FLTCDECL HostScaleRow(void* sourceRow, void* destinationRow, int32_t sourceWidth,
                              int32_t destinationWidth, uint32_t bitsPerPixel)
{
    TestHost* host = TestHost::Current();
    host->calls.push_back(
        {"ScaleRowProc", {sourceWidth, destinationWidth, static_cast<int64_t>(bitsPerPixel)},
         sourceRow});
    if (host->scaleHook) {
        host->scaleHook(*host, static_cast<const uint8_t*>(sourceRow),
                        static_cast<uint8_t*>(destinationRow), sourceWidth, destinationWidth,
                        bitsPerPixel);
        return 1;
    }
    ScaleRowNearest(static_cast<const uint8_t*>(sourceRow), static_cast<uint8_t*>(destinationRow),
                    sourceWidth, destinationWidth, bitsPerPixel);
    return 1;
}

}  // namespace

void ScaleRowNearest(const uint8_t* source, uint8_t* destination, int32_t sourceWidth,
                     int32_t destinationWidth, uint32_t bitsPerPixel)
{
    if (sourceWidth < 1 || destinationWidth < 1) {
        return;
    }
    for (int64_t x = 0; x < destinationWidth; ++x) {
        const int64_t from = x * sourceWidth / destinationWidth;
        if (bitsPerPixel >= 8) {
            const int64_t bytes = bitsPerPixel / 8;
            memcpy(destination + x * bytes, source + from * bytes, static_cast<size_t>(bytes));
            continue;
        }
        // Bit by bit, so depths that do not divide 8 (a pixel across two bytes) work too.
        for (int64_t bit = 0; bit < bitsPerPixel; ++bit) {
            const int64_t fromBit = from * bitsPerPixel + bit;
            const int64_t toBit = x * bitsPerPixel + bit;
            const unsigned value = (source[fromBit / 8] >> (7 - fromBit % 8)) & 1u;
            const unsigned mask = 1u << (7 - toBit % 8);
            uint8_t& target = destination[toBit / 8];
            target = static_cast<uint8_t>(value != 0 ? (target | mask) : (target & ~mask));
        }
    }
}

std::string CompressionText(const FLTCLIPDATA& record)
{
    std::string text;
    for (const WCHAR* c = record.GetCompressionType(); c != nullptr && *c != 0; ++c) {
        text.push_back(static_cast<char>(*c));
    }
    return text;
}

TestHost::TestHost()
{
    memset(static_cast<void*>(&record), 0, sizeof(record));
    record.ReadProc = HostRead;
    record.SeekProc = HostSeek;
    record.WriteProc = HostWrite;
    record.GetRowProc = HostGetRow;
    record.PutRowsProc = HostPutRows;
    record.ScaleRowProc = HostScaleRow;
    putRowsData = g_nextPutRowsData++;
    record.PutRowsData = putRowsData;
    Hosts().push_back(this);
    g_current = this;
}

TestHost::~TestHost()
{
    // The host's own storage: drop any compression text still held.
    record.SetCompressionType(nullptr);
    auto& hosts = Hosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    if (g_current == this) {
        g_current = hosts.empty() ? nullptr : hosts.back();
    }
}

int32_t TestHost::Run(int32_t command)
{
    return Run(FilterLibrary::Shared().Entry(), command);
}

int32_t TestHost::Run(FilterEntryProc entry, int32_t command)
{
    g_current = this;
    return entry(command, &record);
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

void TestHost::Refuse(const std::string& callback, int32_t k, bool setHostError,
                      bool onlyThatCall)
{
    refusals_[callback] = Refusal{k, setHostError, onlyThatCall};
}

bool TestHost::ShouldRefuse(const std::string& callback)
{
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

std::vector<std::vector<uint8_t>> TestHost::RowsTopDown() const
{
    std::vector<std::vector<uint8_t>> image;
    for (const auto& row : rows) {
        image.push_back(row.bytes);
    }
    return image;
}

TestHost* TestHost::FromRecord(const FLTCLIPDATA* record)
{
    for (TestHost* host : Hosts()) {
        if (&host->record == record) {
            return host;
        }
    }
    return g_current;
}

TestHost* TestHost::FromPutRowsData(uint32_t value)
{
    for (TestHost* host : Hosts()) {
        if (host->putRowsData == value) {
            return host;
        }
    }
    return g_current;
}

TestHost* TestHost::Current()
{
    return g_current;
}
