// pcx_encode and the encoder context: every depth read back by netpbm's
// pcxtoppm and by the library, the smallest lossless depth, depths an image
// cannot hold refused, the three outputs alike.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcxflt/pcx.h"
#include "test_support.h"

namespace {

// Encodes images with a known number of colours and demands the exact pixels back, both from
// pcxtoppm and from pcx_decode, so that a mistake shared by the library's encoder and decoder
// still shows. MakeImage produces packed RGB, the truth that results are compared with, and
// ToIndexed and WithAlpha derive the other two input formats from it. ReadWithPcxtoppm passes a
// file through the scratch folder and the external program. The remaining tests cover refused
// depths and the agreement of the memory, callback and file outputs.
struct TestImage {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> rgb;  // packed
};

// `colours` distinct colours (2 meaning black and white) spread over a
// width x height image; more than 256 gives a photograph-like gradient.
TestImage MakeImage(const char* name, int32_t width, int32_t height, int colours)
{
    TestImage image{name, width, height, {}};
    // A fixed start makes the same image on each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Unsigned, so the overflow wraps by definition. The code below takes bits from 16 up,
            // because the low bits of such a generator repeat after few steps.
            state = state * 1103515245u + 12345u;
            if (colours == 2) {
                const uint8_t v = (state >> 16) & 1 ? 255 : 0;
                image.rgb.insert(image.rgb.end(), {v, v, v});
            } else if (colours <= 256) {
                // The colours stay distinct even where a channel wraps, since 255 - c differs for
                // each c up to 255. For c = 40 the three bytes are 280 - 256 = 24, 215 and 525 -
                // 512 = 13.
                const uint32_t c = (state >> 16) % static_cast<uint32_t>(colours);
                image.rgb.insert(image.rgb.end(), {static_cast<uint8_t>(c * 7), static_cast<uint8_t>(255 - c),
                                                   static_cast<uint8_t>(c * 13 + 5)});
            } else {
                // The count asked for is not used here beyond choosing this branch. The top four
                // bits of the state add noise of 0 to 15 to the third channel, so neighbouring
                // pixels do not simply follow the gradient.
                image.rgb.insert(image.rgb.end(),
                                 {static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
                                  static_cast<uint8_t>((x + y + (state >> 28)) & 0xFF)});
            }
        }
    }
    return image;
}

// The image as palette indices with the palette of its colours.
void ToIndexed(const TestImage& image, std::vector<uint8_t>* indices, std::vector<uint8_t>* palette)
{
    indices->clear();
    palette->clear();
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        size_t entry = 0;
        // The bound is tested first, so memcmp never reads past the palette. Entries stand in
        // order of first appearance, which makes the first pixel index 0.
        while (entry < palette->size() / 3 && memcmp(&(*palette)[entry * 3], &image.rgb[i], 3) != 0) {
            ++entry;
        }
        if (entry == palette->size() / 3) {
            palette->insert(palette->end(), image.rgb.begin() + i, image.rgb.begin() + i + 3);
        }
        // An index has one byte, so the image may have at most 256 colours; a 257th would come out
        // as index 0. The caller leaves the photograph out for this reason.
        indices->push_back(static_cast<uint8_t>(entry));
    }
}

// An alpha of 128 is neither clear nor opaque: an encoder that blended or multiplied by it would
// change the colours, and the comparison with the original RGB would fail.
std::vector<uint8_t> WithAlpha(const std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 128});
    }
    return rgba;
}

// pcxtoppm's reading of a file, as packed RGB.
bool ReadWithPcxtoppm(const std::vector<uint8_t>& file, int32_t width, int32_t height,
                      std::vector<uint8_t>* rgb)
{
    const std::string path = ScratchDir() + "encoded.pcx";
    if (!WriteFileBytes(path, file)) {
        return false;
    }
    std::string ppm;
    if (RunCommand("pcxtoppm " + path + " 2>/dev/null", &ppm) != 0) {
        return false;
    }
    // "P6 width height 255" then the raster.
    int w = 0;
    int h = 0;
    int maxval = 0;
    int consumed = 0;
    // The %n is not counted in the result, hence 3. A blank in the format matches a line end too:
    // for "P6", "61 17" and "255" on lines of their own, consumed is 12.
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 || w != width ||
        h != height || maxval != 255) {
        return false;
    }
    // Skips the single whitespace byte after the maximum value and no more, because a raster byte
    // may itself look like whitespace.
    rgb->assign(ppm.begin() + consumed + 1, ppm.end());
    // The raster must have the exact size, so missing or trailing bytes count as a failed reading.
    return rgb->size() == static_cast<size_t>(width) * height * 3;
}

