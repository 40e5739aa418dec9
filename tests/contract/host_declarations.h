// A second host, written only from the binary contract of the host's
// libraries: the record is a block of bytes with the filter's fields at
// their 32-bit offsets, and the two classes have exactly the published
// members. Nothing of the filter's own headers is used.
#ifndef PCXFLT_TESTS_CONTRACT_HOST_DECLARATIONS_H
#define PCXFLT_TESTS_CONTRACT_HOST_DECLARATIONS_H

#include <windows.h>

#if defined(CONTRACT_BUILDING_QGDFLT)
#define CONTRACT_QGDFLT_API __declspec(dllexport)
#else
#define CONTRACT_QGDFLT_API __declspec(dllimport)
#endif
#if defined(CONTRACT_BUILDING_TSKUTL)
#define CONTRACT_TSKUTL_API __declspec(dllexport)
#else
#define CONTRACT_TSKUTL_API __declspec(dllimport)
#endif

class FLTCLIPDATA {
public:
    CONTRACT_QGDFLT_API const WCHAR* GetCompressionType() const;
    CONTRACT_QGDFLT_API void SetCompressionType(const WCHAR* text);
    unsigned char Bytes[1024];  // the filter's fields below offset 448, the host's after
};

class IGLB_UILanguage {
public:
    CONTRACT_TSKUTL_API static IGLB_UILanguage& GetInst();
    virtual HMODULE GetLanguageModule(const WCHAR* moduleName) = 0;
};

// This host keeps its compression text's pointer here, well past the filter's fields.
enum { kHostTextOffset = 800 };

extern "C" CONTRACT_TSKUTL_API void ContractSetLanguageModuleAvailable(int available);

#endif
