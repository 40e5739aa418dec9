// An input file as the program reads it: a named file or standard input
// ("-"). The filter seeks in its input, and so do the image readers, so
// input that cannot seek (a pipe, a terminal) is read into memory first
// and read back from there.
#ifndef PCXCONV_INPUT_FILE_H
#define PCXCONV_INPUT_FILE_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

struct InputFile {
    std::string name;  // for messages: the path, or "standard input"
    FILE* file = nullptr;
    bool closeFile = false;
    std::vector<uint8_t> memory;  // the whole input, when it could not seek
    // The whole input as bytes in memory: `memory`, or a regular file mapped
    // read-only (null when it could not be mapped). Readers of large raw
    // rasters take their rows from here without copying them.
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    bool mapped = false;
    int64_t position = 0;  // of ReadInput and SeekInput, when `bytes` is set
    size_t releasedBefore = 0;  // mapped pages below this are handed back
    std::unique_ptr<char[]> buffer;  // the stream's buffer, for few system calls (not zero-filled)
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
// Reads up to `count` bytes; fewer at the end of the file or after an error.
size_t ReadInput(InputFile* input, void* buffer, size_t count);
// fseek semantics (origin 0, 1, 2); false when the position is invalid.
bool SeekInput(InputFile* input, int64_t offset, int origin);
// The first bytes of the file, for recognising its format; the read
// position is back at the start afterwards.
std::vector<uint8_t> PeekInput(InputFile* input, size_t count);
// Hands the mapped pages wholly before `offset` back to the system, so a
// file read front to back keeps only a window of itself in memory: the
// program's memory stays in the order of a row, whatever the file's size.
// A later read there maps the pages in again.
void ReleaseInputBefore(InputFile* input, size_t offset);
// Throws the read error, if one occurred.
void CheckInputErrors(const InputFile& input);

#endif
