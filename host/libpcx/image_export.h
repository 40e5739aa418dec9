// Writing a PCX file through the filter's export command: the image
// described in a record of its own, rows fetched from the caller as the
// filter asks for them (top row first), bytes handed to a sink in order.
#ifndef PCXFLT_LIBPCX_IMAGE_EXPORT_H
#define PCXFLT_LIBPCX_IMAGE_EXPORT_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "filter_module.h"
#include "image_import.h"

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False when the bytes could not be written.
    virtual bool Write(const void* data, size_t size) = 0;
};

struct EncodeRequest {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;  // 1, 4, 8 or 24
    int32_t xPixelsPerKm = 0;  // 0: the filter takes the screen's
    int32_t yPixelsPerKm = 0;
    std::vector<uint8_t> paletteBgr;  // the record's palette: entries of blue, green, red
    // Fills row y (from the top) as a bitmap row of `stride` bytes at the
    // depth; false refuses (the export then stops at its next write).
    std::function<bool(int32_t y, uint8_t* row, size_t stride)> fillRow;
    ConversationControls controls;
};

ConversationResult EncodePcx(const FilterModule* filter, const EncodeRequest& request,
                             ByteSink* sink);

#endif
