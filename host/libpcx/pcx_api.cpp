// The C interface of libpcx, on the host library's conversation layer.
#include "pcxflt/pcx.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "band_decode.h"
#include "buffer_receiver.h"
#include "byte_source.h"
#include "coded_body.h"
#include "filter_module.h"
#include "image_export.h"
#include "image_import.h"
#include "pcx_format.h"
#include "pixel_rows.h"

namespace {

// Progress and cancellation as a context's caller sets them.
struct ContextControls {
    // The callback returns 0 to go on and any other value to stop. Null means no progress is
    // reported, and only then may a whole image in memory be decoded in bands.
    pcx_progress_fn progress = nullptr;
    void* progressUser = nullptr;
    const volatile sig_atomic_t* cancelFlag = nullptr;
    // Atomic because the cancel functions may store 1 from another thread while a conversation
    // polls it through the pointer that StartControls hands out. That pointer also means the
    // context must stay in place and alive until its conversation ends.
    std::atomic<int> cancelNow{0};
};

}  // namespace

// The settings outlive a decoding: the setters overwrite single fields, and RequestOf copies them
// into a new request each time, so one context can decode the same source repeatedly in different
// forms. The context owns its ByteSource.
struct pcx_decoder {
    std::unique_ptr<ByteSource> source;
    DecodeRequest::Kind kind = DecodeRequest::Kind::Whole;
    // The rectangle is kept when the kind goes back to Whole; OutputSize then ignores it and takes
    // the size from the header.
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool partial = false;
    // A value of 0 or more overrides the process's setting for this decoder.
    int threads = -1;  // -1: the process's setting
    ContextControls controls;
};

// The image holds pointers to the caller's pixels and palette, not copies, so both must stay valid
// and unchanged until the last encoding from this context has returned.
struct pcx_encoder {
    SourceImage image;
    bool haveImage = false;
    int32_t depth = 0;
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    ContextControls controls;
    // Set only by an encoding that succeeds: 0 before the first one, and a later failure leaves
    // the earlier value standing.
    int32_t writtenDepth = 0;
};

namespace {

// pcx_set_threads: 0 lets a decoding add a thread of its own, 1 keeps it
// on the calling thread.
std::atomic<int> processThreads{0};

// The controls of one conversation; a cancellation asked for before it
// starts is forgotten.
ConversationControls StartControls(ContextControls* controls)
{
    // Only cancelNow is reset here. The caller's cancelFlag is read-only to the library, so a flag
    // still nonzero from an earlier run cancels the new conversation too.
    ConversationControls conversation;
    conversation.cancelFlag = controls->cancelFlag;
    conversation.cancelNow = &controls->cancelNow;
    if (controls->progress != nullptr) {
        pcx_progress_fn progress = controls->progress;
        void* user = controls->progressUser;
        // The two conventions are opposite: the C callback returns 0 to go on, the conversation
        // expects true. A callback returning 1 therefore gives false and stops the work. The
        // pointer and its user value are captured by copy, so changing them on the context affects
        // the next conversation, not this one.
        conversation.progress = [progress, user](int percent) {
            return progress(user, percent) == 0;
        };
    }
    // Without this reset, a cancellation that ended the previous run would end every later one on
    // the same context.
    controls->cancelNow.store(0);
    return conversation;
}

// The window's edges are both inclusive, so fields from 0 to 65535 span 65536 pixels.
const int32_t kLargestSide = 65536;  // the header's 16-bit window fields
// The largest even number in 16 bits is 65534. A row of 65535 bytes would be padded to 65536,
// which the header field cannot hold.
const int32_t kLargestWideRow = 65534;  // 8 bits a plane: bytes per line even, in 16 bits

// Takes an int because a C caller can pass any number as the enum. FormatPixelBytes gives 0 for a
// format it does not know, and pcx_row_size is then 0 as well.
bool ValidFormat(int format)
{
    return FormatPixelBytes(format) != 0;
}

// Null when the filter cannot be had. The error text is dropped: callers turn null into
// PCX_ERROR_FILTER, except DecodedInBands, which leaves the report to the ordinary decoding after
// it.
const FilterModule* Filter()
{
    std::string error;
    return SharedFilterModule(std::string(), &error);
}

// An inch is 25.4 mm and 1000 metres are 1000000 mm. Rounding to nearest undoes the truncation in
// PixelsPerKm: 300 dpi is stored as 11811023, which comes back as 299.99998 and rounds to 300.
int32_t DotsPerInch(int32_t pixelsPerKm)
{
    return static_cast<int32_t>(llround(pixelsPerKm * 25.4 / 1000000.0));
}

// Pixels per 1000 metres that read back as `dpi` dots per inch.
int32_t PixelsPerKm(int32_t dpi)
{
    return static_cast<int32_t>(dpi / 25.4 * 1000000.0);
}

void FillInfo(const FilterImage& image, struct pcx_info* info)
{
    // Clears the palette entries past palette_size, so the caller never sees leftovers from an
    // earlier image.
    memset(info, 0, sizeof(*info));
    info->width = image.width;
    info->height = image.height;
    info->bits_per_pixel = image.bitsPerPixel;
    // Forced to 0 for true colour, which also makes the copy below copy nothing. A palette of 16
    // entries copies 48 bytes, three to an entry.
    info->palette_size = image.bitsPerPixel == 24 ? 0 : image.paletteSize;
    memcpy(info->palette, image.paletteRgb, static_cast<size_t>(info->palette_size) * 3);
    info->x_dpi = DotsPerInch(image.xPixelsPerKm);
    info->y_dpi = DotsPerInch(image.yPixelsPerKm);
    // From here on the values describe the file as stored, read from its header by the host, while
    // bits_per_pixel above describes the rows as the filter delivers them. The two need not agree.
    info->version = image.layout.version;
    info->planes = image.layout.planes;
    info->bits_per_plane = image.layout.bitsPerPlane;
    info->bytes_per_line = image.layout.bytesPerLine;
    info->encoding = image.layout.encoding;
    info->left = image.layout.left;
    info->top = image.layout.top;
    info->flags = image.noPalette ? PCX_INFO_NO_PALETTE : 0u;
}

// The size a decoding delivers, from the header alone (before any work).
int OutputSize(pcx_decoder* decoder, int32_t* width, int32_t* height)
{
    // This check also protects DecodeToBuffer, which calls here before anything touches the
    // source.
    if (!decoder->source) {
        return PCX_ERROR_STATE;
    }
    // A region or a scaled copy has the size its setter stored, so the input is not read at all
    // and a region's fit inside the image is not judged here.
    if (decoder->kind != DecodeRequest::Kind::Whole) {
        *width = decoder->width;
        *height = decoder->height;
        return PCX_OK;
    }
    PcxLayout layout;
    if (!ReadPcxLayout(decoder->source.get(), &layout)) {
        return PCX_ERROR_READ;
    }
    // Reached with whatever part of the header could be read; the next line tells a foreign file
    // from a truncated one.
    if (layout.manufacturer != PCX_MANUFACTURER || layout.width < 1 || layout.height < 1) {
        // A wrong first byte means not a PCX file, however short the input. With the right one, an
        // unusable size is blamed on the cut if the header is incomplete, and on the file itself
        // if the header is all there.
        return layout.complete || layout.manufacturer != PCX_MANUFACTURER ? PCX_ERROR_NOT_PCX
                                                                          : PCX_ERROR_CUT_SHORT;
    }
    *width = static_cast<int32_t>(layout.width);
    *height = static_cast<int32_t>(layout.height);
    return PCX_OK;
}

// Rows converted to the caller's format and handed on.
class FormatReceiver : public RowReceiver {
public:
    FormatReceiver(int format, pcx_row_fn row, void* user) : format_(format), row_(row), user_(user) {}

