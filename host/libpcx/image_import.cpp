#include "image_import.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "pcx_format.h"
#include "pcxflt/pcx.h"
#include "record_wiring.h"

namespace {

const uint32_t kScaledImport = 0x40;  // either of the bits 0x40 and 0x800

// The longest run a code pair makes, as the filter is served it once the
// input is gone: a marker of 63 and a zero.
const uint8_t kLongRunMarker = 0xFF;

bool HoldsTrailingPalette(const PcxLayout& layout)
{
    return layout.planes == 1 && layout.bitsPerPlane == 8 &&
           (layout.version == 2 || layout.version == 5);
}

// Whether the bytes the header has look like the start of a PCX header.
bool StartsLikePcx(const PcxLayout& layout)
{
    return layout.manufacturer == PCX_MANUFACTURER &&
           (layout.version == 0 || layout.version == 2 || layout.version == 3 ||
            layout.version == 5) &&
           (layout.encoding == 0 || layout.encoding == 1);
}

void DescribeRecord(const FLTCLIPDATA& record, FilterImage* image)
{
    image->width = record.Width;
    image->height = record.Height;
    image->bitsPerPixel = record.BitsPerPixel;
    image->sourceBitsPerPixel = record.SourceBitsPerPixel;
    image->xPixelsPerKm = record.XResolution;
    image->yPixelsPerKm = record.YResolution;
    image->paletteSize = 0;
    memset(image->paletteRgb, 0, sizeof(image->paletteRgb));
    if (record.BitsPerPixel != 24 && record.Palette != nullptr && record.PaletteSize > 0) {
        image->paletteSize = std::min(record.PaletteSize, 256);
        for (int32_t i = 0; i < image->paletteSize; ++i) {
            const uint8_t* entry = record.Palette + 3 * i;  // blue, green, red
            image->paletteRgb[3 * i] = entry[2];
            image->paletteRgb[3 * i + 1] = entry[1];
            image->paletteRgb[3 * i + 2] = entry[0];
        }
    }
}

// What one import needs to know beyond the request.
struct ImportPlan {
    ImportRows rows;
    int64_t lastWantedIndex = 0;  // DecodedIndex of the last wanted byte
    int64_t padding = 0;          // bytes of the final plane line past the wanted pixels
    int64_t leastCodedBytes = 0;  // the shortest body that can hold the rows read
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t firstColumn = 0;  // the region's left edge in the delivered rows
    bool scaled = false;
    bool rowsFollow = false;  // a band above the image's last row: its end is not the input's
};

// The host side of one record: the input for ReadProc and SeekProc, the
// rows for PutRowsProc, and the host's rules for the input's end.
class ImportHost : public RecordHost {
public:
    enum class Stop { None, Cancelled, ReadFailed, Refused, CutShort, Done };

    // `size` -1: told by the source when first needed.
    ImportHost(ByteSource* source, int64_t size) : source_(source), size_(size) {}

    void StartImport(const FLTCLIPDATA* record, const DecodeRequest* request, const ImportPlan* plan,
                     const FilterImage* image, RowReceiver* receiver)
    {
        record_ = record;
        request_ = request;
        plan_ = plan;
        image_ = image;
        receiver_ = receiver;
        importing_ = true;
        const int32_t rowBits = plan->outputWidth * image->bitsPerPixel;
        if (!plan->scaled && (int64_t{plan->firstColumn} * image->bitsPerPixel) % 8 != 0) {
            shifted_.assign(static_cast<size_t>((int64_t{rowBits} + 7) / 8 + 1), 0);
        }
    }

    bool ReadFailed() const { return readFailed_; }
    int64_t KnownSize() const { return size_; }
    Stop StopReason() const { return stop_; }
    bool Lost() const { return lost_; }
    int32_t RowsDelivered() const { return rowsDelivered_; }

