/*
 * Stands in for a host application so that the filter can be timed on memory alone. MakeBenchImage
 * paints an image and EncodeBenchPcx packs it into a PCX file, which SetInput hands to the
 * record's read and seek callbacks, which share one input position. On import the delivered rows
 * are only counted and sampled; on export the filter pulls rows out of the image and its file
 * bytes gather in the output. ResetRecord has to come between two commands on one host, as it
 * releases what the filter attached, rewires the record and rewinds the input.
 */
#include "bench_host.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "filter_library.h"
#include "read_copy.h"

namespace {

int32_t Stride(int32_t width, int32_t bitsPerPixel)
{
    // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes. The product is taken in 64 bits so that a wide image does not overflow
    // it.
    return static_cast<int32_t>((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32 * 4);
}

// A small deterministic noise source (xorshift).
struct Noise {
    // The seed must not be zero, since xorshift would then yield zeros forever. Being fixed, it
    // gives the same image on every run.
    uint32_t state = 0x9E3779B9u;
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

uint8_t Clamp(double value)
{
    // Limits before the cast, because converting a double outside 0 to 255 to a byte is undefined.
    // The fraction is dropped.
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, value)));
}

// One channel of the photographic content at (x, y).
double PhotoChannel(int32_t x, int32_t y, int32_t channel)
{
    // Shifts the waves so that the channels differ. The sum below stays within 128 plus or minus
    // 115, 13 to 243, which leaves room for a jitter of 8.
    const double phase = channel * 1.7;
    return 128.0 + 70.0 * sin(x / 97.0 + phase) * cos(y / 131.0 - phase) +
           45.0 * sin((x + 2.0 * y) / 211.0 + phase);
}

// Run-length encodes one plane line, so no run crosses into the next. The bytes 05 05 05 C1 07
// become C3 05 C1 C1 07.
void EncodeLine(const uint8_t* line, int32_t length, std::vector<uint8_t>* out)
{
    int32_t i = 0;
    while (i < length) {
        int32_t run = 1;
        // The count has only the low six bits of its byte, hence at most 63; a longer run is
        // split.
        while (i + run < length && line[i + run] == line[i] && run < 63) {
            ++run;
        }
        // A lone byte goes out bare only below 0xC0; from there on it would read as a count, so it
        // is written as a run of one.
        if (run == 1 && line[i] < 0xC0) {
            out->push_back(line[i]);
        } else {
            out->push_back(static_cast<uint8_t>(0xC0 | run));
            out->push_back(line[i]);
        }
        i += run;
    }
}

}  // namespace

BenchImage MakeBenchImage(int32_t width, int32_t height, int32_t bitsPerPixel, BenchContent content)
{
    BenchImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    image.stride = Stride(width, bitsPerPixel);
    image.pixels.assign(static_cast<size_t>(image.stride) * height, 0);
    if (bitsPerPixel != 24) {
        const int32_t entries = 1 << bitsPerPixel;
        image.paletteBgr.resize(static_cast<size_t>(entries) * 3);
        for (int32_t i = 0; i < entries; ++i) {
            // Dividing by entries - 1 makes the last entry reach 255. With 16 entries, entry 5 is
            // blue 85, green 170 and red 485 & 0xFF = 229.
            image.paletteBgr[3 * i] = static_cast<uint8_t>(255 * i / (entries - 1));
            image.paletteBgr[3 * i + 1] = static_cast<uint8_t>(255 - 255 * i / (entries - 1));
            image.paletteBgr[3 * i + 2] = static_cast<uint8_t>((97 * i) & 0xFF);
        }
    }
    Noise noise;
    const int32_t maxValue = bitsPerPixel >= 8 ? 255 : (1 << bitsPerPixel) - 1;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t channels[3];
            for (int32_t c = 0; c < 3; ++c) {
                if (content == BenchContent::Photographic) {
                    const double jitter = static_cast<double>(noise.Next() % 17) - 8.0;
                    channels[c] = Clamp(PhotoChannel(x, y, c) + jitter);
                } else {
                    // Blocks of 240 x 160 pixels, each one colour.
                    const uint32_t block = static_cast<uint32_t>((x / 240) * 7 + (y / 160) * 13 + c * 5);
                    // At x = 240, y = 160 the second channel has block 7 + 13 + 5 = 25, and 25 *
                    // 37 = 925 leaves 157.
                    channels[c] = static_cast<uint8_t>((block * 37u) & 0xFF);
                }
            }
            if (bitsPerPixel == 24) {
                row[3 * x] = channels[0];
                row[3 * x + 1] = channels[1];
                row[3 * x + 2] = channels[2];
                continue;
            }
            // Indexed images use the first channel alone, scaled to the palette: 200 in a 4-bit
            // image gives 200 * 15 / 255 = 11.
            const uint32_t value = channels[0] * static_cast<uint32_t>(maxValue) / 255u;
            if (bitsPerPixel == 8) {
                row[x] = static_cast<uint8_t>(value);
            } else {
                const int64_t bit = static_cast<int64_t>(x) * bitsPerPixel;
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0. The OR relies on the pixels having been zeroed above.
                row[bit / 8] |= static_cast<uint8_t>(value << (8 - bitsPerPixel - bit % 8));
            }
        }
    }
    return image;
}

