// The output of a conversion. A regular file (or a name that does not exist
// yet) is written under a temporary name beside its final one and renamed
// only when the conversion has succeeded, so that a failure never leaves a
// partial file nor clobbers one that was there. A symbolic link is followed:
// the file it points to is replaced (a dangling link's target created) and
// the link stays. An existing file that is not a regular one (a device, a
// FIFO, a socket) is written to directly and never replaced; so is
// standard output ("-").
#ifndef PCXCONV_OUTPUT_FILE_H
#define PCXCONV_OUTPUT_FILE_H

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "input_file.h"

struct OutputFile {
    std::string path;           // the final name: the link's target; "-" for standard output
    std::string name;           // for messages: as given
    std::string temporaryPath;  // empty when written directly
    char* temporarySlot = nullptr;  // the name as the signal handlers know it
    FILE* file = nullptr;
    int writeErrno = 0;  // the first write error, 0 while none
    // The stream's buffer: large, so that rows go out in few system calls.
    std::unique_ptr<char[]> buffer;  // not zero-filled: a small output touches little of it

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();
};

// Refuses, before any work, an output that cannot be a file (a directory).
void CheckOutputPath(const std::string& path);
// The same, and an output that is the input itself (the same file by device and inode,
// however it is spelt or linked; also standard output appending to it).
void CheckOutputPath(const std::string& path, const InputFile& input);
// Whether what is written to `path` can be gone back over (a temporary
// file): not standard output, nor a device, FIFO or socket written directly.
bool OutputCanBeRewritten(const std::string& path);
// Creates the temporary file, or opens what is written directly.
void OpenOutputFile(const std::string& path, OutputFile* output);
bool WriteOutput(OutputFile* output, const void* data, size_t count);
// Cuts the file back to `offset` bytes for a conversion that starts over
// from there; false for standard output, where what was written is gone.
bool RestartOutputFile(OutputFile* output, int64_t offset);
// Flushes, closes and renames the file to its final name.
void CommitOutputFile(OutputFile* output);
// Closes and removes the temporary file.
void DiscardOutputFile(OutputFile* output);
// The message for the first write error.
std::string OutputErrorText(const OutputFile& output);

#endif
