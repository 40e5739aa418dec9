#include "png_strip_deflater.h"

#include <string.h>

#include <new>
#include <utility>

#include <libdeflate.h>
#include <zlib.h>

#include "deflate_stream_join.h"
#include "processors.h"

namespace {

// Raw rows of one strip: large enough that the flush at its end and the
// history it starts without cost little, small enough that a strip for
// every worker and one more stays well under the memory of a row budget.
const size_t kStripBytes = 512 * 1024;
const size_t kMostThreads = 16;
// libdeflate's top levels (10 to 12, its near-optimal parse) take about
// 8 MiB a compressor: this many keep the whole under 64 MiB.
const int kFirstLargeLevel = 10;
const size_t kMostLargeCompressors = 4;
// zlib's default: 9 measured no faster and barely smaller.
const int kMemoryLevel = 8;
// How far back deflate looks.
const size_t kHistoryBytes = 32 * 1024;

enum class StripState { Filling, Queued, Done };

// Bytes that a resize leaves as they are: a strip's packed bytes are
// written before they are read, and zeroing the room for the next
// strip's (the compressor's bound, several times what it uses) every
// time would cost more than the copy of a row.
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept
    {
    }
    template <typename U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* at, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
};

typedef std::vector<uint8_t, UnfilledAllocator<uint8_t>> PackedBytes;

// The zlib header's check bits make CMF x 256 + FLG a multiple of 31;
// FLEVEL tells readers roughly how hard the writer tried.
void ZlibHeader(int level, uint8_t header[2])
{
    const unsigned cmf = 0x78;  // deflate, 32 KiB window
    const unsigned flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    header[0] = static_cast<uint8_t>(cmf);
    header[1] = static_cast<uint8_t>(flg);
}

}  // namespace

struct PngStrip {
    // Rows before the strip's own, then its rows, each after a byte for
    // its filter type (None), so that unfiltered rows are deflated where
    // they are. The first of those earlier rows is only what the next one
    // is filtered against (zeros before the image); the others are the end
    // of the previous strip, filtered again to give deflate the history it
    // would have had (none when the strip is packed alone).
    std::vector<uint8_t> raw;
    size_t contextRows = 1;
    size_t rows = 0;
    bool first = false;
    bool last = false;
    StripState state = StripState::Filling;
    bool failed = false;
    PackedBytes out;  // the strip's piece of the stream
    uint32_t adler = 1;        // of the strip's filtered bytes
    size_t filteredBytes = 0;
};

// A raw deflater, made when first needed and reset for every strip.
struct StripStream {
    z_stream z;
    bool started = false;

    StripStream() { memset(&z, 0, sizeof(z)); }
    ~StripStream()
    {
        if (started) {
            deflateEnd(&z);
        }
    }
};

struct WholeStripCompressor {
    libdeflate_compressor* compressor = nullptr;
    ~WholeStripCompressor()
    {
        if (compressor != nullptr) {
            libdeflate_free_compressor(compressor);
        }
    }
};

// What one thread that compresses strips keeps from strip to strip.
struct PngStripWorkspace {
    WholeStripCompressor whole;
    StripStream main;
    StripStream repeats;
    std::vector<uint8_t> filtered;  // the history, then the strip
    std::vector<uint8_t> scratch;
    PackedBytes second;             // the strip packed the other way
    WholeStripCompressor probe;
    PackedBytes other;              // the strip packed by the probe
};