    int32_t Read(void* buffer, int32_t byteCount) override
    {
        if (byteCount <= 0 || position_ < 0) {
            return 0;
        }
        if (!importing_) {
            // The query reads the input as it is.
            if (size_ >= 0 && position_ >= size_) {
                return 0;
            }
            const int64_t got = ReadReal(buffer, byteCount);
            return static_cast<int32_t>(std::max<int64_t>(got, 0));
        }
        CheckCancel();
        const bool realOver = stop_ == Stop::Cancelled || stop_ == Stop::ReadFailed;
        if ((size_ < 0 || position_ < size_) && !realOver) {
            const int64_t got = ReadReal(buffer, byteCount);
            if (got > 0) {
                return static_cast<int32_t>(got);
            }
            if (got < 0) {
                Halt(Stop::ReadFailed);
            }
        }
        if (!inputEnded_ && size_ >= 0 && position_ >= size_) {
            InputEnded();
        }
        return ServeMissing(static_cast<uint8_t*>(buffer), byteCount);
    }

    int32_t Seek(int32_t offset, int32_t origin) override
    {
        int64_t base = 0;
        if (origin == 1) {
            base = position_;
        } else if (origin == 2) {
            if (size_ < 0) {
                size_ = source_->SizeByReading();
            }
            if (size_ < 0) {
                return -1;
            }
            base = size_;
        } else if (origin != 0) {
            return -1;
        }
        const int64_t target = base + offset;
        if (target < 0) {
            return -1;
        }
        position_ = target;
        return static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX));
    }

    int32_t PutRows(void* rows, int32_t, int32_t, int32_t rowCount, int32_t widthPixels,
                    int32_t rowBytes, int32_t) override
    {
        if (rows == record_ && rowCount == 0) {
            // The opening call: the description is complete, rows follow.
            if (stop_ != Stop::None) {
                return Refuse();
            }
            if (!receiver_->Begin(*image_, plan_->outputWidth, plan_->outputHeight)) {
                return Refuse(Stop::Refused);
            }
            return 1;
        }
        CheckCancel();
        if (stop_ != Stop::None) {
            return Refuse();
        }
        const int32_t ordinal = pixelRows_++;
        if (ordinal >= plan_->outputHeight) {
            // A row past the wanted ones (asked for, since the filter takes a
            // region of one row as empty): not needed, nor room for it.
            return Refuse(Stop::Done);
        }
        if (!plan_->scaled) {
            // Each row of the region is decoded just before it comes.
            decodedRows_ = ordinal + 1;
            if (decodedRows_ == plan_->rows.decodedCount) {
                DecideAtFinalRow();
            }
        }
        if (lost_ && (!request_->partial || tooShort_)) {
            return Refuse(Stop::CutShort);
        }
        const int32_t needed = plan_->scaled ? plan_->outputWidth
                                             : plan_->firstColumn + plan_->outputWidth;
        if (rows == nullptr || rowCount < 1 || widthPixels < needed) {
            return Refuse(Stop::Refused);
        }
        if (!receiver_->Row(ordinal, RowFrom(static_cast<const uint8_t*>(rows), rowBytes))) {
            return Refuse(Stop::Refused);
        }
        ++rowsDelivered_;
        const int percent = static_cast<int>(int64_t{rowsDelivered_} * 100 / plan_->outputHeight);
        if (request_->controls.progress && percent != lastPercent_) {
            lastPercent_ = percent;
            if (!request_->controls.progress(percent)) {
                Halt(Stop::Refused);
            }
        }
        return 1;
    }

    void ScaleRow(const void* sourceRow, void* destinationRow, int32_t sourceWidth,
                  int32_t destinationWidth, uint32_t bitsPerPixel) override
    {
        // One call for every decoded row, right after it is decoded.
        if (importing_ && plan_->scaled) {
            ++decodedRows_;
            if (decodedRows_ == plan_->rows.decodedCount) {
                DecideAtFinalRow();
            }
            CheckCancel();
        }
        RecordHost::ScaleRow(sourceRow, destinationRow, sourceWidth, destinationWidth,
                             bitsPerPixel);
    }