    // Why the receiver itself refused, if it did. Decode reports this in place of the general
    // PCX_ERROR_CALLBACK, so it must stay PCX_OK when the caller's own callback stops the work.
    int status = PCX_OK;

    // Must run before the first Row, since it prepares the conversion and the row buffer that Row
    // uses.
    bool Begin(const FilterImage& image, int32_t width, int32_t) override
    {
        // True colour rows carry no palette indices, so there is nothing to deliver as INDEXED8.
        // The status is set before refusing so that the caller learns the reason.
        if (format_ == PCX_FORMAT_INDEXED8 && image.bitsPerPixel == 24) {
            status = PCX_ERROR_UNSUPPORTED;
            return false;
        }
        conversion_ = PlanRowConversion(width, image.bitsPerPixel, image.paletteRgb,
                                        image.paletteSize, format_);
        // One row's worth, tightly packed: 100 pixels at 3 bytes each make 300 bytes.
        buffer_.resize(static_cast<size_t>(width) * FormatPixelBytes(format_));
        return true;
    }

    bool Row(int32_t y, const uint8_t* pixels) override
    {
        ConvertDeliveredRow(conversion_, pixels, buffer_.data());
        // The same buffer is overwritten by the next row, so the callback must copy what it wants
        // to keep. A nonzero answer stops the decoding and leaves status at PCX_OK.
        return row_(user_, y, buffer_.data(), buffer_.size()) == 0;
    }

private:
    int format_;
    pcx_row_fn row_;
    void* user_;
    RowConversion conversion_;
    std::vector<uint8_t> buffer_;
};

// Not a plain copy: StartControls clears a pending cancelNow, so each call begins a new
// conversation. The band fields keep their default 0, which means every row.
DecodeRequest RequestOf(pcx_decoder* decoder)
{
    DecodeRequest request;
    request.kind = decoder->kind;
    request.left = decoder->left;
    request.top = decoder->top;
    request.width = decoder->width;
    request.height = decoder->height;
    request.partial = decoder->partial;
    request.controls = StartControls(&decoder->controls);
    return request;
}

// The caller must have made sure that a source is set. `receiverStatus` points at the receiver's
// own status, which is read only after the conversation has ended.
int Decode(pcx_decoder* decoder, RowReceiver* receiver, int* receiverStatus)
{
    const FilterModule* filter = Filter();
    if (filter == nullptr) {
        return PCX_ERROR_FILTER;
    }
    const DecodeRequest request = RequestOf(decoder);
    FilterImage image;
    const ConversationResult result =
        DecodePcx(filter, decoder->source.get(), request, receiver, &image);
    // A refusal by the receiver reaches the conversation as a bare false. For a 24-bit file asked
    // for as INDEXED8, the result is PCX_ERROR_CALLBACK and the receiver's status
    // PCX_ERROR_UNSUPPORTED, and the latter is returned.
    if (result.status == PCX_ERROR_CALLBACK && *receiverStatus != PCX_OK) {
        return *receiverStatus;
    }
    return result.status;
}

// Runs before any decoding, so a wrong buffer is refused without a pixel being written.
int CheckBuffer(enum pcx_format format, int32_t width, int32_t height, const void* pixels,
                size_t pixelsSize, size_t stride)
{
    if (!ValidFormat(format) || pixels == nullptr || stride == 0 || pixelsSize == 0) {
        return PCX_ERROR_ARGUMENT;
    }
    const size_t row = pcx_row_size(format, width);
    // The row size is 0 when the width is outside 1 to kLargestSide.
    if (row == 0 || height < 1) {
        return PCX_ERROR_ARGUMENT;
    }
    if (stride < row) {
        return PCX_ERROR_BUFFER_TOO_SMALL;
    }
    // Dividing first keeps the product in the next check from wrapping to a small number that a
    // short buffer would satisfy.
    if (static_cast<size_t>(height) > SIZE_MAX / stride) {
        return PCX_ERROR_ARGUMENT;  // the stride overflows
    }
    // The last row counts with its full stride: rows of 300 bytes at a stride of 304 need 3040
    // bytes for 10 rows, not 3036.
    if (pixelsSize < stride * static_cast<size_t>(height)) {
        return PCX_ERROR_BUFFER_TOO_SMALL;
    }
    return PCX_OK;
}

// A large whole image from memory without a progress callback: in bands on
// threads of their own (rows out of order), when every band ends cleanly.
// True with *status PCX_OK when it was, or PCX_ERROR_CANCELLED when the
// decoding was cancelled meanwhile.
bool DecodedInBands(pcx_decoder* decoder, int format, uint8_t* pixels, size_t stride,
                    int32_t width, int32_t height, int threads, int* status)
{
    // Bands finish in no fixed order and read the source at the same time. That rules out a
    // progress callback and any source that cannot serve concurrent reads.
    if (decoder->kind != DecodeRequest::Kind::Whole || decoder->controls.progress != nullptr ||
        !decoder->source->ConcurrentReads()) {
        return false;
    }
    // Widened before multiplying, because 65536 x 65536 pixels already exceed 32 bits.
    const int64_t outputBytes =
        int64_t{width} * height * static_cast<int64_t>(FormatPixelBytes(format));
    const std::vector<DecodeBand> bands = BandsForDecoding(height, outputBytes, threads);
    // A single band gains nothing over the ordinary decoding, which the caller falls back to on
    // false.
    if (bands.size() < 2) {
        return false;
    }
    const FilterModule* filter = Filter();
    if (filter == nullptr) {
        // False rather than an error: Decode meets the same failure next and reports it.
        return false;
    }
    std::vector<std::unique_ptr<BufferReceiver>> receivers;
    std::vector<RowReceiver*> bandReceivers;
    // Each band has a receiver of its own, but all of them write into the one pixel buffer.
    // `receivers` owns them and `bandReceivers` lends them out in the order of the bands, so the
    // former must outlive the decoding below.
    for (size_t k = 0; k < bands.size(); ++k) {
        receivers.emplace_back(new BufferReceiver(format, pixels, stride, false));
        bandReceivers.push_back(receivers.back().get());
    }
    const DecodeRequest request = RequestOf(decoder);
    FilterImage image;
    ConversationResult result;
    if (DecodePcxInBands(filter, decoder->source.get(), request, bands, bandReceivers.data(),
                         &image, &result)) {
        *status = PCX_OK;
        return true;
    }
    // Has to be asked before returning false: the ordinary decoding would call RequestOf, which
    // clears cancelNow, and the image would be decoded again in spite of the cancellation.
    if (request.controls.Cancelled()) {
        *status = PCX_ERROR_CANCELLED;
        return true;
    }
    // A band did not end cleanly. The image is decoded again from its start into the same buffer,
    // and that run settles the exact status.
    return false;
}

// The checks go from cheap to costly: the format, then the size from the header, then the buffer
// against that size, and only then the filter. Bands are tried first, and the ordinary decoding
// runs when they do not apply or did not work out.
int DecodeToBuffer(pcx_decoder* decoder, enum pcx_format format, void* pixels, size_t pixelsSize,
                   size_t stride)
{
    if (!ValidFormat(format)) {
        return PCX_ERROR_ARGUMENT;
    }
    int32_t width = 0;
    int32_t height = 0;
    const int sized = OutputSize(decoder, &width, &height);
    if (sized != PCX_OK) {
        return sized;
    }
    const int checked = CheckBuffer(format, width, height, pixels, pixelsSize, stride);
    if (checked != PCX_OK) {
        return checked;
    }
    // Only a negative value defers to the process's setting, so a decoder set to 0 keeps its 0
    // even when the process says 1.
    const int threads = decoder->threads >= 0 ? decoder->threads : processThreads.load();
    int bandedStatus = PCX_OK;
    if (DecodedInBands(decoder, format, static_cast<uint8_t*>(pixels), stride, width, height,
                       threads, &bandedStatus)) {
        return bandedStatus;
    }
    // The last argument allows a helper thread unless the setting is exactly 1. The band receivers
    // pass false there, as they already run on threads of their own.
    BufferReceiver receiver(format, static_cast<uint8_t*>(pixels), stride, threads != 1);
    const int status = Decode(decoder, &receiver, &receiver.status);
    // Called whatever the outcome, before the caller gets its buffer back.
    receiver.Finish();
    return status;
}

// A one-call decoding on a context of its own.
struct OneCall {
    pcx_decoder decoder;
    MemorySource* memory = nullptr;

