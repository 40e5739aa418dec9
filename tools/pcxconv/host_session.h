// The host side of the filter's record: one FLTCLIPDATA whose callbacks
// work on real files, the state they reach, and the calls of FilterEntry.
//
// The record is wired to its session by the host library's record wiring,
// so any number of sessions may run at once, on any threads. A callback
// never lets an exception into the filter: a problem becomes a refusal
// (result 0 with FLTERR_HOST in ErrorCode) and its message waits in
// `hostError`.
#ifndef PCXCONV_HOST_SESSION_H
#define PCXCONV_HOST_SESSION_H

#include <stdint.h>

#include <string>
#include <vector>

#include "byte_source.h"
#include "export_plan.h"
#include "fltclipdata.h"
#include "image_import.h"
#include "image_description.h"
#include "import_delivery.h"
#include "input_file.h"
#include "output_file.h"
#include "progress_bar.h"
#include "record_wiring.h"

struct HostSession : RecordHost {
    FLTCLIPDATA record;
    RecordWiring wiring;
    FilterEntryProc entry = nullptr;

    InputFile* input = nullptr;             // ReadProc, SeekProc
    ImportDelivery* delivery = nullptr;     // PutRowsProc
    OutputFile* output = nullptr;           // WriteProc
    ExportPlan* exportPlan = nullptr;       // GetRowProc
    std::vector<uint8_t> exportPalette;     // the record's Palette for an export

    ProgressBar progress;
    std::string hostError;  // why the host refused a callback

    HostSession() = default;
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;
    ~HostSession() override;

    int32_t Read(void* buffer, int32_t byteCount) override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Write(const void* data, int32_t byteCount, int32_t percentDone) override;
    int32_t GetRow(void* buffer, int32_t zero, int32_t rowIndex, int32_t widthPixels,
                   int32_t rowCount) override;
    int32_t PutRows(void* rows, int32_t rowIndex, int32_t zero, int32_t rowCount,
                    int32_t widthPixels, int32_t rowBytes, int32_t percentDone) override;
};

// An input file as the host library's conversations read it.
class InputFileSource : public ByteSource {
public:
    explicit InputFileSource(InputFile* input) : input_(input) {}
    int64_t ReadAt(int64_t offset, void* buffer, size_t count) override;
    // -1 for a stream not yet read to its end.
    int64_t Size() override;
    // A stream is read to its end (within its bound) to tell.
    int64_t SizeByReading() override;

private:
    InputFile* input_;
};

// The image the host library's query describes.
ImageDescription DescriptionOf(const FilterImage& image);

// Runs the release command when it goes out of scope: what a query or an
// import attached to the record is freed whatever their outcome.
struct ReleaseOnExit {
    HostSession* session;
    ~ReleaseOnExit();
};

// A fresh record with every callback wired to the session, for `entry`.
void StartHostSession(HostSession* session, FilterEntryProc entry);
// Hands the record to FilterEntry with ErrorCode 0, as the filter expects.
int32_t RunFilterCommand(HostSession* session, int32_t command);
// The image the record describes after a query: size, depth, palette
// (turned from blue, green, red into RGB) and resolution.
ImageDescription DescribeRecord(const FLTCLIPDATA& record);
// The record's compression text in UTF-8 ("" when none).
std::string CompressionTextOf(const FLTCLIPDATA& record);
// Ends a failed command with the best message: the host's own reason if a
// callback refused, an input error, or the filter's code in words.
[[noreturn]] void FailFilterCommand(const HostSession& session, const std::string& subject,
                                    const std::string& codeText, int32_t code);

#endif
