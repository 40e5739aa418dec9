// pcxconv import: a PCX file through the filter's import command into PNG
// or a netpbm image, whole, a region of it, or scaled.
#include <stdio.h>

#include "banded_import.h"
#include "batch_verbs.h"
#include "cancel_signal.h"
#include "command_failure.h"
#include "dcx_container.h"
#include "dcx_pages.h"
#include "filter_conversation.h"
#include "filter_errors.h"
#include "filter_loader.h"
#include "image_import.h"
#include "image_writer.h"
#include "input_file.h"
#include "output_file.h"
#include "output_format.h"
#include "progress_bar.h"
#include "pcxflt/pcx.h"
#include "query_warning.h"
#include "verbs.h"

namespace {

// All four edges belong to the region, so columns 10 to 19 are 10 pixels wide.
struct Rectangle {
    int32_t left;
    int32_t top;
    int32_t right;  // inclusive
    int32_t bottom;
};

// These are the depths for which ImageDescription defines a row layout; the writers' row sizes are
// computed from it.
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
    // Edges are inclusive, so in an image 640 wide a right edge of 639 passes and 640 is refused.
    // Left and top are not compared here: that they are not negative and not past right and bottom
    // must already hold in line.region.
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

const char kCutShort[] = "the file is cut short: its image data ends before the image does";

// The image the host library's query describes.
ImageDescription DescriptionOf(const FilterImage& image)
{
    ImageDescription description;
    description.width = image.width;
    description.height = image.height;
    description.bitsPerPixel = image.bitsPerPixel;
    description.xPixelsPerKm = image.xPixelsPerKm;
    description.yPixelsPerKm = image.yPixelsPerKm;
    // A 24-bit image carries colours in its rows, so its palette stays empty. Otherwise each entry
    // is three bytes in the order red, green, blue: entry 2 starts at byte 6.
    if (image.bitsPerPixel != 24) {
        for (int32_t i = 0; i < image.paletteSize; ++i) {
            const uint8_t* entry = image.paletteRgb + 3 * i;
            description.palette.push_back(RgbColour{entry[0], entry[1], entry[2]});
        }
    }
    return description;
}

// Where the host library's rows go: the output image, started when the
// rows are about to come. A problem there ends the import with its own
// message.
class ImageReceiver : public RowReceiver {
public:
    // The description is held by reference, not copied, so it must outlive the receiver.
    ImageReceiver(ImageWriter* writer, const ImageDescription& image)
        : writer_(writer), image_(image)
    {
    }

    // Empty until Begin or Row fails; FailImport is given it so that the output's own problem can
    // be reported ahead of the filter's code.
    std::string failure;
    int32_t rowsWritten = 0;

    // A CommandFailure must not travel through the library's decoding, so it is caught here and in
    // Row, its message is kept, and the result tells the library how it went.
    bool Begin(const FilterImage&, int32_t, int32_t) override
    {
        return CatchCommandFailure(&failure, [this] { StartImageWriter(writer_, image_); });
    }

    bool Row(int32_t, const uint8_t* pixels) override
    {
        return CatchCommandFailure(&failure, [this, pixels] {
            WriteImageRow(writer_, pixels);
            // Counted after the write, so a row whose write throws is not included.
            ++rowsWritten;
        });
    }

private:
    ImageWriter* writer_;
    const ImageDescription& image_;
};

// Ends a failed query or import with the best message: an interruption,
// the output's own problem, an input error, the cut, or the filter's code
// in words.
[[noreturn]] void FailImport(const InputFile& input, const ConversationResult& result,
                             const std::string& receiverFailure)
{
    // Returns when there is neither an interruption nor a receiver or input problem to report; the
    // checks below then choose between the cut and the filter's code.
    CheckConversationStop(receiverFailure, &input);
    // A cut that the filter itself reported as FLTERR_BADFILE is left to the filter's wording
    // below.
    if (result.status == PCX_ERROR_CUT_SHORT && result.filterCode != FLTERR_BADFILE) {
        Fail(input.name + ": " + kCutShort);
    }
    FailWithFilterCode(input.name, ImportErrorText(result.filterCode), result.filterCode);
}

}  // namespace

