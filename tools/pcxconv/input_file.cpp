/*
 * Serves reads at any offset, a seekable position and a stdio stream over one input, whether its
 * bytes come from a mapping, plain pread, a spooled stream or a window into another input. Every
 * read passes through ReadInputAt, which answers small ones from the read-ahead buffer and hands
 * the rest to ReadAt, where the source is chosen. ReadInput and the stdio stream each keep a
 * position of their own over that shared path. Failures while reading only shorten the result and
 * are recorded in the input, so a caller must end its reading with CheckInputErrors to tell an
 * error from the end of the file.
 */
#include "input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cancel_signal.h"
#include "command_failure.h"

namespace {

// Reads at least this large go straight into the reader's buffer; smaller
// ones (libpng's chunk headers, the format check) are served from one
// read-ahead buffer.
const size_t kDirectReadBytes = size_t(16) << 10;
// Must not be smaller than kDirectReadBytes: a read just below that size has to fit in the window
// as a whole.
const size_t kReadAheadBytes = size_t(64) << 10;
const size_t kStreamFileBuffer = size_t(64) << 10;
const size_t kReleaseStep = size_t(1) << 20;

// An unnamed file in the temporary folder: nothing is left behind, however
// the program ends.
int OpenSpool()
{
    const char* folder = getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') {
        folder = "/tmp";
    }
    // Not every file system supports O_TMPFILE. Where it fails, a named file is created and
    // unlinked at once, which leaves the descriptor usable and the space freed when it is closed.
    int descriptor = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        return descriptor;
    }
    std::string pattern = std::string(folder) + "/.pcxconv-input-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkostemp writes the final name over the X's, so it needs a writable array with its
    // terminating zero.
    name.push_back('\0');
    descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) {
        unlink(name.data());
    }
    return descriptor;
}

// Keeps the first error only, since later ones tend to follow from it. Zero in readErrno means no
// error, so a reason of zero is stored as EIO.
void NoteReadError(InputFile* input, int reason)
{
    if (input->readErrno == 0) {
        input->readErrno = reason != 0 ? reason : EIO;
    }
}

// Afterwards `stream` is -1, which stops further reading and a second close in the destructor,
// while `streamEnded` still tells that the bytes are in the spool. Standard input is left open
// because closeStream is false for it.
void EndStream(InputFile* input)
{
    input->streamEnded = true;
    if (input->closeStream) {
        close(input->stream);
    }
    input->stream = -1;
}

