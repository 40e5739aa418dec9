/*
 * Redirects the calloc, realloc and free import slots of one loaded module to wrappers that count,
 * log and, when armed, fail a request before passing the rest to the real functions. Installation
 * runs FindSlots, which has one version for Windows and one for ELF, then HaveEveryFunction, then
 * WriteSlot for each slot found; removal writes the saved values back. Wrappers and control
 * functions share the single HookState from State(). No lock guards it, so the module's
 * allocations and the control calls must not overlap on different threads.
 */
#include "filter_allocation_hooks.h"

#include <stdlib.h>
#include <string.h>

#include <map>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

typedef void* (*CallocFunction)(size_t count, size_t size);
typedef void* (*ReallocFunction)(void* block, size_t size);
typedef void (*FreeFunction)(void* block);

// One patched import slot and what it held before.
struct PatchedSlot {
    // Points at an entry of kHookedNames itself, so names are compared by address, not by text.
    const char* name = nullptr;  // "calloc", "realloc" or "free"
    void** address = nullptr;
    // Written back on removal, and also when an installation fails halfway.
    void* original = nullptr;
    // Set for ELF slots inside the RELRO range; the Windows code leaves it false and restores the
    // old protection instead.
    bool readOnlyAfterwards = false;
};

struct HookState {
    bool installed = false;
    CallocFunction realCalloc = nullptr;
    ReallocFunction realRealloc = nullptr;
    FreeFunction realFree = nullptr;
    std::vector<PatchedSlot> slots;

    // 1-based number of the request to fail; zero or less means that nothing is armed.
    int32_t failAt = 0;
    bool failEveryLater = false;

    FilterAllocationCounts counts;
    std::vector<FilterAllocation> log;
    // Maps each tracked block to the size asked for. The map and the log allocate through this
    // program's own imports, not the patched slots, so the wrappers do not call themselves.
    std::map<void*, size_t> live;
};

// Never destroyed: the library's own unload code may still call free
// through a slot while the program shuts down.
HookState& State()
{
    static HookState* state = new HookState;
    return *state;
}

bool ShouldFail(int32_t n)
{
    const HookState& state = State();
    if (state.failAt <= 0) {
        return false;
    }
    // With failAt 3, request 3 fails and request 4 passes; with failEveryLater set, 3, 4, 5 and so
    // on all fail.
    return n == state.failAt || (state.failEveryLater && n > state.failAt);
}

void Track(void* block, size_t bytes)
{
    HookState& state = State();
    state.live[block] = bytes;
    state.counts.liveBlocks = state.live.size();
    state.counts.liveBytes += bytes;
    if (state.counts.liveBytes > state.counts.peakLiveBytes) {
        state.counts.peakLiveBytes = state.counts.liveBytes;
    }
}

// Blocks missing from the table, such as those allocated before the hooks were installed, are
// ignored, so liveBytes only loses sizes that Track added.
void Untrack(void* block)
{
    HookState& state = State();
    const auto found = state.live.find(block);
    if (found == state.live.end()) {
        return;
    }
    state.counts.liveBytes -= found->second;
    state.live.erase(found);
    state.counts.liveBlocks = state.live.size();
}

// Starts the record of one request; returns true when it is to fail.
bool BeginAllocation(bool isRealloc, size_t bytes)
{
    HookState& state = State();
    // Counting comes first, so the first request after a reset is number 1, matching the 1-based
    // failAt.
    const int32_t n = ++state.counts.allocations;
    FilterAllocation allocation;
    allocation.isRealloc = isRealloc;
    allocation.bytes = bytes;
    allocation.failed = ShouldFail(n);
    if (allocation.failed) {
        ++state.counts.failures;
    }
    // Requests made to fail are logged too, so log entry n - 1 describes request n since the last
    // reset.
    state.log.push_back(allocation);
    return allocation.failed;
}

void* CountingCalloc(size_t count, size_t size)
{
    size_t bytes = 0;
    // A product that does not fit is recorded as the largest size_t. The real calloc still gets
    // the two original factors and judges the overflow itself.
    if (__builtin_mul_overflow(count, size, &bytes)) {
        bytes = static_cast<size_t>(-1);
    }
    if (BeginAllocation(false, bytes)) {
        return nullptr;
    }
    void* block = State().realCalloc(count, size);
    if (block != nullptr) {
        Track(block, bytes);
    }
    return block;
}

