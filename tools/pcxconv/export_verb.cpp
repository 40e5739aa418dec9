// pcxconv export: a PNG or netpbm image through the filter's export
// command into a PCX file.
#include "cancel_signal.h"
#include "command_failure.h"
#include "export_plan.h"
#include "export_source.h"
#include "filter_errors.h"
#include "filter_loader.h"
#include "host_session.h"
#include "input_file.h"
#include "output_file.h"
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
             " bits per pixel holds at most " + std::to_string(kLargestWideRow));
    }
}

}  // namespace

int RunExport(const CommandLine& line)
{
    const std::string& outputPath = line.operands[1];
    LoadedFilter filter;
    LoadFilter(line.filterPath, &filter);
    InputFile input;
    OpenInputFile(line.operands[0], &input);
    CheckOutputPath(outputPath);

    ExportSource source;
    OpenExportSource(&input, kLargestSide, kLargestSide, &source);
    ColourCensus census;
    if (line.depth != 24) {
        census = CountColours(&source);
    }
    const int32_t depth = ChooseExportDepth(line.depth, census, input.name);
    CheckWidthForDepth(source, depth);
    ExportPlan plan;
    PlanExport(&source, depth, census, &plan);
    RestartExportSource(&source);
    if (CancelRequested()) {
        FailCancelled();
    }

    HostSession session;
    StartHostSession(&session, filter.entry);
    FLTCLIPDATA& record = session.record;
    record.Width = source.width;
    record.Height = source.height;
    record.BitsPerPixel = depth;
    // 0 (no resolution given) lets the filter take the screen's.
    record.XResolution = source.xPixelsPerKm;
    record.YResolution = source.yPixelsPerKm;
    for (const RgbColour& colour : plan.palette) {
        // The record's palette entries are blue, green, red.
        session.exportPalette.push_back(colour.blue);
        session.exportPalette.push_back(colour.green);
        session.exportPalette.push_back(colour.red);
    }
    record.PaletteSize = static_cast<int32_t>(plan.palette.size());
    record.Palette = session.exportPalette.empty() ? nullptr : session.exportPalette.data();

    OutputFile output;
    OpenOutputFile(outputPath, &output);
    session.output = &output;
    session.exportPlan = &plan;
    StartProgress(&session.progress,
                  WantProgressBar(line.quiet, int64_t{source.width} * source.height), "export");

    const int32_t exported = RunFilterCommand(&session, FLTCMD_EXPORT);
    EndProgress(&session.progress);
    // The palette is the host's: no release command is to free it.
    record.Palette = nullptr;
    if (!exported) {
        session.input = &input;
        FailFilterCommand(session, output.name, ExportErrorText(record.ErrorCode),
                          record.ErrorCode);
    }
    if (CancelRequested()) {
        FailCancelled();
    }
    CommitOutputFile(&output);
    return 0;
}
