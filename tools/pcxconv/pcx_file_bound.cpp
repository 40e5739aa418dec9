/*
 * Computes an upper bound on a PCX file's length from fields of its header.
 */
#include "pcx_file_bound.h"

#include <stddef.h>

namespace {

const int64_t kHeaderBytes = 128;
const int64_t kTrailingPaletteBytes = 769;

int64_t Little16(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8;
}

}  // namespace

int64_t LargestPcxFileSize(const std::vector<uint8_t>& header)
{
    if (header.size() < kHeaderBytes || header[0] != 10) {
        return -1;
    }
    const int64_t top = Little16(header, 6);
    const int64_t bottom = Little16(header, 10);
    // Both ends count: 0 to 479 is 480 rows. With one plane of 640 bytes per line the bound is 128
    // + 614400 + 769 = 615297.
    const int64_t rows = bottom >= top ? bottom - top + 1 : 0;
    const int64_t planes = header[65];
    const int64_t bytesPerLine = Little16(header, 66);
    return kHeaderBytes + 2 * rows * planes * bytesPerLine + kTrailingPaletteBytes;
}
