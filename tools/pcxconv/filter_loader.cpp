/*
 * Fetches the shared filter module for a path, or ends the command with the loader's message.
 */
#include "filter_loader.h"

#include "command_failure.h"

void LoadFilter(const std::string& path, LoadedFilter* filter)
{
    std::string error;
    filter->module = SharedFilterModule(path, &error);
    if (filter->module == nullptr) {
        Fail(error);
    }
}
