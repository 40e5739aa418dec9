// The operations behind the three fuzz targets. The crashers replay of the
// test suite runs the same ones, so an input that ever failed is checked in
// every build. Each drives the filter only through its entry point, with a
// MemoryHost, and returns "" when every promise held, else what broke (the
// sanitizers report memory faults themselves).
//
// Import inputs are PCX files. The header's filler bytes (offsets 74 to
// 95), which the filter never reads, choose the region, the flags and how
// the host behaves; a file from elsewhere usually has zeros there and gets
// a plain whole-image import.
#ifndef PCXFLT_FUZZ_FUZZ_OPERATIONS_H
#define PCXFLT_FUZZ_FUZZ_OPERATIONS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fltclipdata.h"

// Query, import with the region and flags from the input, release; and, as
// the input says, the import without a query, twice, or after a release.
std::string RunQueryImportRelease(FilterEntryProc entry, const uint8_t* data, size_t size);

// The scaled import with a target size from the input.
std::string RunScaledImport(FilterEntryProc entry, const uint8_t* data, size_t size);

// An export whose description (depth, width, height, resolution, palette)
// comes from the first 18 bytes of the input and whose rows come from the
// rest; a complete export is imported again and must give back its rows.
std::string RunExport(FilterEntryProc entry, const uint8_t* data, size_t size);

// Where the parameters sit: offsets in the PCX header (import inputs) and
// in the input (export inputs). The seed generator writes them too.
enum : int32_t {
    FUZZ_REGION_OFFSET = 74,    // left, top, right, bottom as signed 16-bit values
    FUZZ_FLAGS_OFFSET = 82,     // the record's Flags, 32 bits
    FUZZ_SEQUENCE_OFFSET = 86,  // which commands run, see fuzz_operations.cpp
    FUZZ_READS_OFFSET = 87,     // how ReadProc and SeekProc behave
    FUZZ_READ_PARAMETER_OFFSET = 88,
    FUZZ_READ_RESULT_OFFSET = 89,
    FUZZ_REFUSE_ROW_OFFSET = 90,
    FUZZ_PRESET_OFFSET = 92,  // Width and BitsPerPixel the host hands in, signed 16-bit
    FUZZ_EXPORT_PARAMETER_BYTES = 18,
};

#endif
