/*
 * Reduces RGB rows to palette indices in two passes. The first pass tallies the rows in a
 * histogram, from which BuildPalette makes a palette by splitting boxes of bins and then refining
 * the entries by k-means. The second pass maps rows through a RowQuantiser, optionally spreading
 * each pixel's error to its neighbours. StartHistogram and StartRowQuantiser must run before their
 * rows, and dithered rows must come in image order because error carries from one to the next.
 * NearestPaletteEntry serves both the refinement and the mapping, and fills its lookup lists in
 * the quantiser as colours turn up.
 */
#include "colour_quantiser.h"

#include <math.h>

#include <algorithm>

namespace {

// Weights on squared differences. The splitting, Distance and the candidate search must share
// them, or the candidate lists would no longer be sure to hold the nearest entry.
const int kWeight[3] = {3, 4, 2};  // red, green, blue
// Six bits a channel, which must match the packing in BinOf.
const size_t kBins = size_t(1) << 18;
const int kRefinements = 6;
// With a full palette, error diffusion passes on 7/8 of each pixel's
// error, at most 16 levels a channel: full strength adds more noise than
// it takes away on photographs (measured: about 2 dB of PSNR) and smears
// saturated colours. Small palettes need all of it, or the tones between
// their colours are lost.
const size_t kSmallPalette = 16;
const int kDiffusedSixteenths = 14;
const int kLargestError = 16;

size_t BinOf(const uint8_t* rgb)
{
    // For 255, 128, 7 the parts are 63, 32 and 1, which gives bin 63 * 4096 + 32 * 64 + 1 =
    // 260097.
    return size_t(rgb[0] >> 2) << 12 | size_t(rgb[1] >> 2) << 6 | size_t(rgb[2] >> 2);
}

// A histogram bin in use: the mean of its colours and how many pixels.
struct Cluster {
    double colour[3];
    double weight;
};

// Weighted sums of a run of clusters, enough for their mean and their
// squared error about it.
struct Moments {
    double weight = 0;
    double sum[3] = {0, 0, 0};
    double squares[3] = {0, 0, 0};

    void Add(const Cluster& c)
    {
        weight += c.weight;
        for (int k = 0; k < 3; ++k) {
            sum[k] += c.weight * c.colour[k];
            squares[k] += c.weight * c.colour[k] * c.colour[k];
        }
    }
    // Gives the weighted squared error about the mean without a second pass over the clusters. Two
    // clusters of weight 1 with red 10 and 20 have squares 500 and sum 30, so 500 - 900 / 2 = 50,
    // times the red weight 3 is 150. Spread inside a bin is not included, since a cluster keeps
    // only its mean.
    double Error() const
    {
        if (weight <= 0) {
            return 0;
        }
        double error = 0;
        for (int k = 0; k < 3; ++k) {
            error += kWeight[k] * (squares[k] - sum[k] * sum[k] / weight);
        }
        return error;
    }
};

struct Box {
    // A half-open range of the cluster array. Boxes never overlap, so sorting inside one leaves
    // the others valid.
    size_t begin;
    size_t end;
    double error;
};

Moments MomentsOf(const std::vector<Cluster>& clusters, size_t begin, size_t end)
{
    Moments m;
    for (size_t i = begin; i < end; ++i) {
        m.Add(clusters[i]);
    }
    return m;
}

// Splits the box where the two halves' squared error is least, along the
// channel in which it spreads most.
size_t SplitBox(std::vector<Cluster>* clusters, const Box& box)
{
    // The box must hold at least two clusters, so that both halves get one. The result is the
    // index where the second half begins, after the range has been sorted along the chosen
    // channel.
    const Moments all = MomentsOf(*clusters, box.begin, box.end);
    int axis = 0;
    double spread = -1;
    for (int k = 0; k < 3; ++k) {
        const double variance = kWeight[k] * (all.squares[k] - all.sum[k] * all.sum[k] / all.weight);
        if (variance > spread) {
            spread = variance;
            axis = k;
        }
    }
    std::sort(clusters->begin() + static_cast<std::ptrdiff_t>(box.begin),
              clusters->begin() + static_cast<std::ptrdiff_t>(box.end),
              [axis](const Cluster& a, const Cluster& b) { return a.colour[axis] < b.colour[axis]; });
    Moments left;
    size_t best = box.begin + 1;
    double bestError = -1;
    // The left half grows by one cluster a step and the right half is the total minus the left, so
    // one pass tries every cut. Stopping one short keeps the right half from being empty.
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
        left.Add((*clusters)[i]);
        Moments right;
        right.weight = all.weight - left.weight;
        for (int k = 0; k < 3; ++k) {
            right.sum[k] = all.sum[k] - left.sum[k];
            right.squares[k] = all.squares[k] - left.squares[k];
        }
        const double error = left.Error() + right.Error();
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best = i + 1;
        }
    }
    return best;
}

