#include "open_pcx_file.h"

#include <stdlib.h>
#include <string.h>

#include "import_palettes.h"
#include "load_resource_text.h"
#include "pcx_format.h"
#include "pcx_state.h"

namespace {

// String ids of the compression texts in the host's language module.
const uint32_t kTextRleCompressed = 28733;
const uint32_t kTextUncompressed = 28736;

// 72 dots per inch in pixels per 1000 metres: what a header without a
// resolution stands for.
const int32_t kDefaultResolution = 2834645;

// The image, as rows of the host bitmap, must fit the record's signed
// 32-bit ImageSize.
const int64_t kMaximumImageSize = INT32_MAX;

int32_t Reject(FLTCLIPDATA* record)
{
    record->ErrorCode = FLTERR_BADFILE;
    return 0;
}

bool HasColourMap(int32_t version)
{
    return version == 2 || version == 5;
}

// Dots per inch to pixels per 1000 metres, truncated; values beyond a signed
// 32-bit field are held at its largest value.
int32_t ResolutionFromDpi(uint16_t dotsPerInch)
{
    if (dotsPerInch == 0) {
        return kDefaultResolution;
    }
    const double perKilometre = dotsPerInch / 25.4 * 1000000.0;
    if (perKilometre >= 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(perKilometre);
}

// BitsPerPixel and PaletteSize for the file's layout, planes first. False
// for a layout no import path decodes; the record is then left as it was.
bool SetDepthForLayout(FLTCLIPDATA* record, int32_t bitsPerPlane, int32_t planes,
                       int32_t version)
{
    switch (planes) {
    case 1:
        // Other single-plane depths would pass as a pixel size that nothing
        // decodes (and ask for a palette of 2 to that power).
        if (bitsPerPlane != 1 && bitsPerPlane != 2 && bitsPerPlane != 4 && bitsPerPlane != 8) {
            return false;
        }
        record->BitsPerPixel = bitsPerPlane;
        record->PaletteSize = 1 << bitsPerPlane;
        return true;
    case 2:
    case 4:
        if (bitsPerPlane != 1) {
            return false;
        }
        // Four and sixteen colours both go to the host as 4-bit pixels.
        record->BitsPerPixel = 4;
        record->PaletteSize = 16;
        return true;
    case 3:
        if (bitsPerPlane == 8 && version == 5) {
            record->BitsPerPixel = 24;  // true colour: no palette
            return true;
        }
        if (bitsPerPlane != 1) {
            return false;
        }
        record->BitsPerPixel = 4;
        record->PaletteSize = 16;
        return true;
    case 8:
        if (bitsPerPlane != 1) {
            return false;
        }
        record->BitsPerPixel = 8;
        record->PaletteSize = 256;
        return true;
    default:
        return false;
    }
}

void FillPalette(FLTCLIPDATA* record, const uint8_t* header, int32_t planes, int32_t version)
{
    switch (record->BitsPerPixel) {
    case 1:
        SetMonochromePalette(record);
        break;
    case 2:
        // Left black, every such file would import as a black picture.
        if (HasColourMap(version)) {
            LoadHeaderPalette(record, header);
        } else {
            SetFourGreyPalette(record);
        }
        break;
    case 4:
        if (!HasColourMap(version)) {
            SetDefaultPalette16(record);
        } else if (planes == 3) {
            LoadHeaderPaletteEightColours(record, header);
        } else {
            LoadHeaderPalette(record, header);
        }
        break;
    case 8:
        if (planes == 1 && HasColourMap(version)) {
            // Its outcome stays in ErrorCode; the file is open all the same.
            ReadTrailingPalette(record);
        } else {
            SetGreyRamp(record);
        }
        break;
    default:
        break;
    }
}

}  // namespace

int32_t OpenPcxFile(FLTCLIPDATA* record)
{
    PcxState* state = static_cast<PcxState*>(calloc(1, sizeof(PcxState)));
    if (state == nullptr) {
        record->ErrorCode = FLTERR_NOMEMORY;
        return 0;
    }
    // Attached at once: from here on the release command frees whatever the
    // open got to allocate, whatever the outcome.
    record->FilterData = state;

    state->Stream = CreatePcxInputStream(record);
    if (state->Stream == nullptr || state->Stream->Buffer == nullptr) {
        record->ErrorCode = FLTERR_NOMEMORY;
        return 0;
    }

    // A file shorter than the header is judged on zeros beyond its end.
    uint8_t header[PCX_HEADER_SIZE];
    memset(header, 0, sizeof(header));
    state->Stream->Read(header, PCX_HEADER_SIZE);

    if (header[PCX_OFFSET_MANUFACTURER] != PCX_MANUFACTURER) {
        return Reject(record);
    }
    const int32_t version = header[PCX_OFFSET_VERSION];
    if (version != 0 && version != 2 && version != 3 && version != 5) {
        return Reject(record);
    }
    uint32_t textId = 0;
    switch (header[PCX_OFFSET_ENCODING]) {
    case 1:
        textId = kTextRleCompressed;
        break;
    case 0:
        textId = kTextUncompressed;
        break;
    default:
        return Reject(record);
    }
    WCHAR* text = LoadResourceText(textId);
    if (text != nullptr) {
        record->SetCompressionType(text);
        free(text);
    }

    state->BitsPerPlane = header[PCX_OFFSET_BITS_PER_PLANE];
    state->Planes = header[PCX_OFFSET_PLANES];
    state->BytesPerLine = ReadHeaderWord(header, PCX_OFFSET_BYTES_PER_LINE);
    state->Width = static_cast<int32_t>(ReadHeaderWord(header, PCX_OFFSET_XMAX)) -
                   static_cast<int32_t>(ReadHeaderWord(header, PCX_OFFSET_XMIN)) + 1;
    state->Height = static_cast<int32_t>(ReadHeaderWord(header, PCX_OFFSET_YMAX)) -
                    static_cast<int32_t>(ReadHeaderWord(header, PCX_OFFSET_YMIN)) + 1;
    record->SourceBitsPerPixel = state->BitsPerPlane * state->Planes;

    record->XResolution = ResolutionFromDpi(ReadHeaderWord(header, PCX_OFFSET_HORIZONTAL_DPI));
    record->YResolution = ResolutionFromDpi(ReadHeaderWord(header, PCX_OFFSET_VERTICAL_DPI));

    if (!SetDepthForLayout(record, state->BitsPerPlane, state->Planes, version)) {
        return Reject(record);
    }

    if (state->Width < 1 || state->Height < 1) {
        return Reject(record);
    }
    const int64_t imageSize =
        static_cast<int64_t>(state->Height) * DibStride(state->Width, record->BitsPerPixel);
    if (imageSize > kMaximumImageSize) {
        return Reject(record);
    }
    state->ImageSize = static_cast<int32_t>(imageSize);

    // Every layout but true colour has just set its own palette size; true
    // colour keeps the size the record brought (0 for a fresh record). A
    // size above 0 always comes with its zero-filled palette, so a host can
    // trust Palette then, also on a record it reuses.
    if (record->PaletteSize > 0) {
        const uint64_t paletteBytes = static_cast<uint64_t>(record->PaletteSize) * 3;
        record->Palette = paletteBytes <= SIZE_MAX
                              ? static_cast<uint8_t*>(calloc(static_cast<size_t>(paletteBytes), 1))
                              : nullptr;
        if (record->Palette == nullptr) {
            record->ErrorCode = FLTERR_NOMEMORY;
            return 0;
        }
        FillPalette(record, header, state->Planes, version);
    }

    state->Opened = 1;
    return 1;
}
