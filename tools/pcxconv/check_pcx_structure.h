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
