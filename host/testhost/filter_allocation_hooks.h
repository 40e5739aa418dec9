// Test-only control over the allocations of the loaded filter library.
//
// The filter takes memory only with calloc and realloc (and gives it back
// with free), called through its module's import slots: the GOT entries of
// libpcxflt.so, the IAT entries of pcxflt.dll for msvcrt's functions. These
// hooks point exactly those slots at counting wrappers, so the production
// library itself, loaded the way a host loads it, can be made to see the
// n-th allocation fail. Nothing is added to the library and its code is not
// changed; the host's own allocations and those of the test program are not
// affected.
//
//   FilterLibrary library;  library.Load(FilterLibrary::DefaultPath());
//   InstallFilterAllocationHooks(library.Entry(), &error);
//   ArmFilterAllocationFailure(3, false);   // only the 3rd allocation fails
//   ... run commands ...
//   RemoveFilterAllocationHooks();          // before unloading the library
#ifndef PCXFLT_HOST_TESTHOST_FILTER_ALLOCATION_HOOKS_H
#define PCXFLT_HOST_TESTHOST_FILTER_ALLOCATION_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fltclipdata.h"

// One allocation request the filter made.
struct FilterAllocation {
    bool isRealloc = false;
    size_t bytes = 0;     // count x size for calloc, the new size for realloc
    bool failed = false;  // made to fail by the armed failure
};

// What the hooks have seen since the last reset.
struct FilterAllocationCounts {
    int32_t allocations = 0;  // calloc and realloc calls
    int32_t failures = 0;     // of those, the ones made to fail
    int32_t frees = 0;        // free calls (null included)
    size_t liveBlocks = 0;    // blocks handed out and not yet freed
    size_t liveBytes = 0;
    size_t peakLiveBytes = 0;
};

// Points the import slots of calloc, realloc and free of the module that
// holds `entry` at the counting wrappers. Fails (with a reason) when the
// module or one of the three slots cannot be found, or the hooks are
// already installed in another module.
bool InstallFilterAllocationHooks(FilterEntryProc entry, std::string* error);
// Puts the original functions back; harmless when nothing is installed.
void RemoveFilterAllocationHooks();
bool FilterAllocationHooksInstalled();

// From now on the n-th allocation (1-based, counted from the last reset)
// fails; with `andEveryLater` every allocation from the n-th on fails.
void ArmFilterAllocationFailure(int32_t n, bool andEveryLater);
void DisarmFilterAllocationFailure();

// Clears the counters and the log (the live-block table is kept, so blocks
// allocated earlier and freed later are still recognised).
void ResetFilterAllocationCounts();
FilterAllocationCounts GetFilterAllocationCounts();
// Every allocation request since the last reset, in order.
const std::vector<FilterAllocation>& FilterAllocationLog();

#endif