namespace {

bool ReadyStream(StripStream* stream, int level, int strategy, const PngDeflateSettings& tune)
{
    z_stream& z = stream->z;
    if (!stream->started) {
        // Raw deflate: the zlib header and checksum are the writer's.
        if (deflateInit2(&z, level, Z_DEFLATED, -15, kMemoryLevel, strategy) != Z_OK) {
            return false;
        }
        stream->started = true;
    } else if (deflateReset(&z) != Z_OK) {
        return false;
    }
    // After the reset, which puts back the level's own limits.
    return tune.maxChain == 0 || deflateTune(&z, tune.goodLength, tune.maxLazy, tune.niceLength,
                                             tune.maxChain) == Z_OK;
}

// Deflates `count` bytes after `history` bytes of dictionary into `out`
// from `head` on; false when zlib fails.
bool Pack(StripStream* stream, const uint8_t* bytes, size_t history, size_t count, bool last,
          PackedBytes* out, size_t head)
{
    z_stream& z = stream->z;
    if (history > 0 && deflateSetDictionary(&z, bytes, static_cast<uInt>(history)) != Z_OK) {
        return false;
    }
    out->resize(head + deflateBound(&z, count) + 16);
    z.next_in = const_cast<uint8_t*>(bytes + history);
    z.avail_in = static_cast<uInt>(count);
    const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
    size_t used = head;
    for (;;) {
        z.next_out = out->data() + used;
        z.avail_out = static_cast<uInt>(out->size() - used);
        const int result = deflate(&z, flush);
        used = out->size() - z.avail_out;
        if (result == Z_STREAM_ERROR) {
            return false;
        }
        if (last ? result == Z_STREAM_END : z.avail_out != 0) {
            break;
        }
        out->resize(out->size() * 2);
    }
    out->resize(used);
    return true;
}

// The strip alone, without the history, as one stream whose final block
// is made to continue unless the strip is the last.
bool PackWhole(WholeStripCompressor* whole, int level, const uint8_t* bytes, size_t count,
               bool last, PackedBytes* out, size_t head)
{
    if (whole->compressor == nullptr) {
        whole->compressor = libdeflate_alloc_compressor(level);
        if (whole->compressor == nullptr) {
            return false;
        }
    }
    const size_t bound = libdeflate_deflate_compress_bound(whole->compressor, count);
    out->resize(head + bound + kDeflateContinueSlack);
    const size_t packed =
        libdeflate_deflate_compress(whole->compressor, bytes, count, out->data() + head, bound);
    size_t used = packed;
    if (packed == 0 || (!last && !ContinueDeflateStream(out->data() + head, packed, &used))) {
        return false;
    }
    out->resize(head + used);
    return true;
}

// The strip after its history, ending in a full flush (or the end).
bool PackStreamed(PngStripWorkspace* space, const PngDeflateSettings& settings,
                  const uint8_t* bytes, size_t history, const PngStrip& strip,
                  PackedBytes* out, size_t head)
{
    if (!ReadyStream(&space->main, settings.level, settings.strategy, settings) ||
        !Pack(&space->main, bytes, history, strip.filteredBytes, strip.last, out, head)) {
        return false;
    }
    // Runs pack well without looking back further; what packs far better
    // than that is made of repeats, which a search for matches finds.
    if (settings.repeatLevel > 0 && (out->size() - head) * 8 < strip.filteredBytes) {
        if (!ReadyStream(&space->repeats, settings.repeatLevel, Z_FILTERED, PngDeflateSettings()) ||
            !Pack(&space->repeats, bytes, history, strip.filteredBytes, strip.last,
                  &space->second, head)) {
            return false;
        }
        if (space->second.size() < out->size()) {
            out->swap(space->second);
        }
    }
    return true;
}

bool DeflateStrip(const PngStripDeflater& deflater, PngStrip* strip, PngStripWorkspace* space)
{
    const PngDeflateSettings& settings = deflater.settings;
    const size_t rowBytes = deflater.rowBytes;
    const size_t line = rowBytes + 1;
    const size_t lines = strip->contextRows - 1 + strip->rows;
    // Rows with their type bytes, the first context row left out.
    const uint8_t* filtered = strip->raw.data() + line;
    if (settings.filter != PngFilterChoice::None) {
        space->filtered.resize(lines * line);
        space->scratch.resize(4 * line);
        for (size_t r = 0; r < lines; ++r) {
            const uint8_t* previous = strip->raw.data() + r * line + 1;
            FilterPngRow(settings.filter, previous, previous + line, rowBytes,
                         deflater.bytesPerPixel, space->filtered.data() + r * line,
                         space->scratch.data());
        }
        filtered = space->filtered.data();
    }
    const size_t historyLines = (strip->contextRows - 1) * line;
    const size_t history = historyLines < kHistoryBytes ? historyLines : kHistoryBytes;
    const uint8_t* bytes = filtered + historyLines - history;
    strip->filteredBytes = strip->rows * line;
    // libdeflate's is several times faster than zlib's, the same sum.
    strip->adler = libdeflate_adler32(1, bytes + history, strip->filteredBytes);

    const size_t head = strip->first ? 2 : 0;
    if (settings.engine == PngDeflateEngine::Libdeflate) {
        // Both end on a byte and reach back no further than the bytes
        // before them, so each strip may be packed either way. On strips
        // made of repeats zlib's search packs tighter, and there libdeflate's
        // top levels are slow: a quick packing tells which strips those are.
        bool repeats = false;
        if (settings.zlibLevelForRepeats > 0) {
            if (!PackWhole(&space->probe, 1, bytes + history, strip->filteredBytes, true,
                           &space->other, 0)) {
                return false;
            }
            repeats = space->other.size() * 8 < strip->filteredBytes;
        }
        if (repeats) {
            PngDeflateSettings zlib;
            zlib.level = settings.zlibLevelForRepeats;
            if (!PackStreamed(space, zlib, bytes, history, *strip, &strip->out, head)) {
                return false;
            }
        } else if (!PackWhole(&space->whole, settings.level, bytes + history,
                              strip->filteredBytes, strip->last, &strip->out, head)) {
            return false;
        }
    } else if (!PackStreamed(space, settings, bytes, history, *strip, &strip->out, head)) {
        return false;
    }
    if (strip->first) {
        ZlibHeader(settings.level, strip->out.data());
    }
    return true;
}

void RunWorker(PngStripDeflater* deflater)
{
    PngStripWorkspace space;
    std::unique_lock<std::mutex> guard(deflater->lock);
    for (;;) {
        deflater->workQueued.wait(guard,
                                  [&] { return deflater->stopping || !deflater->queue.empty(); });
        if (deflater->stopping) {
            return;
        }
        PngStrip* strip = deflater->queue.front();
        deflater->queue.pop_front();
        guard.unlock();
        const bool deflated = DeflateStrip(*deflater, strip, &space);
        guard.lock();
        strip->failed = !deflated;
        strip->state = StripState::Done;
        deflater->workDone.notify_all();
    }
}

// Hands the next strip to the sink; the last gets the stream's checksum.
bool WriteStrip(PngStripDeflater* deflater, PngStrip* strip)
{
    if (strip->failed) {
        return false;
    }
    deflater->adler = static_cast<uint32_t>(adler32_combine(
        deflater->adler, strip->adler, static_cast<z_off_t>(strip->filteredBytes)));
    if (strip->last) {
        const uint32_t adler = deflater->adler;
        const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24),
                                    static_cast<uint8_t>(adler >> 16),
                                    static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
        strip->out.insert(strip->out.end(), trailer, trailer + 4);
        deflater->finished = true;
    }
    return deflater->sink(deflater->sinkContext, strip->out.data(), strip->out.size());
}

