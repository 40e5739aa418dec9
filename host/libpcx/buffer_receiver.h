// Delivered rows converted into the caller's buffer. For a large image of
// palette indices wanted as RGB or RGBA the conversion may run on a thread
// of its own beside the filter's decoding: each row is copied into a small
// ring and the filter goes on at once, while the thread looks up the
// colours and writes the buffer (48 MB for a 4000 x 4000 RGB image, which
// costs the calling thread as much as the decoding itself).
#ifndef PCXFLT_LIBPCX_BUFFER_RECEIVER_H
#define PCXFLT_LIBPCX_BUFFER_RECEIVER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <thread>

#include "image_import.h"
#include "pixel_rows.h"
#include "row_ring.h"

class BufferReceiver : public RowReceiver {
public:
    // `mayUseThread` false keeps every row on the calling thread.
    BufferReceiver(int format, uint8_t* pixels, size_t stride, bool mayUseThread);
    ~BufferReceiver() override;
    BufferReceiver(const BufferReceiver&) = delete;
    BufferReceiver& operator=(const BufferReceiver&) = delete;

    int status = 0;  // PCX_ERROR_UNSUPPORTED when Begin refused the format

    bool Begin(const FilterImage& image, int32_t width, int32_t height) override;
    bool Row(int32_t y, const uint8_t* pixels) override;
    // Every row handed in is in the buffer and the thread, if one ran, has
    // ended. Called before the decoding returns, whatever its outcome.
    void Finish();

private:
    void ConvertRow(int32_t y, const uint8_t* row);
    void ConvertHandedRows();

    int format_;
    uint8_t* pixels_;
    size_t stride_;
    bool mayUseThread_;
    RowConversion conversion_;
    size_t rowBytes_ = 0;  // of a delivered row
    std::unique_ptr<RowRing> ring_;
    std::thread worker_;
};

#endif