// Forwards to the real realloc and moves the table entry from the old block to the new one. If the
// real call fails for a non-zero size, the old block stays valid and stays tracked.
void* CountingRealloc(void* block, size_t size)
{
    if (BeginAllocation(true, size)) {
        return nullptr;  // like a real failure: the old block stays as it was
    }
    void* moved = State().realRealloc(block, size);
    if (moved != nullptr) {
        // The old entry must go before the new one is added. When realloc grows in place both
        // addresses are equal, and the other order would erase the new entry. It also keeps the
        // peak honest: growing a lone block from 100 to 150 bytes gives a peak of 150, not 250.
        if (block != nullptr) {
            Untrack(block);
        }
        Track(moved, size);
    } else if (size == 0 && block != nullptr) {
        // A null result for size 0 means the block was freed, not that the request failed.
        Untrack(block);
    }
    return moved;
}

void CountingFree(void* block)
{
    HookState& state = State();
    ++state.counts.frees;
    if (block != nullptr) {
        Untrack(block);
    }
    state.realFree(block);
}

// The order is relied on: index 0 is calloc, 1 realloc and 2 free in WrapperFor, HaveEveryFunction
// and the Windows FindSlots.
const char* const kHookedNames[] = {"calloc", "realloc", "free"};

// The name as one of kHookedNames, or null for any other function.
const char* HookedName(const char* name)
{
    for (const char* hooked : kHookedNames) {
        // Only an exact match counts, so a longer name such as reallocarray is left alone.
        if (strcmp(name, hooked) == 0) {
            return hooked;
        }
    }
    return nullptr;
}

// Takes a pointer that came from HookedName; any pointer other than the first two entries yields
// the wrapper for free.
void* WrapperFor(const char* hookedName)
{
    if (hookedName == kHookedNames[0]) {
        return reinterpret_cast<void*>(&CountingCalloc);
    }
    if (hookedName == kHookedNames[1]) {
        return reinterpret_cast<void*>(&CountingRealloc);
    }
    return reinterpret_cast<void*>(&CountingFree);
}

#if defined(_WIN32)

// VirtualProtect reports the protection the slot had, and that is put back after the write, so the
// flag is not needed here.
bool WriteSlot(void** slot, void* value, bool /*readOnlyAfterwards*/)
{
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) {
        return false;
    }
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof(void*), old, &ignored);
    return true;
}

// The IAT entries of the module for every imported function named calloc,
// realloc or free (msvcrt's, in the MinGW build).
bool FindSlots(FilterEntryProc entry, std::vector<PatchedSlot>* slots, std::string* error)
{
    HMODULE module = nullptr;
    // The entry point's address stands in for a module name. The reference count is left
    // unchanged, so the handle needs no release and does not keep the library loaded.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(reinterpret_cast<void*>(entry)), &module)) {
        *error = "no module holds the entry point";
        return false;
    }
    uint8_t* base = reinterpret_cast<uint8_t*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        *error = "the module has no import table";
        return false;
    }
    // The descriptor array has no stored length; an entry with a zero Name ends it.
    for (const IMAGE_IMPORT_DESCRIPTOR* descriptor =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        // The loader overwrites the FirstThunk table with function addresses, so the names are
        // read from OriginalFirstThunk when the module has one.
        const DWORD namesRva =
            descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                : descriptor->FirstThunk;
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + namesRva);
        IMAGE_THUNK_DATA* bound = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        // Both tables run in parallel: entry i of names describes the function whose address is in
        // entry i of bound, so the two must advance together.
        for (; names->u1.AddressOfData != 0; ++names, ++bound) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const char* name = HookedName(reinterpret_cast<const char*>(byName->Name));
            if (name == nullptr) {
                continue;
            }
            PatchedSlot slot;
            slot.name = name;
            slot.address = reinterpret_cast<void**>(&bound->u1.Function);
            slot.original = *slot.address;
            slots->push_back(slot);
            // The bound IAT value is msvcrt's own function: call that.
            HookState& state = State();
            // Should a name be imported more than once, the last slot found supplies the real
            // function.
            if (name == kHookedNames[0]) {
                state.realCalloc = reinterpret_cast<CallocFunction>(slot.original);
            } else if (name == kHookedNames[1]) {
                state.realRealloc = reinterpret_cast<ReallocFunction>(slot.original);
            } else {
                state.realFree = reinterpret_cast<FreeFunction>(slot.original);
            }
        }
    }
    return true;
}

