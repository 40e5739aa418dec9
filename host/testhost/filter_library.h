// Loads the filter library the way a host does: libpcxflt.so (dlopen) or
// pcxflt.dll (LoadLibrary, FilterEntry by ordinal 1) from the folder of the
// running program.
#ifndef PCXFLT_HOST_TESTHOST_FILTER_LIBRARY_H
#define PCXFLT_HOST_TESTHOST_FILTER_LIBRARY_H

#include <string>

#include "fltclipdata.h"

class FilterLibrary {
public:
    // The library loaded once for the whole test program.
    static FilterLibrary& Shared();

    bool Load(const std::string& path);
    void Unload();
    // Unloads and loads again, so the module-wide state starts afresh.
    bool Reload();
    bool IsLoaded() const { return entry_ != nullptr; }

    FilterEntryProc Entry() const { return entry_; }
    const std::string& Path() const { return path_; }
    const std::string& LastError() const { return error_; }

    // The filter library beside the running program.
    static std::string DefaultPath();

private:
    void* module_ = nullptr;
    FilterEntryProc entry_ = nullptr;
    std::string path_;
    std::string error_;
};

#endif
