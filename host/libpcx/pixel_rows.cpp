/*
 * Converts pixel rows in two directions. For decoded rows, PlanRowConversion builds a 256-entry
 * colour table once, and ConvertDeliveredRow then turns row after row into the output format with
 * it. For images to write, the order is CountColours, ChooseDepth, PlanRows, then PaletteBgr and
 * FillBitmapRow, each step relying on the result of an earlier one. Colours on that side travel as
 * 0xRRGGBB numbers, and Remember and Lookup share one hash layout, so the table a plan is filled
 * with can be read back for each pixel.
 */
#include "pixel_rows.h"

#include <string.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PCX_HAVE_X86_SHUFFLES 1
#endif

namespace {

const uint32_t kBlack = 0x000000;
const uint32_t kWhite = 0xFFFFFF;
// The probing loops below end only at a match or an empty slot, so the table must never fill up.
// At most 257 slots are taken, since CountColours stops right after adding colour 257. Slot's
// shift depends on this size, so change the two together.
const size_t kTableSize = 1024;  // more than twice the 256 colours it may hold
// Black is 0, the same as an empty key, so without this extra bit a stored black would look like a
// free slot.
const uint32_t kTaken = 0x1000000;  // marks a used slot (colours have 24 bits)

// Pixels are packed from the high bit down. At 4 bits, x = 3 starts at bit 12, which is byte 1
// with shift 8 - 4 - 4 = 0, its low half. Depths must divide 8, or a pixel would straddle two
// bytes.
unsigned IndexAt(const uint8_t* row, int64_t x, int32_t bitsPerPixel)
{
    if (bitsPerPixel == 8) {
        return row[x];
    }
    const int64_t bit = x * bitsPerPixel;
    const unsigned shift = static_cast<unsigned>(8 - bitsPerPixel - bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bitsPerPixel) - 1);
}

uint32_t PaletteColour(const uint8_t* paletteRgb, unsigned index)
{
    const uint8_t* entry = paletteRgb + 3 * index;
    return uint32_t{entry[0]} << 16 | uint32_t{entry[1]} << 8 | entry[2];
}

// Alpha is dropped, so RGBA pixels that differ only in alpha count as one colour. An indexed pixel
// goes to the palette without a range check and must lie below paletteSize; CountColours reports
// images where one does not.
uint32_t ColourAt(const SourceImage& image, const uint8_t* row, int32_t x)
{
    if (image.format == PCX_FORMAT_INDEXED8) {
        return PaletteColour(image.paletteRgb, row[x]);
    }
    const uint8_t* pixel = row + static_cast<size_t>(x) * FormatPixelBytes(image.format);
    return uint32_t{pixel[0]} << 16 | uint32_t{pixel[1]} << 8 | pixel[2];
}

size_t Slot(uint32_t colour)
{
    // The product wraps modulo 2^32 on purpose, which spreads neighbouring colours over the table.
    // Colour 1 lands in slot 2654435761 >> 22 = 632.
    return (colour * 2654435761u) >> 22;  // the top 10 bits: kTableSize slots
}

// Adds the colour to the table (and the list) unless it is there.
void Remember(uint32_t colour, std::vector<uint32_t>* keys, std::vector<uint8_t>* values,
              std::vector<uint32_t>* colours)
{
    for (size_t slot = Slot(colour);; slot = (slot + 1) % kTableSize) {
        if ((*keys)[slot] == (colour | kTaken)) {
            return;
        }
        if ((*keys)[slot] == 0) {
            (*keys)[slot] = colour | kTaken;
            (*values)[slot] = static_cast<uint8_t>(colours->size());
            // The value stored above is the list size before this push, so it equals the colour's
            // position in the list. Colour 257 would wrap to 0 in a byte, but CountColours never
            // reads its values.
            colours->push_back(colour);
            return;
        }
    }
}

