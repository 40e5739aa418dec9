#include <string.h>

#include "commands.h"
#include "export_steps.h"
#include "pcx_format.h"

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

int32_t WriteToHost(FLTCLIPDATA* record, const void* data, int32_t byteCount,
                    int32_t percentDone)
{
    if (record->WriteProc(record, data, byteCount, percentDone) != 0) {
        return 1;
    }
    // A host that explains its refusal keeps its own code.
    if (record->ErrorCode != FLTERR_HOST) {
        record->ErrorCode = FLTERR_CALLBACK;
    }
    return 0;
}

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