// Writes the finished strips at the head of the ring; with `waitForOne`,
// waits until the strip at the head is finished and written.
bool WriteFinishedStrips(PngStripDeflater* deflater, bool waitForOne)
{
    const size_t count = deflater->strips.size();
    for (;;) {
        PngStrip* strip = deflater->strips[deflater->writing].get();
        {
            std::unique_lock<std::mutex> guard(deflater->lock);
            if (waitForOne) {
                deflater->workDone.wait(guard, [&] { return strip->state != StripState::Queued; });
            }
            if (strip->state != StripState::Done) {
                return true;
            }
        }
        if (!WriteStrip(deflater, strip)) {
            return false;
        }
        // Its rows stay: the strip after it may not have taken its history yet.
        strip->state = StripState::Filling;
        deflater->writing = (deflater->writing + 1) % count;
        waitForOne = false;
    }
}

// Starts the strip after `previous` with the end of it.
void BeginStrip(PngStripDeflater* deflater, PngStrip* strip, const PngStrip* previous)
{
    const size_t line = deflater->rowBytes + 1;
    if (previous == nullptr) {
        strip->contextRows = 1;
        strip->raw.assign((deflater->stripRows + 1) * line, 0);
    } else {
        const size_t available = previous->contextRows + previous->rows;
        const size_t wanted = deflater->historyRows + 1;
        strip->contextRows = available < wanted ? available : wanted;
        strip->raw.resize((strip->contextRows + deflater->stripRows) * line);
        memcpy(strip->raw.data(),
               previous->raw.data() + (available - strip->contextRows) * line,
               strip->contextRows * line);
    }
    strip->rows = 0;
    strip->first = deflater->stripsStarted == 0;
    strip->last = false;
    strip->failed = false;
    ++deflater->stripsStarted;
}

