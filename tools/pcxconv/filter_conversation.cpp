/*
 * Passes bytes between the host library and the command's open files, and turns the error state
 * those files keep into results the library understands. Reads go through InputFileSource and
 * writes through OutputFileSink; both report trouble by return value. CheckConversationStop comes
 * afterwards and throws the underlying cause.
 */
#include "filter_conversation.h"

#include "cancel_signal.h"
#include "command_failure.h"

int64_t InputFileSource::ReadAt(int64_t offset, void* buffer, size_t count)
{
    const bool failedBefore = input_->readErrno != 0 || input_->shrank;
    const size_t got = ReadInputAt(input_, offset, buffer, count);
    // Gives -1 only for the read that first raised the error. A read that got some bytes before
    // failing still returns them, and a file that had failed earlier gives 0.
    if (got == 0 && !failedBefore && (input_->readErrno != 0 || input_->shrank)) {
        return -1;
    }
    return static_cast<int64_t>(got);
}

int64_t InputFileSource::Size()
{
    return input_->stream >= 0 && !input_->streamEnded ? -1 : input_->size;
}

int64_t InputFileSource::SizeByReading()
{
    const int64_t position = InputPosition(*input_);
    if (!SeekInput(input_, 0, 2)) {
        return -1;
    }
    const int64_t end = InputPosition(*input_);
    // Measuring moves the file's position, so it is put back for the sequential reads that may
    // follow.
    SeekInput(input_, position, 0);
    return end;
}

bool OutputFileSink::Write(const void* data, size_t size)
{
    if (!WriteOutput(output_, data, size)) {
        error = OutputErrorText(*output_);
        return false;
    }
    return true;
}

void CheckConversationStop(const std::string& hostReason, const InputFile* input)
{
    // Cancelling comes first: the other two states may be mere consequences of it.
    if (CancelRequested()) {
        FailCancelled();
    }
    if (!hostReason.empty()) {
        Fail(hostReason);
    }
    if (input != nullptr) {
        CheckInputErrors(*input);
    }
}
