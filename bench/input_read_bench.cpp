// How pcxconv reads a regular input file: mapped and copied from (the pages
// behind the reading handed back with madvise so memory stays in the order
// of the reads), against pread straight into the reader's buffer, which it
// uses where a file cannot be mapped. The same 256 MB file, already in the
// page cache, in the read sizes the filter asks for: two rows of a
// 4000-pixel 24-bit image, and its smallest buffer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const size_t kFileBytes = size_t(256) << 20;
// Pages handed back in steps of this many bytes.
const size_t kReleaseStep = size_t(4) << 20;

struct ReadFile {
    std::string path;
    int descriptor = -1;

    ~ReadFile()
    {
        if (descriptor >= 0) {
            close(descriptor);
            unlink(path.c_str());
        }
    }
};

const ReadFile& TheFile()
{
    static ReadFile file;
    if (file.descriptor >= 0) {
        return file;
    }
    const char* temp = getenv("TMPDIR");
    file.path = std::string(temp != nullptr ? temp : "/tmp") + "/pcxconv-read-bench-" +
                std::to_string(getpid());
    const int descriptor = open(file.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    std::vector<uint8_t> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    bool written = descriptor >= 0;
    for (size_t done = 0; written && done < kFileBytes; done += chunk.size()) {
        written = write(descriptor, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    }
    if (!written) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        unlink(file.path.c_str());
        return file;
    }
    file.descriptor = descriptor;
    return file;
}

void BM_ReadWithPread(benchmark::State& state)
{
    const ReadFile& file = TheFile();
    if (file.descriptor < 0) {
        state.SkipWithError("cannot write the file");
        return;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t offset = 0; offset < kFileBytes; offset += buffer.size()) {
            const ssize_t got = pread(file.descriptor, buffer.data(), buffer.size(),
                                      static_cast<off_t>(offset));
            sum += got > 0 ? buffer[static_cast<size_t>(got) - 1] : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// Reads smaller than a window served from one larger pread into a window
// that stays in the cache: two copies, far fewer system calls.
void BM_ReadThroughWindow(benchmark::State& state)
{
    const ReadFile& file = TheFile();
    if (file.descriptor < 0) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const size_t windowBytes = static_cast<size_t>(state.range(1));
    std::vector<uint8_t> window(windowBytes);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        uint64_t sum = 0;
        size_t windowAt = 0;
        size_t windowCount = 0;
        for (size_t offset = 0; offset < kFileBytes; offset += buffer.size()) {
            const size_t count = std::min(buffer.size(), kFileBytes - offset);
            if (offset + count > windowAt + windowCount) {
                windowAt = offset;
                const ssize_t got = pread(file.descriptor, window.data(), window.size(),
                                          static_cast<off_t>(offset));
                windowCount = got > 0 ? static_cast<size_t>(got) : 0;
            }
            memcpy(buffer.data(), window.data() + (offset - windowAt), count);
            sum += buffer[count - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_ReadMappedAndCopied(benchmark::State& state)
{
    const ReadFile& file = TheFile();
    if (file.descriptor < 0) {
        state.SkipWithError("cannot write the file");
        return;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Mapped afresh each time, as each run of the program maps its input.
        void* view = mmap(nullptr, kFileBytes, PROT_READ, MAP_PRIVATE, file.descriptor, 0);
        if (view == MAP_FAILED) {
            state.SkipWithError("cannot map the file");
            return;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(view);
        uint64_t sum = 0;
        size_t released = 0;
        for (size_t offset = 0; offset < kFileBytes; offset += buffer.size()) {
            const size_t count = std::min(buffer.size(), kFileBytes - offset);
            memcpy(buffer.data(), bytes + offset, count);
            sum += buffer[count - 1];
            if (offset > released + 2 * kReleaseStep) {
                const size_t end = offset - kReleaseStep;
                madvise(const_cast<uint8_t*>(bytes) + released, end - released, MADV_DONTNEED);
                released = end;
            }
        }
        munmap(view, kFileBytes);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

BENCHMARK(BM_ReadWithPread)->Arg(24000)->Arg(2048)->Arg(262144)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadThroughWindow)
    ->Args({24000, 262144})
    ->Args({2048, 262144})
    ->Args({24000, 1 << 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadMappedAndCopied)->Arg(24000)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
