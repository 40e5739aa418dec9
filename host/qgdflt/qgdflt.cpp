// Stand-in for the host's filter support library: the two FLTCLIPDATA
// member functions. The text is kept in the record's host storage.
#define PCXFLT_BUILDING_QGDFLT
#include <stdlib.h>
#include <string.h>

#include "fltclipdata.h"

namespace {

WCHAR*& StoredText(FLTCLIPDATA* record)
{
    return *reinterpret_cast<WCHAR**>(&record->HostStorage[0]);
}

}  // namespace

const WCHAR* FLTCLIPDATA::GetCompressionType() const
{
    return StoredText(const_cast<FLTCLIPDATA*>(this));
}

void FLTCLIPDATA::SetCompressionType(const WCHAR* text)
{
    WCHAR*& stored = StoredText(this);
    free(stored);
    stored = nullptr;
    if (text == nullptr) {
        return;
    }
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    stored = static_cast<WCHAR*>(malloc((length + 1) * sizeof(WCHAR)));
    if (stored != nullptr) {
        memcpy(stored, text, (length + 1) * sizeof(WCHAR));
    }
}
