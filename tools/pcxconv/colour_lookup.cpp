/*
 * Allocates the two colour tables with calloc, so both start empty; 2^18 words of 64 bits make one
 * bit for each 24-bit colour.
 */
#include "colour_lookup.h"

#include <new>

void CreateColourSet(ColourSet* set)
{
    set->bits.reset(static_cast<uint64_t*>(calloc(size_t(1) << 18, sizeof(uint64_t))));
    if (!set->bits) {
        throw std::bad_alloc();
    }
}

void CreateColourIndex(ColourIndex* table)
{
    table->indexPlusOne.reset(static_cast<uint16_t*>(calloc(size_t(1) << 24, sizeof(uint16_t))));
    if (!table->indexPlusOne) {
        throw std::bad_alloc();
    }
}