private:
    int64_t ReadReal(void* buffer, int32_t byteCount)
    {
        const int64_t want = size_ >= 0 ? std::min<int64_t>(byteCount, size_ - position_) : byteCount;
        const int64_t got = source_->ReadAt(position_, buffer, static_cast<size_t>(want));
        if (got < 0) {
            readFailed_ = true;
            return -1;
        }
        if (got == 0 && size_ < 0) {
            size_ = position_;  // the end, found by reading
        }
        position_ += got;
        return got;
    }

    int32_t Refuse()
    {
        const_cast<FLTCLIPDATA*>(record_)->ErrorCode = FLTERR_HOST;
        return 0;
    }

    int32_t Refuse(Stop reason)
    {
        Halt(reason);
        return Refuse();
    }

    void Halt(Stop reason)
    {
        if (stop_ == Stop::None) {
            stop_ = reason;
        }
        StartRuns();
    }

    void CheckCancel()
    {
        if (stop_ == Stop::None && request_->controls.Cancelled()) {
            Halt(Stop::Cancelled);
        }
    }

    // The filter asks for bytes past the end for the first time: the wanted
    // pixels are lost if a wanted row after the one being decoded is still
    // to come; if the last wanted row is the one, the filter is served zeros
    // one at a time to count what it still needs.
    void InputEnded()
    {
        inputEnded_ = true;
        if (size_ - PCX_HEADER_SIZE < plan_->leastCodedBytes) {
            // A stream's end, now known, cannot hold the rows: as if refused
            // before decoding, whether partial or not.
            tooShort_ = true;
            decided_ = true;
            lost_ = true;
            StartRuns();
            return;
        }
        const int64_t finalOrdinal = plan_->rows.decodedCount - 1;
        if (decided_ || decodedRows_ > finalOrdinal) {
            StartRuns();
            return;
        }
        if (decodedRows_ < finalOrdinal || plan_->rowsFollow) {
            decided_ = true;
            lost_ = true;
            StartRuns();
            return;
        }
        open_ = EndsInOpenMarker(source_, size_, &openRun_);
        probeLimit_ = plan_->padding + 2 + (open_ ? openRun_ : 0);
        probeEnd_ = std::max(position_, size_);
        serving_ = Serving::Zeros;
    }

    // The last wanted row is decoded: how many of its bytes came from past
    // the end? Each zero served is one decoded byte, the last one only the
    // look-ahead after the final byte; a marker left open by the cut makes
    // its whole run from the first zero.
    void DecideAtFinalRow()
    {
        if (decided_) {
            return;
        }
        decided_ = true;
        if (serving_ != Serving::Zeros) {
            return;  // the input did not end before the row was done
        }
        const int64_t served = probeEnd_ - size_;
        int64_t missing = 0;
        if (!open_) {
            missing = std::max<int64_t>(served - 1, 0);
        } else if (served >= 2) {
            missing = openRun_ + served - 2;
        } else if (openRun_ - 1 <= plan_->padding) {
            missing = 0;  // the open run covers padding at most
        } else {
            // The open run reaches past the image's end by an amount only a
            // walk from the start can tell.
            const BodyWalk walk = WalkCodedBody(source_, size_, image_->layout, plan_->rows,
                                                plan_->lastWantedIndex);
            lost_ = walk.readFailed ||
                    (walk.firstMissing >= 0 && walk.firstMissing <= plan_->lastWantedIndex);
            StartRuns();
            return;
        }
        lost_ = missing > plan_->padding;
        StartRuns();
    }

    void StartRuns()
    {
        if (serving_ == Serving::Runs) {
            return;
        }
        // Runs begin where a code is expected: past every zero served, and
        // past the data byte an open marker at the end still wants.
        runsFrom_ = std::max(position_, probeEnd_);
        if (runsFrom_ == size_ && size_ > PCX_HEADER_SIZE) {
            int32_t run = 0;
            if (open_ || EndsInOpenMarker(source_, size_, &run)) {
                runsFrom_ = size_ + 1;
            }
        }
        serving_ = Serving::Runs;
    }

    int32_t ServeMissing(uint8_t* buffer, int32_t byteCount)
    {
        if (serving_ == Serving::Zeros) {
            buffer[0] = 0;
            position_ += 1;
            probeEnd_ = std::max(probeEnd_, position_);
            if (probeEnd_ - size_ > probeLimit_) {
                decided_ = true;
                lost_ = true;
                StartRuns();
            }
            return 1;
        }
        if (serving_ == Serving::Real) {
            StartRuns();
        }
        for (int32_t i = 0; i < byteCount; ++i) {
            const int64_t offset = position_ + i;
            buffer[i] = offset < runsFrom_ || ((offset - runsFrom_) & 1) != 0 ? 0 : kLongRunMarker;
        }
        position_ += byteCount;
        return byteCount;
    }

    // The wanted pixels of a delivered row from their first bit.
    const uint8_t* RowFrom(const uint8_t* row, int32_t rowBytes)
    {
        if (plan_->scaled || plan_->firstColumn == 0) {
            return row;
        }
        const int64_t firstBit = int64_t{plan_->firstColumn} * image_->bitsPerPixel;
        if (shifted_.empty()) {
            return row + firstBit / 8;
        }
        const uint8_t* from = row + firstBit / 8;
        const int64_t available = rowBytes - firstBit / 8;
        const unsigned shift = static_cast<unsigned>(firstBit % 8);
        for (size_t i = 0; i + 1 < shifted_.size(); ++i) {
            const unsigned next = static_cast<int64_t>(i + 1) < available ? from[i + 1] : 0;
            shifted_[i] = static_cast<uint8_t>((from[i] << shift) | (next >> (8 - shift)));
        }
        return shifted_.data();
    }

    enum class Serving { Real, Zeros, Runs };

    ByteSource* source_;
    int64_t size_;
    int64_t position_ = 0;
    bool readFailed_ = false;

    const FLTCLIPDATA* record_ = nullptr;
    const DecodeRequest* request_ = nullptr;
    const ImportPlan* plan_ = nullptr;
    const FilterImage* image_ = nullptr;
    RowReceiver* receiver_ = nullptr;
    bool importing_ = false;

    Stop stop_ = Stop::None;
    Serving serving_ = Serving::Real;
    bool inputEnded_ = false;
    bool decided_ = false;
    bool lost_ = false;
    bool tooShort_ = false;
    bool open_ = false;
    int32_t openRun_ = 0;
    int64_t probeLimit_ = 0;
    int64_t probeEnd_ = 0;
    int64_t runsFrom_ = 0;

    int64_t decodedRows_ = 0;
    int32_t pixelRows_ = 0;
    int32_t rowsDelivered_ = 0;
    int lastPercent_ = -1;
    std::vector<uint8_t> shifted_;
};

