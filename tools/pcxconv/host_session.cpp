/*
 * Answers the filter's callbacks during a conversion and translates its record into the host's own
 * types. StartHostSession has to come first, since RunFilterCommand uses the wiring and entry it
 * sets. A failure inside a callback is kept as hostError with FLTERR_HOST in the record, so that a
 * CommandFailure or bad_alloc does not unwind through the filter. Once the command has returned,
 * FailFilterCommand throws the kept reason.
 */
#include "host_session.h"

#include <string.h>

#include <new>

#include "cancel_signal.h"
#include "command_failure.h"
#include "filter_errors.h"

namespace {

int32_t Refuse(HostSession* session, const std::string& reason)
{
    // The first reason wins, as later refusals tend to follow from it. The result is 0 so that a
    // callback can return this call directly.
    if (session->hostError.empty()) {
        session->hostError = reason;
    }
    session->record.ErrorCode = FLTERR_HOST;
    return 0;
}

// Whether the host refuses this call: after Ctrl-C, or after an earlier
// refusal (a refused GetRowProc only shows at the next WriteProc).
bool ShouldRefuse(HostSession* session)
{
    if (CancelRequested()) {
        Refuse(session, "interrupted");
        return true;
    }
    if (!session->hostError.empty()) {
        // Set again because RunFilterCommand clears the code before each command, while hostError
        // stays for the whole session.
        session->record.ErrorCode = FLTERR_HOST;
        return true;
    }
    return false;
}

std::string MessageOf(const CommandFailure& failure)
{
    return failure.message;
}

}  // namespace

int32_t HostSession::Read(void* buffer, int32_t byteCount)
{
    // A negative count has to stop here: cast to size_t it would become an enormous one.
    if (input == nullptr || byteCount <= 0) {
        return 0;
    }
    return static_cast<int32_t>(ReadInput(input, buffer, static_cast<size_t>(byteCount)));
}

