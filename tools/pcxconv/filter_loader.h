// The filter library pcxconv drives: the one beside the program (or in the
// installed layout's filter folder), or another given with --filter. The
// host library loads each filter once for the process and makes its first
// call once, so any number of conversions may then share it.
#ifndef PCXCONV_FILTER_LOADER_H
#define PCXCONV_FILTER_LOADER_H

#include <string>

#include "filter_module.h"
#include "fltclipdata.h"

struct LoadedFilter {
    const FilterModule* module = nullptr;
    FilterEntryProc entry = nullptr;
    std::string path;
};

// Loads the library at `path` (the host library's DefaultFilterPath() when
// empty); throws a
// CommandFailure naming the path and the loader's reason when it cannot.
void LoadFilter(const std::string& path, LoadedFilter* filter);

#endif