// Works in two conversations with the filter: a query that fixes size, depth and palette, then the
// decoding. Everything that can be refused from the query alone is refused before the output is
// opened, and the output is committed as the last step that can fail, after all checks on the
// rows.
void ImportPcxInput(const CommandLine& line, const LoadedFilter& filter, InputFile* inputFile,
                    const std::string& outputPath)
{
    InputFile& input = *inputFile;
    const FormatOption requested = RequestedFormat(outputPath, line.format);
    CheckOutputPath(outputPath, input);
    CheckReplacing(line, outputPath);
    InputFileSource source(&input);

    // The query first: the host needs the size to check --region and the
    // depth and palette to set up the output before any row comes.
    FilterImage described;
    const ConversationResult query = DescribePcx(filter.module, &source, &described);
    if (query.status != PCX_OK) {
        FailImport(input, query, std::string());
    }
    CheckInputErrors(input);
    const ImageDescription file = DescriptionOf(described);
    if (!DepthCanBeWritten(file.bitsPerPixel)) {
        Fail(input.name + ": the image has " + std::to_string(file.bitsPerPixel) +
             " bits per pixel, a depth pcxconv cannot write");
    }

    // Starts as a copy so that depth, palette and resolution carry over; scaling or a region
    // changes the size alone. With neither, the request keeps its default kind.
    ImageDescription wanted = file;
    DecodeRequest request;
    request.partial = line.partial;
    // Scaling is tested first, so a region given along with it would have no effect here.
    if (line.scaleGiven) {
        wanted.width = static_cast<int32_t>(line.scaleWidth);
        wanted.height = static_cast<int32_t>(line.scaleHeight);
        request.kind = DecodeRequest::Kind::Scaled;
        request.width = wanted.width;
        request.height = wanted.height;
    } else if (line.regionGiven) {
        const Rectangle region = WantedRegion(line, file, input.name);
        // The + 1 follows from the inclusive edges: the region 10,20,109,69 becomes an image of
        // 100 x 50.
        wanted.width = region.right - region.left + 1;
        wanted.height = region.bottom - region.top + 1;
        request.kind = DecodeRequest::Kind::Region;
        request.left = region.left;
        request.top = region.top;
        request.width = wanted.width;
        request.height = wanted.height;
    }
    // Format and refusal are judged on the wanted image, the one that will be written, and before
    // OpenOutputFile, so a refusal leaves the output path alone.
    const ImageFileFormat format = ResolveFormat(requested, wanted);
    const std::string refusal = FormatRefusal(format, wanted);
    if (!refusal.empty()) {
        Fail((outputPath == "-" ? std::string("standard output") : outputPath) + ": " + refusal);
    }

    OutputFile output;
    OpenOutputFile(outputPath, &output);
    // Must be declared after the output: locals are destroyed in reverse order, and the writer's
    // destructor stops threads that may still be writing to the output's file.
    ImageWriter writer;
    writer.format = format;
    writer.pngCompression = line.pngCompression == PngCompressionOption::Fast ? PngCompression::Fast
                            : line.pngCompression == PngCompressionOption::Best
                                ? PngCompression::Best
                                : PngCompression::Default;
    writer.output = &output;
    ProgressBar progress;
    // Widened before multiplying, since a size such as 65536 x 65536 overflows 32 bits. The file's
    // size is used here, not that of the scaled or cut image.
    const bool showProgress = WantProgressBar(line.quiet, int64_t{file.width} * file.height);
    StartProgress(&progress, showProgress, "import");
    request.controls.cancelRequested = CancelRequested;
    if (showProgress) {
        request.controls.progress = [&progress](int percent) {
            ShowProgress(&progress, percent);
            return true;
        };
    }

    ImageReceiver receiver(&writer, wanted);
    FilterImage image;
    ConversationResult result;
    // Bands are tried first. If they cannot carry this request, or ImportInBands returns false,
    // the whole image goes through DecodePcx and the receiver instead.
    const bool banded = BandsCanCarry(request, input, writer) &&
                        ImportInBands(filter.module, &input, request, &writer, wanted, &image, &result);
    if (!banded) {
        result = DecodePcx(filter.module, &source, request, &receiver, &image);
    }
    EndProgress(&progress);
    const bool whole = result.rowsDelivered == wanted.height;
    // A cut file is accepted only when partial output was asked for and every wanted row still
    // came: with 480 rows wanted, 479 delivered is a failure even then.
    if (result.status != PCX_OK && !(result.status == PCX_ERROR_CUT_SHORT && line.partial && whole)) {
        FailImport(input, result, receiver.failure);
    }
    // An interruption may arrive after decoding has already succeeded; checking again here keeps
    // that output from being committed.
    if (CancelRequested()) {
        FailCancelled();
    }
    CheckInputErrors(input);
    // Bands are handed the writer directly and bypass the receiver, whose count then stays 0, so
    // the comparison applies to the single conversation alone.
    if (!banded && receiver.rowsWritten != wanted.height) {
        Fail("the filter delivered " + std::to_string(receiver.rowsWritten) + " rows of " +
             std::to_string(wanted.height));
    }
    // Rows may still be waiting on a thread behind, and a write failure there surfaces at this
    // call. It has to precede the commit so that such a failure throws before the output is put in
    // place.
    FinishImageWriter(&writer);
    CommitOutputFile(&output);
    // Getting here with this status means the partial case accepted above.
    if (result.status == PCX_ERROR_CUT_SHORT) {
        fprintf(stderr, "pcxconv: warning: %s: %s; what is missing is written as the filter "
                        "decodes it (palette index 0, black)\n",
                input.name.c_str(), kCutShort);
    } else {
        WarnAboutQueryCode(input.name, image.queryCode);
    }
}

void ImportFile(const CommandLine& line, const LoadedFilter& filter, const std::string& inputPath,
                const std::string& outputPath, bool oneLine)
{
    InputFile input;
    DcxTable table;
    // A false result means a plain PCX file, imported as one image; otherwise the table lists the
    // pages of a DCX file.
    if (!OpenPcxOrDcxFile(line, inputPath, &input, &table)) {
        ImportPcxInput(line, filter, &input, outputPath);
        return;
    }
    ImportDcxPages(line, filter, &input, table, outputPath, oneLine);
}

int RunImport(const CommandLine& line)
{
    // Decided before the filter is loaded here, as RunBatch gets nothing but the command line. A
    // single import reports failure by a CommandFailure that leaves this function, not by its
    // return value.
    if (IsBatch(line)) {
        return RunBatch(line);
    }
    LoadedFilter filter;
    LoadFilter(line.filterPath, &filter);
    ImportFile(line, filter, line.operands[0], line.operands[1], false);
    return 0;
}