TEST(Encode, EveryDepthIsReadBackByPcxtoppmAndByTheLibrary)
{
#if defined(_WIN32)
    GTEST_SKIP() << "netpbm runs in the native build";
#endif
    if (!HaveProgram("pcxtoppm")) {
        SKIP_OR_FAIL("netpbm's pcxtoppm is not installed");
    }
    const struct {
        TestImage image;
        int32_t smallestDepth;
    } cases[] = {
        {MakeImage("black and white", 61, 17, 2), 1},
        {MakeImage("16 colours", 33, 9, 16), 4},
        {MakeImage("200 colours", 47, 31, 200), 8},
        {MakeImage("photograph", 129, 40, 100000), 24},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> indices;
        std::vector<uint8_t> palette;
        // The photograph has too many colours for indices. Its empty vector makes the loop below
        // pass over PCX_FORMAT_INDEXED8.
        if (c.smallestDepth != 24) {
            ToIndexed(c.image, &indices, &palette);
        }
        const std::vector<uint8_t> rgba = WithAlpha(c.image.rgb);
        // Depth 0 leaves the choice to the library, which is expected to take the smallest
        // lossless one.
        for (int32_t depth : {0, 1, 4, 8, 24}) {
            if (depth != 0 && depth < c.smallestDepth) {
                continue;
            }
            for (pcx_format format : {PCX_FORMAT_RGB8, PCX_FORMAT_RGBA8, PCX_FORMAT_INDEXED8}) {
                if (format == PCX_FORMAT_INDEXED8 && indices.empty()) {
                    continue;
                }
                SCOPED_TRACE(std::string(c.image.name) + " depth " + std::to_string(depth) +
                             " format " + std::to_string(format));
                const void* pixels = format == PCX_FORMAT_RGB8   ? c.image.rgb.data()
                                     : format == PCX_FORMAT_RGBA8 ? static_cast<const void*>(rgba.data())
                                                                  : indices.data();
                void* out = nullptr;
                size_t outSize = 0;
                ASSERT_EQ(PCX_OK, pcx_encode(pixels, format, c.image.width, c.image.height,
                                             pcx_row_size(format, c.image.width), palette.data(),
                                             static_cast<int32_t>(palette.size() / 3), depth, &out,
                                             &outSize));
                const std::vector<uint8_t> file(static_cast<uint8_t*>(out),
                                                static_cast<uint8_t*>(out) + outSize);
                // The bytes are copied above, so the library's buffer can go back before any
                // ASSERT below leaves the test.
                pcx_free(out);
                struct pcx_info info;
                ASSERT_EQ(PCX_OK, pcx_read_info(file.data(), file.size(), &info));
                // The 16 colours give 4 at depth 0, but 8 and 24 when those are asked for: a
                // larger depth is kept, not reduced.
                EXPECT_EQ(depth == 0 ? c.smallestDepth : depth, info.bits_per_pixel);
                std::vector<uint8_t> netpbm;
                ASSERT_TRUE(ReadWithPcxtoppm(file, c.image.width, c.image.height, &netpbm));
                EXPECT_TRUE(netpbm == c.image.rgb);
                std::vector<uint8_t> decoded(c.image.rgb.size());
                ASSERT_EQ(PCX_OK, pcx_decode(file.data(), file.size(), PCX_FORMAT_RGB8, decoded.data(),
                                             decoded.size(), 3 * static_cast<size_t>(c.image.width)));
                EXPECT_TRUE(decoded == c.image.rgb);
            }
        }
    }
}