#else  // ELF

#if UINTPTR_MAX > 0xFFFFFFFFu
// r_info packs the symbol index above the relocation type. In the 64-bit form 0x0000000500000007
// means symbol 5, type 7; the 32-bit form shifts by 8 bits, so 0x507 means the same.
size_t RelocationSymbol(ElfW(Xword) info) { return ELF64_R_SYM(info); }
#else
size_t RelocationSymbol(ElfW(Word) info) { return ELF32_R_SYM(info); }
#endif

// Carries the wanted address into the dl_iterate_phdr callback and the module's load base and
// program headers out. The headers are not copied, so they are usable only while the module stays
// loaded.
struct ModuleSearch {
    const void* address = nullptr;
    bool found = false;
    ElfW(Addr) base = 0;
    const ElfW(Phdr)* phdr = nullptr;
    ElfW(Half) phnum = 0;
};

// Called once per loaded module; returning 1 ends the walk and 0 goes on to the next module.
int FindModuleHolding(struct dl_phdr_info* info, size_t /*size*/, void* data)
{
    ModuleSearch* search = static_cast<ModuleSearch*>(data);
    const ElfW(Addr) address = reinterpret_cast<ElfW(Addr)>(search->address);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Only PT_LOAD segments describe memory that is mapped for the module.
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const ElfW(Addr) start = info->dlpi_addr + segment.p_vaddr;
        if (address >= start && address < start + segment.p_memsz) {
            search->found = true;
            search->base = info->dlpi_addr;
            search->phdr = info->dlpi_phdr;
            search->phnum = info->dlpi_phnum;
            return 1;
        }
    }
    return 0;
}

bool WriteSlot(void** slot, void* value, bool readOnlyAfterwards)
{
    const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // mprotect needs a page-aligned address, so the low bits are cleared: with 4096-byte pages a
    // slot at 0x5018 gives page 0x5000.
    const uintptr_t page = reinterpret_cast<uintptr_t>(slot) & ~(pageSize - 1);
    if (mprotect(reinterpret_cast<void*>(page), pageSize, PROT_READ | PROT_WRITE) != 0) {
        return false;
    }
    *slot = value;
    // Only RELRO pages go back to read-only. Other slots share pages with data that the loader or
    // the module may still write, so those pages must stay writable.
    if (readOnlyAfterwards) {
        mprotect(reinterpret_cast<void*>(page), pageSize, PROT_READ);
    }
    return true;
}