// The query on a wired record; the result's status says whether the image
// can be imported.
ConversationResult Query(const FilterModule* filter, RecordWiring* wiring, ImportHost* host,
                         ByteSource* source, FilterImage* image)
{
    ConversationResult result;
    *image = FilterImage();
    if (!ReadPcxLayout(source, &image->layout)) {
        result.status = PCX_ERROR_READ;
        return result;
    }
    FLTCLIPDATA& record = *wiring->record;
    record.ErrorCode = 0;
    const int32_t described = IssueFilterCommand(filter->entry, wiring, FLTCMD_QUERY);
    result.filterCode = record.ErrorCode;
    result.described = described != 0;
    if (host->ReadFailed()) {
        result.status = PCX_ERROR_READ;
        return result;
    }
    if (!described) {
        if (record.ErrorCode == 0) {
            result.status = PCX_ERROR_FILTER;
        } else if (record.ErrorCode == FLTERR_NOMEMORY) {
            result.status = PCX_ERROR_NO_MEMORY;
        } else if (!image->layout.complete && StartsLikePcx(image->layout)) {
            result.status = PCX_ERROR_CUT_SHORT;
        } else {
            result.status = PCX_ERROR_NOT_PCX;
        }
        return result;
    }
    DescribeRecord(record, image);
    image->queryCode = record.ErrorCode;
    image->noPalette = image->bitsPerPixel == 8 && HoldsTrailingPalette(image->layout) &&
                       image->queryCode != 0;
    if (!image->layout.complete) {
        result.status = PCX_ERROR_CUT_SHORT;
    }
    return result;
}