// Follows the same probe path as Remember. Nothing is ever removed from the table, so reaching an
// empty slot proves the colour absent, and the answer is then index 0. The plan's table must have
// been allocated, which PlanRows does for every depth but 24.
uint8_t Lookup(const RowPlan& plan, uint32_t colour)
{
    for (size_t slot = Slot(colour);; slot = (slot + 1) % kTableSize) {
        if (plan.keys[slot] == (colour | kTaken)) {
            return plan.values[slot];
        }
        if (plan.keys[slot] == 0) {
            return 0;
        }
    }
}

// The index is ORed in, so the row must be zeroed first and each pixel written once. The index
// must also fit the depth, or its high bits would spill into the pixel before it. At 1 bit, x = 10
// sets byte 1 with shift 8 - 1 - 2 = 5.
void PutIndex(uint8_t* row, int32_t x, int32_t bitsPerPixel, unsigned index)
{
    if (bitsPerPixel == 8) {
        row[x] = static_cast<uint8_t>(index);
        return;
    }
    const int64_t bit = int64_t{x} * bitsPerPixel;
    const unsigned shift = static_cast<unsigned>(8 - bitsPerPixel - bit % 8);
    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (index << shift));
}

// Blue, green, red to red, green, blue (and alpha 255), one byte at a time.
void SwapColoursBytewise(const uint8_t* row, int32_t from, int32_t width, bool alpha, uint8_t* out)
{
    const size_t bytes = alpha ? 4 : 3;
    // Both pointers skip the same number of pixels, which lets this loop resume where the shuffled
    // version stopped.
    row += 3 * static_cast<size_t>(from);
    out += bytes * static_cast<size_t>(from);
    for (int32_t x = from; x < width; ++x, row += 3, out += bytes) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
        if (alpha) {
            out[3] = 255;
        }
    }
}

#if defined(PCX_HAVE_X86_SHUFFLES)
// Four pixels a step with one byte shuffle. Loads (and the RGB stores)
// reach four bytes past the four pixels, so the steps stop while at least
// two more pixels follow; the rest go byte by byte.
__attribute__((target("ssse3"))) int32_t SwapColoursShuffled(const uint8_t* row, int32_t width,
                                                             bool alpha, uint8_t* out)
{
    int32_t x = 0;
    if (alpha) {
        // A selector of -1 yields a zero byte, leaving room for the 255 that `opaque` ORs into
        // each fourth byte.
        const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        // Each load takes 16 bytes but uses 12. Six remaining pixels give 18 bytes, which is
        // enough; five would give 15, and the load would read one byte beyond the row.
        for (; x + 6 <= width; x += 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                             _mm_or_si128(_mm_shuffle_epi8(pixels, order), opaque));
        }
        return x;
    }
    // Sixteen pixels (48 bytes) a step, from three loads to three stores
    // that bypass the cache: a large image's rows are not read again soon,
    // and a store that does not first read the line halves the traffic.
    // Pixels go one by one until the output is 16-byte aligned.
    while (x < width && (reinterpret_cast<uintptr_t>(out + 3 * x) & 15) != 0) {
        SwapColoursBytewise(row, x, x + 1, false, out);
        ++x;
    }
#define PCX_SHUFFLE(...) _mm_setr_epi8(__VA_ARGS__)
    // Output byte k of the 48 is input byte 3 * (k / 3) + 2 - k % 3.
    const __m128i a0 = PCX_SHUFFLE(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1);
    // The letter names the load a byte comes from, the digit the store it goes to. Output byte 15
    // is input byte 15 + 2 - 0 = 17, which is byte 1 of the second load, hence the final 1 here.
    // Each output position is filled from exactly one load, so the ORs merge without clashes.
    const __m128i b0 = PCX_SHUFFLE(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1);
    const __m128i a1 = PCX_SHUFFLE(-1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = PCX_SHUFFLE(0, -1, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, -1, 15);
    const __m128i c1 = PCX_SHUFFLE(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1);
    const __m128i b2 = PCX_SHUFFLE(14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i c2 = PCX_SHUFFLE(-1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
#undef PCX_SHUFFLE
    bool streamed = false;
    // Loads and stores cover exactly the 48 bytes of these pixels, so no spare pixels are needed
    // after them, unlike in the alpha loop.
    for (; x + 16 <= width; x += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(row + 3 * x);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        __m128i* to = reinterpret_cast<__m128i*>(out + 3 * x);
        _mm_stream_si128(to, _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0)));
        _mm_stream_si128(to + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a1),
                                                           _mm_shuffle_epi8(b, b1)),
                                              _mm_shuffle_epi8(c, c1)));
        _mm_stream_si128(to + 2, _mm_or_si128(_mm_shuffle_epi8(b, b2), _mm_shuffle_epi8(c, c2)));
        streamed = true;
    }
    if (streamed) {
        // Streaming stores are weakly ordered. The fence puts them before any later store, such as
        // one that tells another thread the row is ready.
        _mm_sfence();
    }
    return x;
}

