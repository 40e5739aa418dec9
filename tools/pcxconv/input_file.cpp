#include "input_file.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cancel_signal.h"
#include "command_failure.h"

namespace {

// Pages are handed back in steps of this many bytes.
const size_t kReleaseStep = size_t(4) << 20;

// Reads a stream that cannot seek to its end.
void ReadAllOfStream(FILE* stream, InputFile* input)
{
    char chunk[1 << 16];
    for (;;) {
        const size_t got = fread(chunk, 1, sizeof(chunk), stream);
        input->memory.insert(input->memory.end(), chunk, chunk + got);
        if (got == sizeof(chunk)) {
            continue;
        }
        if (ferror(stream)) {
            if (CancelRequested()) {
                FailCancelled();
            }
            Fail(input->name + ": cannot read: " + strerror(errno));
        }
        return;
    }
}

}  // namespace

InputFile::~InputFile()
{
    if (mapped) {
        munmap(const_cast<uint8_t*>(bytes), size);
    }
    if (file != nullptr && closeFile) {
        fclose(file);
    }
}

void OpenInputFile(const std::string& path, InputFile* input)
{
    FILE* stream = nullptr;
    if (path == "-") {
        input->name = "standard input";
        stream = stdin;
    } else {
        input->name = path;
        struct stat info;
        if (stat(path.c_str(), &info) != 0) {
            Fail(path + ": " + strerror(errno));
        }
        if (S_ISDIR(info.st_mode)) {
            Fail(path + ": is a directory, not an image file");
        }
        stream = fopen(path.c_str(), "rb");
        if (stream == nullptr) {
            Fail(path + ": cannot open: " + strerror(errno));
        }
    }

    struct stat opened;
    const bool seekable = fstat(fileno(stream), &opened) == 0 && S_ISREG(opened.st_mode);
    if (seekable) {
        input->file = stream;
        input->closeFile = stream != stdin;
        if (stream == stdin) {
            // Standard input outlives this object: its buffer lives as long.
            static char standardInputBuffer[1 << 20];
            setvbuf(stream, standardInputBuffer, _IOFBF, sizeof(standardInputBuffer));
        } else {
            input->buffer.reset(new char[1 << 20]);
            setvbuf(stream, input->buffer.get(), _IOFBF, 1 << 20);
        }
        if (opened.st_size > 0) {
            void* view = mmap(nullptr, static_cast<size_t>(opened.st_size), PROT_READ, MAP_PRIVATE,
                              fileno(stream), 0);
            if (view != MAP_FAILED) {
                input->bytes = static_cast<const uint8_t*>(view);
                input->size = static_cast<size_t>(opened.st_size);
                input->mapped = true;
            }
        }
        return;
    }
    ReadAllOfStream(stream, input);
    if (stream != stdin) {
        fclose(stream);
    }
    // Memory read back through a stream, so that every reader sees a file.
    input->memory.reserve(1);  // a real buffer even for empty input
    input->bytes = input->memory.data();
    input->size = input->memory.size();
    input->file = fmemopen(input->memory.data(), input->memory.size(), "rb");
    if (input->file == nullptr) {
        Fail(input->name + ": cannot read: " + strerror(errno));
    }
    input->closeFile = true;
}

size_t ReadInput(InputFile* input, void* buffer, size_t count)
{
    if (input->bytes != nullptr) {
        // Straight from memory: one copy, no system call.
        const int64_t left = static_cast<int64_t>(input->size) - input->position;
        const size_t got = left <= 0 ? 0 : count < static_cast<size_t>(left) ? count : static_cast<size_t>(left);
        if (got == 0) {
            ++input->endOfFileReads;
            return 0;
        }
        memcpy(buffer, input->bytes + input->position, got);
        // The filter steps back a little at times, never far behind.
        if (static_cast<size_t>(input->position) > kReleaseStep) {
            ReleaseInputBefore(input, static_cast<size_t>(input->position) - kReleaseStep);
        }
        input->position += static_cast<int64_t>(got);
        return got;
    }
    const size_t got = fread(buffer, 1, count, input->file);
    if (got < count) {
        if (ferror(input->file)) {
            if (input->readErrno == 0) {
                input->readErrno = errno != 0 ? errno : EIO;
            }
            clearerr(input->file);
        } else if (got == 0) {
            ++input->endOfFileReads;
        }
    }
    return got;
}

bool SeekInput(InputFile* input, int64_t offset, int origin)
{
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (origin < 0 || origin > 2) {
        return false;
    }
    if (input->bytes != nullptr) {
        const int64_t base = origin == 1 ? input->position
                             : origin == 2 ? static_cast<int64_t>(input->size)
                                           : 0;
        if (base + offset < 0) {
            return false;
        }
        input->position = base + offset;
        return true;
    }
    clearerr(input->file);
    return fseeko(input->file, static_cast<off_t>(offset), whence) == 0;
}

std::vector<uint8_t> PeekInput(InputFile* input, size_t count)
{
    std::vector<uint8_t> bytes(count);
    SeekInput(input, 0, 0);
    bytes.resize(ReadInput(input, bytes.data(), count));
    SeekInput(input, 0, 0);
    fseeko(input->file, 0, SEEK_SET);  // for the image readers, which use the stream
    CheckInputErrors(*input);
    input->endOfFileReads = 0;
    return bytes;
}

void ReleaseInputBefore(InputFile* input, size_t offset)
{
    if (!input->mapped) {
        return;
    }
    offset = offset < input->size ? offset : input->size;
    if (offset < input->releasedBefore) {
        // Reading again from further back maps pages in again: start over.
        input->releasedBefore = 0;
    }
    if (offset < input->releasedBefore + kReleaseStep) {
        return;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t end = offset / page * page;
    uint8_t* base = const_cast<uint8_t*>(input->bytes);
    if (end > input->releasedBefore &&
        madvise(base + input->releasedBefore, end - input->releasedBefore, MADV_DONTNEED) == 0) {
        input->releasedBefore = end;
    }
}

void CheckInputErrors(const InputFile& input)
{
    if (input.readErrno != 0) {
        if (CancelRequested()) {
            FailCancelled();
        }
        Fail(input.name + ": cannot read: " + strerror(input.readErrno));
    }
}
