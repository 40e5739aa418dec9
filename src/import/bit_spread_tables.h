// Tables that spread the eight 1-bit pixels of a plane byte over the bytes
// of the assembled row, so that a planar byte is placed with one look-up
// and a shift by the plane index instead of bit by bit. Words are stored
// in memory order: byte i of the row is bits 8i to 8i + 7 (little-endian).
#ifndef PCXFLT_IMPORT_BIT_SPREAD_TABLES_H
#define PCXFLT_IMPORT_BIT_SPREAD_TABLES_H

#include <stdint.h>
#include <string.h>

// Four row bytes of 4-bit pixels: source bit 7 - 2i goes to bit 4 of byte
// i (the pixel in the high nibble), bit 6 - 2i to bit 0 (the low nibble).
struct NibbleSpreadTable {
    uint32_t Word[256];
    constexpr NibbleSpreadTable() : Word()
    {
        for (uint32_t value = 0; value < 256; ++value) {
            uint32_t word = 0;
            for (uint32_t i = 0; i < 4; ++i) {
                if (value & (0x80u >> (2 * i))) {
                    word |= 0x10u << (8 * i);
                }
                if (value & (0x40u >> (2 * i))) {
                    word |= 0x01u << (8 * i);
                }
            }
            Word[value] = word;
        }
    }
};

// Eight row bytes of 8-bit pixels: source bit 7 - i goes to bit 0 of byte i.
struct OctetSpreadTable {
    uint64_t Word[256];
    constexpr OctetSpreadTable() : Word()
    {
        for (uint32_t value = 0; value < 256; ++value) {
            uint64_t word = 0;
            for (uint32_t i = 0; i < 8; ++i) {
                if (value & (0x80u >> i)) {
                    word |= uint64_t{1} << (8 * i);
                }
            }
            Word[value] = word;
        }
    }
};

inline constexpr NibbleSpreadTable kNibbleSpread{};
inline constexpr OctetSpreadTable kOctetSpread{};

inline uint32_t LoadWord32(const uint8_t* bytes)
{
    uint32_t word;
    memcpy(&word, bytes, sizeof(word));
    return word;
}

inline void StoreWord32(uint8_t* bytes, uint32_t word)
{
    memcpy(bytes, &word, sizeof(word));
}

inline uint64_t LoadWord64(const uint8_t* bytes)
{
    uint64_t word;
    memcpy(&word, bytes, sizeof(word));
    return word;
}

inline void StoreWord64(uint8_t* bytes, uint64_t word)
{
    memcpy(bytes, &word, sizeof(word));
}

// Places the 4-bit-pixel words of `count` plane bytes from row byte 4k on:
// plane 0 sets them, later planes add their bits. `bitOffset` is where the
// plane's bit lands in each nibble.
inline void PlaceNibbleWords(uint8_t* row, const uint8_t* source, int32_t k, int32_t count,
                             int32_t sourceStep, uint32_t bitOffset, bool firstPlane)
{
    uint8_t* out = row + 4 * static_cast<int64_t>(k);
    if (sourceStep == 0) {
        const uint32_t word = kNibbleSpread.Word[source[0]] << bitOffset;
        if (firstPlane) {
            for (int32_t i = 0; i < count; ++i) {
                StoreWord32(out + 4 * i, word);
            }
        } else if (word != 0) {
            for (int32_t i = 0; i < count; ++i) {
                StoreWord32(out + 4 * i, LoadWord32(out + 4 * i) | word);
            }
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t word = kNibbleSpread.Word[source[i]] << bitOffset;
        StoreWord32(out + 4 * i, firstPlane ? word : (LoadWord32(out + 4 * i) | word));
    }
}

#endif
