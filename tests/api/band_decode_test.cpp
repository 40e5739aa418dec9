// A whole image decoded in bands, each band a conversation of its own on a
// thread of its own, against one conversation over the whole image: the
// bands end cleanly exactly when the whole decoding does, and then every
// pixel is the same. Sample files, and small generated files of every
// layout with runs across line and band edges, markers of count 0, wrong
// line lengths, odd widths and bodies cut at many places.
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_fixtures.h"
#include "band_decode.h"
#include "buffer_receiver.h"
#include "byte_source.h"
#include "filter_module.h"
#include "fltclipdata.h"
#include "hostile_files.h"
#include "image_import.h"
#include "pcxflt/pcx.h"
#include "processors.h"
#include "test_support.h"

namespace {

const std::vector<pcx_format> kAllFormats = {PCX_FORMAT_RGB8, PCX_FORMAT_RGBA8,
                                              PCX_FORMAT_INDEXED8};
// The small generated files in one format (each of their bands costs a
// thread, dear under wine); every row's conversion is the same in bands.
const std::vector<pcx_format> kColours = {PCX_FORMAT_RGB8};

struct Decoding {
    bool clean = false;  // PCX_OK with every row; banded: every band so
    int status = 0;
    std::vector<uint8_t> pixels;  // poisoned first, so rows never written show
};

const FilterModule* Filter()
{
    std::string error;
    return SharedFilterModule(std::string(), &error);
}

size_t PixelBytes(pcx_format format)
{
    return format == PCX_FORMAT_RGBA8 ? 4 : format == PCX_FORMAT_RGB8 ? 3 : 1;
}

void DecodeSerially(const std::vector<uint8_t>& file, pcx_format format, int32_t width,
                    int32_t height, Decoding* decoding)
{
    MemorySource source(file.data(), file.size());
    BufferReceiver receiver(format, decoding->pixels.data(), PixelBytes(format) * width, false);
    FilterImage image;
    const ConversationResult result =
        DecodePcx(Filter(), &source, DecodeRequest(), &receiver, &image);
    receiver.Finish();
    decoding->status = result.status;
    decoding->clean = result.status == PCX_OK && result.rowsDelivered == height;
}

Decoding Serial(const std::vector<uint8_t>& file, pcx_format format, int32_t width, int32_t height)
{
    Decoding decoding;
    decoding.pixels = Poisoned(PixelBytes(format) * width * height);
    DecodeSerially(file, format, width, height, &decoding);
    return decoding;
}

Decoding Banded(const std::vector<uint8_t>& file, pcx_format format, int32_t width,
                int32_t height, const std::vector<DecodeBand>& bands)
{
    Decoding decoding;
    decoding.pixels = Poisoned(PixelBytes(format) * width * height);
    MemorySource source(file.data(), file.size());
    std::vector<std::unique_ptr<BufferReceiver>> receivers;
    std::vector<RowReceiver*> bandReceivers;
    for (size_t k = 0; k < bands.size(); ++k) {
        receivers.emplace_back(new BufferReceiver(format, decoding.pixels.data(),
                                                  PixelBytes(format) * width, false));
        bandReceivers.push_back(receivers.back().get());
    }
    FilterImage image;
    ConversationResult result;
    decoding.clean = DecodePcxInBands(Filter(), &source, DecodeRequest(), bands,
                                      bandReceivers.data(), &image, &result);
    decoding.status = result.status;
    if (!decoding.clean) {
        // As the library does: once more on one conversation, over what the
        // bands left.
        DecodeSerially(file, format, width, height, &decoding);
        decoding.clean = false;
    }
    return decoding;
}

// Bands with edges at the given rows.
std::vector<DecodeBand> BandsAt(const std::vector<int32_t>& edges, int32_t height)
{
    std::vector<DecodeBand> bands;
    int32_t top = 0;
    for (int32_t edge : edges) {
        bands.push_back(DecodeBand{top, edge - top});
        top = edge;
    }
    bands.push_back(DecodeBand{top, height - top});
    return bands;
}

// Every way of cutting the image in two, a few in three, and the planned
// ones in three and four.
std::vector<std::vector<DecodeBand>> SplitsOf(int32_t height, bool everyEdge)
{
    std::vector<std::vector<DecodeBand>> splits;
    if (height < 2) {
        return splits;
    }
    const int32_t step = everyEdge ? 1 : std::max(1, height / 5);
    for (int32_t edge = 1; edge < height; edge += step) {
        splits.push_back(BandsAt({edge}, height));
    }
    splits.push_back(BandsAt({height - 1}, height));
    if (height >= 3) {
        splits.push_back(BandsAt({1, 2}, height));
        splits.push_back(BandsAt({height / 3, height - 1}, height));
    }
    for (int count : {3, 4}) {
        const std::vector<DecodeBand> planned = PlanDecodeBands(height, count, kSkippedRowShare, 1);
        if (planned.size() > 1) {
            splits.push_back(planned);
        }
    }
    return splits;
}

// Checks every split of `file` in every format against the serial decoding.
void ExpectBandsAsSerial(const std::vector<uint8_t>& file, const std::string& name, bool everyEdge,
                         const std::vector<pcx_format>& formats)
{
    struct pcx_info info;
    const int described = pcx_read_info(file.data(), file.size(), &info);
    if (described != PCX_OK && described != PCX_ERROR_CUT_SHORT) {
        return;  // not an image: nothing to split
    }
    const std::vector<std::vector<DecodeBand>> splits = SplitsOf(info.height, everyEdge);
    for (pcx_format format : formats) {
        const Decoding serial = Serial(file, format, info.width, info.height);
        for (const std::vector<DecodeBand>& bands : splits) {
            const Decoding banded = Banded(file, format, info.width, info.height, bands);
            std::string edges;
            for (const DecodeBand& band : bands) {
                edges += " " + std::to_string(band.top);
            }
            SCOPED_TRACE(name + ", format " + std::to_string(format) + ", bands from" + edges +
                         ", serial status " + std::to_string(serial.status));
            ASSERT_EQ(serial.clean, banded.clean);
            ASSERT_EQ(serial.status, banded.status);
            ASSERT_TRUE(serial.pixels == banded.pixels);
        }
    }
}

struct GeneratedLayout {
    int bitsPerPlane;
    int planes;
};

const GeneratedLayout kGeneratedLayouts[] = {{1, 1}, {2, 1}, {4, 1}, {8, 1}, {1, 2},
                                             {1, 3}, {1, 4}, {1, 8}, {8, 3}};

// The files a test of one layout decodes: whole, and cut at many places.
std::vector<std::pair<std::string, std::vector<uint8_t>>> CutsOf(const std::string& name,
                                                                 const std::vector<uint8_t>& file)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cuts;
    cuts.emplace_back(name, file);
    const size_t body = file.size() - 128;
    for (size_t part : {1u, 3u, 5u, 7u, 9u, 11u}) {
        const size_t size = 128 + body * part / 12;
        cuts.emplace_back(name + " cut at " + std::to_string(size),
                          std::vector<uint8_t>(file.begin(), file.begin() + size));
    }
    for (size_t less : {1u, 2u, 769u}) {
        if (less < body) {
            cuts.emplace_back(name + " less " + std::to_string(less),
                              std::vector<uint8_t>(file.begin(), file.end() - less));
        }
    }
    return cuts;
}

}  // namespace

