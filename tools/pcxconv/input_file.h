// An input file as the program reads it: a named file or standard input
// ("-"). A regular file is mapped and copied from into the reader's buffer
// (faster than pread at the sizes the filter reads, by measurement), the
// pages behind the reading handed back so that memory stays in the order
// of the reads whatever the file's size; a file that shrinks meanwhile
// fails the read instead of the program; where it cannot be mapped, pread. The filter and the image readers seek, so
// input that cannot seek (a pipe, a terminal, a device) is read only as
// far as a reader has asked, and what was read is kept in an unnamed
// temporary file to seek in; with a bound (LimitStreamInput) on how much of
// it a reader may ask for.
#ifndef PCXCONV_INPUT_FILE_H
#define PCXCONV_INPUT_FILE_H

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

struct InputFile {
    std::string name;  // for messages: the path, or "standard input"
    int descriptor = -1;  // the file read with pread: the input itself, or the spool
    bool closeDescriptor = false;
    int64_t size = 0;     // a regular file's size; for a stream, the bytes read so far
    // A stream that cannot seek: the bytes read from it go to the spool.
    int stream = -1;
    bool closeStream = false;
    bool streamEnded = false;
    int64_t streamLimit = -1;  // the most bytes to read from the stream; -1: no bound
    bool streamLimitReached = false;

    // A part of another input read as a whole of its own (a DCX page):
    // bytes [containerOffset, containerOffset + size) of `container`.
    InputFile* container = nullptr;
    int64_t containerOffset = 0;
    // A regular file mapped read-only; pages below `releasedBefore` are
    // handed back.
    const uint8_t* mapped = nullptr;
    int64_t releasedBefore = 0;
    bool shrank = false;  // a mapped page was beyond the end of the file

    int64_t position = 0;  // of ReadInput and SeekInput
    // A small read is served from here, filled by one larger pread.
    std::unique_ptr<uint8_t[]> readAhead;  // not zero-filled: small inputs touch little of it
    int64_t readAheadAt = 0;
    size_t readAheadCount = 0;
    // The input as a stream for the readers that want one (libnetpbm), with
    // a position of its own.
    FILE* file = nullptr;
    std::unique_ptr<char[]> fileBuffer;
    int64_t filePosition = 0;

    // Who the input is, so that an output can be told apart from it.
    bool identified = false;
    dev_t device = 0;
    ino_t inode = 0;

    int readErrno = 0;            // the first read error, 0 while none
    int64_t endOfFileReads = 0;   // reads that found nothing left

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
};

// Opens `path` ("-": standard input). A missing file, a directory or a file
// that cannot be opened ends the command with a message naming it.
void OpenInputFile(const std::string& path, InputFile* input);
// Bytes [offset, offset + size) of `container` as an input of its own,
// named `name`; `container` must outlive it.
void OpenInputWindow(InputFile* container, int64_t offset, int64_t size, const std::string& name,
                     InputFile* input);
// The whole input as bytes in memory, for readers that walk all of it: a
// regular file mapped read-only (pages are read in as they are touched);
// false for input that cannot be mapped.
bool MapInput(InputFile* input, const uint8_t** bytes, size_t* size);
// At most `mostBytes` are read from an input that cannot seek; a reader that
// asks for more finds the input ended there, and CheckInputErrors fails.
// Regular files are not affected.
void LimitStreamInput(InputFile* input, int64_t mostBytes);
// Reads up to `count` bytes at the position; fewer at the end of the file
// or after an error.
size_t ReadInput(InputFile* input, void* buffer, size_t count);
// The same at `offset`, leaving the position alone.
size_t ReadInputAt(InputFile* input, int64_t offset, void* buffer, size_t count);
// fseek semantics (origin 0, 1, 2); false when the position is invalid.
bool SeekInput(InputFile* input, int64_t offset, int origin);
int64_t InputPosition(const InputFile& input);
// The first bytes of the file, for recognising its format; the read
// position is back at the start afterwards.
std::vector<uint8_t> PeekInput(InputFile* input, size_t count);
// Throws the read error, if one occurred.
void CheckInputErrors(const InputFile& input);

#endif
