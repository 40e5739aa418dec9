#include "commands.h"
#include "fltclipdata.h"
#include "host_ui_language.h"
#include "module_state.h"

HMODULE ResourceModule = nullptr;
int32_t FirstCall = 1;

namespace {

const WCHAR kLanguageModuleName[] = {'U', 'i', 'L', 'a', 'n', 'g', 'R', 'e', 's',
                                     '.', 'd', 'l', 'l', 0};

// The records whose command is running. A callback that calls FilterEntry
// again for the same record would otherwise free or change what the running
// command is using (a release from PutRowsProc frees the stream under the
// import), so such a call is refused. Commands for different records may
// run at once on different threads: each takes a slot with an atomic
// compare-and-swap, and no lock is held.
const int32_t kRunningSlots = 64;
FLTCLIPDATA* RunningRecords[kRunningSlots];

bool IsRunning(const FLTCLIPDATA* record)
{
    for (int32_t i = 0; i < kRunningSlots; ++i) {
        if (__atomic_load_n(&RunningRecords[i], __ATOMIC_ACQUIRE) == record) {
            return true;
        }
    }
    return false;
}

// The slot taken for the record, or -1 when every slot is taken (more
// commands at once than slots): the command then runs without the guard.
int32_t TakeSlot(FLTCLIPDATA* record)
{
    for (int32_t i = 0; i < kRunningSlots; ++i) {
        FLTCLIPDATA* expected = nullptr;
        if (__atomic_compare_exchange_n(&RunningRecords[i], &expected, record, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
            return i;
        }
    }
    return -1;
}

int32_t RunCommand(int32_t (*operation)(FLTCLIPDATA*), FLTCLIPDATA* record)
{
    if (IsRunning(record)) {
        return 0;  // from inside a callback of a command on this record
    }
    const int32_t slot = TakeSlot(record);
    const int32_t result = operation(record);
    if (slot >= 0) {
        __atomic_store_n(&RunningRecords[slot], nullptr, __ATOMIC_RELEASE);
    }
    return result;
}

}  // namespace

#if defined(__i386__)
// A 32-bit Windows host need keep its stack only 4-byte aligned; the
// decoder's SSE2 code keeps 16-byte values there.
#define PCXFLT_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define PCXFLT_ALIGN_STACK
#endif

extern "C" PCXFLT_ALIGN_STACK int32_t FLTAPI FilterEntry(int32_t command, FLTCLIPDATA* record)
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
        return RunCommand(ImportImage, record);
    case FLTCMD_EXPORT:
        return RunCommand(ExportImage, record);
    case FLTCMD_QUERY:
        return RunCommand(QueryImage, record);
    case FLTCMD_RELEASE:
        return RunCommand(ReleaseImage, record);
    default:
        return 1;
    }
}