bool WriteAllAt(int descriptor, const uint8_t* bytes, size_t count, int64_t offset)
{
    while (count > 0) {
        const ssize_t put = pwrite(descriptor, bytes, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        count -= static_cast<size_t>(put);
        offset += put;
    }
    return true;
}

// Reads the stream on until the spool holds `end` bytes, the stream ends or
// the bound is passed. Only what a reader asks for is read: a pipe whose
// writer is slow is waited for no further than that.
void SpoolUpTo(InputFile* input, int64_t end)
{
    // Also returns here for regular files, windows and streams already ended, so callers need not
    // ask what kind of input they have.
    if (input->stream < 0) {
        return;
    }
    // With a bound of 100 and `end` at 500, `end` becomes 101. Once 100 bytes are spooled the loop
    // reads again: nothing more means the input fits, anything more sets streamLimitReached.
    if (input->streamLimit >= 0 && end > input->streamLimit) {
        end = input->streamLimit + 1;  // one byte more tells whether it goes on
    }
    uint8_t chunk[1 << 16];
    while (input->size < end) {
        // Asks for a whole chunk even when less is wanted: a pipe returns what it has without
        // waiting for the chunk to fill, and the surplus serves later reads.
        const ssize_t got = read(input->stream, chunk, sizeof(chunk));
        if (got < 0) {
            // An interrupted read is repeated unless the program is being cancelled. Then EINTR is
            // recorded and CheckInputErrors turns it into a cancellation.
            if (errno == EINTR && !CancelRequested()) {
                continue;
            }
            NoteReadError(input, errno);
            return;
        }
        if (got == 0) {
            EndStream(input);
            return;
        }
        size_t keep = static_cast<size_t>(got);
        // With a bound of 100, 90 bytes spooled and 64 read, 10 are kept and the rest dropped, so
        // `size` never passes the bound.
        if (input->streamLimit >= 0 && input->size + got > input->streamLimit) {
            keep = static_cast<size_t>(input->streamLimit - input->size);
            input->streamLimitReached = true;
        }
        if (!WriteAllAt(input->descriptor, chunk, keep, input->size)) {
            NoteReadError(input, errno);
            return;
        }
        // Advanced only after the write has succeeded: `size` is both the next write offset and
        // the promise that all bytes below it can be read back.
        input->size += static_cast<int64_t>(keep);
        if (input->streamLimitReached) {
            EndStream(input);
            return;
        }
    }
}

// The readers step back a little at times (the filter's look-ahead, a row
// read again), never far: pages well behind a read are handed back, in
// steps. A read from further back (a second reading) maps them in again.
void ReleaseBehind(InputFile* input, int64_t offset)
{
    // The read went back into pages already released, and these are mapped in again. Starting over
    // from 0 lets a later release cover them once more.
    if (offset < input->releasedBefore) {
        input->releasedBefore = 0;
        return;
    }
    const int64_t keep = int64_t(kReleaseStep);
    // Waits until two steps have gathered and releases all but the last, so madvise runs about
    // once a MiB. From 0, a read at 2 MiB releases the first MiB and the next release comes at 3
    // MiB.
    if (offset - input->releasedBefore < 2 * keep) {
        return;
    }
    const int64_t page = sysconf(_SC_PAGESIZE);
    // Rounded down to a page boundary, because madvise needs an aligned start and `end` becomes
    // the start of the next release.
    const int64_t end = (offset - keep) / page * page;
    uint8_t* base = const_cast<uint8_t*>(input->mapped);
    // The mapping is read-only, so dropping its pages loses nothing: they are read from the file
    // again when touched. If the call fails, the mark stays and a later read tries again.
    if (madvise(base + input->releasedBefore, static_cast<size_t>(end - input->releasedBefore),
                MADV_DONTNEED) == 0) {
        input->releasedBefore = end;
    }
}

// pread until `count` bytes, the end of the file or an error.
size_t ReadAt(InputFile* input, int64_t offset, uint8_t* buffer, size_t count)
{
    if (input->container != nullptr) {
        // Clipped to the window before the offset is shifted into the container. For a window of
        // 200 bytes at 1000, a read of 100 at 150 becomes 50 bytes at 1150.
        const int64_t left = input->size - offset;
        count = left <= 0 ? 0 : count < static_cast<uint64_t>(left) ? count : static_cast<size_t>(left);
        const size_t got = ReadInputAt(input->container, input->containerOffset + offset, buffer, count);
        // Readers check the window, not its container, so the container's error is copied over. An
        // error that stays recorded there reaches each later read of the window too.
        if (input->container->readErrno != 0) {
            NoteReadError(input, input->container->readErrno);
            input->shrank = input->container->shrank;
        }
        return got;
    }
    if (input->mapped != nullptr) {
        if (input->shrank) {
            return 0;  // each further touch would fault again
        }
        const int64_t left = input->size - offset;
        count = left <= 0 ? 0 : count < static_cast<uint64_t>(left) ? count : static_cast<size_t>(left);
        // The last argument is the number of mapped bytes after the copied ones: with 1000 bytes
        // mapped, 40 read at 900 leave 60. A failed copy is taken to mean that the file has
        // shrunk.
        if (count > 0 && !CopyFromMapping(buffer, input->mapped + offset, count,
                                        static_cast<size_t>(left) - count)) {
            input->shrank = true;
            NoteReadError(input, EIO);
            return 0;
        }
        ReleaseBehind(input, offset);
        return count;
    }
    // `streamEnded` is tested as well because `stream` is -1 by then, yet the count must still be
    // clipped to what the spool holds. A regular file that could not be mapped skips this and lets
    // pread find the end.
    if (input->stream >= 0 || input->streamEnded) {
        SpoolUpTo(input, offset + static_cast<int64_t>(count));
        const int64_t left = input->size - offset;
        count = left <= 0 ? 0 : count < static_cast<uint64_t>(left) ? count : static_cast<size_t>(left);
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(input->descriptor, buffer + done, count - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR && !CancelRequested()) {
                continue;
            }
            NoteReadError(input, errno);
            break;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

// Reads a stream to its end, or to its bound, as its size is unknown before that. For other inputs
// SpoolUpTo does nothing and the size is already right.
int64_t EndOfInput(InputFile* input)
{
    SpoolUpTo(input, INT64_MAX);
    return input->size;
}

ssize_t ReadFromCookie(void* cookie, char* buffer, size_t count)
{
    InputFile* input = static_cast<InputFile*>(cookie);
    const size_t got = ReadInputAt(input, input->filePosition, buffer, count);
    input->filePosition += static_cast<int64_t>(got);
    // An error is reported only when no bytes came with it. Bytes read before the error are
    // delivered first, and the next call returns -1.
    return got == 0 && input->readErrno != 0 ? -1 : static_cast<ssize_t>(got);
}

int SeekInCookie(void* cookie, off64_t* offset, int whence)
{
    InputFile* input = static_cast<InputFile*>(cookie);
    const int64_t base = whence == SEEK_CUR   ? input->filePosition
                         : whence == SEEK_END ? EndOfInput(input)
                                              : 0;
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    // A position past the end is accepted, and reads there return 0. The result must also go back
    // through `offset`, where stdio expects the new position.
    input->filePosition = base + *offset;
    *offset = input->filePosition;
    return 0;
}

void OpenStreamView(InputFile* input)
{
    cookie_io_functions_t functions;
    // The write and close callbacks stay null, so fclose leaves the descriptors alone and the
    // destructor of InputFile closes them.
    memset(&functions, 0, sizeof(functions));
    functions.read = ReadFromCookie;
    functions.seek = SeekInCookie;
    input->file = fopencookie(input, "rb", functions);
    if (input->file == nullptr) {
        Fail(input->name + ": cannot read: " + strerror(errno));
    }
    input->fileBuffer.reset(new char[kStreamFileBuffer]);
    // Has to come before the first read of the stream. The buffer belongs to the input and must
    // live until fclose.
    setvbuf(input->file, input->fileBuffer.get(), _IOFBF, kStreamFileBuffer);
}

}  // namespace

// The body runs before the members are destroyed, so fileBuffer still exists when fclose is
// called. A window has no mapping or descriptors of its own and leaves those of its container
// alone.
InputFile::~InputFile()
{
    if (mapped != nullptr) {
        munmap(const_cast<uint8_t*>(mapped), static_cast<size_t>(size));
    }
    if (file != nullptr) {
        fclose(file);
    }
    if (closeDescriptor && descriptor >= 0) {
        close(descriptor);
    }
    if (closeStream && stream >= 0) {
        close(stream);
    }
}

void OpenInputFile(const std::string& path, InputFile* input)
{
    int descriptor = STDIN_FILENO;
    bool ownDescriptor = false;
    if (path == "-") {
        input->name = "standard input";
    } else {
        input->name = path;
        struct stat info;
        if (stat(path.c_str(), &info) != 0) {
            Fail(path + ": " + strerror(errno));
        }
        // Checked by name before opening, since open with O_RDONLY succeeds on a directory.
        if (S_ISDIR(info.st_mode)) {
            Fail(path + ": is a directory, not an image file");
        }
        descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0) {
            if (errno == EINTR && CancelRequested()) {
                FailCancelled();
            }
            Fail(path + ": cannot open: " + strerror(errno));
        }
        ownDescriptor = true;
    }
    struct stat opened;
    if (fstat(descriptor, &opened) != 0) {
        // Nothing owns the descriptor yet, so it is closed by hand. The reason is saved first
        // because close may change errno.
        const int reason = errno;
        if (ownDescriptor) {
            close(descriptor);
        }
        Fail(input->name + ": cannot read: " + strerror(reason));
    }
    input->identified = true;
    // Taken from the open descriptor and not from the path, so it names the file really being read
    // even if the path is replaced later.
    input->device = opened.st_dev;
    input->inode = opened.st_ino;
    if (S_ISREG(opened.st_mode)) {
        input->descriptor = descriptor;
        input->closeDescriptor = ownDescriptor;
        input->size = opened.st_size;
        // mmap refuses a length of 0. An empty file, or one whose mapping fails, keeps `mapped`
        // null and is read with pread. Reading starts at byte 0 even if standard input was already
        // advanced.
        if (input->size > 0) {
            void* view = mmap(nullptr, static_cast<size_t>(input->size), PROT_READ, MAP_PRIVATE,
                              descriptor, 0);
            input->mapped = view != MAP_FAILED ? static_cast<const uint8_t*>(view) : nullptr;
        }
    } else {
        // From here `descriptor` is the spool, not the input itself, and `size` starts at 0 and
        // grows as SpoolUpTo reads.
        input->stream = descriptor;
        input->closeStream = ownDescriptor;
        input->descriptor = OpenSpool();
        if (input->descriptor < 0) {
            Fail(input->name + ": cannot keep what is read in a temporary file: " +
                 strerror(errno));
        }
        input->closeDescriptor = true;
    }
    input->readAhead.reset(new uint8_t[kReadAheadBytes]);
    OpenStreamView(input);
}

// The window has its own positions, read-ahead buffer and error state, but no descriptor. Its
// range is not compared with the container's size: where the container ends sooner, reads come
// back short.
void OpenInputWindow(InputFile* container, int64_t offset, int64_t size, const std::string& name,
                     InputFile* input)
{
    input->name = name;
    input->container = container;
    input->containerOffset = offset;
    input->size = size;
    input->streamLimit = container->streamLimit;
    input->identified = container->identified;
    input->device = container->device;
    input->inode = container->inode;
    input->readAhead.reset(new uint8_t[kReadAheadBytes]);
    OpenStreamView(input);
}

bool MapInput(InputFile* input, const uint8_t** bytes, size_t* size)
{
    // A window is refused even over a mapped container, and so is a stream that has ended, whose
    // bytes lie in the spool. The returned pointer is valid only until the input is destroyed.
    if (input->container != nullptr || input->stream >= 0 || input->streamEnded ||
        input->size <= 0) {
        return false;
    }
    if (input->mapped == nullptr) {
        return false;
    }
    *bytes = input->mapped;
    *size = static_cast<size_t>(input->size);
    return true;
}

// Set it before more than `mostBytes` have been read, because SpoolUpTo subtracts the spooled size
// from the bound. A negative value means no bound.
void LimitStreamInput(InputFile* input, int64_t mostBytes)
{
    input->streamLimit = mostBytes;
}

size_t ReadInputAt(InputFile* input, int64_t offset, void* buffer, size_t count)
{
    if (offset < 0 || count == 0) {
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // Mapped input gains nothing from a second copy, so it skips the window. Large reads leave the
    // window as it is, still valid for the small reads that follow.
    if (count >= kDirectReadBytes || input->mapped != nullptr) {
        return ReadAt(input, offset, out, count);
    }
    const int64_t windowEnd = input->readAheadAt + static_cast<int64_t>(input->readAheadCount);
    // The window must cover the whole request, or it is refilled from `offset`. A window of 65536
    // bytes at 1000 ends at 66536, so 8 bytes at 66530 cause a refill.
    if (offset < input->readAheadAt || offset + static_cast<int64_t>(count) > windowEnd) {
        // A stream is read no further than asked; the window then holds
        // what the spool already has beyond it.
        if (input->stream >= 0) {
            SpoolUpTo(input, offset + static_cast<int64_t>(count));
        }
        size_t fill = kReadAheadBytes;
        if (input->stream >= 0 || input->streamEnded) {
            // Limits the fill to bytes already spooled, as ReadAt would otherwise wait for a full
            // 64 KiB from the stream. If 8 bytes were asked for and the pipe gave 4096, the window
            // takes all 4096.
            const int64_t spooled = input->size - offset;
            fill = spooled <= 0 ? 0 : fill < static_cast<uint64_t>(spooled) ? fill : static_cast<size_t>(spooled);
        }
        input->readAheadAt = offset;
        input->readAheadCount = fill == 0 ? 0 : ReadAt(input, offset, input->readAhead.get(), fill);
    }
    const int64_t left = input->readAheadAt + static_cast<int64_t>(input->readAheadCount) - offset;
    const size_t got = left <= 0 ? 0 : count < static_cast<uint64_t>(left) ? count : static_cast<size_t>(left);
    memcpy(out, input->readAhead.get() + (offset - input->readAheadAt), got);
    return got;
}

size_t ReadInput(InputFile* input, void* buffer, size_t count)
{
    const size_t got = ReadInputAt(input, input->position, buffer, count);
    // Counts only reads that returned nothing, whether at the end or after an error. A shortened
    // read is not counted, but the empty one after it is.
    if (got == 0 && count > 0) {
        ++input->endOfFileReads;
    }
    input->position += static_cast<int64_t>(got);
    return got;
}

bool SeekInput(InputFile* input, int64_t offset, int origin)
{
    if (origin < 0 || origin > 2) {
        return false;
    }
    // Origin 2 on a stream reads it to its end first. A refused seek leaves the position
    // unchanged, and a position past the end is allowed.
    const int64_t base = origin == 1 ? input->position : origin == 2 ? EndOfInput(input) : 0;
    if (base + offset < 0) {
        return false;
    }
    input->position = base + offset;
    return true;
}

int64_t InputPosition(const InputFile& input)
{
    return input.position;
}

std::vector<uint8_t> PeekInput(InputFile* input, size_t count)
{
    std::vector<uint8_t> bytes(count);
    // Shrinks the result to what was there, so a short file gives fewer than `count` bytes. On a
    // stream these bytes stay in the spool and are read again from the start.
    bytes.resize(ReadInputAt(input, 0, bytes.data(), count));
    input->position = 0;
    CheckInputErrors(*input);
    input->endOfFileReads = 0;
    return bytes;
}

void CheckInputErrors(const InputFile& input)
{
    // A shrunken file has EIO in readErrno too, so it is passed over here to get its own message
    // below.
    if (input.readErrno != 0 && !input.shrank) {
        if (CancelRequested()) {
            FailCancelled();
        }
        Fail(input.name + ": cannot read: " + strerror(input.readErrno));
    }
    if (input.shrank) {
        Fail(input.name + ": the file was cut short while it was being read");
    }
    if (input.streamLimitReached) {
        Fail(input.name + ": goes on past " + std::to_string(input.streamLimit) +
             " bytes, more than a file of the image it describes holds");
    }
}
