// The PCX file layout: header offsets and the values the reader and the
// writer use.
#ifndef PCXFLT_COMMON_PCX_FORMAT_H
#define PCXFLT_COMMON_PCX_FORMAT_H

#include <stdint.h>

enum : int32_t {
    PCX_HEADER_SIZE = 128,
    PCX_MANUFACTURER = 10,
    PCX_TRAILING_PALETTE_SIZE = 769,  // marker byte and 256 entries of red, green, blue
    PCX_TRAILING_PALETTE_MARKER = 12,
    PCX_HEADER_COLOUR_MAP_ENTRIES = 16,
    PCX_RUN_MARKER = 0xC0,  // bytes from here up start a run
    PCX_RUN_COUNT_MASK = 0x3F,
    PCX_MAX_RUN = 63,
};

// Byte offsets of the header fields (16-bit fields are little-endian).
enum : int32_t {
    PCX_OFFSET_MANUFACTURER = 0,
    PCX_OFFSET_VERSION = 1,
    PCX_OFFSET_ENCODING = 2,
    PCX_OFFSET_BITS_PER_PLANE = 3,
    PCX_OFFSET_XMIN = 4,
    PCX_OFFSET_YMIN = 6,
    PCX_OFFSET_XMAX = 8,
    PCX_OFFSET_YMAX = 10,
    PCX_OFFSET_HORIZONTAL_DPI = 12,
    PCX_OFFSET_VERTICAL_DPI = 14,
    PCX_OFFSET_COLOUR_MAP = 16,
    PCX_OFFSET_RESERVED = 64,
    PCX_OFFSET_PLANES = 65,
    PCX_OFFSET_BYTES_PER_LINE = 66,
    PCX_OFFSET_PALETTE_INFO = 68,
};

inline uint16_t ReadHeaderWord(const uint8_t* header, int32_t offset)
{
    return static_cast<uint16_t>(header[offset] | (header[offset + 1] << 8));
}

inline void WriteHeaderWord(uint8_t* header, int32_t offset, uint16_t value)
{
    header[offset] = static_cast<uint8_t>(value & 0xFF);
    header[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Bytes of one device-independent-bitmap row: whole bytes, rounded up to a
// multiple of 4.
inline int64_t DibStride(int64_t width, int64_t bitsPerPixel)
{
    return ((width * bitsPerPixel + 7) / 8 + 3) / 4 * 4;
}

#endif