bool HaveShuffles()
{
    // The shuffled function is compiled for SSSE3 whatever the build's own target, so running it
    // on a processor without that would be an illegal instruction. The static keeps the answer
    // after the first call.
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

void SwapColours(const uint8_t* row, int32_t width, bool alpha, uint8_t* out)
{
    // Counts the pixels already converted; the bytewise pass finishes from there, or does the
    // whole row when shuffles are unavailable.
    int32_t done = 0;
#if defined(PCX_HAVE_X86_SHUFFLES)
    if (HaveShuffles()) {
        done = SwapColoursShuffled(row, width, alpha, out);
    }
#endif
    SwapColoursBytewise(row, done, width, alpha, out);
}

}  // namespace

size_t FormatPixelBytes(int format)
{
    switch (format) {
    case PCX_FORMAT_RGB8:
        return 3;
    case PCX_FORMAT_RGBA8:
        return 4;
    case PCX_FORMAT_INDEXED8:
        return 1;
    default:
        return 0;
    }
}

RowConversion PlanRowConversion(int32_t width, int32_t bitsPerPixel, const uint8_t* paletteRgb,
                                int32_t paletteSize, int format)
{
    RowConversion conversion;
    conversion.width = width;
    conversion.bitsPerPixel = bitsPerPixel;
    conversion.format = format;
    // All 256 entries are filled, so any byte read from a row is a valid table index. A
    // paletteSize of 0 never touches paletteRgb, and entries past 256 are ignored.
    for (int32_t i = 0; i < 256; ++i) {
        uint8_t colour[4] = {0, 0, 0, 255};
        if (i < paletteSize) {
            memcpy(colour, paletteRgb + 3 * i, 3);
        }
        // Copying bytes, not building a number, keeps red first in memory on any byte order, as
        // the row writers copy these entries out unchanged.
        memcpy(&conversion.colours[i], colour, 4);
    }
    return conversion;
}

namespace {

// Palette indices of `Bits` bits to colours of `Bytes` bytes, each pixel
// one 4-byte store from the table; at 3 bytes a pixel the store's fourth
// byte is the next pixel's first, so the last pixel goes byte by byte.
template <int Bits, size_t Bytes>
void ExpandPalette(const RowConversion& conversion, const uint8_t* row, uint8_t* out)
{
    const int32_t width = conversion.width;
    const int32_t whole = Bytes == 4 ? width : width - 1;
    const unsigned mask = (1u << Bits) - 1;
    for (int32_t x = 0; x < whole; ++x) {
        unsigned index = 0;
        if (Bits == 8) {
            index = row[x];
        } else {
            const int64_t bit = int64_t{x} * Bits;
            index = (row[bit / 8] >> (8 - Bits - bit % 8)) & mask;
        }
        // At 3 bytes a pixel the order must be left to right: each store leaves a stray 255 in the
        // next pixel's first byte, which that pixel then overwrites.
        memcpy(out + Bytes * static_cast<size_t>(x), &conversion.colours[index], 4);
    }
    // With width 3, the stores at bytes 0 and 3 end at byte 6, and this copy fills 6 to 8, staying
    // inside the 9-byte row. For width 0 the guard prevents an access before the row.
    if (Bytes == 3 && width > 0) {
        const unsigned index = IndexAt(row, width - 1, Bits);
        memcpy(out + 3 * static_cast<size_t>(width - 1), &conversion.colours[index], 3);
    }
}

// Turns the run-time depth into a template argument, so the per-pixel loop works with a constant
// shift step and mask. Any depth other than 1, 2 or 4 is read as 8.
template <size_t Bytes>
void ExpandPaletteOfDepth(const RowConversion& conversion, const uint8_t* row, uint8_t* out)
{
    switch (conversion.bitsPerPixel) {
    case 1:
        ExpandPalette<1, Bytes>(conversion, row, out);
        break;
    case 2:
        ExpandPalette<2, Bytes>(conversion, row, out);
        break;
    case 4:
        ExpandPalette<4, Bytes>(conversion, row, out);
        break;
    default:
        ExpandPalette<8, Bytes>(conversion, row, out);
        break;
    }
}

}  // namespace

