// The module entry point. On Windows the loader calls DllMain; on other
// systems a load-time constructor calls it with the library's own handle.
#include "dll_main.h"
#include "module_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        ResourceModule = instance;
    }
    return reason <= DLL_THREAD_DETACH ? TRUE : FALSE;
}

#if !defined(_WIN32)
#include <dlfcn.h>

namespace {

void* OwnModuleHandle()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OwnModuleHandle), &info) == 0 ||
        info.dli_fname == nullptr) {
        return nullptr;
    }
    // RTLD_NOLOAD finds the loaded image without loading anything; the extra
    // reference is dropped at once, the handle stays valid while we are loaded.
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle;
}

__attribute__((constructor)) void AttachModule()
{
    DllMain(OwnModuleHandle(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void DetachModule()
{
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
#endif
