// How a verb gives up: it throws a CommandFailure with a one-line message
// and the exit status; main prints the message and exits with the status.
#ifndef PCXCONV_COMMAND_FAILURE_H
#define PCXCONV_COMMAND_FAILURE_H

#include <new>
#include <string>

enum : int {
    kExitSuccess = 0,
    kExitFailure = 1,     // the conversion failed or was refused
    kExitUsage = 2,       // the command line is wrong
    kExitCancelled = 130, // interrupted (128 + SIGINT, as shells report it); other
                          // signals that end the program give 128 + their number
};

struct CommandFailure {
    int exitStatus;
    std::string message;
};

[[noreturn]] void Fail(const std::string& message);
[[noreturn]] void FailUsage(const std::string& message);
// Ends the command for the signal that asked: "interrupted" and 130 for
// Ctrl-C, "stopped by SIGTERM" and 143 for SIGTERM, and so on.
[[noreturn]] void FailCancelled();

// Runs `work` where no exception may pass (inside a callback of the
// filter's): false, with the failure's message in *message, when it throws.
template <typename Work>
bool CatchCommandFailure(std::string* message, Work work)
{
    try {
        work();
        return true;
    } catch (const CommandFailure& caught) {
        *message = caught.message;
    } catch (const std::bad_alloc&) {
        *message = "not enough memory";
    }
    return false;
}

#endif
