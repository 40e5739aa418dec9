#include <string.h>

#include "commands.h"
#include "export_header.h"
#include "export_inversion.h"
#include "pcx_format.h"
#include "write_image_rows.h"
#include "write_to_host.h"

namespace {

enum : int32_t {
    TRAILING_PALETTE_ENTRIES = 256,
};

// The 256-colour palette after the body of an 8-bit file: the marker, then
// red, green, blue for each entry; entries the record does not have are
// black. A null palette counts as all black.
int32_t WriteTrailingPalette(FLTCLIPDATA* record)
{
    const int32_t entries = record->PaletteSize;
    if (entries > TRAILING_PALETTE_ENTRIES) {
        record->ErrorCode = FLTERR_TOOMANYCOLORS;
        return 0;
    }
    uint8_t block[PCX_TRAILING_PALETTE_SIZE];
    memset(block, 0, sizeof(block));
    block[0] = PCX_TRAILING_PALETTE_MARKER;
    if (record->Palette != nullptr) {
        for (int32_t i = 0; i < entries; ++i) {
            const uint8_t* entry = record->Palette + 3 * i;
            block[1 + 3 * i] = entry[2];
            block[2 + 3 * i] = entry[1];
            block[3 + 3 * i] = entry[0];
        }
    }
    return WriteToHost(record, block, PCX_TRAILING_PALETTE_SIZE, 0);
}

}  // namespace

int32_t ExportImage(FLTCLIPDATA* record)
{
    uint8_t header[PCX_HEADER_SIZE];
    bool padded = false;
    if (WriteExportHeader(record, header, &padded) == 0) {
        return 0;
    }
    const bool inverted = ExportInvertsRows(record);
    if (WriteImageRows(record, header, padded, inverted) == 0) {
        return 0;
    }
    if (header[PCX_OFFSET_BITS_PER_PLANE] == 8 && header[PCX_OFFSET_PLANES] == 1) {
        return WriteTrailingPalette(record);
    }
    return 1;
}
