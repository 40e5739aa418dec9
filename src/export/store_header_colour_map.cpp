#include "export_header.h"
#include "export_inversion.h"
#include "pcx_format.h"

void StoreHeaderColourMap(const FLTCLIPDATA* record, uint8_t* header)
{
    if (record->Palette == nullptr) {
        return;
    }
    // The map has room for 16 colours; any further palette entries have
    // nowhere to go in the header.
    int32_t entries = record->PaletteSize;
    if (entries > PCX_HEADER_COLOUR_MAP_ENTRIES) {
        entries = PCX_HEADER_COLOUR_MAP_ENTRIES;
    }
    const bool inverted = ExportInvertsRows(record);
    for (int32_t i = 0; i < entries; ++i) {
        // Inverted rows store host index i as bit 1 - i.
        const int32_t slot = inverted && i < 2 ? 1 - i : i;
        const uint8_t* entry = record->Palette + 3 * i;
        uint8_t* colour = header + PCX_OFFSET_COLOUR_MAP + 3 * slot;
        colour[0] = entry[2];
        colour[1] = entry[1];
        colour[2] = entry[0];
    }
}