void ConvertDeliveredRow(const RowConversion& conversion, const uint8_t* row, uint8_t* out)
{
    const int32_t width = conversion.width;
    const int32_t bitsPerPixel = conversion.bitsPerPixel;
    if (bitsPerPixel == 24) {
        SwapColours(row, width, conversion.format == PCX_FORMAT_RGBA8, out);
        return;
    }
    if (conversion.format == PCX_FORMAT_INDEXED8) {
        if (bitsPerPixel == 8) {
            // Indices pass through as they are, with no check against the palette size.
            memcpy(out, row, static_cast<size_t>(width));
            return;
        }
        for (int32_t x = 0; x < width; ++x) {
            out[x] = static_cast<uint8_t>(IndexAt(row, x, bitsPerPixel));
        }
        return;
    }
    if (conversion.format == PCX_FORMAT_RGBA8) {
        ExpandPaletteOfDepth<4>(conversion, row, out);
    } else {
        ExpandPaletteOfDepth<3>(conversion, row, out);
    }
}

ColourCensus CountColours(const SourceImage& image)
{
    ColourCensus census;
    std::vector<uint32_t> keys(kTableSize, 0);
    std::vector<uint8_t> values(kTableSize, 0);
    if (image.format == PCX_FORMAT_INDEXED8) {
        // The colours of the indices in use.
        bool used[256] = {};
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.stride;
            for (int32_t x = 0; x < image.width; ++x) {
                used[row[x]] = true;
            }
        }
        // Walking the indices in ascending order lists colours by palette position, and Remember
        // merges entries of equal colour. An index past the palette only sets the flag and adds no
        // colour.
        for (int32_t index = 0; index < 256; ++index) {
            if (!used[index]) {
                continue;
            }
            if (index >= image.paletteSize) {
                census.indexOutOfPalette = true;
                continue;
            }
            Remember(PaletteColour(image.paletteRgb, static_cast<unsigned>(index)), &keys, &values,
                     &census.colours);
        }
        return census;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.stride;
        for (int32_t x = 0; x < image.width; ++x) {
            Remember(ColourAt(image, row, x), &keys, &values, &census.colours);
            // Tested after adding, so exactly 256 colours still pass and the next distinct one
            // ends the scan.
            if (census.colours.size() > 256) {
                census.overflowed = true;
                return census;
            }
        }
    }
    return census;
}

// One bit is offered only for pure black and white, because PlanRows gives that depth a fixed
// palette: red and white together need 4 bits. With `wanted` 0, 17 colours give 8 and an
// overflowed census gives 24. An empty census counts as black and white.
int32_t ChooseDepth(const ColourCensus& census, int32_t wanted)
{
    bool blackAndWhite = !census.overflowed;
    for (uint32_t colour : census.colours) {
        blackAndWhite = blackAndWhite && (colour == kBlack || colour == kWhite);
    }
    const size_t count = census.colours.size();
    const bool fits1 = blackAndWhite;
    const bool fits4 = !census.overflowed && count <= 16;
    const bool fits8 = !census.overflowed && count <= 256;
    switch (wanted) {
    case 0:
        return fits1 ? 1 : fits4 ? 4 : fits8 ? 8 : 24;
    case 1:
        return fits1 ? 1 : 0;
    case 4:
        return fits4 ? 4 : 0;
    case 8:
        return fits8 ? 8 : 0;
    case 24:
        return 24;
    default:
        return 0;
    }
}

