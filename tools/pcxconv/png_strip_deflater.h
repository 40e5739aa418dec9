// The zlib stream of a PNG's image data, made in strips: rows are gathered
// into strips of about the same number of bytes, each strip is filtered and
// deflated on its own (on worker threads when there are cores for them)
// and ends on a byte boundary after an empty stored block (a full flush),
// so the pieces join into one valid stream;
// their checksums are combined. The pieces go out in order through `sink`,
// one IDAT chunk each. The bytes do not depend on the number of threads.
#ifndef PCXCONV_PNG_STRIP_DEFLATER_H
#define PCXCONV_PNG_STRIP_DEFLATER_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "png_row_filter.h"

// zlib streams a strip after its history and ends it with a full flush;
// libdeflate packs each strip whole and alone, faster, and its final block
// is turned into one the next strip can follow.
enum class PngDeflateEngine { Zlib, Libdeflate };

struct PngDeflateSettings {
    PngDeflateEngine engine = PngDeflateEngine::Zlib;
    int level = 6;       // zlib's 1 to 9, libdeflate's 1 to 12
    // zlib only: Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE, ...
    int strategy = 0;
    PngFilterChoice filter = PngFilterChoice::Adaptive;
    // zlib only: deflateTune's match search limits; 0: the level's own.
    int goodLength = 0;
    int maxLazy = 0;
    int niceLength = 0;
    int maxChain = 0;
    // zlib only: a strip that packs to less than an eighth of its size is
    // packed again at this level with Z_FILTERED, the smaller kept (0: never).
    int repeatLevel = 0;
    // libdeflate only: a strip that libdeflate's fastest level packs to less
    // than an eighth of its size is packed by zlib at this level instead,
    // after its history (0: never).
    int zlibLevelForRepeats = 0;
};

// Takes the next piece of the stream in order; false stops everything.
typedef bool (*PngStreamSink)(void* context, const uint8_t* bytes, size_t count);

struct PngStrip;
struct PngStripWorkspace;

struct PngStripDeflater {
    PngDeflateSettings settings;
    size_t rowBytes = 0;
    size_t bytesPerPixel = 1;
    size_t stripRows = 1;
    size_t historyRows = 1;  // rows that make the 32 KiB deflate looks back on
    PngStreamSink sink = nullptr;
    void* sinkContext = nullptr;

    std::vector<std::unique_ptr<PngStrip>> strips;  // a ring, used in order
    size_t filling = 0;  // the strip taking rows
    size_t writing = 0;  // the next strip to go to the sink
    uint64_t stripsStarted = 0;
    uint32_t adler = 1;  // of everything handed to the sink so far
    bool failed = false;
    bool finished = false;  // the last piece went out

    std::unique_ptr<PngStripWorkspace> ownSpace;  // without workers: the caller's thread
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable workQueued;
    std::condition_variable workDone;
    std::deque<PngStrip*> queue;
    bool stopping = false;

    PngStripDeflater();
    PngStripDeflater(const PngStripDeflater&) = delete;
    PngStripDeflater& operator=(const PngStripDeflater&) = delete;
    ~PngStripDeflater();
};

// Worker threads for this process: one a core it may run on, none with
// only one (strips are then deflated on the caller's thread).
size_t PngDeflateThreads();
// False when memory or threads cannot be had.
bool StartPngStrips(PngStripDeflater* deflater, const PngDeflateSettings& settings,
                    size_t rowBytes, size_t bytesPerPixel, size_t threads, PngStreamSink sink,
                    void* sinkContext);
// Where the next raw row goes (`rowBytes` bytes); CommitPngStripRow adds it.
uint8_t* NextPngStripRow(PngStripDeflater* deflater);
bool CommitPngStripRow(PngStripDeflater* deflater);
// Deflates what is left, ends the stream and hands over the last piece.
bool FinishPngStrips(PngStripDeflater* deflater);
// Stops the workers; what was not finished is dropped.
void StopPngStrips(PngStripDeflater* deflater);

#endif