int Clamp255(double value)
{
    // Rounds to the nearest level: 99.5 becomes 100. Values above 255 are caught before the half
    // is added.
    return value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value + 0.5);
}

RgbColour RoundColour(const double colour[3])
{
    return RgbColour{static_cast<uint8_t>(Clamp255(colour[0])),
                     static_cast<uint8_t>(Clamp255(colour[1])),
                     static_cast<uint8_t>(Clamp255(colour[2]))};
}

int Distance(const RgbColour& p, int red, int green, int blue)
{
    const int dr = p.red - red;
    const int dg = p.green - green;
    const int db = p.blue - blue;
    // Left as a square, since only comparisons are made with it. The largest value, 9 * 255 * 255
    // = 585225, fits an int.
    return kWeight[0] * dr * dr + kWeight[1] * dg * dg + kWeight[2] * db * db;
}

int ClampSample(int value)
{
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

}  // namespace

void StartHistogram(ColourHistogram* histogram)
{
    histogram->counts.assign(kBins, 0);
    histogram->sums.assign(kBins * 3, 0);
}

void AddRowToHistogram(ColourHistogram* histogram, const uint8_t* rgb, int32_t width)
{
    uint32_t* counts = histogram->counts.data();
    uint64_t* sums = histogram->sums.data();
    for (int32_t x = 0; x < width; ++x, rgb += 3) {
        const size_t bin = BinOf(rgb);
        ++counts[bin];
        // The sums are 64-bit because about 16.8 million pixels of level 255 in one bin would
        // overflow 32 bits.
        sums[3 * bin] += rgb[0];
        sums[3 * bin + 1] += rgb[1];
        sums[3 * bin + 2] += rgb[2];
    }
}

// Returns at most the wanted number of colours, fewer when fewer bins are in use, and none for an
// empty histogram or a request for zero.
std::vector<RgbColour> BuildPalette(const ColourHistogram& histogram, size_t colours)
{
    std::vector<Cluster> clusters;
    for (size_t bin = 0; bin < histogram.counts.size(); ++bin) {
        const uint32_t count = histogram.counts[bin];
        if (count == 0) {
            continue;
        }
        Cluster c;
        for (int k = 0; k < 3; ++k) {
            // The mean of the real colours and not the bin's middle, so a colour alone in its bin
            // is kept exactly.
            c.colour[k] = static_cast<double>(histogram.sums[3 * bin + k]) / count;
        }
        c.weight = count;
        clusters.push_back(c);
    }
    if (clusters.empty() || colours == 0) {
        return std::vector<RgbColour>();
    }

    std::vector<Box> boxes{Box{0, clusters.size(), MomentsOf(clusters, 0, clusters.size()).Error()}};
    while (boxes.size() < colours) {
        size_t chosen = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            // Picks the box with the largest error among those that can still be split. The box
            // count serves as the mark for none found yet.
            if (boxes[i].end - boxes[i].begin > 1 &&
                (chosen == boxes.size() || boxes[i].error > boxes[chosen].error)) {
                chosen = i;
            }
        }
        if (chosen == boxes.size()) {
            break;  // every box holds one bin
        }
        // A copy, because its slot is overwritten and the push may move the array while the old
        // bounds are still needed.
        const Box box = boxes[chosen];
        const size_t middle = SplitBox(&clusters, box);
        boxes[chosen] = Box{box.begin, middle, MomentsOf(clusters, box.begin, middle).Error()};
        boxes.push_back(Box{middle, box.end, MomentsOf(clusters, middle, box.end).Error()});
    }

    std::vector<RgbColour> palette;
    for (const Box& box : boxes) {
        const Moments m = MomentsOf(clusters, box.begin, box.end);
        const double mean[3] = {m.sum[0] / m.weight, m.sum[1] / m.weight, m.sum[2] / m.weight};
        palette.push_back(RoundColour(mean));
    }

    // k-means over the bins: each entry moves to the mean of the bins
    // nearest to it, which median cut alone leaves well short of.
    for (int round = 0; round < kRefinements; ++round) {
        // Started afresh each round, since the candidate lists hold only for the palette they were
        // built from. Width 0 without dithering is enough, as only single colours are looked up.
        RowQuantiser nearest;
        StartRowQuantiser(&nearest, palette, 0, false);
        std::vector<Moments> means(palette.size());
        for (const Cluster& c : clusters) {
            const unsigned index = NearestPaletteEntry(&nearest, Clamp255(c.colour[0]),
                                                       Clamp255(c.colour[1]), Clamp255(c.colour[2]));
            means[index].Add(c);
        }
        for (size_t i = 0; i < palette.size(); ++i) {
            // An entry that no bin is nearest to keeps its colour, which also avoids a division by
            // zero.
            if (means[i].weight > 0) {
                const double mean[3] = {means[i].sum[0] / means[i].weight,
                                        means[i].sum[1] / means[i].weight,
                                        means[i].sum[2] / means[i].weight};
                palette[i] = RoundColour(mean);
            }
        }
    }
    return palette;
}

