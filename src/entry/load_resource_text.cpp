/*
 * Loads a string resource into a zeroed block of fixed size, then shrinks the block to fit the
 * text.
 */
#include "load_resource_text.h"

#include <stdlib.h>

#include "module_state.h"

namespace {

const int kMaxTextChars = 260;

}  // namespace

WCHAR* LoadResourceText(uint32_t id)
{
    WCHAR* text = static_cast<WCHAR*>(calloc(kMaxTextChars, sizeof(WCHAR)));
    if (text == nullptr) {
        return nullptr;
    }
    if (LoadStringW(ResourceModule, id, text, kMaxTextChars) <= 0) {
        free(text);
        return nullptr;
    }
    // A 5-character text keeps room for 6 WCHARs, the last being the terminator.
    const size_t length = static_cast<size_t>(lstrlenW(text));
    WCHAR* shrunk = static_cast<WCHAR*>(realloc(text, (length + 1) * sizeof(WCHAR)));
    if (shrunk == nullptr) {
        free(text);  // the original block is still ours when the shrink fails
        return nullptr;
    }
    return shrunk;
}
