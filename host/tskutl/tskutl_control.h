// Test controls of the UI-language stand-in.
#ifndef PCXFLT_HOST_TSKUTL_CONTROL_H
#define PCXFLT_HOST_TSKUTL_CONTROL_H

#include "host_ui_language.h"

extern "C" {
// While 0, GetLanguageModule returns null (the default is 1).
TSKUTL_API void TskUtlSetLanguageModuleAvailable(int available);
// How often GetLanguageModule has been called, and the last name it got
// (converted to 8-bit characters).
TSKUTL_API int TskUtlLanguageModuleCalls();
TSKUTL_API const char* TskUtlLastModuleName();
}

#endif
