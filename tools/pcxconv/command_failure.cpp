#include "command_failure.h"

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
    throw CommandFailure{kExitCancelled, "interrupted"};
}