std::vector<uint8_t> EncodeBenchPcx(const BenchImage& image)
{
    const bool trueColour = image.bitsPerPixel == 24;
    const int32_t planes = trueColour ? 3 : 1;
    const int32_t bitsPerPlane = trueColour ? 8 : image.bitsPerPixel;
    int32_t bytesPerLine = static_cast<int32_t>((static_cast<int64_t>(image.width) * bitsPerPlane + 7) / 8);
    // Makes the length even: 5 pixels of 4 bits need 3 bytes and get 4.
    bytesPerLine += bytesPerLine & 1;

    std::vector<uint8_t> file(128, 0);
    // Stores a 16-bit header field low byte first.
    auto word = [&file](int32_t offset, int32_t value) {
        file[offset] = static_cast<uint8_t>(value & 0xFF);
        file[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    };
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = static_cast<uint8_t>(bitsPerPlane);
    // The header holds the last column and row, not the size: 4000 is stored as 3999, bytes 9F 0F.
    word(8, image.width - 1);
    word(10, image.height - 1);
    word(12, 72);
    word(14, 72);
    // Sixteen colours fit in the header, turned from blue, green, red to red, green, blue. An
    // 8-bit palette follows the pixel data instead.
    if (image.bitsPerPixel == 4) {
        for (int32_t i = 0; i < 16; ++i) {
            file[16 + 3 * i] = image.paletteBgr[3 * i + 2];
            file[17 + 3 * i] = image.paletteBgr[3 * i + 1];
            file[18 + 3 * i] = image.paletteBgr[3 * i];
        }
    }
    file[65] = static_cast<uint8_t>(planes);
    word(66, bytesPerLine);
    word(68, 1);

    // EncodeLine at worst doubles a line, and the trailing palette takes 1 + 768 bytes, so the
    // vector need not grow while encoding.
    file.reserve(file.size() + static_cast<size_t>(image.height) * planes * bytesPerLine * 2 + 769);
    std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine), 0);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.stride;
        for (int32_t plane = 0; plane < planes; ++plane) {
            std::fill(line.begin(), line.end(), 0);
            if (trueColour) {
                // The file's planes are red, green, blue; the host's pixels blue, green, red.
                for (int32_t x = 0; x < image.width; ++x) {
                    line[x] = row[3 * x + 2 - plane];
                }
            } else {
                // Copies only bytes that hold pixels, since the two paddings differ: 5 pixels of 8
                // bits take 8 bytes in the host row but 6 in the file's line.
                const int32_t used = (image.width * image.bitsPerPixel + 7) / 8;
                memcpy(line.data(), row, static_cast<size_t>(used));
            }
            EncodeLine(line.data(), bytesPerLine, &file);
        }
    }
    if (image.bitsPerPixel == 8) {
        file.push_back(12);
        for (int32_t i = 0; i < 256; ++i) {
            file.push_back(image.paletteBgr[3 * i + 2]);
            file.push_back(image.paletteBgr[3 * i + 1]);
            file.push_back(image.paletteBgr[3 * i]);
        }
    }
    return file;
}

int32_t BenchHost::Read(void* buffer, int32_t byteCount)
{
    // Negative after a seek past the end; the count below then becomes 0. A read across the end
    // gets just the bytes that are left.
    const int64_t available = inputSize - inputPosition;
    const int64_t count = std::max<int64_t>(0, std::min<int64_t>(byteCount, available));
    if (count > 0) {
        CopyReadBytes(buffer, input + inputPosition, static_cast<size_t>(count),
                      static_cast<size_t>(available - count));
        inputPosition += count;
    }
    return static_cast<int32_t>(count);
}