// The depth should be a nonzero result of ChooseDepth for the same census; otherwise the resize
// below could cut off colours that pixels still use.
RowPlan PlanRows(const SourceImage& image, const ColourCensus& census, int32_t bitsPerPixel)
{
    RowPlan plan;
    plan.bitsPerPixel = bitsPerPixel;
    if (bitsPerPixel == 24) {
        return plan;
    }
    if (bitsPerPixel == 1) {
        // Black is index 0 and white index 1 regardless of which the image shows first, or whether
        // it has both.
        plan.paletteColours = {kBlack, kWhite};
    } else {
        plan.paletteColours = census.colours;
        plan.paletteColours.resize(bitsPerPixel == 4 ? 16 : 256, kBlack);
    }
    plan.keys.assign(kTableSize, 0);
    plan.values.assign(kTableSize, 0);
    // Remember numbers colours by this list's length. The colours passed in are distinct, so each
    // number matches the position in paletteColours; the list itself is then discarded.
    std::vector<uint32_t> order;
    const size_t used = bitsPerPixel == 1 ? 2 : census.colours.size();
    for (size_t i = 0; i < used; ++i) {
        Remember(plan.paletteColours[i], &plan.keys, &plan.values, &order);
    }
    if (image.format == PCX_FORMAT_INDEXED8) {
        plan.indexOfSourceIndex.assign(256, 0);
        // Duplicate palette entries share one file index. Entries whose colour no pixel uses may
        // be missing from the table and get 0, as do indices past the palette.
        for (int32_t index = 0; index < image.paletteSize && index < 256; ++index) {
            plan.indexOfSourceIndex[static_cast<size_t>(index)] =
                Lookup(plan, PaletteColour(image.paletteRgb, static_cast<unsigned>(index)));
        }
    }
    return plan;
}

// The size follows the padded palette: 6 bytes at 1 bit, 48 at 4, 768 at 8, and none at 24.
std::vector<uint8_t> PaletteBgr(const RowPlan& plan)
{
    std::vector<uint8_t> palette;
    for (uint32_t colour : plan.paletteColours) {
        palette.push_back(static_cast<uint8_t>(colour & 0xFF));
        palette.push_back(static_cast<uint8_t>(colour >> 8 & 0xFF));
        palette.push_back(static_cast<uint8_t>(colour >> 16 & 0xFF));
    }
    return palette;
}

void FillBitmapRow(const SourceImage& image, const RowPlan& plan, int32_t y, uint8_t* row,
                   size_t stride)
{
    const uint8_t* source = image.pixels + static_cast<size_t>(y) * image.stride;
    // Clears the padding at the row's end and gives PutIndex the zero bits it ORs into. The stride
    // must cover all the row's pixels.
    memset(row, 0, stride);
    if (plan.bitsPerPixel == 24) {
        for (int32_t x = 0; x < image.width; ++x, row += 3) {
            const uint32_t colour = ColourAt(image, source, x);
            row[0] = static_cast<uint8_t>(colour & 0xFF);
            row[1] = static_cast<uint8_t>(colour >> 8 & 0xFF);
            row[2] = static_cast<uint8_t>(colour >> 16 & 0xFF);
        }
        return;
    }
    for (int32_t x = 0; x < image.width; ++x) {
        // Indexed sources need just one table read per pixel, since PlanRows already resolved
        // their colours; others are hashed pixel by pixel.
        const unsigned index = image.format == PCX_FORMAT_INDEXED8
                                   ? plan.indexOfSourceIndex[source[x]]
                                   : Lookup(plan, ColourAt(image, source, x));
        PutIndex(row, x, plan.bitsPerPixel, index);
    }
}
