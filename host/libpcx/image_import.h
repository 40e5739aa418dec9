// Reading a PCX file through the filter: the query, then the import of the
// whole image, a region or a scaled copy, each on a record of its own that
// is released whatever the outcome.
//
// The host adds what the filter leaves to it:
//  - a body too short for the rows the import reads (at least 2 coded bytes
//    for 63 decoded ones) is refused before decoding;
//  - where the input ends is told exactly: a cut that loses a wanted pixel
//    is "cut short"; missing bytes that are only the padding at the end of
//    the last plane line lose nothing; an 8-bit file cut inside its
//    trailing palette is cut short, one that never had a palette is not;
//  - once the input has ended, the filter is served long runs of zeros
//    (what it makes of missing bytes anyway, 63 at a time instead of one a
//    read) and the next row is refused, unless the caller wants the whole
//    image regardless (`partial`);
//  - cancellation (a flag set from anywhere, a signal handler included)
//    refuses the filter's next refusable callback and serves it long runs
//    meanwhile, so even rows skipped with no callback end promptly.
#ifndef PCXFLT_LIBPCX_IMAGE_IMPORT_H
#define PCXFLT_LIBPCX_IMAGE_IMPORT_H

#include <signal.h>
#include <stdint.h>

#include <atomic>
#include <functional>

#include "byte_source.h"
#include "coded_body.h"
#include "filter_module.h"
#include "fltclipdata.h"

// The image as the filter describes it.
struct FilterImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;  // of the rows the filter delivers: 1, 2, 4, 8 or 24
    int32_t sourceBitsPerPixel = 0;
    int32_t paletteSize = 0;  // entries; 0 for true colour
    uint8_t paletteRgb[256 * 3] = {};
    int32_t xPixelsPerKm = 0;  // the filter's unit: pixels per 1000 metres
    int32_t yPixelsPerKm = 0;
    bool noPalette = false;  // an 8-bit file without its trailing palette: colours black
    int32_t queryCode = 0;   // what the query left in ErrorCode (0, FLTERR_FORMAT, FLTERR_READ)
    PcxLayout layout;        // the header as the host reads it
};

// Progress and cancellation of one conversation.
struct ConversationControls {
    const volatile sig_atomic_t* cancelFlag = nullptr;
    const std::atomic<int>* cancelNow = nullptr;
    bool (*cancelRequested)() = nullptr;
    // Percent done, from 0 to 100; false stops the work.
    std::function<bool(int percent)> progress;

    bool Cancelled() const
    {
        return (cancelFlag != nullptr && *cancelFlag != 0) ||
               (cancelNow != nullptr && cancelNow->load(std::memory_order_relaxed) != 0) ||
               (cancelRequested != nullptr && cancelRequested());
    }
};

struct DecodeRequest {
    enum class Kind { Whole, Region, Scaled };
    Kind kind = Kind::Whole;
    int32_t left = 0;  // Region: the rectangle, inside the image
    int32_t top = 0;
    int32_t width = 0;  // Region: its size; Scaled: the size to deliver
    int32_t height = 0;
    bool partial = false;  // a cut-short file decoded to its end all the same
    // Whole: only the rows [bandTop, bandTop + bandHeight) of the image, as
    // one band of a whole-image decoding (0: every row). The input is judged
    // as for the whole image: a body too short for it is refused before
    // decoding, and an end inside the band loses rows unless the band is the
    // image's last.
    int32_t bandTop = 0;
    int32_t bandHeight = 0;
    ConversationControls controls;
};

// Where the rows go.
class RowReceiver {
public:
    virtual ~RowReceiver() = default;
    // The rows of `width` x `height` pixels are about to come; false refuses.
    virtual bool Begin(const FilterImage& image, int32_t width, int32_t height) = 0;
    // Row y, counted from the top: `width` pixels packed at the image's
    // depth from its first bit (24 bits: blue, green, red). False stops.
    virtual bool Row(int32_t y, const uint8_t* pixels) = 0;
};

struct ConversationResult {
    int status = 0;          // PCX_OK or a PCX_ERROR_ status of pcx.h
    int32_t filterCode = 0;  // what the filter left in ErrorCode
    bool described = false;  // the filter's query took the file
    bool cutShort = false;   // the input lost wanted pixels (decoded all the same when partial)
    int32_t rowsDelivered = 0;
};

// Called with the record the filter described, before it is released (for
// what only the host's own libraries can read off it, such as the
// compression text).
using RecordInspector = std::function<void(const FLTCLIPDATA& record)>;

// The query alone.
ConversationResult DescribePcx(const FilterModule* filter, ByteSource* source, FilterImage* image,
                               const RecordInspector& inspect = nullptr);
// The query and the import; `image` gets the description.
ConversationResult DecodePcx(const FilterModule* filter, ByteSource* source,
                             const DecodeRequest& request, RowReceiver* receiver,
                             FilterImage* image);

#endif
