// Loading the filter library the way a host application does, and its
// one-time start.
//
// On Linux: dlopen of libpcxflt.so and the symbol FilterEntry. On Windows:
// LoadLibrary of pcxflt.dll and FilterEntry by ordinal 1, which is how the
// filter exports it. Nothing else of the library is used.
//
// The filter's module state (its language resource module) is written by
// its first successful call, so two threads must not make that call at
// once: SharedFilterModule loads a filter once per process and makes the
// first call once, before anyone else can reach the entry point.
#ifndef PCXFLT_LIBPCX_FILTER_MODULE_H
#define PCXFLT_LIBPCX_FILTER_MODULE_H

#include <string>
#include <vector>

#include "fltclipdata.h"

struct FilterModule {
    void* handle = nullptr;
    FilterEntryProc entry = nullptr;
    std::string path;
};

// "libpcxflt.so", or "pcxflt.dll" on Windows.
const char* FilterFileName();
// The folder of the module that holds this code (libpcx itself, or the
// program the layer is linked into), with a trailing separator.
std::string OwnModuleFolder();
// Where the filter is looked for, in order: beside this module, in the
// folder pcxflt/ beside it (the installed layout), and beside the host's
// filter support library when the program has it loaded already.
std::vector<std::string> DefaultFilterCandidates();
// The first candidate that exists, else the first candidate.
std::string DefaultFilterPath();

// Loads the library at `path` (the default when empty). On failure the
// reason is in *error: "cannot load the filter: ..." or "PATH is not a
// filter library: it has no FilterEntry".
bool LoadFilterModule(const std::string& path, FilterModule* module, std::string* error);
void UnloadFilterModule(FilterModule* module);

// The filter's first call: command 4 does nothing and answers 1 once the
// filter has found its language resource module.
bool StartFilterModule(const FilterModule& module);

// The filter at `path` (the default when empty), loaded once for the
// process and started once, whichever thread asks first; never unloaded.
// Null when it cannot be loaded, with the reason in *error. A filter that
// could not start is still handed out: its commands then answer 0 with no
// error code, as they would for any host.
const FilterModule* SharedFilterModule(const std::string& path, std::string* error);

#endif