// The GOT entries (PLT jump slots and GLOB_DAT entries) of the module for
// the symbols calloc, realloc and free.
bool FindSlots(FilterEntryProc entry, std::vector<PatchedSlot>* slots, std::string* error)
{
    ModuleSearch search;
    search.address = reinterpret_cast<const void*>(entry);
    dl_iterate_phdr(&FindModuleHolding, &search);
    if (!search.found) {
        *error = "no loaded module holds the entry point";
        return false;
    }
    const ElfW(Dyn)* dynamic = nullptr;
    ElfW(Addr) relroStart = 0;
    ElfW(Addr) relroEnd = 0;
    for (ElfW(Half) i = 0; i < search.phnum; ++i) {
        const ElfW(Phdr)& segment = search.phdr[i];
        if (segment.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(search.base + segment.p_vaddr);
        } else if (segment.p_type == PT_GNU_RELRO) {
            // The loader makes this range read-only after relocation; slots inside it are marked
            // so that WriteSlot protects them again.
            relroStart = search.base + segment.p_vaddr;
            relroEnd = relroStart + segment.p_memsz;
        }
    }
    if (dynamic == nullptr) {
        *error = "the module has no dynamic section";
        return false;
    }
    // The loader has usually turned these into addresses already; where it
    // has not, they are offsets from the load base.
    auto address = [&](ElfW(Addr) value) {
        // With a load base of 0x7f0000000000, the value 0x3c8 becomes 0x7f00000003c8, while a
        // value already at or above the base is returned as it is.
        return value < search.base ? search.base + value : value;
    };
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    ElfW(Addr) pltRelocations = 0;
    size_t pltBytes = 0;
    bool pltIsRela = false;
    ElfW(Addr) rela = 0;
    size_t relaBytes = 0;
    ElfW(Addr) rel = 0;
    size_t relBytes = 0;
    // The dynamic section is a list of tag and value pairs ended by DT_NULL. Tables that are
    // absent keep address 0 and are skipped by the scans below.
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
        case DT_STRTAB: strings = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
        case DT_JMPREL: pltRelocations = address(d->d_un.d_ptr); break;
        case DT_PLTRELSZ: pltBytes = d->d_un.d_val; break;
        // The PLT relocations come in one of two entry formats, and this tag says which.
        case DT_PLTREL: pltIsRela = d->d_un.d_val == DT_RELA; break;
        case DT_RELA: rela = address(d->d_un.d_ptr); break;
        case DT_RELASZ: relaBytes = d->d_un.d_val; break;
        case DT_REL: rel = address(d->d_un.d_ptr); break;
        case DT_RELSZ: relBytes = d->d_un.d_val; break;
        default: break;
        }
    }
    if (symbols == nullptr || strings == nullptr) {
        *error = "the module has no dynamic symbol table";
        return false;
    }
    // Records the slot of one relocation if its symbol is a hooked function. The offset is
    // relative to the load base.
    auto consider = [&](ElfW(Addr) offset, size_t symbolIndex) {
        // Index 0 means no symbol, as in relocations that only add the load base.
        if (symbolIndex == 0) {
            return;
        }
        const char* name = HookedName(strings + symbols[symbolIndex].st_name);
        if (name == nullptr) {
            return;
        }
        PatchedSlot slot;
        slot.name = name;
        slot.address = reinterpret_cast<void**>(search.base + offset);
        // With lazy binding this may still be the address of a resolver stub. It is fit for
        // restoring, but the real functions are looked up with dlsym below.
        slot.original = *slot.address;
        const ElfW(Addr) at = reinterpret_cast<ElfW(Addr)>(slot.address);
        slot.readOnlyAfterwards = at >= relroStart && at < relroEnd;
        slots->push_back(slot);
    };
    auto scanRela = [&](ElfW(Addr) table, size_t bytes) {
        const ElfW(Rela)* entries = reinterpret_cast<const ElfW(Rela)*>(table);
        // The byte size gives the entry count: in the 64-bit format an entry takes 24 bytes, so 48
        // bytes hold two.
        for (size_t i = 0; table != 0 && i < bytes / sizeof(ElfW(Rela)); ++i) {
            consider(entries[i].r_offset, RelocationSymbol(entries[i].r_info));
        }
    };
    auto scanRel = [&](ElfW(Addr) table, size_t bytes) {
        const ElfW(Rel)* entries = reinterpret_cast<const ElfW(Rel)*>(table);
        for (size_t i = 0; table != 0 && i < bytes / sizeof(ElfW(Rel)); ++i) {
            consider(entries[i].r_offset, RelocationSymbol(entries[i].r_info));
        }
    };
    // The PLT table holds the slots for ordinary calls; the general tables scanned after it hold
    // the GLOB_DAT entries, used for example when a function's address is taken.
    if (pltIsRela) {
        scanRela(pltRelocations, pltBytes);
    } else {
        scanRel(pltRelocations, pltBytes);
    }
    scanRela(rela, relaBytes);
    scanRel(rel, relBytes);

    // The functions the module's slots resolve to, seen from the program
    // (a sanitizer's interceptors when there is one).
    HookState& state = State();
    state.realCalloc = reinterpret_cast<CallocFunction>(dlsym(RTLD_DEFAULT, "calloc"));
    state.realRealloc = reinterpret_cast<ReallocFunction>(dlsym(RTLD_DEFAULT, "realloc"));
    state.realFree = reinterpret_cast<FreeFunction>(dlsym(RTLD_DEFAULT, "free"));
    return true;
}

#endif

