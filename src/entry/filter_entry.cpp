#include "commands.h"
#include "fltclipdata.h"
#include "host_ui_language.h"
#include "module_state.h"

HMODULE ResourceModule = nullptr;
int32_t FirstCall = 1;

namespace {

const WCHAR kLanguageModuleName[] = {'U', 'i', 'L', 'a', 'n', 'g', 'R', 'e', 's',
                                     '.', 'd', 'l', 'l', 0};

}  // namespace

extern "C" int32_t FLTAPI FilterEntry(int32_t command, FLTCLIPDATA* record)
{
    if (FirstCall) {
        HMODULE module = IGLB_UILanguage::GetInst().GetLanguageModule(kLanguageModuleName);
        if (module == nullptr) {
            // No command runs and the record stays untouched; the next call tries again.
            return 0;
        }
        ResourceModule = module;
        FirstCall = 0;
    }

    if (command < 1 || command > 10) {
        return 1;
    }
    switch (command) {
    case FLTCMD_IMPORT:
        return ImportImage(record);
    case FLTCMD_EXPORT:
        return ExportImage(record);
    case FLTCMD_QUERY:
        return QueryImage(record);
    case FLTCMD_RELEASE:
        return ReleaseImage(record);
    default:
        return 1;
    }
}
