#include "band_decode.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <system_error>
#include <thread>

#include "pcxflt/pcx.h"
#include "processors.h"

// Measured (the api benchmark's BM_BandedDecodeSplit, photographic files):
// the filter passes over a row in about a third of what decoding it and
// converting it takes (shares of 0.25 to 0.45 plan equally well, within
// the machine's noise).
const double kSkippedRowShare = 0.35;

namespace {

// Below this much output the threads' start and the extra queries cost
// more than the bands save (measured: bands pay from about 0.75 MB of RGB
// from 24-bit rows and 2 MB from palette rows).
const int64_t kLeastBandedBytes = int64_t(2) << 20;
// More bands gain less and less, each passing over more rows: two bands
// take ~0.7 of the serial time, three and four ~0.55-0.6.
const int kMostBands = 4;
const int32_t kLeastBandRows = 16;

// Rows of one band, numbered from the image's top.
class BandRows : public RowReceiver {
public:
    BandRows(RowReceiver* to, int32_t top) : to_(to), top_(top) {}
    bool Begin(const FilterImage& image, int32_t width, int32_t height) override
    {
        return to_->Begin(image, width, height);
    }
    bool Row(int32_t y, const uint8_t* pixels) override { return to_->Row(top_ + y, pixels); }

private:
    RowReceiver* to_;
    int32_t top_;
};

struct BandRun {
    DecodeBand band;
    RowReceiver* receiver = nullptr;
    FilterImage image;
    ConversationResult result;
};

void RunBand(const FilterModule* filter, ByteSource* source, const DecodeRequest* whole,
             BandRun* run) noexcept
{
    try {
        DecodeRequest request = *whole;
        request.bandTop = run->band.top;
        request.bandHeight = run->band.height;
        BandRows rows(run->receiver, run->band.top);
        run->result = DecodePcx(filter, source, request, &rows, &run->image);
    } catch (...) {
        run->result = ConversationResult();
        run->result.status = PCX_ERROR_NO_MEMORY;
    }
}

// Rows delivered as RGB into a buffer of the probe's own.
class ProbeRows : public RowReceiver {
public:
    uint8_t pixels[2][3] = {};
    bool Begin(const FilterImage& image, int32_t width, int32_t) override
    {
        return image.bitsPerPixel == 24 && width == 1;
    }
    bool Row(int32_t y, const uint8_t* bgr) override
    {
        if (y < 0 || y > 1) {
            return false;
        }
        memcpy(pixels[y], bgr, 3);
        return true;
    }
};

// Whether the filter passes over a row consuming what decoding it would:
// a marker of count 0 gives its byte once in both. A filter that passes
// it over as nothing (an older rule) shifts every row after it in a band,
// so its images are not decoded in bands. Asked once per filter (two tiny
// conversations).
bool SkipsAsItDecodes(const FilterModule* filter)
{
    static std::mutex lock;
    static std::vector<std::pair<FilterEntryProc, bool>> known;  // by entry point
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& entry : known) {
            if (entry.first == filter->entry) {
                return entry.second;
            }
        }
    }
    // Two rows of one 24-bit pixel; the first starts with a count of 0.
    static const uint8_t kBody[] = {0xC0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x0C};
    uint8_t file[128 + sizeof(kBody)] = {};
    file[0] = 10;  // manufacturer
    file[1] = 5;   // version
    file[2] = 1;   // run-length coded
    file[3] = 8;   // bits a plane
    file[10] = 1;  // Ymax: two rows
    file[65] = 3;  // planes
    file[66] = 1;  // bytes a line
    memcpy(file + 128, kBody, sizeof(kBody));
    MemorySource source(file, sizeof(file));
    FilterImage image;
    ProbeRows whole;
    const bool wholeDecoded =
        DecodePcx(filter, &source, DecodeRequest(), &whole, &image).status == PCX_OK;
    ProbeRows below;  // its one row comes as row 0
    DecodeRequest band;
    band.bandTop = 1;
    band.bandHeight = 1;
    const bool bandDecoded = DecodePcx(filter, &source, band, &below, &image).status == PCX_OK;
    const bool same = wholeDecoded && bandDecoded && memcmp(whole.pixels[1], below.pixels[0], 3) == 0;
    std::lock_guard<std::mutex> hold(lock);
    known.emplace_back(filter->entry, same);
    return same;
}

