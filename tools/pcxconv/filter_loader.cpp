#include "filter_loader.h"

#include "command_failure.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace {

std::string FolderOfProgram()
{
#if defined(_WIN32)
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    const size_t slash = folder.find_last_of("\\/");
#else
    char path[PATH_MAX] = {0};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
    const size_t slash = folder.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

}  // namespace

std::string DefaultFilterPath()
{
#if defined(_WIN32)
    return FolderOfProgram() + "pcxflt.dll";
#else
    const std::string beside = FolderOfProgram() + "libpcxflt.so";
#if defined(PCXCONV_INSTALLED_FILTER_DIR)
    // Installed, the filter lives in its own folder under the library folder.
    if (access(beside.c_str(), F_OK) != 0) {
        return FolderOfProgram() + PCXCONV_INSTALLED_FILTER_DIR "libpcxflt.so";
    }
#endif
    return beside;
#endif
}

void LoadFilter(const std::string& path, LoadedFilter* filter)
{
    filter->path = path.empty() ? DefaultFilterPath() : path;
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(filter->path.c_str());
    if (module == nullptr) {
        Fail("cannot load the filter " + filter->path + " (Windows error " +
             std::to_string(GetLastError()) + ")");
    }
    // The filter's only export, by ordinal as hosts look it up.
    filter->entry = reinterpret_cast<FilterEntryProc>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    filter->module = module;
#else
    // A path without a slash would make dlopen search the library path.
    std::string openPath = filter->path;
    if (openPath.find('/') == std::string::npos) {
        openPath = "./" + openPath;
    }
    void* module = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        Fail("cannot load the filter: " + std::string(reason != nullptr ? reason : filter->path));
    }
    filter->entry = reinterpret_cast<FilterEntryProc>(dlsym(module, "FilterEntry"));
    filter->module = module;
#endif
    if (filter->entry == nullptr) {
        UnloadFilter(filter);
        Fail(filter->path + " is not a filter library: it has no FilterEntry");
    }
}

LoadedFilter::~LoadedFilter()
{
    UnloadFilter(this);
}

void UnloadFilter(LoadedFilter* filter)
{
    if (filter->module != nullptr) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(filter->module));
#else
        dlclose(filter->module);
#endif
    }
    filter->module = nullptr;
    filter->entry = nullptr;
}
