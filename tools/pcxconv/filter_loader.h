// Loads the filter library at run time, the way a host application does,
// and finds its one entry point. On Linux: dlopen of libpcxflt.so and the
// symbol FilterEntry. On Windows (the filter's real home): LoadLibrary of
// pcxflt.dll and FilterEntry by ordinal 1, which is how the filter exports
// it. Either way nothing else of the library is used.
#ifndef PCXCONV_FILTER_LOADER_H
#define PCXCONV_FILTER_LOADER_H

#include <string>

#include "fltclipdata.h"

struct LoadedFilter {
    void* module = nullptr;
    FilterEntryProc entry = nullptr;
    std::string path;

    LoadedFilter() = default;
    LoadedFilter(const LoadedFilter&) = delete;
    LoadedFilter& operator=(const LoadedFilter&) = delete;
    ~LoadedFilter();
};

// The filter library in the folder of the running program.
std::string DefaultFilterPath();
// Loads the library at `path` (DefaultFilterPath() when empty); throws a
// CommandFailure naming the path and the loader's reason when it cannot.
void LoadFilter(const std::string& path, LoadedFilter* filter);
void UnloadFilter(LoadedFilter* filter);

#endif