    OneCall(const void* data, size_t size)
    {
        // Plain new throws when memory runs out, so a OneCall has to be made inside PCX_GUARD. The
        // decoder's source owns the object.
        decoder.source.reset(memory = new MemorySource(data, size));
    }
};

// Gathers the coded file in pieces as they come; the bytes form a complete file only once Encode
// has returned PCX_OK.
class MemorySink : public ByteSink {
public:
    std::vector<uint8_t> bytes;
    bool Write(const void* data, size_t size) override
    {
        const uint8_t* from = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), from, from + size);
        return true;
    }
};

class CallbackSink : public ByteSink {
public:
    CallbackSink(pcx_write_fn write, void* user) : write_(write), user_(user) {}
    // The C callback reports success as 0, the sink as true.
    bool Write(const void* data, size_t size) override { return write_(user_, data, size) == 0; }

private:
    pcx_write_fn write_;
    void* user_;
};

// Borrows the caller's FILE and neither flushes nor closes it, so bytes still buffered are written
// out only when the caller does so.
class FileSink : public ByteSink {
public:
    explicit FileSink(FILE* file) : file_(file) {}
    bool Write(const void* data, size_t size) override
    {
        // A short write counts as a failure, even if some of the bytes went out.
        return fwrite(data, 1, size, file_) == size;
    }

private:
    FILE* file_;
};

