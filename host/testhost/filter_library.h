// The filter library for the tests, loaded by the host library's loader:
// libpcxflt.so (dlopen) or pcxflt.dll (LoadLibrary, FilterEntry by ordinal
// 1) from the folder of the running program. Unlike the host library's
// shared filter it can be unloaded and loaded again, and it makes no first
// call of its own, so tests see the filter's start-up as a host would.
#ifndef PCXFLT_HOST_TESTHOST_FILTER_LIBRARY_H
#define PCXFLT_HOST_TESTHOST_FILTER_LIBRARY_H

#include <string>

#include "filter_module.h"
#include "fltclipdata.h"

class FilterLibrary {
public:
    // The library loaded once for the whole test program.
    static FilterLibrary& Shared();

    bool Load(const std::string& path);
    void Unload();
    // Unloads and loads again, so the module-wide state starts afresh.
    bool Reload();
    bool IsLoaded() const { return module_.entry != nullptr; }

    FilterEntryProc Entry() const { return module_.entry; }
    const std::string& Path() const { return path_; }
    const std::string& LastError() const { return error_; }

    // The filter library beside the running program.
    static std::string DefaultPath();

private:
    FilterModule module_;
    std::string path_;
    std::string error_;
};

#endif
