#include "host_session.h"

#include <string.h>

#include <new>

#include "cancel_signal.h"
#include "command_failure.h"
#include "filter_errors.h"
#include "row_scaler.h"

namespace {

HostSession* g_activeSession = nullptr;

// Passed back by the filter with every PutRowsProc call.
const uint32_t kPutRowsData = 0x70637843u;

HostSession* SessionOf(const FLTCLIPDATA* record)
{
    if (g_activeSession == nullptr || record != &g_activeSession->record) {
        return nullptr;
    }
    return g_activeSession;
}

int32_t Refuse(HostSession* session, const std::string& reason)
{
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
        session->record.ErrorCode = FLTERR_HOST;
        return true;
    }
    return false;
}

std::string MessageOf(const CommandFailure& failure)
{
    return failure.message;
}

int32_t FLTAPI ReadFromInput(FLTCLIPDATA* record, void* buffer, int32_t byteCount)
{
    HostSession* session = SessionOf(record);
    if (session == nullptr || session->input == nullptr || byteCount <= 0) {
        return 0;
    }
    InputFile* input = session->input;
    const int64_t endsBefore = input->endOfFileReads;
    const size_t got = ReadInput(input, buffer, static_cast<size_t>(byteCount));
    if (session->importing) {
        session->endOfFileReadsInImport += input->endOfFileReads - endsBefore;
    }
    return static_cast<int32_t>(got);
}

int32_t FLTAPI SeekInInput(FLTCLIPDATA* record, int32_t offset, int32_t origin)
{
    HostSession* session = SessionOf(record);
    if (session == nullptr || session->input == nullptr) {
        return -1;
    }
    if (!SeekInput(session->input, offset, origin)) {
        return -1;
    }
    const int64_t position =
        session->input->bytes != nullptr ? session->input->position : ftello(session->input->file);
    return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

int32_t FLTAPI WriteToOutput(FLTCLIPDATA* record, const void* data, int32_t byteCount,
                             int32_t percentDone)
{
    HostSession* session = SessionOf(record);
    if (session == nullptr || session->output == nullptr) {
        return 0;
    }
    if (ShouldRefuse(session)) {
        return 0;
    }
    if (byteCount > 0 && !WriteOutput(session->output, data, static_cast<size_t>(byteCount))) {
        return Refuse(session, OutputErrorText(*session->output));
    }
    ShowProgress(&session->progress, percentDone);
    return 1;
}

int32_t FLTAPI GetExportRow(void* buffer, int32_t, int32_t rowIndex, int32_t widthPixels,
                            int32_t rowCount, FLTCLIPDATA* record)
{
    HostSession* session = SessionOf(record);
    if (session == nullptr || session->exportPlan == nullptr || !session->hostError.empty()) {
        return 0;
    }
    const int32_t height = record->Height;
    const int32_t fromTop = height - 1 - rowIndex;
    const size_t stride = static_cast<size_t>(BitmapStride(record->Width, record->BitsPerPixel));
    if (fromTop < 0 || fromTop >= height || rowCount != 1 || widthPixels != record->Width) {
        memset(buffer, 0, stride);
        Refuse(session, "the filter asked for row " + std::to_string(rowIndex) +
                            " of an image of " + std::to_string(height) + " rows");
        return 0;
    }
    try {
        FillExportRow(session->exportPlan, fromTop, static_cast<uint8_t*>(buffer), stride);
        return 1;
    } catch (const CommandFailure& failure) {
        // The result of GetRowProc is not looked at: the refusal takes
        // effect at the next WriteProc.
        memset(buffer, 0, stride);
        return Refuse(session, MessageOf(failure));
    } catch (const std::bad_alloc&) {
        memset(buffer, 0, stride);
        return Refuse(session, "not enough memory");
    }
}

int32_t FLTAPI PutImportRows(void* rows, int32_t, int32_t, int32_t rowCount, int32_t widthPixels,
                             int32_t, int32_t percentDone, uint32_t putRowsData)
{
    HostSession* session = g_activeSession;
    if (session == nullptr || putRowsData != kPutRowsData || session->delivery == nullptr) {
        return 0;
    }
    if (ShouldRefuse(session)) {
        return 0;
    }
    try {
        if (rows == &session->record && rowCount == 0) {
            // The opening call: the description is complete, rows follow.
            StartDelivery(session->delivery);
            session->importing = true;
            return 1;
        }
        if (rowCount < 1 || rows == nullptr) {
            return Refuse(session, "the filter delivered a row without pixels");
        }
        DeliverRow(session->delivery, static_cast<const uint8_t*>(rows), widthPixels);
        ShowProgress(&session->progress, percentDone);
        return 1;
    } catch (const CommandFailure& failure) {
        return Refuse(session, MessageOf(failure));
    } catch (const std::bad_alloc&) {
        return Refuse(session, "not enough memory");
    }
}

}  // namespace

HostSession::~HostSession()
{
    EndProgress(&progress);
    // The text lives in the record's host storage (QGDFLT's copy).
    record.SetCompressionType(nullptr);
    if (g_activeSession == this) {
        g_activeSession = nullptr;
    }
}

ReleaseOnExit::~ReleaseOnExit()
{
    RunFilterCommand(session, FLTCMD_RELEASE);
}

void StartHostSession(HostSession* session, FilterEntryProc entry)
{
    memset(static_cast<void*>(&session->record), 0, sizeof(session->record));
    session->entry = entry;
    FLTCLIPDATA& record = session->record;
    record.ReadProc = ReadFromInput;
    record.SeekProc = SeekInInput;
    record.WriteProc = WriteToOutput;
    record.GetRowProc = GetExportRow;
    record.PutRowsProc = PutImportRows;
    record.ScaleRowProc = ScaleRowNearest;
    record.PutRowsData = kPutRowsData;
    g_activeSession = session;
}

int32_t RunFilterCommand(HostSession* session, int32_t command)
{
    session->record.ErrorCode = 0;
    return session->entry(command, &session->record);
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
        if (code >= 0xD800 && code < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(wide[1]) - 0xDC00);
            ++wide;
        }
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