// Each of the three must be imported by the module itself, and the real
// function must be known.
bool HaveEveryFunction(const std::vector<PatchedSlot>& slots, std::string* error)
{
    const HookState& state = State();
    // Must stay in the order of kHookedNames, because one index is used for both arrays.
    const void* real[3] = {reinterpret_cast<const void*>(state.realCalloc),
                           reinterpret_cast<const void*>(state.realRealloc),
                           reinterpret_cast<const void*>(state.realFree)};
    std::string missing;
    for (int i = 0; i < 3; ++i) {
        bool imported = false;
        for (const PatchedSlot& slot : slots) {
            imported = imported || slot.name == kHookedNames[i];
        }
        if (!imported || real[i] == nullptr) {
            // Each name brings its own leading space, giving for example "the module does not
            // import calloc free".
            missing += std::string(" ") + kHookedNames[i];
        }
    }
    if (!missing.empty()) {
        *error = "the module does not import" + missing;
        return false;
    }
    return true;
}

}  // namespace

// Either patches every slot found or leaves all of them as they were. A null error pointer is
// allowed; the reason then goes to a local string.
bool InstallFilterAllocationHooks(FilterEntryProc entry, std::string* error)
{
    std::string ignored;
    std::string& reason = error != nullptr ? *error : ignored;
    HookState& state = State();
    if (state.installed) {
        reason = "the allocation hooks are already installed";
        return false;
    }
    if (entry == nullptr) {
        reason = "no entry point";
        return false;
    }
    // Pointers left by an earlier installation must not satisfy HaveEveryFunction for this module.
    state.realCalloc = nullptr;
    state.realRealloc = nullptr;
    state.realFree = nullptr;
    // All original values are gathered before the first write, so a slot listed twice still has
    // its true original in both entries.
    std::vector<PatchedSlot> slots;
    if (!FindSlots(entry, &slots, &reason)) {
        return false;
    }
    if (!HaveEveryFunction(slots, &reason)) {
        return false;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!WriteSlot(slots[i].address, WrapperFor(slots[i].name), slots[i].readOnlyAfterwards)) {
            // Undoes the slots already written, newest first. If slot 2 fails, slots 1 and 0 are
            // restored; slot 2 itself was not changed.
            while (i-- > 0) {
                WriteSlot(slots[i].address, slots[i].original, slots[i].readOnlyAfterwards);
            }
            reason = "an import slot could not be made writable";
            return false;
        }
    }
    state.slots = slots;
    state.installed = true;
    state.failAt = 0;
    state.failEveryLater = false;
    // Must come before the reset, which works out the live totals from this table.
    state.live.clear();
    ResetFilterAllocationCounts();
    return true;
}

// Writes into the module's memory, so the module must still be loaded. The counters, the log and
// the live table are kept and can be read afterwards.
void RemoveFilterAllocationHooks()
{
    HookState& state = State();
    if (!state.installed) {
        return;
    }
    for (const PatchedSlot& slot : state.slots) {
        WriteSlot(slot.address, slot.original, slot.readOnlyAfterwards);
    }
    state.slots.clear();
    state.installed = false;
    state.failAt = 0;
    state.failEveryLater = false;
}

bool FilterAllocationHooksInstalled()
{
    return State().installed;
}

// Numbers count from the last reset, not from this call. Arming request 3 when five have already
// been made fails nothing unless andEveryLater is set or the counters are reset.
void ArmFilterAllocationFailure(int32_t n, bool andEveryLater)
{
    State().failAt = n;
    State().failEveryLater = andEveryLater;
}

void DisarmFilterAllocationFailure()
{
    State().failAt = 0;
    State().failEveryLater = false;
}

// An armed failure stays armed and now counts from the new zero. The peak restarts at the bytes
// still live, so it is never below the current total.
void ResetFilterAllocationCounts()
{
    HookState& state = State();
    state.counts.allocations = 0;
    state.counts.failures = 0;
    state.counts.frees = 0;
    state.counts.liveBlocks = state.live.size();
    size_t liveBytes = 0;
    for (const auto& block : state.live) {
        liveBytes += block.second;
    }
    state.counts.liveBytes = liveBytes;
    state.counts.peakLiveBytes = liveBytes;
    state.log.clear();
}

FilterAllocationCounts GetFilterAllocationCounts()
{
    return State().counts;
}

// Refers to the live log: later requests extend it and a reset empties it, so copy it to compare
// two runs.
const std::vector<FilterAllocation>& FilterAllocationLog()
{
    return State().log;
}