int32_t BenchHost::Seek(int32_t offset, int32_t origin)
{
    int64_t base = 0;
    if (origin == 1) {
        base = inputPosition;
    } else if (origin == 2) {
        base = inputSize;
    }
    // Moving past the end is allowed, but a target before the start fails and leaves the position
    // alone. The returned position is capped to 32 bits, the stored one is not.
    const int64_t target = base + offset;
    if (target < 0) {
        return -1;
    }
    inputPosition = target;
    return static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX));
}

int32_t BenchHost::PutRows(void* rows, int32_t, int32_t, int32_t rowCount, int32_t, int32_t rowBytes,
                           int32_t)
{
    if (rowCount < 1 || rows == &record || rowBytes < 1) {
        return 1;  // the opening call
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(rows);
    checksum = checksum * 31u + bytes[0] + bytes[rowBytes - 1];
    ++deliveredRows;
    deliveredBytes += rowBytes;
    return 1;
}

int32_t BenchHost::Write(const void* data, int32_t byteCount, int32_t)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    output.insert(output.end(), bytes, bytes + byteCount);
    return 1;
}

int32_t BenchHost::GetRow(void* buffer, int32_t, int32_t rowIndex, int32_t, int32_t)
{
    const BenchImage* image = exportImage;
    // Row 0 of the record is the bottom one, while the image is stored top first: with 4000 rows,
    // index 0 reads row 3999. An index outside the image returns 0.
    const int32_t topDown = image->height - 1 - rowIndex;
    if (topDown < 0 || topDown >= image->height) {
        return 0;
    }
    memcpy(buffer, image->pixels.data() + static_cast<size_t>(topDown) * image->stride,
           static_cast<size_t>(image->stride));
    return 1;
}

BenchHost::BenchHost()
{
    // ResetRecord reads the record to see whether anything needs releasing, so it must be zeroed
    // first.
    memset(static_cast<void*>(&record), 0, sizeof(record));
    ResetRecord();
}

BenchHost::~BenchHost()
{
    if (exportImage != nullptr) {
        record.Palette = nullptr;  // the image's, not the filter's
        // Keeps the ResetRecord below from reading the image, which may be gone by now, and from
        // attaching its palette again.
        exportImage = nullptr;
    }
    ResetRecord();
}

void BenchHost::ResetRecord()
{
    if (exportImage != nullptr) {
        // The export's palette belongs to the image, not to the filter.
        record.Palette = nullptr;
    }
    if (record.FilterData != nullptr || record.Palette != nullptr ||
        record.GetCompressionType() != nullptr) {
        IssueFilterCommand(FilterLibrary::Shared().Entry(), &wiring_, FLTCMD_RELEASE);
    }
    // Comes after the release, which still goes through the earlier wiring.
    WireRecord(&wiring_, &record, this);
    inputPosition = 0;
    deliveredRows = 0;
    deliveredBytes = 0;
    // Keeps its capacity, so later exports on this host append without growing the vector again.
    output.clear();
    if (exportImage != nullptr) {
        // Puts back the palette dropped above, along with the size fields.
        SetExportImage(*exportImage);
    }
}

int32_t BenchHost::Run(int32_t command)
{
    return IssueFilterCommand(FilterLibrary::Shared().Entry(), &wiring_, command);
}

void BenchHost::SetInput(const std::vector<uint8_t>& bytes)
{
    // Points into the caller's vector, so resizing that also invalidates it.
    input = bytes.data();
    inputSize = static_cast<int64_t>(bytes.size());
    inputPosition = 0;
}

void BenchHost::SetExportImage(const BenchImage& image)
{
    exportImage = &image;
    record.Width = image.width;
    record.Height = image.height;
    record.BitsPerPixel = image.bitsPerPixel;
    record.PaletteSize = static_cast<int32_t>(image.paletteBgr.size() / 3);
    // The record only borrows the palette, so it has to be detached before any release command. A
    // 24-bit image has none and gets a count of 0.
    record.Palette = image.paletteBgr.empty() ? nullptr : const_cast<uint8_t*>(image.paletteBgr.data());
}
