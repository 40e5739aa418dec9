// pcxconv keeps rows, not images, in memory when it reads or writes PCX:
// its peak resident memory on a large image stays well below the image.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvMemory, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

const int32_t kWidth = 4000;
const int32_t kHeight = 3000;
// The image is 36 MB as RGB; the program and its libraries take about 10.
const long kLimitKb = 24 * 1024;

}  // namespace

TEST(PcxconvMemory, LargeImagesPassRowByRow)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#endif
    const std::string dir = FreshDir("memory");
    {
        const PcxFixture fixture = PatternFixture(8, 3, 5, kWidth, kHeight);
        ASSERT_TRUE(WriteFileBytes(dir + "big.pcx", PcxFileOf(fixture)));
        ASSERT_TRUE(WritePpmFile(dir + "many.ppm", ExpectedColours(fixture)));
        RgbImage few;  // 200 colours: counted in a first reading, mapped in a second
        few.width = kWidth;
        few.height = kHeight;
        few.rgb.resize(static_cast<size_t>(kWidth) * kHeight * 3);
        for (size_t i = 0; i < few.rgb.size() / 3; ++i) {
            few.rgb[3 * i] = static_cast<uint8_t>(i % 100);
            few.rgb[3 * i + 2] = static_cast<uint8_t>(i / kWidth % 2 * 50);
        }
        ASSERT_TRUE(WritePpmFile(dir + "few.ppm", few));
    }
    const std::string program = PcxconvPath();
    const std::vector<std::vector<std::string>> runs = {
        {program, "import", "-q", dir + "big.pcx", "-"},
        {program, "import", "-q", dir + "big.pcx", dir + "big.ppm"},
        {program, "export", "-q", dir + "few.ppm", dir + "few.pcx"},
        {program, "export", "-q", dir + "many.ppm", dir + "many.pcx"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run[1] + " " + run[3] + " " + run[4]);
        const long peak = PeakMemoryKb(run);
        ASSERT_GT(peak, 0);
        EXPECT_LT(peak, kLimitKb);
    }
    const std::vector<uint8_t> header = ReadFileBytes(dir + "few.pcx");
    ASSERT_GE(header.size(), 128u);
    EXPECT_EQ(header[3], 8);   // 8 bits in
    EXPECT_EQ(header[65], 1);  // one plane: the palette export
    RemoveDir(dir);
}

TEST(PcxconvMemory, PngInputStreamsRowByRow)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#endif
    if (!HavePillow()) {
        SKIP_OR_FAIL("python3-pil is not installed");
    }
    const std::string dir = FreshDir("memory-png");
    // Many colours (a 24-bit export, whose census stops early) and 200
    // colours (counted over every row, then read again for the export).
    const std::string script =
        "from PIL import Image\n"
        "W,H=" + std::to_string(kWidth) + "," + std::to_string(kHeight) + "\n"
        "many=Image.radial_gradient('L').resize((W,H))\n"
        "Image.merge('RGB',(many,many.rotate(90),many.transpose(0))).save('" + dir +
        "many.png',compress_level=1)\n"
        "few=Image.linear_gradient('L').resize((W,H)).point(lambda v:v*200//256)\n"
        "few.convert('RGB').save('" + dir + "few.png',compress_level=1)\n";
    ASSERT_TRUE(WriteFileBytes(dir + "make.py", std::vector<uint8_t>(script.begin(), script.end())));
    ASSERT_EQ(RunShell("/usr/bin/python3 " + ShellQuote(dir + "make.py")).status, 0);
    for (const char* name : {"many", "few"}) {
        SCOPED_TRACE(name);
        const std::string base = dir + name;
        const long peak = PeakMemoryKb({PcxconvPath(), "export", "-q", base + ".png", base + ".pcx"});
        ASSERT_GT(peak, 0);
        EXPECT_LT(peak, kLimitKb);
    }
    EXPECT_EQ(ReadFileBytes(dir + "many.pcx")[65], 3);  // three planes: 24 bits
    EXPECT_EQ(ReadFileBytes(dir + "few.pcx")[65], 1);   // one plane: the palette export
    RemoveDir(dir);
}

#endif  // _WIN32
