#include "buffer_receiver.h"

#include <string.h>

#include <new>
#include <system_error>

#include "pcxflt/pcx.h"

namespace {

// Small enough to stay in the second-level cache of the core that fills it
// (measured: faster than 2 MiB).
const size_t kRingBytes = size_t(256) << 10;

// Whether the thread is worth it: only where it takes over more than it is
// handed. Every byte handed to another core costs the decoding thread about
// as much as writing it out itself (as the benchmark shows for 24-bit rows
// turned into RGB, and palette indices copied), so only rows of palette
// indices expanded to RGB or RGBA, three or more bytes out for each byte
// handed over, gain from it.
bool ExpandsRows(int32_t bitsPerPixel, int format)
{
    return bitsPerPixel <= 8 && (format == PCX_FORMAT_RGB8 || format == PCX_FORMAT_RGBA8);
}

}  // namespace

BufferReceiver::BufferReceiver(int format, uint8_t* pixels, size_t stride, bool mayUseThread)
    : format_(format), pixels_(pixels), stride_(stride), mayUseThread_(mayUseThread)
{
}

BufferReceiver::~BufferReceiver()
{
    Finish();
}

bool BufferReceiver::Begin(const FilterImage& image, int32_t width, int32_t height)
{
    if (format_ == PCX_FORMAT_INDEXED8 && image.bitsPerPixel == 24) {
        status = PCX_ERROR_UNSUPPORTED;
        return false;
    }
    conversion_ =
        PlanRowConversion(width, image.bitsPerPixel, image.paletteRgb, image.paletteSize, format_);
    rowBytes_ = static_cast<size_t>((int64_t{width} * image.bitsPerPixel + 7) / 8);
    const int64_t outputBytes = int64_t{width} * static_cast<int64_t>(FormatPixelBytes(format_)) *
                                height;
    if (!mayUseThread_ || !ExpandsRows(image.bitsPerPixel, format_) ||
        !SecondThreadPaysOff(outputBytes)) {
        return true;
    }
    // Without memory or a thread for it, the rows stay on this thread.
    ring_.reset(new (std::nothrow) RowRing);
    if (ring_ == nullptr) {
        return true;
    }
    try {
        StartRowRing(ring_.get(), rowBytes_, kRingBytes);
        worker_ = std::thread(&BufferReceiver::ConvertHandedRows, this);
    } catch (const std::bad_alloc&) {
        ring_.reset();
    } catch (const std::system_error&) {
        ring_.reset();
    }
    return true;
}

bool BufferReceiver::Row(int32_t y, const uint8_t* pixels)
{
    if (ring_ == nullptr) {
        ConvertRow(y, pixels);
        return true;
    }
    // Rows come in order, so the thread counts them; the ring is stopped by
    // nobody, so there is always a row to fill once there is room.
    uint8_t* slot = RowToFill(ring_.get());
    memcpy(slot, pixels, rowBytes_);
    RowFilled(ring_.get());
    return true;
}

void BufferReceiver::Finish()
{
    if (worker_.joinable()) {
        CloseRowRing(ring_.get());
        worker_.join();
    }
}

void BufferReceiver::ConvertRow(int32_t y, const uint8_t* row)
{
    ConvertDeliveredRow(conversion_, row, pixels_ + static_cast<size_t>(y) * stride_);
}

void BufferReceiver::ConvertHandedRows()
{
    for (int32_t y = 0;; ++y) {
        const uint8_t* row = RowToTake(ring_.get());
        if (row == nullptr) {
            return;
        }
        ConvertRow(y, row);
        RowTaken(ring_.get());
    }
}
