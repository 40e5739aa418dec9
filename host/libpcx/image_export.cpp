/*
 * Runs one export command on a filter and turns its outcome into a status. EncodePcx wires a
 * record to an ExportHost, whose GetRow hands out rows and whose Write takes the coded bytes while
 * the command runs. The two share one stop reason: once it is set, the next Write refuses and puts
 * FLTERR_HOST in the record.
 */
#include "image_export.h"

#include <string.h>

#include "pcx_format.h"
#include "pcxflt/pcx.h"
#include "record_wiring.h"

namespace {

class ExportHost : public RecordHost {
public:
    enum class Stop { None, Cancelled, Refused, WriteFailed };

    ExportHost(const EncodeRequest* request, ByteSink* sink, FLTCLIPDATA* record)
        : request_(request), sink_(sink), record_(record)
    {
    }

    Stop StopReason() const { return stop_; }

    int32_t GetRow(void* buffer, int32_t, int32_t rowIndex, int32_t widthPixels,
                   int32_t rowCount) override
    {
        const size_t stride =
            static_cast<size_t>(DibStride(request_->width, request_->bitsPerPixel));
        // Rows are numbered from the bottom, as in a bitmap: with height 10, rowIndex 9 is the top
        // row and gives 0.
        const int32_t fromTop = request_->height - 1 - rowIndex;
        if (stop_ != Stop::None || fromTop < 0 || fromTop >= request_->height || rowCount != 1 ||
            widthPixels != request_->width) {
            // The row is cleared even on refusal, so the filter does not code uninitialized bytes
            // before it reaches a Write.
            memset(buffer, 0, stride);
            Halt(Stop::Refused);
            return 0;
        }
        if (!request_->fillRow(fromTop, static_cast<uint8_t*>(buffer), stride)) {
            // The result of GetRowProc is not looked at: the refusal takes
            // effect at the next WriteProc.
            memset(buffer, 0, stride);
            Halt(Stop::Refused);
            return 0;
        }
        return 1;
    }

    int32_t Write(const void* data, int32_t byteCount, int32_t percentDone) override
    {
        if (stop_ == Stop::None && request_->controls.Cancelled()) {
            Halt(Stop::Cancelled);
        }
        if (stop_ != Stop::None) {
            return Refuse();
        }
        // An empty write succeeds without reaching the sink; a negative count is a failure.
        if (byteCount < 0 || (byteCount > 0 && !sink_->Write(data, static_cast<size_t>(byteCount)))) {
            Halt(Stop::WriteFailed);
            return Refuse();
        }
        // lastPercent_ starts at -1, so 0 is reported too, while an unchanged value is not. The
        // bytes are already in the sink when progress refuses.
        if (request_->controls.progress && percentDone != lastPercent_) {
            lastPercent_ = percentDone;
            if (!request_->controls.progress(percentDone)) {
                Halt(Stop::Refused);
                return Refuse();
            }
        }
        return 1;
    }

private:
    void Halt(Stop reason)
    {
        // The first reason wins: a row refused after a cancel still ends as Cancelled.
        if (stop_ == Stop::None) {
            stop_ = reason;
        }
    }

    int32_t Refuse()
    {
        record_->ErrorCode = FLTERR_HOST;
        return 0;
    }

    const EncodeRequest* request_;
    ByteSink* sink_;
    FLTCLIPDATA* record_;
    Stop stop_ = Stop::None;
    int32_t lastPercent_ = -1;
};

}  // namespace

ConversationResult EncodePcx(const FilterModule* filter, const EncodeRequest& request,
                             ByteSink* sink)
{
    ConversationResult result;
    FLTCLIPDATA record;
    ExportHost host(&request, sink, &record);
    RecordWiring wiring;
    if (!WireRecord(&wiring, &record, &host)) {
        result.status = PCX_ERROR_NO_MEMORY;
        return result;
    }
    record.Width = request.width;
    record.Height = request.height;
    record.BitsPerPixel = request.bitsPerPixel;
    record.XResolution = request.xPixelsPerKm;
    record.YResolution = request.yPixelsPerKm;
    // Three bytes an entry: 768 bytes give 256 colours.
    record.PaletteSize = static_cast<int32_t>(request.paletteBgr.size() / 3);
    // The palette stays the host's: no release command frees it.
    record.Palette = request.paletteBgr.empty() ? nullptr
                                                : const_cast<uint8_t*>(request.paletteBgr.data());
    record.ErrorCode = 0;
    const int32_t exported = IssueFilterCommand(filter->entry, &wiring, FLTCMD_EXPORT);
    record.Palette = nullptr;
    result.filterCode = record.ErrorCode;
    // The host's own reason comes before the filter's answer: if fillRow fails and the filter
    // still reports success, the result is PCX_ERROR_CALLBACK.
    switch (host.StopReason()) {
    case ExportHost::Stop::Cancelled:
        result.status = PCX_ERROR_CANCELLED;
        return result;
    case ExportHost::Stop::Refused:
        result.status = PCX_ERROR_CALLBACK;
        return result;
    case ExportHost::Stop::WriteFailed:
        result.status = PCX_ERROR_WRITE;
        return result;
    case ExportHost::Stop::None:
        break;
    }
    if (exported) {
        result.status = PCX_OK;
    } else if (record.ErrorCode == FLTERR_NOMEMORY) {
        result.status = PCX_ERROR_NO_MEMORY;
    } else if (record.ErrorCode == 0) {
        // The code was cleared before the command, so 0 here means the filter failed without
        // giving a reason.
        result.status = PCX_ERROR_FILTER;
    } else {
        // FLTERR_FORMAT, FLTERR_TOOMANYCOLORS: what the caller asked for.
        result.status = PCX_ERROR_ARGUMENT;
    }
    return result;
}