int32_t HostSession::Seek(int32_t offset, int32_t origin)
{
    if (input == nullptr) {
        return -1;
    }
    if (!SeekInput(input, offset, origin)) {
        return -1;
    }
    const int64_t position = InputPosition(*input);
    // The callback's result has 32 bits, so a position beyond 2147483647 is reported as that
    // value, though the input itself stands further on.
    return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

int32_t HostSession::Write(const void* data, int32_t byteCount, int32_t percentDone)
{
    if (output == nullptr) {
        return 0;
    }
    if (ShouldRefuse(this)) {
        return 0;
    }
    // A count of 0 writes nothing but still moves the progress bar.
    if (byteCount > 0 && !WriteOutput(output, data, static_cast<size_t>(byteCount))) {
        return Refuse(this, OutputErrorText(*output));
    }
    ShowProgress(&progress, percentDone);
    return 1;
}

int32_t HostSession::GetRow(void* buffer, int32_t, int32_t rowIndex, int32_t widthPixels,
                            int32_t rowCount)
{
    if (exportPlan == nullptr || !hostError.empty()) {
        return 0;
    }
    const int32_t height = record.Height;
    // The filter counts rows from the bottom and the plan from the top: in an image of 100 rows,
    // row 0 is 99 from the top and row 99 is 0.
    const int32_t fromTop = height - 1 - rowIndex;
    const size_t stride = static_cast<size_t>(BitmapStride(record.Width, record.BitsPerPixel));
    if (fromTop < 0 || fromTop >= height || rowCount != 1 || widthPixels != record.Width) {
        // Zeroed so that the filter, which carries on with the row regardless, does not encode
        // leftover bytes.
        memset(buffer, 0, stride);
        Refuse(this, "the filter asked for row " + std::to_string(rowIndex) +
                         " of an image of " + std::to_string(height) + " rows");
        return 0;
    }
    try {
        FillExportRow(exportPlan, fromTop, static_cast<uint8_t*>(buffer), stride);
        return 1;
    } catch (const CommandFailure& failure) {
        // The result of GetRowProc is not looked at: the refusal takes
        // effect at the next WriteProc.
        memset(buffer, 0, stride);
        return Refuse(this, MessageOf(failure));
    } catch (const std::bad_alloc&) {
        memset(buffer, 0, stride);
        return Refuse(this, "not enough memory");
    }
}

int32_t HostSession::PutRows(void* rows, int32_t, int32_t, int32_t rowCount, int32_t widthPixels,
                             int32_t, int32_t percentDone)
{
    if (delivery == nullptr) {
        return 0;
    }
    if (ShouldRefuse(this)) {
        return 0;
    }
    try {
        // The record's own address in place of pixels, with a row count of 0, marks the opening
        // call. This must be tested before the check below, which would refuse that count.
        if (rows == &record && rowCount == 0) {
            // The opening call: the description is complete, rows follow.
            StartDelivery(delivery);
            return 1;
        }
        if (rowCount < 1 || rows == nullptr) {
            return Refuse(this, "the filter delivered a row without pixels");
        }
        DeliverRow(delivery, static_cast<const uint8_t*>(rows), widthPixels);
        ShowProgress(&progress, percentDone);
        return 1;
    } catch (const CommandFailure& failure) {
        return Refuse(this, MessageOf(failure));
    } catch (const std::bad_alloc&) {
        return Refuse(this, "not enough memory");
    }
}

int64_t InputFileSource::ReadAt(int64_t offset, void* buffer, size_t count)
{
    const bool failedBefore = input_->readErrno != 0 || input_->shrank;
    const size_t got = ReadInputAt(input_, offset, buffer, count);
    if (got == 0 && !failedBefore && (input_->readErrno != 0 || input_->shrank)) {
        return -1;
    }
    return static_cast<int64_t>(got);
}

int64_t InputFileSource::Size()
{
    // Until a stream has ended, its size is not final and must not be taken for the whole, hence
    // -1.
    return input_->stream >= 0 && !input_->streamEnded ? -1 : input_->size;
}

int64_t InputFileSource::SizeByReading()
{
    const int64_t position = InputPosition(*input_);
    if (!SeekInput(input_, 0, 2)) {
        return -1;
    }
    const int64_t end = InputPosition(*input_);
    SeekInput(input_, position, 0);
    return end;
}

ImageDescription DescriptionOf(const FilterImage& image)
{
    ImageDescription description;
    description.width = image.width;
    description.height = image.height;
    description.bitsPerPixel = image.bitsPerPixel;
    description.xPixelsPerKm = image.xPixelsPerKm;
    description.yPixelsPerKm = image.yPixelsPerKm;
    // A 24-bit image leaves the palette empty. Entries here are red, green, blue, the reverse of
    // the record's order in DescribeRecord.
    if (image.bitsPerPixel != 24) {
        for (int32_t i = 0; i < image.paletteSize; ++i) {
            const uint8_t* entry = image.paletteRgb + 3 * i;
            description.palette.push_back(RgbColour{entry[0], entry[1], entry[2]});
        }
    }
    return description;
}

HostSession::~HostSession()
{
    EndProgress(&progress);
    // The text lives in the record's host storage (QGDFLT's copy).
    record.SetCompressionType(nullptr);
}

ReleaseOnExit::~ReleaseOnExit()
{
    // Runs on every way out of the scope, exceptions included, so the session must outlive this
    // object. It also clears the record's ErrorCode: take a code needed for a message before the
    // scope ends.
    RunFilterCommand(session, FLTCMD_RELEASE);
}

void StartHostSession(HostSession* session, FilterEntryProc entry)
{
    if (!WireRecord(&session->wiring, &session->record, session)) {
        Fail("too many conversions at once");
    }
    session->entry = entry;
}

int32_t RunFilterCommand(HostSession* session, int32_t command)
{
    session->record.ErrorCode = 0;
    return IssueFilterCommand(session->entry, &session->wiring, command);
}

ImageDescription DescribeRecord(const FLTCLIPDATA& record)
{
    ImageDescription image;
    image.width = record.Width;
    image.height = record.Height;
    image.bitsPerPixel = record.BitsPerPixel;
    image.xPixelsPerKm = record.XResolution;
    image.yPixelsPerKm = record.YResolution;
    if (record.BitsPerPixel != 24 && record.Palette != nullptr && record.PaletteSize > 0) {
        // Stops at 256 entries even when the record claims more, the most that 8 bits can index.
        for (int32_t i = 0; i < record.PaletteSize && i < 256; ++i) {
            const uint8_t* entry = record.Palette + 3 * i;  // blue, green, red
            image.palette.push_back(RgbColour{entry[2], entry[1], entry[0]});
        }
    }
    return image;
}

std::string CompressionTextOf(const FLTCLIPDATA& record)
{
    std::string text;
    const WCHAR* wide = record.GetCompressionType();
    for (; wide != nullptr && *wide != 0; ++wide) {
        uint32_t code = static_cast<uint16_t>(*wide);
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. Looking at wide[1] stays within the text because the current unit is not the
        // terminator.
        if (code >= 0xD800 && code < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(wide[1]) - 0xDC00);
            ++wide;
        }
        // From here the code point is written as UTF-8 in one to four bytes; 0xE9, for example,
        // becomes C3 A9.
        if (code < 0x80) {
            text.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            text.push_back(static_cast<char>(0xC0 | code >> 6));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | code >> 12));
            text.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | code >> 18));
            text.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return text;
}

void FailFilterCommand(const HostSession& session, const std::string& subject,
                       const std::string& codeText, int32_t code)
{
    // Goes from cause to consequence: after a cancel, a refusal or a read error the filter's own
    // code only echoes the stop, so it is used last.
    if (CancelRequested()) {
        FailCancelled();
    }
    if (!session.hostError.empty()) {
        Fail(session.hostError);
    }
    if (session.input != nullptr) {
        CheckInputErrors(*session.input);
    }
    if (code == 0) {
        Fail("the filter did not run: it could not get its language resource module "
             "(UiLangRes beside its TskUtl library)");
    }
    Fail(subject + ": " + codeText + " " + FilterErrorTag(code));
}