bool EndedCleanly(const BandRun& run)
{
    return run.result.status == PCX_OK && !run.result.cutShort &&
           run.result.rowsDelivered == run.band.height;
}

}  // namespace

std::vector<DecodeBand> PlanDecodeBands(int32_t height, int threads, double skippedRowShare,
                                        int32_t leastRows)
{
    const double kept = 1.0 - std::min(std::max(skippedRowShare, 0.0), 0.99);
    for (int count = std::max(threads, 1); count > 1; --count) {
        // Band k ends at skip(top_k) + height_k, the same T for every band:
        // height_k = T * kept^k, and the heights add up to the image's.
        const double firstShare =
            kept >= 1.0 ? 1.0 / count : (1.0 - kept) / (1.0 - pow(kept, count));
        std::vector<DecodeBand> bands(static_cast<size_t>(count));
        double share = firstShare;
        double top = 0;
        bool fits = true;
        for (int k = 0; k < count; ++k) {
            const int32_t from = static_cast<int32_t>(llround(top * height));
            top += share;
            share *= kept;
            const int32_t to = k + 1 == count ? height : static_cast<int32_t>(llround(top * height));
            bands[static_cast<size_t>(k)].top = from;
            bands[static_cast<size_t>(k)].height = to - from;
            fits = fits && to - from >= std::max(leastRows, 1);
        }
        if (fits) {
            return bands;
        }
    }
    DecodeBand all;
    all.height = height;
    return std::vector<DecodeBand>(1, all);
}

std::vector<DecodeBand> BandsForDecoding(int32_t height, int64_t outputBytes, int threads)
{
    int count = 1;
    if (threads != 1 && outputBytes >= kLeastBandedBytes) {
        const int usable = static_cast<int>(std::min<size_t>(UsableProcessors(), 64));
        count = std::min(threads > 1 ? threads : kMostBands, usable);
    }
    return PlanDecodeBands(height, count, kSkippedRowShare, kLeastBandRows);
}

bool DecodePcxInBands(const FilterModule* filter, ByteSource* source, const DecodeRequest& request,
                      const std::vector<DecodeBand>& bands, RowReceiver* const* receivers,
                      FilterImage* image, ConversationResult* result)
{
    if (!SkipsAsItDecodes(filter)) {
        return false;
    }
    std::vector<BandRun> runs(bands.size());
    for (size_t k = 0; k < bands.size(); ++k) {
        runs[k].band = bands[k];
        runs[k].receiver = receivers[k];
    }
    std::vector<std::thread> threads;
    threads.reserve(bands.size());
    std::vector<BandRun*> notStarted;
    notStarted.reserve(bands.size());
    for (size_t k = 1; k < runs.size(); ++k) {
        try {
            threads.emplace_back(RunBand, filter, source, &request, &runs[k]);
        } catch (...) {
            notStarted.push_back(&runs[k]);  // no thread for it: run here after the others
        }
    }
    if (!runs.empty()) {
        RunBand(filter, source, &request, &runs[0]);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (BandRun* run : notStarted) {
        RunBand(filter, source, &request, run);
    }
    // Clean bands that together are every row of the image, once.
    int32_t delivered = 0;
    for (const BandRun& run : runs) {
        if (!EndedCleanly(run) || run.band.top != delivered) {
            return false;
        }
        delivered += run.result.rowsDelivered;
    }
    if (runs.empty() || delivered != runs[0].image.height) {
        return false;
    }
    *image = runs[0].image;
    *result = runs[0].result;
    result->rowsDelivered = delivered;
    return true;
}
