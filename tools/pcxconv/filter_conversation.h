// pcxconv's side of the host library's conversations with the filter: its
// input files as the byte source, its output files as the byte sink, and
// what a conversation that stopped ends the command with.
#ifndef PCXCONV_FILTER_CONVERSATION_H
#define PCXCONV_FILTER_CONVERSATION_H

#include <stdint.h>

#include <string>

#include "byte_source.h"
#include "image_export.h"
#include "input_file.h"
#include "output_file.h"

// An input file as the host library's conversations read it.
class InputFileSource : public ByteSource {
public:
    explicit InputFileSource(InputFile* input) : input_(input) {}
    int64_t ReadAt(int64_t offset, void* buffer, size_t count) override;
    // -1 for a stream not yet read to its end.
    int64_t Size() override;
    // A stream is read to its end (within its bound) to tell.
    int64_t SizeByReading() override;

private:
    InputFile* input_;
};

// An output file as an export writes it; the first write error's message
// is kept.
class OutputFileSink : public ByteSink {
public:
    explicit OutputFileSink(OutputFile* output) : output_(output) {}
    bool Write(const void* data, size_t size) override;

    std::string error;

private:
    OutputFile* output_;
};

// Throws what stopped a conversation before the filter's own code counts:
// an interruption, the host's reason for refusing a callback (when not
// empty), or an error reading `input` (when given).
void CheckConversationStop(const std::string& hostReason, const InputFile* input);

#endif
