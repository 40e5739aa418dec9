/*
 * Throws each failure as a CommandFailure with its exit status, so none of these functions
 * returns.
 */
#include "command_failure.h"

#include <signal.h>
#include <string.h>

#include "cancel_signal.h"

void Fail(const std::string& message)
{
    throw CommandFailure{kExitFailure, message};
}

void FailUsage(const std::string& message)
{
    throw CommandFailure{kExitUsage, message};
}

void FailCancelled()
{
    const int signal = CancelSignal();
    if (signal == 0 || signal == SIGINT) {
        throw CommandFailure{kExitCancelled, "interrupted"};
    }
    // Gives the name without its prefix, such as TERM, and null for a number it does not know.
    const char* name = sigabbrev_np(signal);
    throw CommandFailure{128 + signal,
                         std::string("stopped by SIG") + (name != nullptr ? name : "?")};
}