TEST(Encode, ADepthTheImageCannotHoldIsRefused)
{
    // Three colours are one more than depth 1 holds, and the seventeen of the next image one more
    // than depth 4 holds.
    const TestImage grey = MakeImage("grey", 8, 8, 3);
    const TestImage seventeen = MakeImage("17", 40, 40, 17);
    const TestImage many = MakeImage("many", 64, 64, 100000);
    // One colour throughout, so depth 8 can fail for the width alone and not for the number of
    // colours.
    const std::vector<uint8_t> wide(65535 * 3, 7);
    const struct {
        const TestImage* image;
        int32_t width;
        const uint8_t* pixels;
        int32_t depth;
    } cases[] = {
        {&grey, 8, grey.rgb.data(), 1},
        {&seventeen, 40, seventeen.rgb.data(), 4},
        {&many, 64, many.rgb.data(), 8},
        {nullptr, 65535, wide.data(), 8},   // a plane line of 8 bits holds 65534 pixels
        {nullptr, 65535, wide.data(), 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " wide at depth " + std::to_string(c.depth));
        const int32_t height = c.image != nullptr ? c.image->height : 1;
        // Both outputs start with values other than null and 0, so the checks below prove that the
        // refusal itself resets them.
        void* out = reinterpret_cast<void*>(1);
        size_t outSize = 1;
        EXPECT_EQ(PCX_ERROR_DEPTH, pcx_encode(c.pixels, PCX_FORMAT_RGB8, c.width, height,
                                              3 * static_cast<size_t>(c.width), nullptr, 0, c.depth,
                                              &out, &outSize));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(0u, outSize);
    }
    // The wide one at a depth that holds it (its one colour) is written.
    void* out = nullptr;
    size_t outSize = 0;
    // At 4 bits a pixel, 65535 pixels need at most 32768 bytes a line, well within the limit. With
    // a single row the size of the whole vector serves as the stride.
    ASSERT_EQ(PCX_OK, pcx_encode(wide.data(), PCX_FORMAT_RGB8, 65535, 1, wide.size(), nullptr, 0, 4,
                                 &out, &outSize));
    pcx_free(out);
}

// Appends at the end, so the file may come in pieces of any size as long as they come in order.
// The test counts on a return of 0 meaning that the encoding goes on.
int AppendBytes(void* user, const void* data, size_t size)
{
    std::vector<uint8_t>* bytes = static_cast<std::vector<uint8_t>*>(user);
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(data),
                  static_cast<const uint8_t*>(data) + size);
    return 0;
}

TEST(Encode, MemoryCallbackAndFileGetTheSameBytesWithTheResolutionAsked)
{
    const TestImage image = MakeImage("16 colours", 23, 11, 16);
    pcx_encoder* encoder = pcx_encoder_new();
    ASSERT_EQ(PCX_OK, pcx_encoder_set_image(encoder, image.rgb.data(), PCX_FORMAT_RGB8, image.width,
                                            image.height, 3 * image.width, nullptr, 0));
    ASSERT_EQ(PCX_OK, pcx_encoder_set_resolution(encoder, 300, 150));
    void* out = nullptr;
    size_t outSize = 0;
    ASSERT_EQ(PCX_OK, pcx_encoder_encode_to_memory(encoder, &out, &outSize));
    const std::vector<uint8_t> inMemory(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize);
    pcx_free(out);
    // No depth was set, so this is the library's own choice for 16 colours.
    EXPECT_EQ(4, pcx_encoder_depth(encoder));
    std::vector<uint8_t> throughCallback;
    // The same encoder is used again without setting the image anew: an encoding must not use up
    // its image or settings.
    ASSERT_EQ(PCX_OK, pcx_encoder_encode_to_callback(encoder, AppendBytes, &throughCallback));
    const std::string path = ScratchDir() + "to-file.pcx";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(PCX_OK, pcx_encoder_encode_to_file(encoder, file));
    // Closing flushes what the stream still buffers; read back before that, the file could lack
    // its end.
    fclose(file);
    pcx_encoder_free(encoder);
    EXPECT_TRUE(inMemory == throughCallback);
    EXPECT_TRUE(inMemory == ReadFileBytes(path));
    struct pcx_info info;
    ASSERT_EQ(PCX_OK, pcx_read_info(inMemory.data(), inMemory.size(), &info));
    // The two resolutions differ, so swapped axes would be noticed.
    EXPECT_EQ(300, info.x_dpi);
    EXPECT_EQ(150, info.y_dpi);
}

}  // namespace
