// A whole image decoded in horizontal bands at once, each band a
// conversation of its own with the filter on a thread of its own. A band's
// filter first passes over the rows above it, which costs about a third of
// what decoding them does, then decodes and delivers its own rows; so the upper
// bands are made taller, and all end together well before one conversation
// over the whole image would. Each band also writes its own rows out, so
// the cost of the output is shared too.
//
// The filter passes over rows consuming exactly what decoding them would,
// so a band's rows are the whole-image decoding's rows (a filter that does
// not, as a tiny probe file tells once per filter, gets no bands at all:
// every decoding in bands reports itself not clean). Whatever is not
// plain (a band cut short, refused, cancelled, without all its rows) is not
// judged band by band: the caller decodes the image once more on one
// conversation, which rewrites every row it delivers. Bad files pay twice,
// good files gain.
#ifndef PCXFLT_LIBPCX_BAND_DECODE_H
#define PCXFLT_LIBPCX_BAND_DECODE_H

#include <stdint.h>

#include <vector>

#include "byte_source.h"
#include "filter_module.h"
#include "image_import.h"

struct DecodeBand {
    int32_t top = 0;
    int32_t height = 0;
};

// What passing over a row costs beside decoding and delivering it, as
// measured for the shipped filter and the library's own row conversions.
extern const double kSkippedRowShare;

// Bands for `height` rows on `threads` threads at most, top to bottom,
// covering every row once: band k's thread passes over the rows of bands
// 0 to k-1 at `skippedRowShare` of a decoded row's cost, and the heights
// are chosen so that every band ends at about the same time. No band has
// fewer than `leastRows` rows; one band when two would not fit.
std::vector<DecodeBand> PlanDecodeBands(int32_t height, int threads, double skippedRowShare,
                                        int32_t leastRows);

// The bands the library uses for a whole-image decoding of `height` rows
// and `outputBytes` into memory: as many as `threads` says as
// pcx_set_threads takes it (0 the library's choice, 1 the calling thread
// alone, more an upper bound), no more than the usable processors; one
// band for an image too small to pay for the threads.
std::vector<DecodeBand> BandsForDecoding(int32_t height, int64_t outputBytes, int threads);

// Decodes `request` (a whole image; its controls may cancel, but must have
// no progress callback, since the bands' rows do not come in order) in
// `bands`, band 0 on the calling thread and every other band on a thread of
// its own. receivers[k] gets band k's rows: Begin with the band's height,
// then Row(y) for y from the band's top, counted from the image's top;
// receivers of different bands are called from different threads at once.
// `source` must allow concurrent reads.
//
// True when every band ended with PCX_OK and delivered all its rows: then
// every row is delivered exactly as one conversation over the whole image
// delivers it, and *result and *image are that conversation's. False
// otherwise, once every band's thread has ended: the image is to be
// decoded again serially.
bool DecodePcxInBands(const FilterModule* filter, ByteSource* source, const DecodeRequest& request,
                      const std::vector<DecodeBand>& bands, RowReceiver* const* receivers,
                      FilterImage* image, ConversationResult* result);

#endif
