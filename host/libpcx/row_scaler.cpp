#include "row_scaler.h"

#include <string.h>

#include <new>
#include <vector>

namespace {

// Walks the source columns of NearestSourceIndex in order, in 32-bit
// arithmetic and with no division per pixel: column x is
// floor((x * S + start) / D) - adjust, kept as its quotient and remainder.
// Both widths are below 2^31, so start < 2^32 and remainder + partStep < 2D.
struct ColumnWalk {
    uint32_t column;
    uint32_t remainder;
    uint32_t wholeStep;
    uint32_t partStep;
    uint32_t divisor;

    ColumnWalk(uint32_t sourceSize, uint32_t destinationSize)
        : wholeStep(sourceSize / destinationSize),
          partStep(sourceSize % destinationSize),
          divisor(destinationSize)
    {
        // Shrinking: ceil(x·S/D). Enlarging: ceil((x+1)·S/D) − 1.
        const bool enlarging = destinationSize > sourceSize;
        const uint32_t start = (enlarging ? sourceSize : 0) + destinationSize - 1;
        column = start / destinationSize - (enlarging ? 1 : 0);
        remainder = start % destinationSize;
    }

    void Next()
    {
        column += wholeStep;
        remainder += partStep;
        if (remainder >= divisor) {
            remainder -= divisor;
            ++column;
        }
    }
};

// The columns of the last pair of widths this thread scaled: an import
// scales every row alike, so the walk runs once per import, not per row,
// and each pixel is one table load.
struct ColumnTable {
    int32_t sourceWidth = 0;
    int32_t destinationWidth = 0;
    std::vector<uint32_t> columns;
};

thread_local ColumnTable t_columns;

// Rows wider than this walk the columns themselves rather than keep a table.
constexpr int32_t kLargestTable = 1 << 18;

// The column table for these widths, or null when it cannot be had.
const uint32_t* ColumnsFor(int32_t sourceWidth, int32_t destinationWidth)
{
    ColumnTable& table = t_columns;
    if (table.sourceWidth == sourceWidth && table.destinationWidth == destinationWidth) {
        return table.columns.data();
    }
    if (destinationWidth > kLargestTable) {
        return nullptr;
    }
    table.sourceWidth = 0;
    try {
        table.columns.resize(static_cast<size_t>(destinationWidth));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    ColumnWalk walk(static_cast<uint32_t>(sourceWidth), static_cast<uint32_t>(destinationWidth));
    for (uint32_t& column : table.columns) {
        column = walk.column;
        walk.Next();
    }
    table.sourceWidth = sourceWidth;
    table.destinationWidth = destinationWidth;
    return table.columns.data();
}

// The source columns of a row, from the table or, without one, the walk.
struct Columns {
    const uint32_t* table;
    ColumnWalk walk;

    Columns(int32_t sourceWidth, int32_t destinationWidth)
        : table(ColumnsFor(sourceWidth, destinationWidth)),
          walk(static_cast<uint32_t>(sourceWidth), static_cast<uint32_t>(destinationWidth))
    {
    }
};

// Calls pixel(x, column) for every destination pixel in order.
template <typename PixelFn>
void ForEachColumn(Columns& columns, int32_t destinationWidth, PixelFn pixel)
{
    if (columns.table != nullptr) {
        const uint32_t* table = columns.table;
        for (int32_t x = 0; x < destinationWidth; ++x) {
            pixel(x, table[x]);
        }
        return;
    }
    for (int32_t x = 0; x < destinationWidth; ++x, columns.walk.Next()) {
        pixel(x, columns.walk.column);
    }
}

// Byte i of a 32-bit word in memory order.
constexpr uint32_t ByteAt(uint32_t value, int i)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return value << (24 - 8 * i);
#else
    return value << (8 * i);
#endif
}

// One byte a pixel, stored four at a time: a byte store per pixel costs
// more than the shifts that join four.
void ScaleOneByte(const uint8_t* source, uint8_t* destination, int32_t destinationWidth,
                  const uint32_t* columns)
{
    int32_t x = 0;
    for (; x + 4 <= destinationWidth; x += 4) {
        const uint32_t four = ByteAt(source[columns[x]], 0) | ByteAt(source[columns[x + 1]], 1) |
                              ByteAt(source[columns[x + 2]], 2) | ByteAt(source[columns[x + 3]], 3);
        memcpy(destination + x, &four, 4);
    }
    for (; x < destinationWidth; ++x) {
        destination[x] = source[columns[x]];
    }
}

// Three bytes a pixel, copied four at a time where the fourth byte lies in
// both rows; the next pixel overwrites it in the destination.
void ScaleThreeBytes(const uint8_t* source, uint8_t* destination, int32_t sourceWidth,
                     int32_t destinationWidth, const uint32_t* columns)
{
    const uint32_t lastColumn = static_cast<uint32_t>(sourceWidth) - 1;
    int32_t wide = destinationWidth - 1;
    while (wide > 0 && columns[wide - 1] >= lastColumn) {
        --wide;
    }
    for (int32_t x = 0; x < wide; ++x) {
        uint32_t pixel;
        memcpy(&pixel, source + 3 * static_cast<size_t>(columns[x]), 4);
        memcpy(destination + 3 * static_cast<size_t>(x), &pixel, 4);
    }
    for (int32_t x = wide; x < destinationWidth; ++x) {
        const uint8_t* from = source + 3 * static_cast<size_t>(columns[x]);
        uint8_t* to = destination + 3 * static_cast<size_t>(x);
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

}  // namespace

int64_t NearestSourceIndex(int64_t x, int64_t sourceSize, int64_t destinationSize)
{
    // The filter's row accumulator takes row ceil(x·S/D) when shrinking and
    // row ceil((x+1)·S/D) − 1 when enlarging.
    if (destinationSize <= sourceSize) {
        return (x * sourceSize + destinationSize - 1) / destinationSize;
    }
    return ((x + 1) * sourceSize + destinationSize - 1) / destinationSize - 1;
}

int32_t FLTCDECL ScaleRowNearest(void* sourceRow, void* destinationRow, int32_t sourceWidth,
                                 int32_t destinationWidth, uint32_t bitsPerPixel)
{
    if (sourceWidth < 1 || destinationWidth < 1 || bitsPerPixel < 1 || bitsPerPixel > 32) {
        return 0;
    }
    const uint8_t* source = static_cast<const uint8_t*>(sourceRow);
    uint8_t* destination = static_cast<uint8_t*>(destinationRow);
    Columns columns(sourceWidth, destinationWidth);
    if (bitsPerPixel == 8 && columns.table != nullptr) {
        ScaleOneByte(source, destination, destinationWidth, columns.table);
        return 1;
    }
    if (bitsPerPixel == 8) {
        ForEachColumn(columns, destinationWidth,
                      [&](int32_t x, uint32_t column) { destination[x] = source[column]; });
        return 1;
    }
    if (bitsPerPixel == 24) {
        if (columns.table != nullptr) {
            ScaleThreeBytes(source, destination, sourceWidth, destinationWidth, columns.table);
        } else {
            ForEachColumn(columns, destinationWidth, [&](int32_t x, uint32_t column) {
                memcpy(destination + 3 * static_cast<size_t>(x), source + 3 * static_cast<size_t>(column), 3);
            });
        }
        return 1;
    }
    if (bitsPerPixel == 32) {
        ForEachColumn(columns, destinationWidth, [&](int32_t x, uint32_t column) {
            memcpy(destination + 4 * static_cast<size_t>(x), source + 4 * static_cast<size_t>(column), 4);
        });
        return 1;
    }
    if (bitsPerPixel % 8 == 0) {
        const size_t bytes = bitsPerPixel / 8;
        ForEachColumn(columns, destinationWidth, [&](int32_t x, uint32_t column) {
            memcpy(destination + x * bytes, source + column * bytes, bytes);
        });
        return 1;
    }
    if (8 % bitsPerPixel == 0) {
        // 1, 2 or 4 bits: a pixel never straddles a byte, so byte and place
        // come from the column without a bit index (which may pass 2^32).
        const uint32_t bpp = bitsPerPixel;
        const uint32_t perByteShift = bpp == 1 ? 3 : bpp == 2 ? 2 : 1;
        const uint32_t placeMask = (1u << perByteShift) - 1;
        const unsigned mask = (1u << bpp) - 1;
        ForEachColumn(columns, destinationWidth, [&](int32_t x, uint32_t column) {
            const uint32_t to = static_cast<uint32_t>(x);
            const unsigned fromShift = 8 - bpp - (column & placeMask) * bpp;
            const unsigned toShift = 8 - bpp - (to & placeMask) * bpp;
            const unsigned value = (source[column >> perByteShift] >> fromShift) & mask;
            uint8_t& target = destination[to >> perByteShift];
            target = static_cast<uint8_t>((target & ~(mask << toShift)) | (value << toShift));
        });
        return 1;
    }
    // Other depths bit by bit (a pixel may lie across two bytes). Bits of
    // the last byte past the row are left as they were.
    const int64_t bpp = bitsPerPixel;
    ForEachColumn(columns, destinationWidth, [&](int32_t x, uint32_t column) {
        const int64_t fromBit = static_cast<int64_t>(column) * bpp;
        const int64_t toBit = static_cast<int64_t>(x) * bpp;
        for (int64_t bit = 0; bit < bpp; ++bit) {
            const int64_t from = fromBit + bit;
            const int64_t to = toBit + bit;
            const unsigned value = (source[from / 8] >> (7 - from % 8)) & 1u;
            const unsigned bitMask = 1u << (7 - to % 8);
            uint8_t& target = destination[to / 8];
            target = static_cast<uint8_t>(value != 0 ? (target | bitMask) : (target & ~bitMask));
        }
    });
    return 1;
}
