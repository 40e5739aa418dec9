#include "export_inversion.h"

bool ExportInvertsRows(const FLTCLIPDATA* record)
{
    // Entries are blue, green, red: byte 2 is the first entry's red. A
    // palette without entries has no such byte to read.
    return record->BitsPerPixel == 1 && record->Palette != nullptr && record->PaletteSize >= 1 &&
           record->Palette[2] != 0;
}
