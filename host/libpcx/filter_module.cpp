/*
 * Finds a filter library on disk, loads it, looks up its single entry point and keeps one loaded
 * copy per path for the process. Candidates are built from the folder of this module and that of
 * an already loaded support library, and the first that is a file is taken. LoadFilterModule fills
 * a module the caller owns and unloads, while SharedFilterModule keeps its modules in a
 * mutex-guarded map and runs StartFilterModule once on each before returning it.
 */
#include "filter_module.h"

#include <string.h>

#include <map>
#include <memory>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
const char kSeparators[] = "\\/";
#else
const char kSeparators[] = "/";
#endif

// Keeps the trailing separator, so a file name can be appended directly: "/opt/x/a.so" gives
// "/opt/x/". A bare name gives an empty string, which makes the joined path relative.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsFile(const std::string& path)
{
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
#else
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}

// The folder of the host's filter support library, when something in the
// process linked it: an installed program finds it through its run path,
// and the filter lives beside it.
std::string SupportLibraryFolder()
{
#if defined(_WIN32)
    HMODULE support = GetModuleHandleA("QGDFLT.dll");
    if (support == nullptr) {
        return std::string();
    }
    char path[MAX_PATH] = {0};
    const DWORD length = GetModuleFileNameA(support, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : FolderOf(path);
#else
    // The mangled name of a member function serves as the probe: dladdr on its address then names
    // the library file that defines it.
    void* symbol = dlsym(RTLD_DEFAULT, "_ZNK11FLTCLIPDATA18GetCompressionTypeEv");
    Dl_info info;
    if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    return FolderOf(info.dli_fname);
#endif
}

// A once_flag can be neither copied nor moved, so the map holds these through unique_ptr; the
// address also stays put while other entries come and go.
struct SharedFilter {
    FilterModule module;
    std::once_flag started;
};

}  // namespace

const char* FilterFileName()
{
#if defined(_WIN32)
    return "pcxflt.dll";
#else
    return "libpcxflt.so";
#endif
}

std::string OwnModuleFolder()
{
#if defined(_WIN32)
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnModuleFolder), &self)) {
        return std::string();
    }
    char path[MAX_PATH] = {0};
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : FolderOf(path);
#else
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OwnModuleFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::string();
    }
    std::string path = info.dli_fname;
    // A program's own path may come back as it was started (a bare name
    // found on PATH); /proc knows where it really is.
    if (path.find('/') == std::string::npos) {
        char resolved[4096] = {0};
        const ssize_t length = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
        // readlink adds no terminator, so its result is the length; on failure the path becomes
        // empty and so does the folder.
        path.assign(resolved, length > 0 ? static_cast<size_t>(length) : 0);
    }
    return FolderOf(path);
#endif
}

std::vector<std::string> DefaultFilterCandidates()
{
    const std::string own = OwnModuleFolder();
    std::vector<std::string> candidates = {own + FilterFileName(),
                                           own + "pcxflt" + kSeparators[0] + FilterFileName()};
    const std::string support = SupportLibraryFolder();
    if (!support.empty() && support != own) {
        candidates.push_back(support + FilterFileName());
    }
    return candidates;
}

std::string DefaultFilterPath()
{
    const std::vector<std::string> candidates = DefaultFilterCandidates();
    for (const std::string& candidate : candidates) {
        if (IsFile(candidate)) {
            return candidate;
        }
    }
    // With no file found, the load still gets a definite path to try.
    return candidates.front();
}

bool LoadFilterModule(const std::string& path, FilterModule* module, std::string* error)
{
    UnloadFilterModule(module);
    module->path = path.empty() ? DefaultFilterPath() : path;
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(module->path.c_str());
    if (handle == nullptr) {
        *error = "cannot load the filter " + module->path + " (Windows error " +
                 std::to_string(GetLastError()) + ")";
        return false;
    }
    // The filter's only export, by ordinal as hosts look it up.
    module->entry = reinterpret_cast<FilterEntryProc>(
        reinterpret_cast<void*>(GetProcAddress(handle, MAKEINTRESOURCEA(1))));
#else
    // A path without a slash would make dlopen search the library path.
    std::string openPath = module->path;
    if (openPath.find('/') == std::string::npos) {
        openPath = "./" + openPath;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a conversion;
    // RTLD_LOCAL keeps the filter's symbols out of later lookups by other libraries.
    void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        *error = "cannot load the filter: " + std::string(reason != nullptr ? reason : module->path);
        return false;
    }
    module->entry = reinterpret_cast<FilterEntryProc>(dlsym(handle, "FilterEntry"));
#endif
    // Stored before the entry is checked, because the failure path below closes the library
    // through it.
    module->handle = handle;
    if (module->entry == nullptr) {
        UnloadFilterModule(module);
        *error = module->path + " is not a filter library: it has no FilterEntry";
        return false;
    }
    return true;
}

void UnloadFilterModule(FilterModule* module)
{
    if (module->handle != nullptr) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(module->handle));
#else
        dlclose(module->handle);
#endif
    }
    // The path is left alone: LoadFilterModule still quotes it after unloading. A second unload
    // finds a null handle and closes nothing.
    module->handle = nullptr;
    module->entry = nullptr;
}

bool StartFilterModule(const FilterModule& module)
{
    FLTCLIPDATA record;
    memset(static_cast<void*>(&record), 0, sizeof(record));
    return module.entry != nullptr && module.entry(4, &record) == 1;
}

const FilterModule* SharedFilterModule(const std::string& path, std::string* error)
{
    static std::mutex lock;
    // Never destroyed: a host may still be converting while the process ends.
    static auto* loaded = new std::map<std::string, std::unique_ptr<SharedFilter>>;
    const std::string wanted = path.empty() ? DefaultFilterPath() : path;
    SharedFilter* filter = nullptr;
    {
        // Held through the load, so two threads asking for the same path cannot both load it.
        std::lock_guard<std::mutex> guard(lock);
        std::unique_ptr<SharedFilter>& slot = (*loaded)[wanted];
        if (!slot) {
            std::unique_ptr<SharedFilter> fresh(new SharedFilter);
            if (!LoadFilterModule(wanted, &fresh->module, error)) {
                // The lookup above put an empty slot in the map; removing it lets a later call try
                // again.
                loaded->erase(wanted);
                return nullptr;
            }
            slot = std::move(fresh);
        }
        filter = slot.get();
    }
    // Runs outside the lock, so a slow start does not hold up callers of other filters; callers of
    // the same one wait here until it has finished.
    std::call_once(filter->started, [filter] { StartFilterModule(filter->module); });
    return &filter->module;
}
