/*
 * Fills a record's palette, blue first, from fixed colours, computed greys, the header's colour
 * map or the block at the end of the file. OpenPcxFile allocates the palette, then FillPalette
 * picks a filler by depth, version and plane count. Each filler stays within PaletteSize, so a
 * missing palette is left alone. Only ReadTrailingPalette touches the stream and ErrorCode; the
 * others work from memory.
 */
#include "import_palettes.h"

#include <string.h>

#include "pcx_format.h"
#include "pcx_state.h"

namespace {

// Blue, green, red, as the record stores them.
const uint8_t kDefaultPalette16[PCX_HEADER_COLOUR_MAP_ENTRIES * 3] = {
    0x00, 0x00, 0x00,  0x00, 0x40, 0x40,  0xC0, 0x00, 0x00,  0xFF, 0x40, 0x40,
    0x00, 0xC0, 0x00,  0x40, 0xFF, 0x40,  0xC0, 0xC0, 0x00,  0xFF, 0xFF, 0x40,
    0x00, 0x00, 0xC0,  0x40, 0x40, 0xFF,  0xC0, 0x00, 0xC0,  0xFF, 0x40, 0xFF,
    0x00, 0xC0, 0xC0,  0x40, 0xFF, 0xFF,  0xC0, 0xC0, 0xC0,  0xFF, 0xFF, 0xFF,
};

// Entries the palette can hold, up to `limit`.
int32_t EntriesUpTo(const FLTCLIPDATA* record, int32_t limit)
{
    // A null palette or a size below 1 counts as no entries, so the fillers' loops do not run.
    if (record->Palette == nullptr || record->PaletteSize < 1) {
        return 0;
    }
    return record->PaletteSize < limit ? record->PaletteSize : limit;
}

// Colour map entry `from` (red, green, blue) into palette entry `to`.
void CopyColourMapEntry(FLTCLIPDATA* record, const uint8_t* header, int32_t from, int32_t to)
{
    const uint8_t* rgb = header + PCX_OFFSET_COLOUR_MAP + 3 * from;
    uint8_t* bgr = record->Palette + 3 * to;
    bgr[0] = rgb[2];
    bgr[1] = rgb[1];
    bgr[2] = rgb[0];
}

}  // namespace

void SetMonochromePalette(FLTCLIPDATA* record)
{
    // Both entries or neither: a palette with room for one colour stays as it was.
    if (EntriesUpTo(record, 2) < 2) {
        return;
    }
    memset(record->Palette, 0x00, 3);
    memset(record->Palette + 3, 0xFF, 3);
}

void SetDefaultPalette16(FLTCLIPDATA* record)
{
    const int32_t entries = EntriesUpTo(record, PCX_HEADER_COLOUR_MAP_ENTRIES);
    memcpy(record->Palette, kDefaultPalette16, static_cast<size_t>(entries) * 3);
}

void LoadHeaderPalette(FLTCLIPDATA* record, const uint8_t* header)
{
    const int32_t entries = EntriesUpTo(record, PCX_HEADER_COLOUR_MAP_ENTRIES);
    for (int32_t i = 0; i < entries; ++i) {
        CopyColourMapEntry(record, header, i, i);
    }
}

void LoadHeaderPaletteEightColours(FLTCLIPDATA* record, const uint8_t* header)
{
    const int32_t entries = EntriesUpTo(record, PCX_HEADER_COLOUR_MAP_ENTRIES);
    for (int32_t j = 0; j < entries; ++j) {
        // Halving pairs the entries: 10 and 11 both take map entry 5, whose bytes start 15 into
        // the map.
        CopyColourMapEntry(record, header, j / 2, j);
    }
}

void SetGreyRamp(FLTCLIPDATA* record)
{
    const int32_t entries = EntriesUpTo(record, 256);
    for (int32_t i = 0; i < entries; ++i) {
        // i stays below 256, so it fits the byte that memset writes.
        memset(record->Palette + 3 * i, i, 3);
    }
}

void SetFourGreyPalette(FLTCLIPDATA* record)
{
    const int32_t entries = EntriesUpTo(record, 4);
    for (int32_t i = 0; i < entries; ++i) {
        memset(record->Palette + 3 * i, 0x55 * i, 3);
    }
}

int32_t ReadTrailingPalette(FLTCLIPDATA* record)
{
    PcxInputStream* stream = GetPcxState(record)->Stream;
    // The palette is found only by its distance from the end of the file.
    stream->SeekAndFill(-PCX_TRAILING_PALETTE_SIZE, 2);
    const uint8_t marker = stream->Buffer[0];
    // Refill left Position at 0; 1 steps past the marker, so ReadByte starts at the first red.
    stream->Position = 1;
    if (marker != PCX_TRAILING_PALETTE_MARKER) {
        record->ErrorCode = FLTERR_FORMAT;
        return 0;
    }
    const int32_t entries =
        record->Palette == nullptr ? 0 : (record->PaletteSize < 256 ? record->PaletteSize : 256);
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t* bgr = record->Palette + 3 * i;
        bgr[2] = stream->ReadByte();
        bgr[1] = stream->ReadByte();
        bgr[0] = stream->ReadByte();
    }
    // An error recorded before this call also makes the result 0.
    return record->ErrorCode == 0 ? 1 : 0;
}