bool ImportableDepth(int32_t bitsPerPixel)
{
    return bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8 ||
           bitsPerPixel == 24;
}

// Whether an 8-bit file without a readable palette was cut inside it: the
// body ends early, and what follows it is the palette's marker with fewer
// bytes than a palette has.
bool PaletteCutShort(ByteSource* source, int64_t size, const PcxLayout& layout)
{
    if (layout.bytesPerLine < 1 || layout.height < 1) {
        return false;
    }
    const ImportRows all = RegionRows(layout, 0, layout.height - 1, layout.width - 1);
    const BodyWalk walk = WalkCodedBody(source, size, layout, all,
                                        DecodedIndex(layout, layout.height - 1, layout.planes - 1,
                                                     layout.bytesPerLine - 1));
    if (walk.readFailed || walk.firstMissing >= 0) {
        return false;  // the body itself is short: the import tells
    }
    const int64_t after = size - walk.codedEnd;
    uint8_t marker = 0;
    return after > 0 && after < PCX_TRAILING_PALETTE_SIZE &&
           source->ReadAt(walk.codedEnd, &marker, 1) == 1 && marker == PCX_TRAILING_PALETTE_MARKER;
}

int StatusOfFilterCode(int32_t code)
{
    switch (code) {
    case FLTERR_NOMEMORY:
        return PCX_ERROR_NO_MEMORY;
    case FLTERR_BADFILE:
        return PCX_ERROR_NOT_PCX;
    case FLTERR_READ:
        return PCX_ERROR_CUT_SHORT;
    case 0:
        return PCX_ERROR_FILTER;
    default:
        return PCX_ERROR_NOT_PCX;
    }
}

}  // namespace

ConversationResult DescribePcx(const FilterModule* filter, ByteSource* source, FilterImage* image,
                               const RecordInspector& inspect)
{
    ConversationResult result;
    // The size only when the filter asks for the end (a stream is read no
    // further than the query needs).
    ImportHost host(source, -1);
    FLTCLIPDATA record;
    RecordWiring wiring;
    if (!WireRecord(&wiring, &record, &host)) {
        result.status = PCX_ERROR_NO_MEMORY;
        return result;
    }
    result = Query(filter, &wiring, &host, source, image);
    if (inspect && result.described) {
        inspect(record);
    }
    IssueFilterCommand(filter->entry, &wiring, FLTCMD_RELEASE);
    return result;
}

