/*
 * Keeps a record's compression text as a heap copy owned by the record, with its pointer stored
 * among the record's bytes.
 */
#define CONTRACT_BUILDING_QGDFLT
#include <stdlib.h>
#include <string.h>

#include "host_declarations.h"

const WCHAR* FLTCLIPDATA::GetCompressionType() const
{
    WCHAR* text = nullptr;
    memcpy(&text, Bytes + kHostTextOffset, sizeof(text));
    return text;
}

void FLTCLIPDATA::SetCompressionType(const WCHAR* text)
{
    WCHAR* old = const_cast<WCHAR*>(GetCompressionType());
    // The slot must hold null or an earlier copy, so new records start zeroed.
    free(old);
    WCHAR* copy = nullptr;
    if (text != nullptr) {
        const size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
        copy = static_cast<WCHAR*>(malloc(bytes));
        memcpy(copy, text, bytes);
    }
    memcpy(Bytes + kHostTextOffset, &copy, sizeof(copy));
}
