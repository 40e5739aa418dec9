// Helpers of the export tests: host images, palettes, header fields.
#ifndef PCXFLT_TESTS_EXPORT_EXPORT_FIXTURE_H
#define PCXFLT_TESTS_EXPORT_EXPORT_FIXTURE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "test_host.h"

using Bytes = std::vector<uint8_t>;

// Palette entries as the record holds them: blue, green, red.
struct Bgr {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};
Bytes PaletteBytes(const std::vector<Bgr>& entries);
// `count` distinct entries (entry i differs from every other in all bytes).
Bytes DistinctPalette(int count);

// Points the record at `palette` (owned by the caller) with `entries` entries.
void UsePalette(TestHost& host, Bytes& palette, int32_t entries);

uint16_t Word(const Bytes& bytes, size_t offset);
std::string Hex(const Bytes& bytes);

// Host rows (top row first) of a generated image: every pixel different
// enough that a shifted, flipped or mirrored copy would not match.
std::vector<Bytes> PatternRows(int32_t width, int32_t height, int32_t bitsPerPixel,
                               uint32_t seed);

// The screen the platform stand-in reports by default.
void RestoreDefaultScreen();

#endif
