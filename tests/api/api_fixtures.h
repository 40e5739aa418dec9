// What the C library's tests compare against: the same file imported by
// the record-level test host (the filter's own rows and palette, turned
// into RGB or indices by code of the test's own), PCX files of every layout
// the filter reads, and a reference count of where a file's input ends.
#ifndef PCXFLT_TESTS_API_API_FIXTURES_H
#define PCXFLT_TESTS_API_API_FIXTURES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "pcxflt/pcx.h"

// One layout the filter reads.
struct Layout {
    const char* name;
    int bitsPerPlane;
    int planes;
    int version;
};
const std::vector<Layout>& AllLayouts();

// A file of the layout, `width` x `height`, whose plane bytes follow a
// pseudo-random pattern from `seed` (with runs), plane lines padded to an
// even length plus `extraPadding` bytes; 8-bit single-plane files of
// versions 2 and 5 end with a palette.
std::vector<uint8_t> LayoutFile(const Layout& layout, int32_t width, int32_t height, uint32_t seed,
                                int extraPadding = 0);

// An image as the record-level host gets it, converted by the test.
struct RecordImport {
    int32_t result = 0;     // of the import command
    int32_t errorCode = 0;  // the record's ErrorCode afterwards
    int32_t width = 0;      // of the delivered rows
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    std::vector<uint8_t> paletteRgb;       // the record's palette as red, green, blue
    std::vector<std::vector<uint8_t>> rows;  // delivered rows, top first, as the filter gave them

    // The delivered image in `format`, rows packed.
    std::vector<uint8_t> Pixels(pcx_format format) const;
};

// Query and import through the test host: the whole image (region null),
// a region (left, top, right, bottom inclusive) or a scaled copy.
RecordImport ImportWithRecordHost(const std::vector<uint8_t>& file, const int32_t* region,
                                  bool scaled);

// Decoded bytes the first `size` bytes of a file give when every row is
// decoded (the decoding rule of the filter), and the byte index just past
// the last pixel byte of the image. Reference for where a cut loses pixels.
int64_t DecodedBytesAvailable(const std::vector<uint8_t>& file, size_t size);
int64_t DecodedBytesOfPixels(const std::vector<uint8_t>& file);
// Whether the body is shorter than any run-length coding of the image.
bool BodyTooShortForImage(const std::vector<uint8_t>& file);

// Every byte of a `size`-byte image in `format` set to a value no decoder
// writes by chance.
std::vector<uint8_t> Poisoned(size_t size);

// Run-length codes of every kind in a random mix from `seed`, making at
// least `decodedBytes`: literals, short and long runs (crossing line ends
// wherever they fall), markers of count 0 and 1, data bytes from 0xC0 up.
std::vector<uint8_t> RandomCodes(uint32_t seed, int64_t decodedBytes);

// The sample files of the corpus folder, by path (none when it is missing).
std::vector<std::string> CorpusPcxFiles();

#endif
