// An output file written under a temporary name beside its final one and
// renamed only when the conversion has succeeded, so that a failure never
// leaves a partial file nor clobbers one that was there. "-" writes to
// standard output directly.
#ifndef PCXCONV_OUTPUT_FILE_H
#define PCXCONV_OUTPUT_FILE_H

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

struct OutputFile {
    std::string path;           // the final name; "-" for standard output
    std::string name;           // for messages
    std::string temporaryPath;  // empty for standard output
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

// Refuses an output that cannot be a file (a directory) before any work.
void CheckOutputPath(const std::string& path);
// Creates the temporary file (or takes standard output).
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
