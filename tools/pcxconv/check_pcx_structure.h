// What a careful reader finds in the bytes of a PCX file: errors where
// pixels are lost or the file cannot be read as it claims, notes where it
// departs from the format in ways readers tolerate.
#ifndef PCXCONV_CHECK_PCX_STRUCTURE_H
#define PCXCONV_CHECK_PCX_STRUCTURE_H

#include <stdint.h>
#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

struct CheckFinding {
    bool error = false;  // false: a note
    std::string text;
};

// The header fields, as far as the file has them.
struct PcxHeaderFields {
    int version = 0;
    int encoding = 0;
    int bitsPerPlane = 0;
    int planes = 0;
    int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int32_t xDpi = 0, yDpi = 0;
    int32_t bytesPerLine = 0;
};

bool ReadPcxHeaderFields(const uint8_t* bytes, size_t size, PcxHeaderFields* header);

// The file's bytes as the check reads them: front to back in windows, and
// a few bytes near the end, so memory stays small whatever the size.
struct CheckedBytes {
    uint64_t size = 0;
    // Fills up to `count` bytes from `offset`; how many it filled.
    std::function<size_t(uint64_t offset, uint8_t* buffer, size_t count)> read;
};

// Every finding for the file's bytes, errors first.
std::vector<CheckFinding> CheckPcxStructure(const CheckedBytes& file);

#endif
