#include "filter_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

FilterLibrary& FilterLibrary::Shared()
{
    static FilterLibrary library;
    if (!library.IsLoaded() && library.error_.empty()) {
        library.Load(DefaultPath());
    }
    return library;
}

std::string FilterLibrary::DefaultPath()
{
#if defined(_WIN32)
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + "pcxflt.dll";
#else
    char path[PATH_MAX] = {0};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + "libpcxflt.so";
#endif
}

bool FilterLibrary::Load(const std::string& path)
{
    Unload();
    path_ = path;
    error_.clear();
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error_ = "LoadLibrary failed for " + path;
        return false;
    }
    // The filter exports FilterEntry as ordinal 1.
    entry_ = reinterpret_cast<FilterEntryProc>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    module_ = module;
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error_ = reason != nullptr ? reason : ("dlopen failed for " + path);
        return false;
    }
    entry_ = reinterpret_cast<FilterEntryProc>(dlsym(module, "FilterEntry"));
    module_ = module;
#endif
    if (entry_ == nullptr) {
        error_ = "FilterEntry not found in " + path;
        Unload();
        return false;
    }
    return true;
}

void FilterLibrary::Unload()
{
    if (module_ != nullptr) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(module_));
#else
        dlclose(module_);
#endif
    }
    module_ = nullptr;
    entry_ = nullptr;
}

bool FilterLibrary::Reload()
{
    const std::string path = path_.empty() ? DefaultPath() : path_;
    Unload();
    return Load(path);
}
