// The filter must not reach the C++ runtime's exception machinery on any
// path: in an out-of-memory state that machinery can itself fail to
// allocate and abort the host's process. The library file, as built, is
// searched for every symbol name through which it could get there: a
// throwing (or nothrow) operator new, operator delete, the __cxa_ exception
// functions, the unwinder's raise and resume, a personality routine and the
// runtime's throw helpers. Placement new, which allocates nothing, is fine.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter_library.h"
#include "test_support.h"

namespace {

bool IsSymbolCharacter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$' || c == '.' || c == '@';
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Operator new or new[] other than placement (mangled _Znwm / _Znwj, _Zna..).
bool IsAllocatingNew(const std::string& name)
{
    for (const char* prefix : {"_Znw", "_Zna"}) {
        for (size_t at = name.find(prefix); at != std::string::npos;
             at = name.find(prefix, at + 1)) {
            const std::string rest = name.substr(at + 4);
            if (!rest.empty() && (rest[0] == 'm' || rest[0] == 'j') &&
                rest.compare(1, 2, "Pv") != 0) {
                return true;
            }
        }
    }
    return false;
}

// Why the symbol name belongs to the exception machinery, or "" when not.
std::string ForbiddenBecause(const std::string& name)
{
    if (IsAllocatingNew(name)) {
        return "allocating operator new";
    }
    if (Contains(name, "_Zdl") || Contains(name, "_Zda")) {
        return "operator delete";
    }
    const size_t cxa = name.find("__cxa_");
    if (cxa != std::string::npos && name.compare(cxa, 14, "__cxa_finalize") != 0 &&
        name.compare(cxa, 12, "__cxa_atexit") != 0) {
        return "C++ ABI runtime function";
    }
    if (Contains(name, "_Unwind_")) {
        return "unwinder";
    }
    if (Contains(name, "__gxx_personality")) {
        return "exception personality routine";
    }
    if (Contains(name, "__throw_") || Contains(name, "_ZSt9terminate") ||
        Contains(name, "_ZSt7nothrow") || Contains(name, "St9bad_alloc") ||
        Contains(name, "St9exception")) {
        return "exception helper of the C++ library";
    }
    return "";
}

// Every forbidden symbol name in the bytes, with the reason.
std::vector<std::string> ForbiddenNames(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> found;
    size_t i = 0;
    while (i < bytes.size()) {
        if (!IsSymbolCharacter(bytes[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < bytes.size() && IsSymbolCharacter(bytes[end])) {
            ++end;
        }
        if (end - i >= 5) {
            const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
            const std::string why = ForbiddenBecause(name);
            if (!why.empty()) {
                found.push_back(name + " (" + why + ")");
            }
        }
        i = end;
    }
    return found;
}

bool HasSymbolName(const std::vector<uint8_t>& bytes, const std::string& wanted)
{
    for (size_t at = 0; at + wanted.size() <= bytes.size(); ++at) {
        if (memcmp(bytes.data() + at, wanted.data(), wanted.size()) == 0 &&
            (at == 0 || !IsSymbolCharacter(bytes[at - 1])) &&
            (at + wanted.size() == bytes.size() || !IsSymbolCharacter(bytes[at + wanted.size()]))) {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(NoExceptionMachinery, TheSearchFindsEveryWayIn)
{
    // Names as the 64-bit ELF and the 32-bit MinGW builds spell them.
    const std::vector<std::string> forbidden = {
        "_Znwm",      "__Znwj",        "_ZnwmRKSt9nothrow_t",    "_Znam",
        "_ZdlPv",     "__ZdaPv",       "__cxa_throw",            "___cxa_allocate_exception",
        "__cxa_begin_catch", "_Unwind_Resume", "__Unwind_SjLj_RaiseException",
        "__gxx_personality_v0", "___gxx_personality_sj0", "_ZSt17__throw_bad_allocv",
        "_ZSt9terminatev"};
    for (const std::string& name : forbidden) {
        EXPECT_EQ(1u, ForbiddenNames(Bytes(std::string("\0", 1) + name + "@GLIBCXX_3.4")).size())
            << name;
    }
    for (const char* name :
         {"_ZnwmPv", "__ZnwjPv", "__cxa_finalize@GLIBC_2.2.5", "__cxa_atexit", "calloc",
          "_ZN11FLTCLIPDATA18SetCompressionTypeEPKDs", "realloc"}) {
        EXPECT_TRUE(ForbiddenNames(Bytes(name)).empty()) << name;
    }
}

TEST(NoExceptionMachinery, TheFilterLibraryNamesNoneOfIt)
{
    const std::string path = FilterLibrary::DefaultPath();
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 1024u) << "cannot read " << path;
    // A stripped library would hide statically linked runtime code (the
    // Windows build links the C++ runtime statically): the search needs the
    // symbol table, so it must see the filter's own names.
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_NE(std::string::npos, text.find("OpenPcxFile"))
        << path << " has no symbol table to search";
    std::string names;
    for (const std::string& name : ForbiddenNames(bytes)) {
        names += "\n  " + name;
    }
    EXPECT_TRUE(names.empty()) << path << " reaches the C++ exception machinery through:" << names;
    // Its memory comes from the C library's functions by name, which the
    // allocation hooks rely on.
    for (const char* function : {"calloc", "realloc", "free"}) {
        EXPECT_TRUE(HasSymbolName(bytes, function)) << function;
    }
}

}  // namespace
