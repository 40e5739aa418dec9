/*
 * Serves one shared language object. Its lookup loads the named module, or returns null while the
 * flag set through ContractSetLanguageModuleAvailable is zero.
 */
#define CONTRACT_BUILDING_TSKUTL
#include "host_declarations.h"

namespace {

int g_available = 1;

class Language : public IGLB_UILanguage {
public:
    HMODULE GetLanguageModule(const WCHAR* moduleName) override
    {
        if (!g_available) {
            return nullptr;
        }
        return LoadLibraryW(moduleName);  // found beside the host program
    }
};

}  // namespace

IGLB_UILanguage& IGLB_UILanguage::GetInst()
{
    static Language language;
    return language;
}

extern "C" void ContractSetLanguageModuleAvailable(int available)
{
    g_available = available;
}
