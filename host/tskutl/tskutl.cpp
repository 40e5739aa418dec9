// Stand-in for the host's utility library: the UI-language object that
// hands out the language resource module.
#define PCXFLT_BUILDING_TSKUTL
#include <stddef.h>
#include <string.h>

#include <string>

#include "host_ui_language.h"
#include "tskutl_control.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace {

// Hands out language resource modules by name and lets a test watch or block this. Requests go
// through one shared object, which counts the call, records the name in 8-bit form, then returns
// null, the module it already holds, or one loaded from this library's own folder. The exported
// controls work on the same file-level state, so a change applies from the next request.
int g_available = 1;
int g_calls = 0;
std::string g_lastName;

// A null name gives an empty string, which GetLanguageModule answers with null.
std::string Narrow(const WCHAR* name)
{
    std::string narrow;
    for (; name != nullptr && *name != 0; ++name) {
        narrow.push_back(static_cast<char>(*name));
    }
    return narrow;
}

// The folder this library was loaded from, with a trailing separator.
std::string OwnFolder()
{
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnFolder), &self);
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(self, path, MAX_PATH);
    std::string folder(path);
    const size_t slash = folder.find_last_of("\\/");
#else
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    std::string folder(info.dli_fname);
    const size_t slash = folder.find_last_of('/');
#endif
    // With no separator in the path the result is empty, and the bare file name is left to the
    // system loader's search.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

class UILanguage : public IGLB_UILanguage {
public:
    HMODULE GetLanguageModule(const WCHAR* moduleName) override
    {
        ++g_calls;
        g_lastName = Narrow(moduleName);
        if (!g_available || g_lastName.empty()) {
            return nullptr;
        }
        // A failed load leaves module_ null, so asking again for the same name tries the load
        // again.
        if (module_ != nullptr && g_lastName == loadedName_) {
            return module_;
        }
#if defined(_WIN32)
        module_ = LoadLibraryA((OwnFolder() + g_lastName).c_str());
#else
        // "Name.dll" is the language module libName.so beside this library.
        std::string base = g_lastName;
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos) {
            base.resize(dot);
        }
        module_ = dlopen((OwnFolder() + "lib" + base + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        loadedName_ = g_lastName;
        return module_;
    }

private:
    HMODULE module_ = nullptr;
    std::string loadedName_;
};

}  // namespace

IGLB_UILanguage& IGLB_UILanguage::GetInst()
{
    static UILanguage instance;
    return instance;
}

extern "C" {

void TskUtlSetLanguageModuleAvailable(int available)
{
    g_available = available;
}

int TskUtlLanguageModuleCalls()
{
    return g_calls;
}

const char* TskUtlLastModuleName()
{
    // The pointer is into g_lastName, so it holds only until the next GetLanguageModule call
    // assigns a new name.
    return g_lastName.c_str();
}

}  // extern "C"
