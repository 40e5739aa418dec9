// The fillers of an imported image's palette. Each writes into the record's
// Palette (PaletteSize entries of blue, green, red), which the open has
// allocated zero-filled.
#ifndef PCXFLT_READER_IMPORT_PALETTES_H
#define PCXFLT_READER_IMPORT_PALETTES_H

#include <stdint.h>

#include "fltclipdata.h"

void SetMonochromePalette(FLTCLIPDATA* record);
void SetDefaultPalette16(FLTCLIPDATA* record);
// Copies PaletteSize (at most 16) entries of the header colour map.
void LoadHeaderPalette(FLTCLIPDATA* record, const uint8_t* header);
// 1 when ErrorCode is 0 at the end, else 0.
int32_t ReadTrailingPalette(FLTCLIPDATA* record);
void SetGreyRamp(FLTCLIPDATA* record);

#endif
