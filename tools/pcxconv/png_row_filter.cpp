/*
 * Turns one row into a type byte and the differences, modulo 256, between its bytes and
 * predictions made from neighbouring unfiltered bytes. None and Paeth are written straight to
 * `out`. Adaptive builds four candidates in `scratch`, scores them against the row itself and
 * copies the winner. No state outlives a call, so `previous` must be the unfiltered row above, not
 * an earlier output.
 */
#include "png_row_filter.h"

#include <stdlib.h>
#include <string.h>

namespace {

// These values go into the file as PNG's type bytes, so they cannot be renumbered.
enum FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Written without branches, so that the loops over a row vectorise.
inline int PaethPredictor(int left, int above, int aboveLeft)
{
    // Distances of each neighbour from left + above - aboveLeft, with the common terms cancelled.
    // For 10, 20 and 12 the estimate is 18 and the distances are 8, 2 and 6, so above wins.
    const int pa = abs(above - aboveLeft);
    const int pb = abs(left - aboveLeft);
    const int pc = abs(left + above - 2 * aboveLeft);
    const int notLeft = pb <= pc ? above : aboveLeft;
    // Ties go to left, then above, then aboveLeft. A decoder resolves them in that order, so `<=`
    // must not become `<`.
    return pa <= pb && pa <= pc ? left : notLeft;
}

// Each writes the type byte and the filtered bytes, and returns the sum
// of the filtered bytes as signed magnitudes.
uint64_t SignedSum(const uint8_t* bytes, size_t count)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        // 250 counts as -6 and adds 6; -128 adds 128, which fits because the negation is done in
        // int.
        const int value = static_cast<int8_t>(bytes[i]);
        sum += static_cast<unsigned>(value < 0 ? -value : value);
    }
    return sum;
}

void FilterSub(const uint8_t* row, size_t rowBytes, size_t bpp, uint8_t* out)
{
    out[0] = kSub;
    // The first pixel has no left neighbour and is stored as it is; the minimum covers rows
    // shorter than a pixel.
    memcpy(out + 1, row, bpp < rowBytes ? bpp : rowBytes);
    for (size_t i = bpp; i < rowBytes; ++i) {
        out[1 + i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
    }
}

void FilterUp(const uint8_t* previous, const uint8_t* row, size_t rowBytes, uint8_t* out)
{
    out[0] = kUp;
    for (size_t i = 0; i < rowBytes; ++i) {
        out[1 + i] = static_cast<uint8_t>(row[i] - previous[i]);
    }
}

void FilterAverage(const uint8_t* previous, const uint8_t* row, size_t rowBytes, size_t bpp,
                   uint8_t* out)
{
    out[0] = kAverage;
    size_t i = 0;
    for (; i < bpp && i < rowBytes; ++i) {
        out[1 + i] = static_cast<uint8_t>(row[i] - (previous[i] >> 1));
    }
    for (; i < rowBytes; ++i) {
        // The sum is an int, so 200 + 100 halves to 150 instead of wrapping at 256 first.
        out[1 + i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + previous[i]) >> 1));
    }
}

void FilterPaeth(const uint8_t* previous, const uint8_t* row, size_t rowBytes, size_t bpp,
                 uint8_t* out)
{
    out[0] = kPaeth;
    size_t i = 0;
    // Without a left neighbour the predictor is the byte above.
    for (; i < bpp && i < rowBytes; ++i) {
        out[1 + i] = static_cast<uint8_t>(row[i] - previous[i]);
    }
    for (; i < rowBytes; ++i) {
        out[1 + i] = static_cast<uint8_t>(
            row[i] - PaethPredictor(row[i - bpp], previous[i], previous[i - bpp]));
    }
}

}  // namespace

void FilterPngRow(PngFilterChoice choice, const uint8_t* previous, const uint8_t* row,
                  size_t rowBytes, size_t bytesPerPixel, uint8_t* out, uint8_t* scratch)
{
    if (choice == PngFilterChoice::None) {
        out[0] = kNone;
        memcpy(out + 1, row, rowBytes);
        return;
    }
    if (choice == PngFilterChoice::Paeth) {
        FilterPaeth(previous, row, rowBytes, bytesPerPixel, out);
        return;
    }
    // Candidates go to `scratch`; the best is copied to `out` at the end
    // (None is judged on the row itself).
    const size_t line = rowBytes + 1;
    uint8_t* candidates[4] = {scratch, scratch + line, scratch + 2 * line, scratch + 3 * line};
    FilterSub(row, rowBytes, bytesPerPixel, candidates[0]);
    FilterUp(previous, row, rowBytes, candidates[1]);
    FilterAverage(previous, row, rowBytes, bytesPerPixel, candidates[2]);
    FilterPaeth(previous, row, rowBytes, bytesPerPixel, candidates[3]);
    // The unfiltered row sets the score to beat. With the strict comparison below, a tie keeps
    // None, or else the earlier candidate.
    uint64_t best = SignedSum(row, rowBytes);
    const uint8_t* chosen = nullptr;
    for (uint8_t* candidate : candidates) {
        const uint64_t sum = SignedSum(candidate + 1, rowBytes);
        if (sum < best) {
            best = sum;
            chosen = candidate;
        }
    }
    if (chosen == nullptr) {
        out[0] = kNone;
        memcpy(out + 1, row, rowBytes);
    } else {
        // The candidate already starts with its type byte, hence `line` bytes.
        memcpy(out, chosen, line);
    }
}