// Counts the colours, picks a depth from the count, plans the rows for that depth and hands the
// plan to the filter. Problems with the image are found before the filter is even loaded and
// before the sink gets a byte.
int Encode(pcx_encoder* encoder, ByteSink* sink)
{
    if (!encoder->haveImage) {
        return PCX_ERROR_STATE;
    }
    const SourceImage& image = encoder->image;
    const ColourCensus census = CountColours(image);
    // A pixel pointing past the palette has no colour to write.
    if (census.indexOutOfPalette) {
        return PCX_ERROR_ARGUMENT;
    }
    int32_t depth = ChooseDepth(census, encoder->depth);
    // Rows of 65535 or 65536 pixels are still accepted at 1 and 4 bits, but at 8 and 24 bits each
    // plane takes a byte a pixel and the row no longer fits the header.
    if (depth == 0 || (depth >= 8 && image.width > kLargestWideRow)) {
        return PCX_ERROR_DEPTH;
    }
    const FilterModule* filter = Filter();
    if (filter == nullptr) {
        return PCX_ERROR_FILTER;
    }
    const RowPlan plan = PlanRows(image, census, depth);
    EncodeRequest request;
    request.width = image.width;
    request.height = image.height;
    request.bitsPerPixel = depth;
    // 0 stands for no resolution set. The setter keeps both directions set or both unset.
    request.xPixelsPerKm = encoder->xDpi > 0 ? PixelsPerKm(encoder->xDpi) : 0;
    request.yPixelsPerKm = encoder->yDpi > 0 ? PixelsPerKm(encoder->yDpi) : 0;
    request.paletteBgr = PaletteBgr(plan);
    // Captures by reference, so `image` and `plan` must live until EncodePcx returns; both do, one
    // on the encoder and the other in this function.
    request.fillRow = [&image, &plan](int32_t y, uint8_t* row, size_t stride) {
        FillBitmapRow(image, plan, y, row, stride);
        return true;
    };
    request.controls = StartControls(&encoder->controls);
    const ConversationResult result = EncodePcx(filter, request, sink);
    if (result.status == PCX_OK) {
        encoder->writtenDepth = depth;
    }
    return result.status;
}

int SetImage(pcx_encoder* encoder, const void* pixels, enum pcx_format format, int32_t width,
             int32_t height, size_t stride, const uint8_t* paletteRgb, int32_t paletteSize)
{
    // Cleared before the checks: after a refused image, encoding gives PCX_ERROR_STATE instead of
    // quietly writing the previous image again.
    encoder->haveImage = false;
    if (pixels == nullptr || !ValidFormat(format) || width < 1 || height < 1 ||
        width > kLargestSide || height > kLargestSide || paletteSize < 0 || paletteSize > 256) {
        return PCX_ERROR_ARGUMENT;
    }
    if (format == PCX_FORMAT_INDEXED8 && (paletteRgb == nullptr || paletteSize < 1)) {
        return PCX_ERROR_ARGUMENT;
    }
    // The row size is at least 1 here, since width and format have passed, so a stride that gets
    // through is not 0 and the division below is defined.
    if (stride < pcx_row_size(format, width)) {
        return PCX_ERROR_BUFFER_TOO_SMALL;
    }
    if (static_cast<size_t>(height) > SIZE_MAX / stride) {
        return PCX_ERROR_ARGUMENT;
    }
    // Only the pointers are kept. The pixels are first read when an encoding runs.
    encoder->image.pixels = static_cast<const uint8_t*>(pixels);
    encoder->image.format = format;
    encoder->image.width = width;
    encoder->image.height = height;
    encoder->image.stride = stride;
    encoder->image.paletteRgb = paletteRgb;
    // A palette passed with any other format is disregarded by giving it no entries.
    encoder->image.paletteSize = format == PCX_FORMAT_INDEXED8 ? paletteSize : 0;
    encoder->haveImage = true;
    return PCX_OK;
}

