#ifndef PCXFLT_ENTRY_DLL_MAIN_H
#define PCXFLT_ENTRY_DLL_MAIN_H

#include "win32_api.h"

// Records the instance handle at process attach; TRUE for the reasons 0 to 3.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

#endif
