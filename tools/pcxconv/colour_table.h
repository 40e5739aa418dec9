// A small hash table of up to 257 distinct colours: enough to tell whether
// an image fits a 256-colour palette, and to map a colour to its palette
// index while rows are converted.
#ifndef PCXCONV_COLOUR_TABLE_H
#define PCXCONV_COLOUR_TABLE_H

#include <stdint.h>

enum : int32_t {
    kColourTableLimit = 257,  // one more than a palette holds
    kColourTableSlots = 1024,
};

struct ColourTable {
    uint32_t keys[kColourTableSlots];  // colour + 1; 0 marks a free slot
    int16_t values[kColourTableSlots];
    int32_t count;
};

// 0xRRGGBB.
inline uint32_t PackColour(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

void ClearColourTable(ColourTable* table);
// Adds the colour with `value` unless present. False when the table
// already holds kColourTableLimit colours and this one is new.
bool AddColour(ColourTable* table, uint32_t colour, int16_t value);
// The colour's value, or -1.
int32_t FindColour(const ColourTable* table, uint32_t colour);

#endif
