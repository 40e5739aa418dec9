// Whether an export writes the bits of its 1-bit rows inverted.
#ifndef PCXFLT_EXPORT_EXPORT_INVERSION_H
#define PCXFLT_EXPORT_EXPORT_INVERSION_H

#include <stdint.h>

#include "fltclipdata.h"

// True for a 1-bit image whose first palette colour has any red: a set bit
// in the file then stands for the host's index 0. Only that one red byte is
// looked at, and only when the palette has a first entry.
bool ExportInvertsRows(const FLTCLIPDATA* record);

#endif
