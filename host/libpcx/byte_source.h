// The bytes of a PCX file as the host library reads them: from memory,
// from a FILE* or from a caller's read and seek callbacks. Reads name
// their offset, so the filter's seeks cost nothing until bytes are needed.
#ifndef PCXFLT_LIBPCX_BYTE_SOURCE_H
#define PCXFLT_LIBPCX_BYTE_SOURCE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `count` bytes from `offset`; how many came, 0 at the end, -1
    // when reading failed.
    virtual int64_t ReadAt(int64_t offset, void* buffer, size_t count) = 0;
    // The length of the input in bytes, -1 when it is not known without
    // reading it all (a stream not yet at its end).
    virtual int64_t Size() = 0;
    // The length, reading to the end if it must; -1 when it cannot be told.
    virtual int64_t SizeByReading() { return Size(); }
    // Whether ReadAt and Size may be called from several threads at once
    // (a decoding in bands reads one input from each band's thread).
    virtual bool ConcurrentReads() const { return false; }
};

class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, size_t size);
    int64_t ReadAt(int64_t offset, void* buffer, size_t count) override;
    int64_t Size() override;
    bool ConcurrentReads() const override { return true; }
    const uint8_t* Data() const { return data_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// A FILE* that can seek; the file's own position is left where reading
// ended.
class FileSource : public ByteSource {
public:
    explicit FileSource(FILE* file);
    int64_t ReadAt(int64_t offset, void* buffer, size_t count) override;
    int64_t Size() override;

private:
    FILE* file_;
    int64_t position_ = -1;  // where the file stands, -1 when not known
    int64_t size_ = -2;      // -2 until asked
};

// Read and seek functions of the C interface's shape.
typedef size_t (*SourceReadFunction)(void* user, void* buffer, size_t size);
typedef int64_t (*SourceSeekFunction)(void* user, int64_t offset, int origin);

class CallbackSource : public ByteSource {
public:
    CallbackSource(SourceReadFunction read, SourceSeekFunction seek, void* user);
    int64_t ReadAt(int64_t offset, void* buffer, size_t count) override;
    int64_t Size() override;

private:
    SourceReadFunction read_;
    SourceSeekFunction seek_;
    void* user_;
    int64_t position_ = -1;
    int64_t size_ = -2;
};

#endif
