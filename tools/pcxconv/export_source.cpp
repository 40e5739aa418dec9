#include "export_source.h"

#include "command_failure.h"

namespace {

[[noreturn]] void FailTooLarge(const ExportSource& source, int64_t maxWidth, int64_t maxHeight)
{
    Fail(source.input->name + ": the image is " + std::to_string(source.width) + " x " +
         std::to_string(source.height) + " pixels; a PCX file holds at most " +
         std::to_string(maxWidth) + " x " + std::to_string(maxHeight));
}

void OpenPng(InputFile* input, int64_t maxWidth, int64_t maxHeight, ExportSource* source)
{
    PngImageReader reader;
    const bool started = StartPngImage(&reader, input->file, &source->png);
    if (!started) {
        DestroyPngImageReader(&reader);
        CheckInputErrors(*input);
        Fail(input->name + ": not a readable PNG file: " + reader.error);
    }
    source->width = source->png.width;
    source->height = source->png.height;
    if (source->width > maxWidth || source->height > maxHeight) {
        DestroyPngImageReader(&reader);
        FailTooLarge(*source, maxWidth, maxHeight);
    }
    const bool read = ReadPngPixels(&reader, &source->png);
    DestroyPngImageReader(&reader);
    if (!read) {
        CheckInputErrors(*input);
        Fail(input->name + ": the PNG file is damaged or cut short: " + reader.error);
    }
    source->indexed = source->png.indexed;
    source->palette = source->png.palette;
    source->xPixelsPerKm = source->png.xPixelsPerKm;
    source->yPixelsPerKm = source->png.yPixelsPerKm;
}

void OpenPnm(InputFile* input, int64_t maxWidth, int64_t maxHeight, ExportSource* source)
{
    std::string error;
    if (!StartPnmStream(&source->pnm, input->file, input->bytes, input->size, &error)) {
        CheckInputErrors(*input);
        Fail(input->name + ": not a readable netpbm image: " + error);
    }
    source->formatName = source->pnm.kindName;
    source->width = source->pnm.pam.width;
    source->height = source->pnm.pam.height;
    if (source->width > maxWidth || source->height > maxHeight) {
        FailTooLarge(*source, maxWidth, maxHeight);
    }
    source->rowBuffer.resize(3 * static_cast<size_t>(source->width) + 1);  // one spare byte
}

}  // namespace

void OpenExportSource(InputFile* input, int64_t maxWidth, int64_t maxHeight,
                      ExportSource* source)
{
    source->input = input;
    const std::vector<uint8_t> head = PeekInput(input, 8);
    if (LooksLikePng(head)) {
        source->isPng = true;
        source->formatName = "PNG";
        OpenPng(input, maxWidth, maxHeight, source);
    } else if (LooksLikePnm(head)) {
        OpenPnm(input, maxWidth, maxHeight, source);
    } else if (head.empty()) {
        Fail(input->name + ": the file is empty");
    } else if (head[0] == 10 && head.size() >= 2 && head[1] <= 5) {
        Fail(input->name + ": this looks like a PCX file; export reads PNG or netpbm images "
                           "(use import to read a PCX file)");
    } else {
        Fail(input->name + ": not a PNG or netpbm image");
    }
}

void RestartExportSource(ExportSource* source)
{
    source->nextRow = 0;
    if (source->isPng) {
        return;
    }
    std::string error;
    if (!RestartPnmStream(&source->pnm, &error)) {
        CheckInputErrors(*source->input);
        Fail(source->input->name + ": cannot read the image again: " + error);
    }
}

const uint8_t* SourceRow(ExportSource* source, int32_t y)
{
    if (source->isPng) {
        const size_t rowBytes = static_cast<size_t>(source->width) * (source->indexed ? 1 : 3);
        return source->png.pixels.data() + static_cast<size_t>(y) * rowBytes;
    }
    if (y != source->nextRow) {
        Fail(source->input->name + ": rows were asked for out of order (row " +
             std::to_string(y) + " after row " + std::to_string(source->nextRow - 1) + ")");
    }
    std::string error;
    const uint8_t* row = ReadPnmRowRgb(&source->pnm, source->rowBuffer.data(), &error);
    if (row == nullptr) {
        CheckInputErrors(*source->input);
        Fail(source->input->name + ": the " + source->formatName +
             " image is damaged or cut short: " + error);
    }
    ++source->nextRow;
    // The rows before this one are done with (until the second reading,
    // which maps them in again).
    const size_t next = NextRowOffset(source->pnm);
    const size_t keep = 2 * source->rowBuffer.size();
    if (next > keep) {
        ReleaseInputBefore(source->input, next - keep);
    }
    return row;
}