TEST(BandedDecode, GeneratedFilesOfEveryLayoutGiveWhatOneConversationGives)
{
    uint32_t seed = 1;
    for (const Layout& layout : AllLayouts()) {
        for (int padding : {0, 3}) {
            const std::vector<uint8_t> file = LayoutFile(layout, 13, 17, ++seed, padding);
            for (const auto& cut : CutsOf(std::string(layout.name) + " padded " +
                                              std::to_string(padding), file)) {
                ExpectBandsAsSerial(cut.second, cut.first, true, kColours);
            }
        }
    }
}

TEST(BandedDecode, RandomCodesAcrossLineAndBandEdgesGiveWhatOneConversationGives)
{
    uint32_t seed = 100;
    for (const GeneratedLayout& layout : kGeneratedLayouts) {
        const int32_t width = 11;
        const int32_t height = 15;
        const int32_t fits = (width * layout.bitsPerPlane + 7) / 8;
        // Line lengths that fit, that are longer, and that are too short
        // for the width.
        for (int32_t lineBytes : {fits, fits + 5, std::max(fits - 1, 1)}) {
            const int64_t decoded = int64_t{lineBytes} * layout.planes * height;
            std::vector<uint8_t> body = RandomCodes(++seed, decoded);
            if (layout.planes == 1 && layout.bitsPerPlane == 8 && lineBytes == fits) {
                body.push_back(0x0C);  // and the trailing palette
                for (int i = 0; i < 768; ++i) {
                    body.push_back(static_cast<uint8_t>(i * 7));
                }
            }
            const std::vector<uint8_t> file = ClaimingPcx(width, height, layout.planes,
                                                          layout.bitsPerPlane, lineBytes, body);
            const std::string name = std::to_string(layout.planes) + " x " +
                                     std::to_string(layout.bitsPerPlane) + " bits, lines of " +
                                     std::to_string(lineBytes);
            for (const auto& cut : CutsOf(name, file)) {
                ExpectBandsAsSerial(cut.second, cut.first, true, kColours);
            }
        }
    }
}

