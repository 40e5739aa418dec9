// The filter library pcxconv drives: the host library's default (beside the
// program, in the installed layout beside the filter support library it
// links), or another given with --filter. The host library loads each
// filter once for the process and makes its first call once, so any number
// of conversions may then share it.
#ifndef PCXCONV_FILTER_LOADER_H
#define PCXCONV_FILTER_LOADER_H

#include <string>

#include "filter_module.h"

struct LoadedFilter {
    const FilterModule* module = nullptr;
};

// Loads the library at `path` (the default when empty); throws a
// CommandFailure naming the path and the loader's reason when it cannot.
void LoadFilter(const std::string& path, LoadedFilter* filter);

#endif