// A one-call encoding's context, set up as its arguments say.
int SetUpOnce(pcx_encoder* encoder, const void* pixels, enum pcx_format format, int32_t width,
              int32_t height, size_t stride, const uint8_t* paletteRgb, int32_t paletteSize,
              int32_t depth)
{
    // The first failure wins: a bad image is reported before a bad depth.
    const int set = SetImage(encoder, pixels, format, width, height, stride, paletteRgb,
                             paletteSize);
    return set != PCX_OK ? set : pcx_encoder_set_depth(encoder, depth);
}

int MemoryOut(const MemorySink& sink, void** out, size_t* outSize)
{
    // Allocated with malloc to match pcx_free. At least one byte is asked for, because malloc(0)
    // may return null, which would be mistaken for a lack of memory.
    void* copy = malloc(sink.bytes.empty() ? 1 : sink.bytes.size());
    if (copy == nullptr) {
        return PCX_ERROR_NO_MEMORY;
    }
    memcpy(copy, sink.bytes.data(), sink.bytes.size());
    *out = copy;
    *outSize = sink.bytes.size();
    return PCX_OK;
}

}  // namespace

// Every entry point keeps C++ exceptions (only std::bad_alloc can arise) on
// this side.
#define PCX_GUARD(body)                  \
    try {                                \
        body                             \
    } catch (const std::bad_alloc&) {    \
        return PCX_ERROR_NO_MEMORY;      \
    } catch (...) {                      \
        return PCX_ERROR_NO_MEMORY;      \
    }

