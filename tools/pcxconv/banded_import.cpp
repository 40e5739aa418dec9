#include "banded_import.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <vector>

#include "band_decode.h"
#include "byte_source.h"
#include "cancel_signal.h"
#include "command_failure.h"
#include "planned_processors.h"
#include "pnm_block_writer.h"
#include "pcxflt/pcx.h"

namespace {

// Pages of the mapped input well behind a band's reading are handed back,
// in steps, as the serial reader does: each band keeps its own place (a
// band that passes over rows reads ahead of the band above it, which maps
// again what it still needs).
const int64_t kReleaseStep = int64_t(1) << 20;

struct ReleasedPages {
    const void* source = nullptr;
    int64_t before = 0;  // pages below this offset handed back
};
thread_local ReleasedPages t_released;

// The mapped input as several bands read it at once: copies from the
// mapping (which the serial reader uses too, faster than a read call for
// each of the filter's small reads). A file that shrank fails the band;
// one conversation then reads the file again and tells what is wrong.
class ConcurrentInputSource : public ByteSource {
public:
    explicit ConcurrentInputSource(const InputFile& input) : mapped_(input.mapped), size_(input.size)
    {
        t_released = ReleasedPages();  // the calling thread's band; the others are new threads
    }
    int64_t ReadAt(int64_t offset, void* buffer, size_t count) override
    {
        if (offset < 0 || offset >= size_) {
            return 0;
        }
        const int64_t left = size_ - offset;
        count = count < static_cast<uint64_t>(left) ? count : static_cast<size_t>(left);
        if (!CopyFromMapping(buffer, mapped_ + offset, count, static_cast<size_t>(left) - count)) {
            return -1;
        }
        ReleaseBehind(offset);
        return static_cast<int64_t>(count);
    }
    int64_t Size() override { return size_; }
    bool ConcurrentReads() const override { return true; }

private:
    void ReleaseBehind(int64_t offset)
    {
        ReleasedPages& released = t_released;
        if (released.source != this || offset < released.before) {
            released.source = this;
            released.before = 0;
        }
        if (offset - released.before < 2 * kReleaseStep) {
            return;
        }
        const int64_t page = sysconf(_SC_PAGESIZE);
        const int64_t end = (offset - kReleaseStep) / page * page;
        if (madvise(const_cast<uint8_t*>(mapped_) + released.before,
                    static_cast<size_t>(end - released.before), MADV_DONTNEED) == 0) {
            released.before = end;
        }
    }

    const uint8_t* mapped_;
    int64_t size_;
};

// One band's rows, laid out a block at a time and written at their places,
// behind the band's decoding on a thread of the band's own (the system
// takes one write to the file at a time, so a band that waited for its
// turn would stop decoding). A failure to write refuses the row: the band
// has not ended cleanly.
class BandFileRows : public RowReceiver {
public:
    BandFileRows(const PnmRowWriter& pnm, const OutputFile& output, int64_t headerBytes)
        : pnm_(pnm), output_(output), headerBytes_(headerBytes)
    {
    }

    bool Begin(const FilterImage&, int32_t width, int32_t height) override
    {
        rowsLeft_ = height;
        bandBytes_ = int64_t{width} * height * 3;
        return true;
    }

    bool Row(int32_t y, const uint8_t* pixels) override
    {
        try {
            if (!started_) {
                started_ = true;
                StartPnmBlocks(&blocks_, pnm_, fileno(output_.file), output_.name,
                               headerBytes_ + static_cast<int64_t>(PnmByteRowBytes(pnm_)) * y,
                               bandBytes_, PnmBlockLayout::Ahead);
            }
            WritePnmBlockRow(&blocks_, pixels);
            if (--rowsLeft_ == 0) {
                FinishPnmBlocks(&blocks_);
            }
            return true;
        } catch (const CommandFailure&) {
        } catch (const std::bad_alloc&) {
        }
        return false;
    }

private:
    const PnmRowWriter& pnm_;
    const OutputFile& output_;
    int64_t headerBytes_;
    int64_t bandBytes_ = 0;
    bool started_ = false;
    PnmBlockWriter blocks_;
    int32_t rowsLeft_ = 0;
};

const int32_t kLeastBandRows = 16;
bool g_withoutBands = false;

std::vector<DecodeBand> BandsFor(int32_t height, int64_t outputBytes)
{
    const char* asked = getenv("PCXCONV_BANDS");
    if (asked != nullptr && asked[0] != '\0') {
        return PlanDecodeBands(height, atoi(asked), kSkippedRowShare, kLeastBandRows);
    }
    // On two processors the one conversation with its rows written behind
    // on the other measures faster: the lower band's passing over the rows
    // above it, and the bands' writes, which the system takes one at a time,
    // are not made up for.
    if (PlannedProcessors() < 3) {
        return std::vector<DecodeBand>();
    }
    return BandsForDecoding(height, outputBytes, 0);
}

}  // namespace

void ImportWithoutBands()
{
    g_withoutBands = true;
}

bool BandsCanCarry(const DecodeRequest& request, const InputFile& input, const ImageWriter& writer)
{
    return !g_withoutBands && request.kind == DecodeRequest::Kind::Whole && !request.controls.progress &&
           input.container == nullptr && input.mapped != nullptr && !input.shrank &&
           writer.format != ImageFileFormat::Png &&
           writer.format != ImageFileFormat::Pbm && !writer.output->temporaryPath.empty();
}

bool ImportInBands(const FilterModule* filter, InputFile* input, const DecodeRequest& request,
                   ImageWriter* writer, const ImageDescription& wanted, FilterImage* image,
                   ConversationResult* result)
{
    const int64_t outputBytes =
        int64_t{wanted.width} * wanted.height * (writer->format == ImageFileFormat::Pgm ? 1 : 3);
    const std::vector<DecodeBand> bands = BandsFor(wanted.height, outputBytes);
    if (bands.size() < 2) {
        return false;
    }
    FILE* file = writer->output->file;
    PnmRowWriter pnm;
    const bool started = StartPnmRows(&pnm, file, PnmKindOf(writer->format), wanted);
    const off_t headerBytes = started && fflush(file) == 0 ? ftello(file) : -1;
    bool written = false;
    if (headerBytes > 0 && pnm.byteRows) {
        std::vector<std::unique_ptr<BandFileRows>> rows;
        std::vector<RowReceiver*> receivers;
        for (size_t k = 0; k < bands.size(); ++k) {
            rows.emplace_back(new BandFileRows(pnm, *writer->output, headerBytes));
            receivers.push_back(rows.back().get());
        }
        ConcurrentInputSource source(*input);
        written = DecodePcxInBands(filter, &source, request, bands, receivers.data(), image, result);
    }
    DestroyPnmRowWriter(&pnm);
    if (!written) {
        RestartOutputFile(writer->output, 0);
    }
    return written;
}