ConversationResult DecodePcx(const FilterModule* filter, ByteSource* source,
                             const DecodeRequest& request, RowReceiver* receiver, FilterImage* image)
{
    ConversationResult result;
    // A stream's size is known once it has been read to its end; till then
    // the checks that need it wait for that end.
    ImportHost host(source, source->Size());
    FLTCLIPDATA record;
    RecordWiring wiring;
    if (!WireRecord(&wiring, &record, &host)) {
        result.status = PCX_ERROR_NO_MEMORY;
        return result;
    }
    struct ReleaseRecord {
        const FilterModule* filter;
        RecordWiring* wiring;
        ~ReleaseRecord() { IssueFilterCommand(filter->entry, wiring, FLTCMD_RELEASE); }
    } release{filter, &wiring};

    result = Query(filter, &wiring, &host, source, image);
    if (result.status != PCX_OK) {
        return result;
    }
    if (!ImportableDepth(image->bitsPerPixel)) {
        result.status = PCX_ERROR_UNSUPPORTED;
        return result;
    }
    const PcxLayout& layout = image->layout;
    ImportPlan plan;
    RECT region;
    switch (request.kind) {
    case DecodeRequest::Kind::Whole:
    case DecodeRequest::Kind::Region: {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = image->width;
        int32_t height = image->height;
        if (request.kind == DecodeRequest::Kind::Whole && request.bandHeight != 0) {
            top = request.bandTop;
            height = request.bandHeight;
            if (top < 0 || height < 1 || int64_t{top} + height > image->height) {
                result.status = PCX_ERROR_ARGUMENT;
                return result;
            }
            plan.rowsFollow = top + height < image->height;
        } else if (request.kind == DecodeRequest::Kind::Region) {
            left = request.left;
            top = request.top;
            width = request.width;
            height = request.height;
            if (left < 0 || top < 0 || width < 1 || height < 1 ||
                int64_t{left} + width > image->width || int64_t{top} + height > image->height) {
                result.status = PCX_ERROR_ARGUMENT;
                return result;
            }
        }
        const int32_t bottom = top + height - 1;
        plan.rows = RegionRows(layout, top, bottom, int64_t{left} + width - 1);
        plan.outputWidth = width;
        plan.outputHeight = height;
        plan.firstColumn = left;
        // Whole rows: the filter takes a region whose bottom is not below its
        // top for empty, so a one-row region asks for one more, refused.
        region.left = 0;
        region.top = top;
        region.right = image->width - 1;
        region.bottom = bottom > top ? bottom : top + 1;
        record.Flags = 0;
        break;
    }
    case DecodeRequest::Kind::Scaled:
        if (request.width < 1 || request.height < 1 || request.width > 65536 ||
            request.height > 65536) {
            result.status = PCX_ERROR_ARGUMENT;
            return result;
        }
        plan.rows = ScaledRows(layout, request.height);
        plan.outputWidth = request.width;
        plan.outputHeight = request.height;
        plan.scaled = true;
        region.left = 0;
        region.top = 0;
        region.right = request.width - 1;
        region.bottom = request.height - 1;
        record.Flags = kScaledImport;
        break;
    }
    plan.lastWantedIndex = DecodedBytesWanted(layout, plan.rows) - 1;
    plan.padding = std::max<int64_t>(layout.bytesPerLine - plan.rows.finalLineBytes, 0);
    plan.leastCodedBytes = LeastCodedBytes(DecodedBytesWanted(layout, plan.rows));
    if (plan.rowsFollow) {
        const ImportRows all = RegionRows(layout, 0, image->height - 1, image->width - 1);
        plan.leastCodedBytes = LeastCodedBytes(DecodedBytesWanted(layout, all));
    }

    // Work bounded by the input: a body that cannot hold the rows the
    // import reads is refused before any of them is decoded.
    const int64_t size = host.KnownSize();
    if (size >= 0 && size - PCX_HEADER_SIZE < plan.leastCodedBytes) {
        result.status = PCX_ERROR_CUT_SHORT;
        result.cutShort = true;
        return result;
    }
    // Without its palette the filter sought the end, so the size is known.
    const bool paletteCut = image->noPalette && size >= 0 && PaletteCutShort(source, size, layout);
    if (request.controls.Cancelled()) {
        result.status = PCX_ERROR_CANCELLED;
        return result;
    }

    record.Region = region;
    record.ErrorCode = 0;
    host.StartImport(&record, &request, &plan, image, receiver);
    const int32_t imported = IssueFilterCommand(filter->entry, &wiring, FLTCMD_IMPORT);
    result.filterCode = record.ErrorCode;
    result.rowsDelivered = host.RowsDelivered();
    result.cutShort = host.Lost() || paletteCut;
    switch (host.StopReason()) {
    case ImportHost::Stop::Cancelled:
        result.status = PCX_ERROR_CANCELLED;
        return result;
    case ImportHost::Stop::ReadFailed:
        result.status = PCX_ERROR_READ;
        return result;
    case ImportHost::Stop::Refused:
        result.status = PCX_ERROR_CALLBACK;
        return result;
    case ImportHost::Stop::CutShort:
    case ImportHost::Stop::Done:
        result.status = result.cutShort ? PCX_ERROR_CUT_SHORT : PCX_OK;
        return result;
    case ImportHost::Stop::None:
        break;
    }
    if (!imported) {
        result.status = StatusOfFilterCode(record.ErrorCode);
        return result;
    }
    result.status = result.cutShort ? PCX_ERROR_CUT_SHORT : PCX_OK;
    return result;
}