TEST(BandedDecode, CorpusFilesGiveWhatOneConversationGives)
{
    const std::vector<std::string> files = CorpusPcxFiles();
    if (files.empty()) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    for (const std::string& path : files) {
        const std::vector<uint8_t> file = ReadFileBytes(path);
        ExpectBandsAsSerial(file, path, false, kAllFormats);
        // Cut short in the middle: not clean, band or no band.
        ExpectBandsAsSerial(std::vector<uint8_t>(file.begin(), file.begin() + file.size() / 2),
                            path + " cut in half", false, kAllFormats);
    }
}

namespace {

// A filter that imports every region from the image's top row, as one that
// passed over rows differently from decoding them would get them wrong.
int32_t FLTAPI FromTheTopEntry(int32_t command, FLTCLIPDATA* record)
{
    if (command == FLTCMD_IMPORT && record != nullptr) {
        record->Region.bottom -= record->Region.top;
        record->Region.top = 0;
    }
    return Filter()->entry(command, record);
}

}  // namespace

TEST(BandedDecode, AFilterWhoseBandsAreNotItsWholeImagesRowsGetsNoBands)
{
    FilterModule fromTheTop = *Filter();
    fromTheTop.entry = FromTheTopEntry;
    const std::vector<uint8_t> file = LayoutFile(AllLayouts().back(), 20, 30, 3);  // 24 bits
    const std::vector<DecodeBand> bands = BandsAt({20}, 30);
    MemorySource source(file.data(), file.size());
    std::vector<uint8_t> pixels(20 * 30 * 3);
    BufferReceiver upper(PCX_FORMAT_RGB8, pixels.data(), 60, false);
    BufferReceiver lower(PCX_FORMAT_RGB8, pixels.data(), 60, false);
    RowReceiver* receivers[] = {&upper, &lower};
    FilterImage image;
    ConversationResult result;
    // Every band on its own looks clean: 10 rows, PCX_OK.
    BufferReceiver alone(PCX_FORMAT_RGB8, pixels.data(), 60, false);
    DecodeRequest band;
    band.bandTop = 20;
    band.bandHeight = 10;
    const ConversationResult lowerAlone = DecodePcx(&fromTheTop, &source, band, &alone, &image);
    ASSERT_EQ(PCX_OK, lowerAlone.status);
    ASSERT_EQ(10, lowerAlone.rowsDelivered);
    EXPECT_FALSE(DecodePcxInBands(&fromTheTop, &source, DecodeRequest(), bands, receivers, &image,
                                  &result));
    EXPECT_TRUE(DecodePcxInBands(Filter(), &source, DecodeRequest(), bands, receivers, &image,
                                 &result));
}

TEST(BandedDecode, PlannedBandsCoverEveryRowOnceUpperOnesTaller)
{
    struct Case {
        int32_t height;
        int threads;
        int32_t leastRows;
        size_t bands;
    };
    const Case cases[] = {
        {4000, 2, 16, 2}, {4000, 3, 16, 3}, {4000, 4, 16, 4}, {4000, 1, 16, 1},
        {40, 4, 16, 1},   {100, 2, 16, 2},   {1, 4, 1, 1},     {2, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " rows, " + std::to_string(c.threads) + " threads");
        const std::vector<DecodeBand> bands =
            PlanDecodeBands(c.height, c.threads, 0.5, c.leastRows);
        ASSERT_EQ(c.bands, bands.size());
        int32_t top = 0;
        for (size_t k = 0; k < bands.size(); ++k) {
            EXPECT_EQ(top, bands[k].top);
            EXPECT_GE(bands[k].height, c.leastRows);
            if (k > 0 && c.height >= 100) {
                EXPECT_GT(bands[k - 1].height, bands[k].height);
            }
            top += bands[k].height;
        }
        EXPECT_EQ(c.height, top);
    }
    // The library's own choice: bands for a large image only, and none when
    // kept to the calling thread or to one processor.
    const int64_t large = int64_t{4000} * 4000 * 3;
    EXPECT_EQ(UsableProcessors() > 1 ? 2u : 1u, BandsForDecoding(4000, large, 2).size());
    EXPECT_LE(UsableProcessors() > 1 ? 2u : 1u, BandsForDecoding(4000, large, 0).size());
    EXPECT_EQ(1u, BandsForDecoding(4000, large, 1).size());
    EXPECT_EQ(1u, BandsForDecoding(300, int64_t{300} * 300 * 3, 0).size());
    // Passing over rows as dear as decoding them: every band alike.
    const std::vector<DecodeBand> even = PlanDecodeBands(1000, 2, 0.0, 1);
    ASSERT_EQ(2u, even.size());
    EXPECT_EQ(500, even[0].height);
    // Passing over at half the cost: the first band two thirds.
    const std::vector<DecodeBand> half = PlanDecodeBands(900, 2, 0.5, 1);
    ASSERT_EQ(2u, half.size());
    EXPECT_EQ(600, half[0].height);
}
