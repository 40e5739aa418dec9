/*
 * Builds the palettes and image rows that the export tests feed to the host, and turns written
 * bytes back into numbers and readable text. A palette reaches the record only as a pointer, so
 * its bytes must outlive the export. Rows come from a seeded generator, so equal arguments give
 * equal images. The screen metrics are shared by all tests, and one function here puts them back
 * to their defaults.
 */
#include "export_fixture.h"

#include <random>

#include "pcx_format.h"
#include "win32_api.h"

Bytes PaletteBytes(const std::vector<Bgr>& entries)
{
    Bytes bytes;
    for (const Bgr& e : entries) {
        bytes.push_back(e.blue);
        bytes.push_back(e.green);
        bytes.push_back(e.red);
    }
    return bytes;
}

Bytes DistinctPalette(int count)
{
    Bytes bytes;
    // The factors 7, 5 and 3 are odd, so no channel repeats a value within 256 entries even where
    // the cast wraps. Entry 1 is 8, 250, 103.
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
        bytes.push_back(static_cast<uint8_t>(255 - i * 5));
        bytes.push_back(static_cast<uint8_t>(i * 3 + 100));
    }
    return bytes;
}

void UsePalette(TestHost& host, Bytes& palette, int32_t entries)
{
    // An empty palette becomes a null pointer, while the entry count is stored as given and may
    // differ from the real size.
    host.record.Palette = palette.empty() ? nullptr : palette.data();
    host.record.PaletteSize = entries;
}

uint16_t Word(const Bytes& bytes, size_t offset)
{
    // Low byte first. at() throws when the header is too short, so a missing field cannot pass
    // unnoticed.
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::vector<Bytes> PatternRows(int32_t width, int32_t height, int32_t bitsPerPixel,
                               uint32_t seed)
{
    std::mt19937 random(seed);
    const size_t stride = static_cast<size_t>(DibStride(width, bitsPerPixel));
    // Computed in 64 bits so that a large width cannot overflow. The stride may be longer, 16 for
    // 15 data bytes, and the rest of the row stays 0.
    const size_t dataBytes = static_cast<size_t>((int64_t{width} * bitsPerPixel + 7) / 8);
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row(stride, 0);
        for (size_t i = 0; i < dataBytes; ++i) {
            // Stretches of equal bytes between noise, so both runs and lone
            // bytes (also from 0xC0 up) occur.
            row[i] = (random() % 4 == 0) ? static_cast<uint8_t>(random())
                                          : static_cast<uint8_t>(0xC0 + (i / 5 + y) % 7);
        }
        // Bits past the last pixel belong to no pixel; keep them clear so a
        // round trip can compare whole rows.
        const int32_t usedBits = static_cast<int32_t>((int64_t{width} * bitsPerPixel) % 8);
        if (usedBits != 0) {
            // 17 pixels of 1 bit use one bit of the third byte, so the mask is 0x80.
            row[dataBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - usedBits));
        }
        rows.push_back(row);
    }
    return rows;
}

void RestoreDefaultScreen()
{
#if !defined(_WIN32)
    PlatformSetScreenMetrics(1920, 1080, 508, 286);
#endif
}
