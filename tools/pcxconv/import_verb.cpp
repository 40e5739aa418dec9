// pcxconv import: a PCX file through the filter's import command into PNG
// or a netpbm image, whole, a region of it, or scaled.
#include "batch_verbs.h"
#include "cancel_signal.h"
#include "command_failure.h"
#include "dcx_container.h"
#include "dcx_pages.h"
#include "filter_errors.h"
#include "filter_loader.h"
#include "host_session.h"
#include "image_writer.h"
#include "import_delivery.h"
#include "input_file.h"
#include "pcx_file_bound.h"
#include "output_file.h"
#include "output_format.h"
#include "progress_bar.h"
#include "query_warning.h"
#include "verbs.h"

namespace {

// When the file ends early the filter decodes the missing bytes as 0,
// asking for input again for each of them, and still reports success: its
// rule for a body that ends exactly at the end of the file, where the
// look-ahead after the last byte finds nothing (twice when a region starts
// inside a byte). More reads at the end of the file than that mean image
// data is missing; a file short by a byte or two can pass unnoticed.
const int64_t kEndOfFileReadsOfTruncatedFile = 3;

struct Rectangle {
    int32_t left;
    int32_t top;
    int32_t right;  // inclusive
    int32_t bottom;
};

bool DepthCanBeWritten(int32_t bitsPerPixel)
{
    return bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8 ||
           bitsPerPixel == 24;
}

// The region the user wants, checked against the image.
Rectangle WantedRegion(const CommandLine& line, const ImageDescription& image,
                       const std::string& name)
{
    const int64_t* r = line.region;
    if (r[2] >= image.width || r[3] >= image.height) {
        Fail(name + ": the region " + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," +
             std::to_string(r[2]) + "," + std::to_string(r[3]) + " is not inside the " +
             std::to_string(image.width) + " x " + std::to_string(image.height) +
             " image (columns 0 to " + std::to_string(image.width - 1) + ", rows 0 to " +
             std::to_string(image.height - 1) + ")");
    }
    return Rectangle{static_cast<int32_t>(r[0]), static_cast<int32_t>(r[1]),
                     static_cast<int32_t>(r[2]), static_cast<int32_t>(r[3])};
}

// What the host puts in Region to get `wanted`. The filter takes a Region
// whose right is not beyond its left (or bottom not below its top) for
// empty and delivers everything from its top left corner to the image's
// bottom right instead; a region one pixel wide or high is such a one. The
// host then asks for one more column (or row), which the filter clips to
// the image, and drops it when the rows arrive.
RECT RequestFor(const Rectangle& wanted)
{
    RECT request;
    request.left = wanted.left;
    request.top = wanted.top;
    request.right = wanted.right > wanted.left ? wanted.right : wanted.left + 1;
    request.bottom = wanted.bottom > wanted.top ? wanted.bottom : wanted.top + 1;
    return request;
}

}  // namespace

void ImportPcxInput(const CommandLine& line, const LoadedFilter& filter, InputFile* inputFile,
                    const std::string& outputPath)
{
    InputFile& input = *inputFile;
    const FormatOption requested = RequestedFormat(outputPath, line.format);
    CheckOutputPath(outputPath, input);
    CheckReplacing(line, outputPath);

    HostSession session;
    StartHostSession(&session, filter.entry);
    session.input = &input;
    ReleaseOnExit release{&session};
    FLTCLIPDATA& record = session.record;

    // The query first: the host needs the size to check --region and the
    // depth and palette to set up the output before any row comes.
    if (!RunFilterCommand(&session, FLTCMD_QUERY)) {
        FailFilterCommand(session, input.name, ImportErrorText(record.ErrorCode),
                          record.ErrorCode);
    }
    CheckInputErrors(input);
    // Told once the import has succeeded: when it fails, its own reason
    // (often the same cut-short file) is the one line to show.
    const int32_t queryCode = record.ErrorCode;
    const ImageDescription file = DescribeRecord(record);
    if (!DepthCanBeWritten(file.bitsPerPixel)) {
        Fail(input.name + ": the image has " + std::to_string(file.bitsPerPixel) +
             " bits per pixel, a depth pcxconv cannot write");
    }

    ImportDelivery delivery;
    delivery.image = file;
    if (line.scaleGiven) {
        delivery.image.width = static_cast<int32_t>(line.scaleWidth);
        delivery.image.height = static_cast<int32_t>(line.scaleHeight);
        record.Flags = 0x40;  // either of the bits 0x40 and 0x800 selects the scaled import
        record.Region = RECT{0, 0, delivery.image.width - 1, delivery.image.height - 1};
    } else if (line.regionGiven) {
        const Rectangle wanted = WantedRegion(line, file, input.name);
        delivery.image.width = wanted.right - wanted.left + 1;
        delivery.image.height = wanted.bottom - wanted.top + 1;
        record.Flags = 0;
        record.Region = RequestFor(wanted);
    } else {
        // An empty Region: the whole image.
        record.Flags = 0;
        record.Region = RECT{0, 0, 0, 0};
    }
    const ImageFileFormat format = ResolveFormat(requested, delivery.image);
    const std::string refusal = FormatRefusal(format, delivery.image);
    if (!refusal.empty()) {
        Fail((outputPath == "-" ? std::string("standard output") : outputPath) + ": " + refusal);
    }

    OutputFile output;
    OpenOutputFile(outputPath, &output);
    ImageWriter writer;
    writer.format = format;
    writer.pngCompression = line.pngCompression == PngCompressionOption::Fast ? PngCompression::Fast
                            : line.pngCompression == PngCompressionOption::Best
                                ? PngCompression::Best
                                : PngCompression::Default;
    writer.output = &output;
    delivery.writer = &writer;
    session.delivery = &delivery;
    StartProgress(&session.progress,
                  WantProgressBar(line.quiet, int64_t{file.width} * file.height), "import");

    const int32_t imported = RunFilterCommand(&session, FLTCMD_IMPORT);
    EndProgress(&session.progress);
    if (!imported) {
        FailFilterCommand(session, input.name, ImportErrorText(record.ErrorCode),
                          record.ErrorCode);
    }
    if (CancelRequested()) {
        FailCancelled();
    }
    CheckInputErrors(input);
    if (session.endOfFileReadsInImport >= kEndOfFileReadsOfTruncatedFile) {
        Fail(input.name + ": the file is cut short: its image data ends before the image does");
    }
    FinishDelivery(&delivery);
    CommitOutputFile(&output);
    WarnAboutQueryCode(input.name, queryCode);
}

void ImportFile(const CommandLine& line, const LoadedFilter& filter, const std::string& inputPath,
                const std::string& outputPath, bool oneLine)
{
    InputFile input;
    OpenInputFile(inputPath, &input);
    LimitStreamInput(&input, LargestPcxFileSize(PeekInput(&input, 128)));
    DcxTable table;
    if (!ReadDcxTable(&input, &table)) {
        if (line.page > 1) {
            Fail(input.name + ": a PCX file has only page 1; --page " + std::to_string(line.page) +
                 " is for DCX files");
        }
        ImportPcxInput(line, filter, &input, outputPath);
        return;
    }
    ImportDcxPages(line, filter, &input, table, outputPath, oneLine);
}

int RunImport(const CommandLine& line)
{
    if (IsBatch(line)) {
        return RunBatch(line);
    }
    LoadedFilter filter;
    LoadFilter(line.filterPath, &filter);
    ImportFile(line, filter, line.operands[0], line.operands[1], false);
    return 0;
}
