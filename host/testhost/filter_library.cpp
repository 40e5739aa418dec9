/*
 * Holds one filter module loaded through the host's loader, and keeps its path and last error so
 * that Reload can repeat the load.
 */
#include "filter_library.h"

FilterLibrary& FilterLibrary::Shared()
{
    static FilterLibrary library;
    // Once a load has left an error text, it is not tried again here.
    if (!library.IsLoaded() && library.error_.empty()) {
        library.Load(DefaultPath());
    }
    return library;
}

std::string FilterLibrary::DefaultPath()
{
    // The filter beside the test program, as the host library looks for it.
    return OwnModuleFolder() + FilterFileName();
}

bool FilterLibrary::Load(const std::string& path)
{
    Unload();
    path_ = path;
    error_.clear();
    return LoadFilterModule(path, &module_, &error_);
}

void FilterLibrary::Unload()
{
    UnloadFilterModule(&module_);
}

bool FilterLibrary::Reload()
{
    const std::string path = path_.empty() ? DefaultPath() : path_;
    Unload();
    return Load(path);
}