bool SubmitStrip(PngStripDeflater* deflater, bool last)
{
    PngStrip* strip = deflater->strips[deflater->filling].get();
    strip->last = last;
    if (deflater->workers.empty()) {
        strip->failed = !DeflateStrip(*deflater, strip, deflater->ownSpace.get());
        strip->state = StripState::Done;
    } else {
        std::lock_guard<std::mutex> guard(deflater->lock);
        strip->state = StripState::Queued;
        deflater->queue.push_back(strip);
        deflater->workQueued.notify_one();
    }
    if (last) {
        return true;
    }
    const size_t next = (deflater->filling + 1) % deflater->strips.size();
    if (next == deflater->writing && !WriteFinishedStrips(deflater, true)) {
        return false;
    }
    if (!WriteFinishedStrips(deflater, false)) {
        return false;
    }
    BeginStrip(deflater, deflater->strips[next].get(), strip);
    deflater->filling = next;
    return true;
}

}  // namespace

PngStripDeflater::PngStripDeflater() = default;

PngStripDeflater::~PngStripDeflater()
{
    StopPngStrips(this);
}

size_t PngDeflateThreads()
{
    const size_t count = UsableProcessors();
    if (count <= 1) {
        return 0;
    }
    return count < kMostThreads ? count : kMostThreads;
}

bool StartPngStrips(PngStripDeflater* deflater, const PngDeflateSettings& settings,
                    size_t rowBytes, size_t bytesPerPixel, size_t threads, PngStreamSink sink,
                    void* sinkContext)
{
    if (settings.engine == PngDeflateEngine::Libdeflate && settings.level >= kFirstLargeLevel &&
        threads > kMostLargeCompressors) {
        threads = kMostLargeCompressors;
    }
    deflater->settings = settings;
    deflater->rowBytes = rowBytes;
    deflater->bytesPerPixel = bytesPerPixel < 1 ? 1 : bytesPerPixel;
    deflater->stripRows = rowBytes >= kStripBytes ? 1 : kStripBytes / rowBytes;
    // libdeflate packs a strip alone: its history is for zlib's strips.
    const bool history =
        settings.engine == PngDeflateEngine::Zlib || settings.zlibLevelForRepeats > 0;
    deflater->historyRows = history ? (kHistoryBytes + rowBytes) / (rowBytes + 1) : 0;
    deflater->sink = sink;
    deflater->sinkContext = sinkContext;
    // Two strips to alternate on one thread; with workers, one a worker
    // and two more, so that one fills while the head waits to be written.
    const size_t count = threads == 0 ? 2 : threads + 2;
    for (size_t i = 0; i < count; ++i) {
        deflater->strips.push_back(std::unique_ptr<PngStrip>(new PngStrip));
    }
    BeginStrip(deflater, deflater->strips[0].get(), nullptr);
    if (threads == 0) {
        deflater->ownSpace.reset(new PngStripWorkspace);
        return true;
    }
    try {
        for (size_t i = 0; i < threads; ++i) {
            deflater->workers.emplace_back(RunWorker, deflater);
        }
    } catch (const std::system_error&) {
        StopPngStrips(deflater);
        return false;
    }
    return true;
}

uint8_t* NextPngStripRow(PngStripDeflater* deflater)
{
    PngStrip* strip = deflater->strips[deflater->filling].get();
    uint8_t* line = strip->raw.data() + (strip->contextRows + strip->rows) * (deflater->rowBytes + 1);
    line[0] = 0;  // the filter type None, for the rows deflated where they are
    return line + 1;
}

bool CommitPngStripRow(PngStripDeflater* deflater)
{
    if (deflater->failed) {
        return false;
    }
    PngStrip* strip = deflater->strips[deflater->filling].get();
    if (++strip->rows == deflater->stripRows && !SubmitStrip(deflater, false)) {
        deflater->failed = true;
    }
    return !deflater->failed;
}

bool FinishPngStrips(PngStripDeflater* deflater)
{
    if (deflater->failed) {
        return false;
    }
    SubmitStrip(deflater, true);
    while (!deflater->finished) {
        if (!WriteFinishedStrips(deflater, true)) {
            deflater->failed = true;
            return false;
        }
    }
    return true;
}

void StopPngStrips(PngStripDeflater* deflater)
{
    {
        std::lock_guard<std::mutex> guard(deflater->lock);
        deflater->stopping = true;
        deflater->workQueued.notify_all();
    }
    for (std::thread& worker : deflater->workers) {
        worker.join();
    }
    deflater->workers.clear();
}
