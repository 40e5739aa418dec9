// DCX: several PCX files in one. The file starts with the number 987654321,
// then up to 1023 offsets of pages (32 bits, little-endian) ended by a 0,
// then the pages, each a whole PCX file. Each page is served to the filter
// on its own, as the whole of its input.
#ifndef PCXCONV_DCX_CONTAINER_H
#define PCXCONV_DCX_CONTAINER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "input_file.h"

enum : uint32_t { kDcxMagic = 987654321u };
enum : size_t {
    kDcxMostPages = 1023,
    // The table as writers lay it out: the magic number and 1024 offsets.
    kDcxHeaderBytes = 4 + 4 * 1024,
};

struct DcxPage {
    int number = 0;       // from 1
    uint64_t offset = 0;  // of its first byte
    uint64_t size = 0;    // up to the next page's start, or the file's end
    bool usable = false;  // false: its offset cannot be a page (`problem` tells)
    std::string problem;  // empty when the table is sound for this page
};

struct DcxTable {
    std::vector<DcxPage> pages;
    std::vector<std::string> problems;  // of the table as a whole
};

// Whether the bytes start like a DCX file.
bool LooksLikeDcx(const uint8_t* bytes, size_t size);
// The table read from the first bytes of a file of `fileSize` bytes.
DcxTable ParseDcxTable(const uint8_t* bytes, size_t size, uint64_t fileSize);
// Every problem of the table, as messages naming the page.
std::vector<std::string> DcxProblems(const DcxTable& table);

// The input's size in bytes, the read position left at the start.
uint64_t InputSize(InputFile* input);
// Whether the input is a DCX file; reads the table if so.
bool ReadDcxTable(InputFile* input, DcxTable* table);
// A page of `container` as an input of its own, named "NAME page N".
void OpenDcxPage(InputFile* container, const DcxPage& page, InputFile* input);

// The table of a DCX file whose pages start at `offsets`.
std::vector<uint8_t> DcxHeaderFor(const std::vector<uint64_t>& offsets);

#endif
