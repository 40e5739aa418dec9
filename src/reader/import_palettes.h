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
// Four evenly spaced greys 00, 55, AA, FF: one-plane 2-bit images of files
// that carry no colour map (versions 0 and 3).
void SetFourGreyPalette(FLTCLIPDATA* record);
// Three one-bit planes make the even pixel values 0, 2, ... 14, but files
// with a colour map keep their eight colours in entries 0-7: entry j gets
// colour map entry j / 2.
void LoadHeaderPaletteEightColours(FLTCLIPDATA* record, const uint8_t* header);

#endif
