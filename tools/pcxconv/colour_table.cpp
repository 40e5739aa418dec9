/*
 * Open addressing with linear probing: the hash picks a first slot, and the search steps on,
 * wrapping at the end, until it meets the key or a free slot. ClearColourTable must run before the
 * first use.
 */
#include "colour_table.h"

#include <string.h>

namespace {

// The shift leaves ten bits, 0 to 1023, so it must change together with kColourTableSlots.
uint32_t SlotOf(uint32_t colour)
{
    // Multiplicative hashing; the high bits spread the nearby colours of
    // gradients over the table.
    return (colour * 2654435761u) >> 22;
}

}  // namespace

void ClearColourTable(ColourTable* table)
{
    memset(table->keys, 0, sizeof(table->keys));
    table->count = 0;
}

bool AddColour(ColourTable* table, uint32_t colour, int16_t value)
{
    const uint32_t key = colour + 1;
    for (uint32_t slot = SlotOf(colour);; slot = (slot + 1) % kColourTableSlots) {
        if (table->keys[slot] == key) {
            return true;
        }
        if (table->keys[slot] == 0) {
            // Tested only at a free slot, so a colour already present still succeeds in a full
            // table and keeps its first value.
            if (table->count >= kColourTableLimit) {
                return false;
            }
            table->keys[slot] = key;
            table->values[slot] = value;
            ++table->count;
            return true;
        }
    }
}

int32_t FindColour(const ColourTable* table, uint32_t colour)
{
    const uint32_t key = colour + 1;
    for (uint32_t slot = SlotOf(colour);; slot = (slot + 1) % kColourTableSlots) {
        if (table->keys[slot] == key) {
            return table->values[slot];
        }
        if (table->keys[slot] == 0) {
            return -1;
        }
    }
}
