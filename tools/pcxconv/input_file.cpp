#include "input_file.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "cancel_signal.h"
#include "command_failure.h"

namespace {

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
        return;
    }
    ReadAllOfStream(stream, input);
    if (stream != stdin) {
        fclose(stream);
    }
    // Memory read back through a stream, so that every reader sees a file.
    input->memory.reserve(1);  // a real buffer even for empty input
    input->file = fmemopen(input->memory.data(), input->memory.size(), "rb");
    if (input->file == nullptr) {
        Fail(input->name + ": cannot read: " + strerror(errno));
    }
    input->closeFile = true;
}

size_t ReadInput(InputFile* input, void* buffer, size_t count)
{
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
    clearerr(input->file);
    return fseeko(input->file, static_cast<off_t>(offset), whence) == 0;
}

std::vector<uint8_t> PeekInput(InputFile* input, size_t count)
{
    std::vector<uint8_t> bytes(count);
    SeekInput(input, 0, 0);
    bytes.resize(ReadInput(input, bytes.data(), count));
    SeekInput(input, 0, 0);
    CheckInputErrors(*input);
    input->endOfFileReads = 0;
    return bytes;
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
