// Tables over every 24-bit colour, for counting an image's colours and
// mapping each to its palette index in one memory access a pixel. They are
// allocated zero-filled by the system, so only the pages of colours an
// image really has are ever touched: about a page per colour, at most 257
// colours counted and 256 mapped.
#ifndef PCXCONV_COLOUR_LOOKUP_H
#define PCXCONV_COLOUR_LOOKUP_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

// 0xRRGGBB.
inline uint32_t PackColour(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

// The colour of the red, green, blue bytes at `rgb` in one load; the byte
// after them must be readable (rows of RGB pixels keep one spare byte).
inline uint32_t LoadColour(const uint8_t* rgb)
{
    uint32_t word;
    memcpy(&word, rgb, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(word) >> 8;
#else
    return word >> 8;
#endif
}

struct FreeDeleter {
    void operator()(void* block) const { free(block); }
};

// One bit a colour: 2 MB.
struct ColourSet {
    std::unique_ptr<uint64_t[], FreeDeleter> bits;
};

// Two bytes a colour, its palette index plus one (0: not in the
// palette): 32 MB.
struct ColourIndex {
    std::unique_ptr<uint16_t[], FreeDeleter> indexPlusOne;
};

// Throw std::bad_alloc when the table cannot be had.
void CreateColourSet(ColourSet* set);
void CreateColourIndex(ColourIndex* table);

// Adds the colour; true when it was not there yet.
inline bool AddToColourSet(ColourSet* set, uint32_t colour)
{
    uint64_t& word = set->bits[colour >> 6];
    const uint64_t bit = uint64_t{1} << (colour & 63);
    if ((word & bit) != 0) {
        return false;
    }
    word |= bit;
    return true;
}

#endif
