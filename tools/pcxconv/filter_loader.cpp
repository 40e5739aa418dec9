#include "filter_loader.h"

#include <unistd.h>

#include "command_failure.h"

namespace {

std::string ProgramFilterPath()
{
    const std::string found = DefaultFilterPath();
#if defined(PCXCONV_INSTALLED_FILTER_DIR)
    // Installed, the filter lives in its own folder under the library folder.
    if (access(found.c_str(), F_OK) != 0) {
        return OwnModuleFolder() + PCXCONV_INSTALLED_FILTER_DIR + FilterFileName();
    }
#endif
    return found;
}

}  // namespace

void LoadFilter(const std::string& path, LoadedFilter* filter)
{
    std::string error;
    filter->module = SharedFilterModule(path.empty() ? ProgramFilterPath() : path, &error);
    if (filter->module == nullptr) {
        Fail(error);
    }
    filter->entry = filter->module->entry;
    filter->path = filter->module->path;
}
