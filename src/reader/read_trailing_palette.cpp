/*
 * Checks the marker in front of the palette at the end of the file, then reads its colours through
 * the stream into the record, turning red, green, blue into blue, green, red.
 */
#include "import_palettes.h"
#include "pcx_format.h"
#include "pcx_state.h"

int32_t ReadTrailingPalette(FLTCLIPDATA* record)
{
    PcxInputStream* stream = GetPcxState(record)->Stream;
    // The palette is found only by its distance from the end of the file.
    stream->SeekAndFill(-PCX_TRAILING_PALETTE_SIZE, 2);
    const uint8_t marker = stream->Buffer[0];
    stream->Position = 1;
    if (marker != PCX_TRAILING_PALETTE_MARKER) {
        record->ErrorCode = FLTERR_FORMAT;
        return 0;
    }
    const int32_t entries =
        record->Palette == nullptr ? 0 : (record->PaletteSize < 256 ? record->PaletteSize : 256);
    // When the input runs out, the remaining colours become 0 and Refill's error makes the result
    // 0.
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t* bgr = record->Palette + 3 * i;
        bgr[2] = stream->ReadByte();
        bgr[1] = stream->ReadByte();
        bgr[0] = stream->ReadByte();
    }
    return record->ErrorCode == 0 ? 1 : 0;
}