void StartRowQuantiser(RowQuantiser* quantiser, const std::vector<RgbColour>& palette,
                       int32_t width, bool dither)
{
    quantiser->palette = palette;
    quantiser->dither = dither;
    quantiser->width = width;
    quantiser->nextRow = 0;
    // Two spare cells, one at each end, let the edge pixels pass on error without bounds tests.
    const size_t cells = dither ? static_cast<size_t>(width) + 2 : 0;
    quantiser->errorHere.assign(cells * 3, 0);
    quantiser->errorBelow.assign(cells * 3, 0);
    // One cell for each combination of the top five bits of the channels; -1 marks a cell whose
    // list is not built yet. Lists are built on first use, so cells that no colour falls in cost
    // no search.
    quantiser->cellStart.assign(size_t(1) << 15, -1);
    quantiser->cellCount.assign(size_t(1) << 15, 0);
    quantiser->candidates.clear();
}

// Finds the nearest entry by searching only the candidates of the colour's cell. The channels must
// lie in 0 to 255 and the palette must not be empty. A call can add to the quantiser's lists, so
// even a lookup changes it.
unsigned NearestPaletteEntry(RowQuantiser* quantiser, int red, int green, int blue)
{
    const std::vector<RgbColour>& palette = quantiser->palette;
    const size_t cell = size_t(red >> 3) << 10 | size_t(green >> 3) << 5 | size_t(blue >> 3);
    if (quantiser->cellStart[cell] < 0) {
        // An entry can be the nearest to some colour of the cell only if it
        // is within the nearest entry's distance from the cell's middle plus
        // twice the distance from the middle to a corner (the triangle
        // inequality in the weighted space), so the list is exact.
        const double middle[3] = {(red & ~7) + 3.5, (green & ~7) + 3.5, (blue & ~7) + 3.5};
        std::vector<double> distances(palette.size());
        double nearest = -1;
        for (size_t i = 0; i < palette.size(); ++i) {
            const double d[3] = {palette[i].red - middle[0], palette[i].green - middle[1],
                                 palette[i].blue - middle[2]};
            distances[i] = sqrt(kWeight[0] * d[0] * d[0] + kWeight[1] * d[1] * d[1] +
                                kWeight[2] * d[2] * d[2]);
            if (nearest < 0 || distances[i] < nearest) {
                nearest = distances[i];
            }
        }
        // The weights add up to 9, so this is 3.5 * 3 = 10.5 and an entry may lie up to 21 beyond
        // the nearest. The tiny extra in the next line absorbs rounding at the limit.
        const double corner = 3.5 * sqrt(double(kWeight[0] + kWeight[1] + kWeight[2]));
        const double reach = nearest + 2 * corner + 1e-9;
        // Stored as an offset because the shared array may move as it grows. It must be set before
        // the entries are added, as the count is taken from it.
        quantiser->cellStart[cell] = static_cast<int32_t>(quantiser->candidates.size());
        for (size_t i = 0; i < palette.size(); ++i) {
            if (distances[i] <= reach) {
                quantiser->candidates.push_back(static_cast<uint16_t>(i));
            }
        }
        quantiser->cellCount[cell] =
            static_cast<uint16_t>(quantiser->candidates.size() - static_cast<size_t>(quantiser->cellStart[cell]));
    }
    // Taken only after the list is built, since adding entries can move the array. The list holds
    // at least the entry nearest to the middle.
    const uint16_t* candidate = quantiser->candidates.data() + quantiser->cellStart[cell];
    const uint16_t count = quantiser->cellCount[cell];
    unsigned best = candidate[0];
    int bestDistance = Distance(palette[best], red, green, blue);
    for (uint16_t i = 1; i < count; ++i) {
        const int d = Distance(palette[candidate[i]], red, green, blue);
        // Candidates are in palette order, so a tie goes to the lower index.
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate[i];
        }
    }
    return best;
}

