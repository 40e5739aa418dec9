/*
 * Recognises an image by its first bytes, opens it with the PNG or netpbm reader, and copies what
 * its header says into ExportSource, so that callers need not deal with either reader. Rows then
 * come through SourceRow, which together with RestartExportSource keeps nextRow in step with the
 * reader. When a reader fails, an error of the input itself is looked for before the image is
 * blamed.
 */
#include "export_source.h"

#include "cancel_signal.h"
#include "command_failure.h"

namespace {

[[noreturn]] void FailTooLarge(const ExportSource& source, int64_t width, int64_t height,
                               int64_t maxWidth, int64_t maxHeight)
{
    Fail(source.input->name + ": the image is " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels; a PCX file holds at most " +
         std::to_string(maxWidth) + " x " + std::to_string(maxHeight));
}

// An interlaced PNG is decoded whole before its first row: at most this
// many bytes of decoded rows (16384 x 16384 pixels of 8-bit RGBA).
const uint64_t kInterlacedPngBytes = uint64_t(1) << 30;

void OpenPng(InputFile* input, const std::vector<uint8_t>& head, int64_t maxWidth,
             int64_t maxHeight, ExportSource* source)
{
    // The size IHDR claims is checked before libpng sees the file.
    uint32_t claimedWidth = 0;
    uint32_t claimedHeight = 0;
    // A header whose size cannot be read here is left for StartPngImage to judge.
    if (PngSizeFromHeader(head, &claimedWidth, &claimedHeight) &&
        (claimedWidth > maxWidth || claimedHeight > maxHeight)) {
        FailTooLarge(*source, claimedWidth, claimedHeight, maxWidth, maxHeight);
    }
    PngLimits limits;
    limits.maxWidth = static_cast<uint32_t>(maxWidth);
    limits.maxHeight = static_cast<uint32_t>(maxHeight);
    limits.wholeImageBytes = kInterlacedPngBytes;
    if (!StartPngImage(&source->pngReader, input, limits, &source->png)) {
        CheckInputErrors(*input);
        // A cancel can also make the reader give up, and must not be reported as an unreadable PNG
        // file.
        if (CancelRequested()) {
            FailCancelled();
        }
        Fail(input->name + ": not a readable PNG file: " + source->pngReader.error);
    }
    source->width = source->png.width;
    source->height = source->png.height;
    source->indexed = source->png.indexed;
    source->palette = source->png.palette;
    source->xPixelsPerKm = source->png.xPixelsPerKm;
    source->yPixelsPerKm = source->png.yPixelsPerKm;
}

void OpenPnm(InputFile* input, int64_t maxWidth, int64_t maxHeight, ExportSource* source)
{
    std::string error;
    if (!StartPnmStream(&source->pnm, input, &error)) {
        CheckInputErrors(*input);
        Fail(input->name + ": not a readable netpbm image: " + error);
    }
    source->formatName = source->pnm.kindName;
    source->width = source->pnm.pam.width;
    source->height = source->pnm.pam.height;
    if (source->width > maxWidth || source->height > maxHeight) {
        FailTooLarge(*source, source->width, source->height, maxWidth, maxHeight);
    }
    // Comes after the size check, so that the width limit bounds the memory: 65536 pixels take
    // 196609 bytes.
    source->rowBuffer.resize(3 * static_cast<size_t>(source->width) + 1);  // one spare byte
}

}  // namespace

void OpenExportSource(InputFile* input, int64_t maxWidth, int64_t maxHeight,
                      ExportSource* source)
{
    source->input = input;
    // In a PNG file the width and height in IHDR end at byte 24, so this is enough to check them.
    const std::vector<uint8_t> head = PeekInput(input, 24);
    if (LooksLikePng(head)) {
        source->isPng = true;
        source->formatName = "PNG";
        OpenPng(input, head, maxWidth, maxHeight, source);
    } else if (LooksLikePnm(head)) {
        OpenPnm(input, maxWidth, maxHeight, source);
    } else if (head.empty()) {
        Fail(input->name + ": the file is empty");
    } else if (head[0] == 10 && head.size() >= 2 && head[1] <= 5) {
        // Only the message differs from the last case. The length is tested before the second
        // byte, since a one-byte file gets this far.
        Fail(input->name + ": this looks like a PCX file; export reads PNG or netpbm images "
                           "(use import to read a PCX file)");
    } else {
        Fail(input->name + ": not a PNG or netpbm image");
    }
}

void RestartExportSource(ExportSource* source)
{
    // Reset together with the reader, or SourceRow would refuse row 0.
    source->nextRow = 0;
    if (source->isPng) {
        if (!RestartPngImage(&source->pngReader)) {
            CheckInputErrors(*source->input);
            Fail(source->input->name + ": cannot read the image again: " +
                 source->pngReader.error);
        }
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
    // Asked for each row, so that counting colours, which also reads through here, can be
    // cancelled part way.
    if (CancelRequested()) {
        FailCancelled();
    }
    // The readers just give their next row and are not told `y`, so another order would return the
    // wrong one.
    if (y != source->nextRow) {
        Fail(source->input->name + ": rows were asked for out of order (row " +
             std::to_string(y) + " after row " + std::to_string(source->nextRow - 1) + ")");
    }
    if (source->isPng) {
        const uint8_t* row = ReadPngRow(&source->pngReader);
        if (row == nullptr) {
            CheckInputErrors(*source->input);
            if (CancelRequested()) {
                FailCancelled();
            }
            Fail(source->input->name + ": the PNG file is damaged or cut short: " +
                 source->pngReader.error);
        }
        ++source->nextRow;
        return row;
    }
    std::string error;
    const uint8_t* row = ReadPnmRowRgb(&source->pnm, source->rowBuffer.data(), &error);
    if (row == nullptr) {
        CheckInputErrors(*source->input);
        Fail(source->input->name + ": the " + source->formatName +
             " image is damaged or cut short: " + error);
    }
    ++source->nextRow;
    // A netpbm row lies in rowBuffer, so the next call overwrites it; callers must be done with it
    // by then.
    return row;
}
