// pcxconv export: PNG or netpbm images through the filter's export command
// into a PCX file, or into the pages of a DCX file.
#include <math.h>
#include <stdio.h>

#include "batch_verbs.h"
#include "cancel_signal.h"
#include "colour_reduction.h"
#include "command_failure.h"
#include "dcx_container.h"
#include "export_plan.h"
#include "export_source.h"
#include "filter_conversation.h"
#include "filter_errors.h"
#include "filter_loader.h"
#include "image_export.h"
#include "input_file.h"
#include "output_file.h"
#include "output_format.h"
#include "pcx_format.h"
#include "pcxflt/pcx.h"
#include "progress_bar.h"
#include "verbs.h"

namespace {

// The PCX header's window fields are 16 bits wide, and so is its count of
// bytes in a plane line, which is rounded up to an even number: 65534
// pixels at 8 bits a plane.
const int64_t kLargestSide = 65536;
const int64_t kLargestWideRow = 65534;

void CheckWidthForDepth(const ExportSource& source, int32_t bitsPerPixel)
{
    if (bitsPerPixel >= 8 && source.width > kLargestWideRow) {
        Fail(source.input->name + ": the image is " + std::to_string(source.width) +
             " pixels wide; a PCX file of " + std::to_string(bitsPerPixel) +
             " bits per pixel holds at most " + std::to_string(kLargestWideRow) +
             " (--depth 1 or 4 would hold it)");
    }
}

// Dots per inch as the record's pixels per 1000 metres; the filter rounds
// them back to the same whole number.
int32_t PixelsPerKm(int32_t dotsPerInch)
{
    return static_cast<int32_t>(llround(dotsPerInch / 25.4 * 1000000.0));
}

// An image read, its depth chosen and its rows planned, ready for the
// filter's export command.
struct PreparedExport {
    InputFile input;
    ExportSource source;
    ColourCensus census;
    ExportPlan plan;
};

// The plan for the depth asked for and the colours counted.
void PlanFromCensus(const CommandLine& line, PreparedExport* job)
{
    if (NeedsColourReduction(line.depth, job->census)) {
        CheckWidthForDepth(job->source, line.depth);
        PlanReducedExport(&job->source, line.depth, line.dither, &job->plan);
        fprintf(stderr, "pcxconv: %s\n",
                ReductionNotice(job->input.name, job->census, job->plan, line.dither).c_str());
    } else {
        const int32_t depth = ChooseExportDepth(line.depth, job->census, job->input.name);
        CheckWidthForDepth(job->source, depth);
        PlanExport(&job->source, depth, job->census, &job->plan);
    }
}

// Counting colours costs a reading of the whole image. A palette image is
// counted from its palette unless that does not fit the depth asked for.
// A true-colour image for 8 bits (or auto) is counted as its rows go out
// when the output can start again (not standard output), and exported
// again in the rare case that the count settles another plan; an image too
// wide for 8 bits is counted first, since only a count tells whether 1 or
// 4 bits hold it.
void PrepareExport(const CommandLine& line, const std::string& path, bool outputCanRestart,
                   const std::string& outputPath, PreparedExport* job)
{
    OpenInputFile(path, &job->input);
    CheckOutputPath(outputPath, job->input);
    OpenExportSource(&job->input, kLargestSide, kLargestSide, &job->source);
    const ExportSource& source = job->source;
    if (outputCanRestart && !source.indexed && (line.depth == 0 || line.depth == 8) &&
        source.width <= kLargestWideRow) {
        PlanCountingExport(&job->source, &job->plan);
    } else {
        if (line.depth != 24 && source.indexed) {
            job->census = CountPaletteColours(source);
        }
        if (line.depth != 24 && (!source.indexed || !DepthHoldsColours(line.depth, job->census))) {
            job->census = CountColours(&job->source);
        }
        PlanFromCensus(line, job);
    }
    RestartExportSource(&job->source);
    if (CancelRequested()) {
        FailCancelled();
    }
}

// The filter writes the prepared image to `output` (at its current end).
// False only when a counting export met a 257th colour.
bool ExportPrepared(const CommandLine& line, const LoadedFilter& filter, PreparedExport* job,
                    OutputFile* output)
{
    const ExportSource& source = job->source;
    EncodeRequest request;
    request.width = source.width;
    request.height = source.height;
    request.bitsPerPixel = job->plan.bitsPerPixel;
    // 0 (no resolution given) lets the filter take the screen's.
    request.xPixelsPerKm = line.dpiGiven ? PixelsPerKm(line.dpi[0]) : source.xPixelsPerKm;
    request.yPixelsPerKm = line.dpiGiven ? PixelsPerKm(line.dpi[1]) : source.yPixelsPerKm;
    for (const RgbColour& colour : job->plan.palette) {
        // The record's palette entries are blue, green, red.
        request.paletteBgr.push_back(colour.blue);
        request.paletteBgr.push_back(colour.green);
        request.paletteBgr.push_back(colour.red);
    }
    if (job->plan.countingColours) {
        // Filled after the last row; the filter reads it only then, and the
        // entries past the colours met stay black, as a shorter palette's.
        request.paletteBgr.assign(3 * 256, 0);
        job->plan.recordPalette = request.paletteBgr.data();
    }
    std::string failure;
    request.fillRow = [job, &failure](int32_t y, uint8_t* row, size_t stride) {
        return CatchCommandFailure(&failure, [job, y, row, stride] {
            FillExportRow(&job->plan, y, row, stride);
        });
    };
    request.controls.cancelRequested = CancelRequested;
    ProgressBar progress;
    request.controls.progress = [&progress](int percent) {
        ShowProgress(&progress, percent);
        return true;
    };

    StartExportReadAhead(&job->plan, static_cast<size_t>(DibStride(
                                         source.width, job->plan.bitsPerPixel)));
    StartProgress(&progress, WantProgressBar(line.quiet, int64_t{source.width} * source.height),
                  "export");
    OutputFileSink sink(output);
    const ConversationResult result = EncodePcx(filter.module, request, &sink);
    EndProgress(&progress);
    StopExportReadAhead(&job->plan);
    if (result.status != PCX_OK) {
        if (job->plan.tooManyColours && !CancelRequested()) {
            return false;
        }
        // A refused row and a failed write each stop the export at once.
        CheckConversationStop(failure.empty() ? sink.error : failure, &job->input);
        FailWithFilterCode(output->name, ExportErrorText(result.filterCode), result.filterCode);
    }
    if (CancelRequested()) {
        FailCancelled();
    }
    return true;
}

// One image at the end of `output`; once more from the same place when the
// count it made on the way settles another plan than 8 bits as counted.
void ExportPage(const CommandLine& line, const LoadedFilter& filter, PreparedExport* job,
                OutputFile* output)
{
    if (!job->plan.countingColours) {
        ExportPrepared(line, filter, job, output);
        return;
    }
    fflush(output->file);
    const int64_t start = ftello(output->file);
    const bool finished = ExportPrepared(line, filter, job, output);
    job->census = CensusOfCountingExport(job->plan);
    if (finished && DepthHoldsColours(line.depth, job->census) &&
        ChooseExportDepth(line.depth, job->census, job->input.name) == 8) {
        return;
    }
    if (start < 0 || !RestartOutputFile(output, start)) {
        Fail(output->name + ": cannot go back to write the image again");
    }
    job->plan = ExportPlan();
    PlanFromCensus(line, job);
    RestartExportSource(&job->source);
    ExportPrepared(line, filter, job, output);
}

// Where the output stands: the offset of the next page.
uint64_t OutputPosition(OutputFile* output)
{
    const off_t position = ftello(output->file);
    if (position < 0) {
        Fail(output->name + ": a DCX file must be written where pcxconv can go back to its "
                            "start (a file, not a pipe or a device)");
    }
    return static_cast<uint64_t>(position);
}

void ExportDcx(const CommandLine& line, const LoadedFilter& filter,
               const std::vector<std::string>& inputs, const std::string& outputPath)
{
    if (inputs.size() > kDcxMostPages) {
        Fail(outputPath + ": a DCX file holds at most " + std::to_string(kDcxMostPages) +
             " pages, not " + std::to_string(inputs.size()));
    }
    if (outputPath == "-") {
        Fail("a DCX file cannot be written to standard output: its table comes first and is "
             "known only at the end");
    }
    if (!OutputCanBeRewritten(outputPath)) {
        Fail(outputPath + ": a DCX file is written only to a regular file: its table comes "
                          "first and is known only at the end");
    }
    CheckOutputPath(outputPath);
    CheckReplacing(line, outputPath);
    OutputFile output;
    OpenOutputFile(outputPath, &output);
    std::vector<uint64_t> offsets;
    // The table's room first; it is filled in once every page is there.
    std::vector<uint8_t> header = DcxHeaderFor(offsets);
    if (!WriteOutput(&output, header.data(), header.size())) {
        Fail(OutputErrorText(output));
    }
    for (const std::string& input : inputs) {
        offsets.push_back(OutputPosition(&output));
        PreparedExport job;
        PrepareExport(line, input, true, outputPath, &job);
        ExportPage(line, filter, &job, &output);
    }
    header = DcxHeaderFor(offsets);
    if (fflush(output.file) != 0 || fseeko(output.file, 0, SEEK_SET) != 0 ||
        !WriteOutput(&output, header.data(), header.size())) {
        Fail(output.name + ": cannot write the DCX table at the start of the file");
    }
    CommitOutputFile(&output);
}

}  // namespace