extern "C" {

// Returns constant text that the caller must not free. Any number is accepted, and one without a
// message of its own gives "unknown status".
const char* pcx_strerror(int status)
{
    switch (status) {
    case PCX_OK:
        return "success";
    case PCX_ERROR_NOT_PCX:
        return "not a PCX file";
    case PCX_ERROR_CUT_SHORT:
        return "the file is cut short: its image data ends before the image does";
    case PCX_ERROR_NO_MEMORY:
        return "not enough memory";
    case PCX_ERROR_CALLBACK:
        return "stopped by a callback";
    case PCX_ERROR_BUFFER_TOO_SMALL:
        return "the pixel buffer is too small for the image";
    case PCX_ERROR_ARGUMENT:
        return "an argument is out of range";
    case PCX_ERROR_UNSUPPORTED:
        return "the image cannot be given in this form";
    case PCX_ERROR_DEPTH:
        return "the image does not fit the depth asked for";
    case PCX_ERROR_CANCELLED:
        return "cancelled";
    case PCX_ERROR_READ:
        return "the input could not be read";
    case PCX_ERROR_WRITE:
        return "the output could not be written";
    case PCX_ERROR_FILTER:
        return "the PCX filter library could not be loaded or started";
    case PCX_ERROR_STATE:
        return "the context has no input or image yet";
    case PCX_ERROR_TOO_LARGE:
        return "the image is too large for this process";
    default:
        return "unknown status";
    }
}

// Returns 0 for a width out of range or an unknown format; no valid row has that size, so callers
// use it as the sign of refusal.
size_t pcx_row_size(enum pcx_format format, int32_t width)
{
    if (width < 1 || width > kLargestSide) {
        return 0;
    }
    return FormatPixelBytes(format) * static_cast<size_t>(width);
}

// Applies to every decoder without a setting of its own, from its next decoding into a buffer on.
// Row-by-row decoding does not consult it.
int pcx_set_threads(int threads)
{
    if (threads < 0) {
        return PCX_ERROR_ARGUMENT;
    }
    processThreads.store(threads);
    return PCX_OK;
}

int pcx_read_info(const void* data, size_t size, struct pcx_info* info)
{
    if (data == nullptr || size == 0 || info == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    pcx_decoder decoder;
    // This allocation lies outside PCX_GUARD, so it must report failure as null rather than throw
    // across the C boundary.
    decoder.source.reset(new (std::nothrow) MemorySource(data, size));
    if (!decoder.source) {
        return PCX_ERROR_NO_MEMORY;
    }
    return pcx_decoder_read_info(&decoder, info);
}

int pcx_decode(const void* data, size_t size, enum pcx_format format, void* pixels,
               size_t pixels_size, size_t stride)
{
    if (data == nullptr || size == 0) {
        return PCX_ERROR_ARGUMENT;
    }
    // The guard surrounds the whole body, so that an exception unwinds the context and its source
    // before the status is returned.
    PCX_GUARD({
        OneCall call(data, size);
        return DecodeToBuffer(&call.decoder, format, pixels, pixels_size, stride);
    })
}

int pcx_decode_region(const void* data, size_t size, enum pcx_format format, int32_t left,
                      int32_t top, int32_t width, int32_t height, void* pixels, size_t pixels_size,
                      size_t stride)
{
    if (data == nullptr || size == 0) {
        return PCX_ERROR_ARGUMENT;
    }
    PCX_GUARD({
        OneCall call(data, size);
        const int set = pcx_decoder_set_region(&call.decoder, left, top, width, height);
        if (set != PCX_OK) {
            // Arguments out of range are refused before any input is read.
            return set;
        }
        return DecodeToBuffer(&call.decoder, format, pixels, pixels_size, stride);
    })
}

int pcx_decode_scaled(const void* data, size_t size, enum pcx_format format, int32_t width,
                      int32_t height, void* pixels, size_t pixels_size, size_t stride)
{
    if (data == nullptr || size == 0) {
        return PCX_ERROR_ARGUMENT;
    }
    PCX_GUARD({
        OneCall call(data, size);
        const int set = pcx_decoder_set_scale(&call.decoder, width, height);
        if (set != PCX_OK) {
            // As for a region, a size out of range ends the call before the input is read.
            return set;
        }
        return DecodeToBuffer(&call.decoder, format, pixels, pixels_size, stride);
    })
}

int pcx_decode_alloc(const void* data, size_t size, enum pcx_format format, struct pcx_info* info,
                     void** pixels, size_t* pixels_size)
{
    if (data == nullptr || size == 0 || pixels == nullptr || pixels_size == nullptr ||
        !ValidFormat(format)) {
        return PCX_ERROR_ARGUMENT;
    }
    *pixels = nullptr;
    *pixels_size = 0;
    PCX_GUARD({
        OneCall call(data, size);
        if (info != nullptr) {
            // The description takes a conversation of its own, held before the one that decodes
            // the pixels.
            const int described = pcx_decoder_read_info(&call.decoder, info);
            if (described != PCX_OK) {
                return described;
            }
        }
        int32_t width = 0;
        int32_t height = 0;
        const int sized = OutputSize(&call.decoder, &width, &height);
        if (sized != PCX_OK) {
            return sized;
        }
        const size_t row = pcx_row_size(format, width);
        if (row == 0 || static_cast<size_t>(height) > SIZE_MAX / row) {
            // The width comes from the file's header here, so a size that no allocation could
            // express is the image's fault and not the caller's argument.
            return PCX_ERROR_TOO_LARGE;
        }
        const size_t bytes = row * static_cast<size_t>(height);
        void* buffer = calloc(bytes, 1);
        if (buffer == nullptr) {
            return PCX_ERROR_NO_MEMORY;
        }
        const int status = DecodeToBuffer(&call.decoder, format, buffer, bytes, row);
        if (status != PCX_OK && status != PCX_ERROR_CUT_SHORT) {
            // A cut-short decoding is not freed: the caller gets its pixels along with the error
            // status and must release them, and bytes that were never written are zero from
            // calloc. After any other failure the buffer goes and *pixels stays null.
            free(buffer);
            return status;
        }
        *pixels = buffer;
        *pixels_size = bytes;
        return status;
    })
}

int pcx_encode(const void* pixels, enum pcx_format format, int32_t width, int32_t height,
               size_t stride, const uint8_t* palette_rgb, int32_t palette_size, int32_t depth,
               void** out, size_t* out_size)
{
    if (out == nullptr || out_size == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    *out = nullptr;
    *out_size = 0;
    // The context lives for this call only, so the caller may release the pixels and palette as
    // soon as it returns.
    pcx_encoder encoder;
    const int set = SetUpOnce(&encoder, pixels, format, width, height, stride, palette_rgb,
                              palette_size, depth);
    return set != PCX_OK ? set : pcx_encoder_encode_to_memory(&encoder, out, out_size);
}

int pcx_encode_to_callback(const void* pixels, enum pcx_format format, int32_t width,
                           int32_t height, size_t stride, const uint8_t* palette_rgb,
                           int32_t palette_size, int32_t depth, pcx_write_fn write, void* user)
{
    if (write == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    pcx_encoder encoder;
    const int set = SetUpOnce(&encoder, pixels, format, width, height, stride, palette_rgb,
                              palette_size, depth);
    return set != PCX_OK ? set : pcx_encoder_encode_to_callback(&encoder, write, user);
}

// Writes from the file's current position and leaves the file open.
int pcx_encode_to_file(const void* pixels, enum pcx_format format, int32_t width, int32_t height,
                       size_t stride, const uint8_t* palette_rgb, int32_t palette_size,
                       int32_t depth, FILE* file)
{
    if (file == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    pcx_encoder encoder;
    const int set = SetUpOnce(&encoder, pixels, format, width, height, stride, palette_rgb,
                              palette_size, depth);
    return set != PCX_OK ? set : pcx_encoder_encode_to_file(&encoder, file);
}

// Releases what pcx_decode_alloc and the encoders to memory hand out. Those blocks come from this
// library's malloc or calloc, and releasing them here keeps both ends on the same C runtime. Null
// is allowed.
void pcx_free(void* memory)
{
    free(memory);
}

// Null when memory runs out, since an exception must not reach a C caller.
pcx_decoder* pcx_decoder_new(void)
{
    return new (std::nothrow) pcx_decoder;
}

// Also destroys the source the context owns. Null is allowed, but no decoding may still be running
// on the context.
void pcx_decoder_free(pcx_decoder* decoder)
{
    delete decoder;
}

int pcx_decoder_set_memory(pcx_decoder* decoder, const void* data, size_t size)
{
    if (decoder == nullptr || data == nullptr || size == 0) {
        return PCX_ERROR_ARGUMENT;
    }
    // The old source is dropped even if the new one cannot be allocated; the decoder then has none
    // and answers PCX_ERROR_STATE. The region, scale and other settings carry over to the new
    // input.
    decoder->source.reset(new (std::nothrow) MemorySource(data, size));
    return decoder->source ? PCX_OK : PCX_ERROR_NO_MEMORY;
}

// Both callbacks are required. `user` is handed on as it is and may be null.
int pcx_decoder_set_callbacks(pcx_decoder* decoder, pcx_read_fn read, pcx_seek_fn seek,
                              void* user)
{
    if (decoder == nullptr || read == nullptr || seek == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    decoder->source.reset(new (std::nothrow) CallbackSource(read, seek, user));
    return decoder->source ? PCX_OK : PCX_ERROR_NO_MEMORY;
}

int pcx_decoder_set_file(pcx_decoder* decoder, FILE* file)
{
    if (decoder == nullptr || file == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    decoder->source.reset(new (std::nothrow) FileSource(file));
    return decoder->source ? PCX_OK : PCX_ERROR_NO_MEMORY;
}

int pcx_decoder_set_whole(pcx_decoder* decoder)
{
    if (decoder == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    decoder->kind = DecodeRequest::Kind::Whole;
    return PCX_OK;
}

// Checks only what can be judged without the file. Whether the rectangle lies inside the image is
// left open, as the source may not even be set yet.
int pcx_decoder_set_region(pcx_decoder* decoder, int32_t left, int32_t top, int32_t width,
                           int32_t height)
{
    if (decoder == nullptr || left < 0 || top < 0 || width < 1 || height < 1 ||
        width > kLargestSide || height > kLargestSide) {
        return PCX_ERROR_ARGUMENT;
    }
    decoder->kind = DecodeRequest::Kind::Region;
    decoder->left = left;
    decoder->top = top;
    decoder->width = width;
    decoder->height = height;
    return PCX_OK;
}

int pcx_decoder_set_scale(pcx_decoder* decoder, int32_t width, int32_t height)
{
    if (decoder == nullptr || width < 1 || height < 1 || width > kLargestSide ||
        height > kLargestSide) {
        return PCX_ERROR_ARGUMENT;
    }
    decoder->kind = DecodeRequest::Kind::Scaled;
    // Clears the corner of an earlier region, which RequestOf would otherwise copy into the scaled
    // request.
    decoder->left = 0;
    decoder->top = 0;
    decoder->width = width;
    decoder->height = height;
    return PCX_OK;
}

int pcx_decoder_set_partial(pcx_decoder* decoder, int partial)
{
    if (decoder == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    decoder->partial = partial != 0;
    return PCX_OK;
}

int pcx_decoder_set_threads(pcx_decoder* decoder, int threads)
{
    if (decoder == nullptr || threads < 0) {
        return PCX_ERROR_ARGUMENT;
    }
    decoder->threads = threads;
    return PCX_OK;
}

// Null removes the callback, which makes decoding in bands possible again.
int pcx_decoder_set_progress(pcx_decoder* decoder, pcx_progress_fn progress, void* user)
{
    if (decoder == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    decoder->controls.progress = progress;
    decoder->controls.progressUser = user;
    return PCX_OK;
}

// The pointer is kept and polled during later conversations, so the flag must outlive them. Null
// removes it.
int pcx_decoder_set_cancel_flag(pcx_decoder* decoder, const volatile sig_atomic_t* flag)
{
    if (decoder == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    decoder->controls.cancelFlag = flag;
    return PCX_OK;
}

// A single atomic store, so another thread can call it during a decoding. Called before a decoding
// starts, it has no effect on that one, because StartControls clears it.
void pcx_decoder_cancel(pcx_decoder* decoder)
{
    if (decoder != nullptr) {
        decoder->controls.cancelNow.store(1);
    }
}

int pcx_decoder_read_info(pcx_decoder* decoder, struct pcx_info* info)
{
    if (decoder == nullptr || info == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    // A refused file leaves a description of nothing, not stale fields.
    memset(info, 0, sizeof(*info));
    if (!decoder->source) {
        return PCX_ERROR_STATE;
    }
    PCX_GUARD({
        const FilterModule* filter = Filter();
        if (filter == nullptr) {
            return PCX_ERROR_FILTER;
        }
        FilterImage image;
        const ConversationResult result = DescribePcx(filter, decoder->source.get(), &image);
        if (result.status == PCX_OK || result.status == PCX_ERROR_CUT_SHORT) {
            // A cut-short file still has a readable description, so the caller gets both the
            // fields and the error status.
            FillInfo(image, info);
        }
        return result.status;
    })
}

// For a whole image only the header is read and the filter is not needed, so a caller can size its
// buffer before decoding.
int pcx_decoder_output_size(pcx_decoder* decoder, int32_t* width, int32_t* height)
{
    if (decoder == nullptr || width == nullptr || height == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    PCX_GUARD({ return OutputSize(decoder, width, height); })
}

int pcx_decoder_decode_rows(pcx_decoder* decoder, enum pcx_format format, pcx_row_fn row,
                            void* user)
{
    if (decoder == nullptr || row == nullptr || !ValidFormat(format)) {
        return PCX_ERROR_ARGUMENT;
    }
    // Checked here because this path skips OutputSize, which catches a missing source for the
    // buffer decodings.
    if (!decoder->source) {
        return PCX_ERROR_STATE;
    }
    PCX_GUARD({
        FormatReceiver receiver(format, row, user);
        return Decode(decoder, &receiver, &receiver.status);
    })
}

// Format, buffer and source are checked in DecodeToBuffer; only the null context must be caught
// before it.
int pcx_decoder_decode(pcx_decoder* decoder, enum pcx_format format, void* pixels,
                       size_t pixels_size, size_t stride)
{
    if (decoder == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    PCX_GUARD({ return DecodeToBuffer(decoder, format, pixels, pixels_size, stride); })
}

pcx_encoder* pcx_encoder_new(void)
{
    return new (std::nothrow) pcx_encoder;
}

void pcx_encoder_free(pcx_encoder* encoder)
{
    delete encoder;
}

int pcx_encoder_set_image(pcx_encoder* encoder, const void* pixels, enum pcx_format format,
                          int32_t width, int32_t height, size_t stride, const uint8_t* palette_rgb,
                          int32_t palette_size)
{
    if (encoder == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    return SetImage(encoder, pixels, format, width, height, stride, palette_rgb, palette_size);
}

// 0, the initial value, leaves the choice to ChooseDepth. Among the depths, 2 is not accepted,
// although decoded rows may have it.
int pcx_encoder_set_depth(pcx_encoder* encoder, int32_t depth)
{
    if (encoder == nullptr ||
        (depth != 0 && depth != 1 && depth != 4 && depth != 8 && depth != 24)) {
        return PCX_ERROR_ARGUMENT;
    }
    encoder->depth = depth;
    return PCX_OK;
}

int pcx_encoder_set_resolution(pcx_encoder* encoder, int32_t x_dpi, int32_t y_dpi)
{
    // Either both directions are given or neither: 300 by 0 is refused, while 0 by 0 takes back an
    // earlier setting.
    if (encoder == nullptr || x_dpi < 0 || y_dpi < 0 || x_dpi > 65535 || y_dpi > 65535 ||
        (x_dpi == 0) != (y_dpi == 0)) {
        return PCX_ERROR_ARGUMENT;
    }
    encoder->xDpi = x_dpi;
    encoder->yDpi = y_dpi;
    return PCX_OK;
}

int pcx_encoder_set_progress(pcx_encoder* encoder, pcx_progress_fn progress, void* user)
{
    if (encoder == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    encoder->controls.progress = progress;
    encoder->controls.progressUser = user;
    return PCX_OK;
}

int pcx_encoder_set_cancel_flag(pcx_encoder* encoder, const volatile sig_atomic_t* flag)
{
    if (encoder == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    encoder->controls.cancelFlag = flag;
    return PCX_OK;
}

// Like its decoder counterpart, it acts on an encoding already under way and is forgotten by the
// next one.
void pcx_encoder_cancel(pcx_encoder* encoder)
{
    if (encoder != nullptr) {
        encoder->controls.cancelNow.store(1);
    }
}

// The file is collected in the sink and then copied to a block the caller can free, so both copies
// exist for a moment. On failure the outputs stay null and 0.
int pcx_encoder_encode_to_memory(pcx_encoder* encoder, void** out, size_t* out_size)
{
    if (encoder == nullptr || out == nullptr || out_size == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    *out = nullptr;
    *out_size = 0;
    PCX_GUARD({
        MemorySink sink;
        const int status = Encode(encoder, &sink);
        return status != PCX_OK ? status : MemoryOut(sink, out, out_size);
    })
}

// Pieces are passed on while the encoding runs, so after a failure the callback may already have
// received part of a file, which the caller must discard.
int pcx_encoder_encode_to_callback(pcx_encoder* encoder, pcx_write_fn write, void* user)
{
    if (encoder == nullptr || write == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    PCX_GUARD({
        CallbackSink sink(write, user);
        return Encode(encoder, &sink);
    })
}

// A failure may leave part of a PCX file in the output; nothing is rolled back.
int pcx_encoder_encode_to_file(pcx_encoder* encoder, FILE* file)
{
    if (encoder == nullptr || file == nullptr) {
        return PCX_ERROR_ARGUMENT;
    }
    PCX_GUARD({
        FileSink sink(file);
        return Encode(encoder, &sink);
    })
}

// Mostly of use after a depth of 0, to learn which one was chosen. Gives 0 for a null context or
// before the first success.
int32_t pcx_encoder_depth(const pcx_encoder* encoder)
{
    return encoder == nullptr ? 0 : encoder->writtenDepth;
}

}  // extern "C"