void QuantiseRow(RowQuantiser* quantiser, const uint8_t* rgb, uint8_t* indices)
{
    const int32_t width = quantiser->width;
    const int32_t row = quantiser->nextRow++;
    if (!quantiser->dither) {
        for (int32_t x = 0; x < width; ++x, rgb += 3) {
            // Indices are stored in one byte, so the palette may have at most 256 entries.
            indices[x] = static_cast<uint8_t>(NearestPaletteEntry(quantiser, rgb[0], rgb[1], rgb[2]));
        }
        return;
    }
    // Serpentine: every other row right to left, so the error does not
    // drift one way. Cell x + 1 holds pixel x; the cells at either end
    // catch what falls off the image.
    std::swap(quantiser->errorHere, quantiser->errorBelow);
    // The swapped-in row still holds error that has already been spent, so it must be cleared
    // before this row adds to it.
    std::fill(quantiser->errorBelow.begin(), quantiser->errorBelow.end(), 0);
    int32_t* here = quantiser->errorHere.data();
    int32_t* below = quantiser->errorBelow.data();
    const bool leftwards = (row & 1) != 0;
    const int step = leftwards ? -1 : 1;
    const bool damped = quantiser->palette.size() > kSmallPalette;
    for (int32_t i = 0; i < width; ++i) {
        const int32_t x = leftwards ? width - 1 - i : i;
        const uint8_t* pixel = rgb + 3 * x;
        int32_t* error = here + 3 * (x + 1);
        int wanted[3];
        for (int k = 0; k < 3; ++k) {
            // Stored errors are in sixteenths. Adding or taking 8 first rounds to the nearest
            // level in both directions: 24 gives 2 and -24 gives -2.
            wanted[k] = ClampSample(pixel[k] + (error[k] + (error[k] >= 0 ? 8 : -8)) / 16);
        }
        const unsigned index = NearestPaletteEntry(quantiser, wanted[0], wanted[1], wanted[2]);
        indices[x] = static_cast<uint8_t>(index);
        const RgbColour& got = quantiser->palette[index];
        const int delivered[3] = {got.red, got.green, got.blue};
        int32_t* ahead = error + 3 * step;
        int32_t* under = below + 3 * (x + 1);
        for (int k = 0; k < 3; ++k) {
            // Measured from the clamped value, so error that would push a channel outside 0 to 255
            // is dropped and does not build up along the row.
            int32_t e = wanted[k] - delivered[k];
            if (damped) {
                // An error of 20 becomes 17 here and is then limited to 16.
                e = e * kDiffusedSixteenths / 16;
                e = e > kLargestError ? kLargestError : e < -kLargestError ? -kLargestError : e;
            }
            // The shares 7, 3, 5 and 1 add up to 16, so the whole of the remaining error is passed
            // on. An error of 10 gives 70, 30, 50 and 10 sixteenths. The sign of the step mirrors
            // the pattern on right-to-left rows, so the largest share reaches the pixel handled
            // next.
            ahead[k] += 7 * e;
            under[k - 3 * step] += 3 * e;
            under[k] += 5 * e;
            under[k + 3 * step] += e;
        }
    }
}
