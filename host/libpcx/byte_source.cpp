/*
 * Answers reads at a named offset from memory, a FILE* or a pair of callbacks. The two stream
 * kinds remember where the stream stands and seek when a read starts elsewhere, so reads in order
 * follow on without seeking. A position of -1 means the place is unknown after a failure, which
 * makes the next read seek first. Since reads and size queries both move that position, one stream
 * object cannot serve several threads at once; the memory kind keeps no such state.
 */
#include "byte_source.h"

#include "read_copy.h"

namespace {

// The value a read callback returns for an error.
const size_t kReadError = static_cast<size_t>(-1);

int SeekFile(FILE* file, int64_t offset, int origin)
{
#if defined(_WIN32)
    return _fseeki64(file, offset, origin);
#else
    return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

int64_t TellFile(FILE* file)
{
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

}  // namespace

MemorySource::MemorySource(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(size)
{
}

int64_t MemorySource::ReadAt(int64_t offset, void* buffer, size_t count)
{
    if (offset < 0 || static_cast<uint64_t>(offset) >= size_) {
        return 0;
    }
    // Cannot wrap, as the offset is below size_ here. With 10 bytes, offset 8 and count 5, two are
    // left and two are copied.
    const size_t left = size_ - static_cast<size_t>(offset);
    const size_t got = count < left ? count : left;
    // The same copy as the benchmark host's reads, so figures taken there
    // hold for decodes from memory.
    CopyReadBytes(buffer, data_ + offset, got, left - got);
    return static_cast<int64_t>(got);
}

int64_t MemorySource::Size()
{
    return static_cast<int64_t>(size_);
}

FileSource::FileSource(FILE* file) : file_(file) {}

int64_t FileSource::ReadAt(int64_t offset, void* buffer, size_t count)
{
    if (offset != position_) {
        if (SeekFile(file_, offset, SEEK_SET) != 0) {
            position_ = -1;
            return -1;
        }
        position_ = offset;
    }
    const size_t got = fread(buffer, 1, count, file_);
    // A short count without ferror is the end of the file and is returned as it is.
    if (got < count && ferror(file_)) {
        clearerr(file_);
        position_ = -1;
        return got > 0 ? static_cast<int64_t>(got) : -1;
    }
    position_ += static_cast<int64_t>(got);
    return static_cast<int64_t>(got);
}

int64_t FileSource::Size()
{
    if (size_ == -2) {
        // Set before trying, so a failed measurement is remembered and not repeated.
        size_ = -1;
        if (SeekFile(file_, 0, SEEK_END) == 0) {
            const int64_t end = TellFile(file_);
            size_ = end < 0 ? -1 : end;
        }
        // Measuring moved the file to its end; without this the next read would trust a stale
        // position.
        position_ = size_;
    }
    return size_;
}

CallbackSource::CallbackSource(SourceReadFunction read, SourceSeekFunction seek, void* user)
    : read_(read), seek_(seek), user_(user)
{
}

int64_t CallbackSource::ReadAt(int64_t offset, void* buffer, size_t count)
{
    if (offset != position_) {
        if (seek_(user_, offset, SEEK_SET) != offset) {
            position_ = -1;
            return -1;
        }
        position_ = offset;
    }
    size_t total = 0;
    // A callback may hand over less than it was asked for before the end.
    while (total < count) {
        const size_t got = read_(user_, static_cast<uint8_t*>(buffer) + total, count - total);
        // A count above the room left is an error too: adding it would carry total past the
        // buffer.
        if (got == kReadError || got > count - total) {
            position_ = -1;
            return total > 0 ? static_cast<int64_t>(total) : -1;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    position_ += static_cast<int64_t>(total);
    return static_cast<int64_t>(total);
}

int64_t CallbackSource::Size()
{
    if (size_ == -2) {
        size_ = seek_(user_, 0, SEEK_END);
        if (size_ < 0) {
            size_ = -1;
        }
        position_ = size_;
    }
    return size_;
}
