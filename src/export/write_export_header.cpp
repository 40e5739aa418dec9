#include <string.h>

#include "export_steps.h"
#include "export_resolution.h"
#include "pcx_format.h"

namespace {

enum : int32_t {
    PCX_EXPORT_VERSION = 5,
    PCX_ENCODING_RLE = 1,
    // The window fields hold the last column and row in 16 bits.
    MAX_EXPORT_EXTENT = 65536,
};

// Width or height minus one, worked out in 16 bits as the field holds it
// (so that no 32-bit value can overflow on the way).
uint16_t LastInWord(int32_t extent)
{
    return static_cast<uint16_t>(static_cast<uint16_t>(extent) - 1u);
}

// The header's horizontal and vertical dots per inch. The screen is asked only
// in a direction whose record resolution is 0.
void StoreHeaderResolution(const FLTCLIPDATA* record, uint8_t* header)
{
    HDC screen = GetDC(nullptr);
    const uint16_t horizontal =
        record->XResolution != 0
            ? ResolutionToDotsPerInch(record->XResolution)
            : ScreenDotsPerInch(GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, HORZSIZE));
    const uint16_t vertical =
        record->YResolution != 0
            ? ResolutionToDotsPerInch(record->YResolution)
            : ScreenDotsPerInch(GetDeviceCaps(screen, VERTRES), GetDeviceCaps(screen, VERTSIZE));
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    WriteHeaderWord(header, PCX_OFFSET_HORIZONTAL_DPI, horizontal);
    WriteHeaderWord(header, PCX_OFFSET_VERTICAL_DPI, vertical);
}

}  // namespace

int32_t WriteExportHeader(FLTCLIPDATA* record, uint8_t* header, bool* padded)
{
    memset(header, 0, PCX_HEADER_SIZE);
    header[PCX_OFFSET_MANUFACTURER] = PCX_MANUFACTURER;
    header[PCX_OFFSET_VERSION] = PCX_EXPORT_VERSION;
    header[PCX_OFFSET_ENCODING] = PCX_ENCODING_RLE;

    // 24-bit images are three planes of 8 bits.
    uint8_t bitsPerPlane = static_cast<uint8_t>(record->BitsPerPixel & 0xFF);
    if (bitsPerPlane > 8) {
        bitsPerPlane = 8;
    }
    header[PCX_OFFSET_BITS_PER_PLANE] = bitsPerPlane;

    // Xmin and Ymin stay 0.
    WriteHeaderWord(header, PCX_OFFSET_XMAX, LastInWord(record->Width));
    WriteHeaderWord(header, PCX_OFFSET_YMAX, LastInWord(record->Height));

    StoreHeaderResolution(record, header);

    header[PCX_OFFSET_PLANES] = record->BitsPerPixel == 24 ? 3 : 1;

    switch (record->BitsPerPixel) {
    case 1:
    case 4:
        StoreHeaderColourMap(record, header);
        break;
    case 8:
    case 24:
        break;
    default:
        record->ErrorCode = FLTERR_FORMAT;
        return 0;
    }

    // A size that wrapped around in a 16-bit field would describe another
    // image, so such an image is refused before anything is written. A height
    // of 0 or less is still written, as a header without rows.
    if (record->Width < 1 || record->Width > MAX_EXPORT_EXTENT ||
        record->Height > MAX_EXPORT_EXTENT) {
        record->ErrorCode = FLTERR_FORMAT;
        return 0;
    }
    int32_t bytesPerLine = (bitsPerPlane * record->Width + 7) / 8;
    const bool odd = bytesPerLine % 2 != 0;
    if (odd) {
        ++bytesPerLine;  // plane lines are kept even; the encoder adds the byte
    }
    // 8- and 24-bit widths above 65534 no longer fit once rounded up.
    if (bytesPerLine > 0xFFFF) {
        record->ErrorCode = FLTERR_FORMAT;
        return 0;
    }
    if (odd) {
        *padded = true;
    }
    WriteHeaderWord(header, PCX_OFFSET_BYTES_PER_LINE, static_cast<uint16_t>(bytesPerLine));

    return WriteToHost(record, header, PCX_HEADER_SIZE, 0);
}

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

bool ExportInvertsRows(const FLTCLIPDATA* record)
{
    // Entries are blue, green, red: byte 2 is the first entry's red. A
    // palette without entries has no such byte to read.
    return record->BitsPerPixel == 1 && record->Palette != nullptr && record->PaletteSize >= 1 &&
           record->Palette[2] != 0;
}