void ExportFiles(const CommandLine& line, const LoadedFilter& filter,
                 const std::vector<std::string>& inputs, const std::string& outputPath)
{
    const std::string extension = LowerCaseExtension(outputPath);
    if (extension == "dcx" && line.format == FormatOption::FromName) {
        ExportDcx(line, filter, inputs, outputPath);
        return;
    }
    if (outputPath != "-" && extension != "pcx" && line.format != FormatOption::Pcx) {
        FailUsage(outputPath + ": export writes PCX files: name the output .pcx (or .dcx for "
                               "several pages), or add --format pcx (see pcxconv export --help)");
    }
    if (inputs.size() != 1) {
        FailUsage("several inputs make the pages of a DCX file: name the output .dcx, or give "
                  "-o DIR for a PCX file each (see pcxconv export --help)");
    }
    CheckOutputPath(outputPath);
    CheckReplacing(line, outputPath);
    PreparedExport job;
    PrepareExport(line, inputs[0], OutputCanBeRewritten(outputPath), outputPath, &job);
    OutputFile output;
    OpenOutputFile(outputPath, &output);
    ExportPage(line, filter, &job, &output);
    CommitOutputFile(&output);
}

int RunExport(const CommandLine& line)
{
    if (IsBatch(line)) {
        return RunBatch(line);
    }
    LoadedFilter filter;
    LoadFilter(line.filterPath, &filter);
    const std::vector<std::string> inputs(line.operands.begin(), line.operands.end() - 1);
    ExportFiles(line, filter, inputs, line.operands.back());
    return 0;
}
