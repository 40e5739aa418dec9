// The host's UI-language object, as its utility library (TskUtl) exports it.
// GetLanguageModule is the one virtual operation the filter calls.
#ifndef PCXFLT_COMMON_HOST_UI_LANGUAGE_H
#define PCXFLT_COMMON_HOST_UI_LANGUAGE_H

#include "win32_api.h"

#if defined(_WIN32)
#if defined(PCXFLT_BUILDING_TSKUTL)
#define TSKUTL_API __declspec(dllexport)
#else
#define TSKUTL_API __declspec(dllimport)
#endif
#else
#define TSKUTL_API __attribute__((visibility("default")))
#endif

class IGLB_UILanguage {
public:
    TSKUTL_API static IGLB_UILanguage& GetInst();
    // The language resource module of the current UI language, or null.
    virtual HMODULE GetLanguageModule(const WCHAR* moduleName) = 0;
};

#endif
