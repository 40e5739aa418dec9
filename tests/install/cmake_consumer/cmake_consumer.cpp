// Decodes a PCX file to RGB through libpcx and compares it with a binary
// PPM decode of the same file by another program.
//   cmake_consumer FILE.pcx EXPECTED.ppm
#include <pcxflt/pcx.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, not an error. For the PPM, main's header
// check then finds an empty magic and returns 1.
std::vector<unsigned char> ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cmake_consumer FILE.pcx EXPECTED.ppm\n");
        return 2;
    }
    const std::vector<unsigned char> pcx = ReadFile(argv[1]);
    const std::vector<unsigned char> ppm = ReadFile(argv[2]);

    std::istringstream header(std::string(ppm.begin(), ppm.end()));
    std::string magic;
    long width = 0, height = 0, maximum = 0;
    header >> magic >> width >> height >> maximum;
    // One whitespace byte parts the maximum from the pixels, hence the + 1. For "P6\n4 2\n255\n"
    // the stream stops at offset 10, on the last newline, and the pixels begin at 11.
    const size_t pixelsAt = static_cast<size_t>(header.tellg()) + 1;
    // The size must match exactly, so trailing bytes are refused as well as missing ones: the 4 x
    // 2 file above needs 11 + 24 = 35 bytes. The std::equal below relies on this, since it reads
    // rgb.size() bytes of the PPM without a bound of its own.
    if (magic != "P6" || maximum != 255 || ppm.size() != pixelsAt + size_t(width * height * 3)) {
        std::fprintf(stderr, "%s is not a binary PPM\n", argv[2]);
        return 1;
    }

    pcx_info info{};
    int status = pcx_read_info(pcx.data(), pcx.size(), &info);
    if (status != PCX_OK || info.width != width || info.height != height) {
        std::fprintf(stderr, "pcx_read_info: %s, %d x %d\n", pcx_strerror(status),
                     static_cast<int>(info.width), static_cast<int>(info.height));
        return 1;
    }
    std::vector<unsigned char> rgb(size_t(width * height * 3));
    // A stride of width * 3 leaves no gap between rows, so the buffer has the layout of the PPM's
    // raster and one comparison covers the image.
    status = pcx_decode(pcx.data(), pcx.size(), PCX_FORMAT_RGB8, rgb.data(), rgb.size(),
                        size_t(width * 3));
    if (status != PCX_OK) {
        std::fprintf(stderr, "pcx_decode: %s\n", pcx_strerror(status));
        return 1;
    }
    if (!std::equal(rgb.begin(), rgb.end(), ppm.begin() + long(pixelsAt))) {
        std::fprintf(stderr, "the decoded pixels differ from the PPM\n");
        return 1;
    }
    std::printf("%ld x %ld pixels as expected\n", width, height);
    return 0;
}
