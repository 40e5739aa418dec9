/*
 * Supplies test inputs and reference results for the PCX import. LayoutFile and RandomCodes build
 * data from a seed, so the same arguments give the same bytes again. ImportWithRecordHost runs a
 * file through the filter's query, import and release commands, and RecordImport::Pixels turns the
 * rows it collected into plain pixels. The DecodedBytes functions and BodyTooShortForImage work
 * out from the file's bytes alone how much image data it holds or needs.
 */
#include "api_fixtures.h"

#include <dirent.h>
#include <string.h>

#include <algorithm>

#include "test_host.h"
#include "test_support.h"

namespace {

// Xorshift: each call scrambles the caller's state and returns it. A state of 0 would stay 0,
// which is why the callers add a constant to the multiplied seed; seed 0 then still gives a usable
// start.
uint32_t NextRandom(uint32_t* state)
{
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

unsigned IndexOf(const std::vector<uint8_t>& row, int64_t x, int bitsPerPixel)
{
    if (bitsPerPixel == 8) {
        return row[static_cast<size_t>(x)];
    }
    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte 1, shift 8
    // - 4 - 4 = 0, so the low half of that byte.
    const int64_t bit = x * bitsPerPixel;
    return (row[static_cast<size_t>(bit / 8)] >> (8 - bitsPerPixel - bit % 8)) &
           ((1u << bitsPerPixel) - 1);
}

// Low byte first: 0x34, 0x12 reads as 0x1234. There is no range check, so the file must reach past
// offset + 1.
uint16_t Word(const std::vector<uint8_t>& file, size_t offset)
{
    return static_cast<uint16_t>(file[offset] | file[offset + 1] << 8);
}

}  // namespace

// Each entry is a layout that SetDepthForLayout accepts. Those of version 0 and 3 lead FillPalette
// to its branches without a colour map: the default 16 colours, or the grey ramp for 8 bits.
const std::vector<Layout>& AllLayouts()
{
    static const std::vector<Layout> layouts = {
        {"1 bit", 1, 1, 5},           {"2 bits", 2, 1, 5},
        {"4 bits", 4, 1, 5},          {"4 bits, version 3", 4, 1, 3},
        {"8 bits", 8, 1, 5},          {"8 bits, version 0", 8, 1, 0},
        {"2 planes", 1, 2, 5},        {"3 planes", 1, 3, 5},
        {"4 planes", 1, 4, 5},        {"4 planes, version 0", 1, 4, 0},
        {"8 planes", 1, 8, 5},        {"24 bits", 8, 3, 5},
    };
    return layouts;
}

std::vector<uint8_t> LayoutFile(const Layout& layout, int32_t width, int32_t height, uint32_t seed,
                                int extraPadding)
{
    PcxHeaderFields header;
    header.version = static_cast<uint8_t>(layout.version);
    header.bitsPerPlane = static_cast<uint8_t>(layout.bitsPerPlane);
    header.planes = static_cast<uint8_t>(layout.planes);
    header.xMax = static_cast<uint16_t>(width - 1);
    header.yMax = static_cast<uint16_t>(height - 1);
    int32_t lineBytes = (width * layout.bitsPerPlane + 7) / 8;
    // Lines are kept to an even length before the extra padding: 17 pixels of 1 bit need 3 bytes
    // and get 4.
    lineBytes += lineBytes % 2 + extraPadding;
    header.bytesPerLine = static_cast<uint16_t>(lineBytes);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& entry : header.colourMap) {
        entry = static_cast<uint8_t>(NextRandom(&state));
    }
    std::vector<std::vector<uint8_t>> lines;
    for (int32_t row = 0; row < height * layout.planes; ++row) {
        std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
        for (size_t i = 0; i < line.size(); ++i) {
            // Stretches of one value (runs) between noise, and bytes from 0xC0 up.
            const uint32_t r = NextRandom(&state);
            line[i] = (r & 3) == 0 && i > 0 ? line[i - 1] : static_cast<uint8_t>(r >> 8);
        }
        lines.push_back(line);
    }
    std::vector<uint8_t> palette;
    // The same condition under which FillPalette reads a trailing palette. It is drawn after the
    // lines, so it has no influence on their bytes.
    if (layout.planes == 1 && layout.bitsPerPlane == 8 &&
        (layout.version == 2 || layout.version == 5)) {
        for (int i = 0; i < 768; ++i) {
            palette.push_back(static_cast<uint8_t>(NextRandom(&state)));
        }
    }
    return MakePcxFile(header, lines, palette.empty() ? nullptr : &palette);
}

std::vector<uint8_t> RecordImport::Pixels(pcx_format format) const
{
    std::vector<uint8_t> pixels;
    for (const std::vector<uint8_t>& row : rows) {
        for (int32_t x = 0; x < width; ++x) {
            // True colour has no index to give: PCX_FORMAT_INDEXED8 gets red, green, blue here
            // too.
            if (bitsPerPixel == 24) {
                const uint8_t* bgr = row.data() + 3 * x;
                pixels.insert(pixels.end(), {bgr[2], bgr[1], bgr[0]});
                if (format == PCX_FORMAT_RGBA8) {
                    pixels.push_back(255);
                }
                continue;
            }
            const unsigned index = IndexOf(row, x, bitsPerPixel);
            if (format == PCX_FORMAT_INDEXED8) {
                pixels.push_back(static_cast<uint8_t>(index));
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const size_t at = 3 * index + static_cast<size_t>(c);
                // An index beyond the palette comes out black: with 16 entries (48 bytes), index
                // 20 looks at byte 60 and gives 0.
                pixels.push_back(at < paletteRgb.size() ? paletteRgb[at] : 0);
            }
            if (format == PCX_FORMAT_RGBA8) {
                pixels.push_back(255);
            }
        }
    }
    return pixels;
}

RecordImport ImportWithRecordHost(const std::vector<uint8_t>& file, const int32_t* region,
                                  bool scaled)
{
    RecordImport imported;
    TestHost host;
    host.SetInput(file);
    host.Run(FLTCMD_QUERY);
    imported.bitsPerPixel = host.record.BitsPerPixel;
    // The palette is copied here, in red, green, blue order, because the record's own does not
    // outlive the release command.
    if (host.record.BitsPerPixel != 24 && host.record.Palette != nullptr) {
        for (int32_t i = 0; i < host.record.PaletteSize; ++i) {
            const uint8_t* entry = host.record.Palette + 3 * i;
            imported.paletteRgb.insert(imported.paletteRgb.end(), {entry[2], entry[1], entry[0]});
        }
    }
    imported.width = host.record.Width;
    imported.height = host.record.Height;
    if (region != nullptr) {
        // The region's right and bottom edges are inside it: {2, 1, 5, 3} is 4 pixels wide and 3
        // high. Without a region, scaled leaves Flags untouched.
        host.record.Region = RECT{region[0], region[1], region[2], region[3]};
        host.record.Flags = scaled ? 0x40 : 0;
        imported.width = region[2] - region[0] + 1;
        imported.height = region[3] - region[1] + 1;
    }
    if (scaled) {
        // The filter reports a full-width row's length with each scaled row;
        // the target row is what counts.
        const size_t rowBytes = (static_cast<size_t>(imported.width) * imported.bitsPerPixel + 7) / 8;
        host.putRowsHook = [&imported, rowBytes](TestHost& self, void* rows, int32_t, int32_t) {
            // A call that passes the record itself in place of pixel rows is answered but adds no
            // row.
            if (rows != &self.record) {
                const uint8_t* bytes = static_cast<const uint8_t*>(rows);
                imported.rows.emplace_back(bytes, bytes + rowBytes);
            }
            return 1;
        };
    }
    // Cleared so that an error left by the query is not taken for the import's.
    host.record.ErrorCode = 0;
    imported.result = host.Run(FLTCMD_IMPORT);
    imported.errorCode = host.record.ErrorCode;
    for (const DeliveredRow& row : host.rows) {
        imported.rows.push_back(row.bytes);
    }
    host.Run(FLTCMD_RELEASE);
    return imported;
}

// Walks the codes after the 128-byte header, within the first size bytes only. A trailing palette
// inside that range is counted as codes too, so a caller who wants the image alone must pass a
// smaller size.
int64_t DecodedBytesAvailable(const std::vector<uint8_t>& file, size_t size)
{
    size = std::min(size, file.size());
    int64_t decoded = 0;
    size_t at = 128;
    while (at < size) {
        const uint8_t code = file[at];
        if (code < 0xC0) {
            ++decoded;
            ++at;
        } else if (at + 1 < size) {
            // A count of 0 still yields its byte once: 0xC0 adds 1, 0xC5 adds 5.
            decoded += std::max(1, code & 0x3F);
            at += 2;
        } else {
            break;  // a marker whose data byte is gone
        }
    }
    return decoded;
}

int64_t DecodedBytesOfPixels(const std::vector<uint8_t>& file)
{
    const int64_t width = int64_t{Word(file, 8)} - Word(file, 4) + 1;
    const int64_t height = int64_t{Word(file, 10)} - Word(file, 6) + 1;
    const int64_t bitsPerPlane = file[3];
    const int64_t planes = file[65];
    const int64_t lineBytes = Word(file, 66);
    // The last line counts only up to its last pixel byte, without padding. Two lines of 5 pixels
    // at 8 bits, stored as 6 bytes each, need 6 + 5 = 11. The minimum covers headers whose lines
    // are shorter than the width asks for.
    return (height * planes - 1) * lineBytes + std::min((width * bitsPerPlane + 7) / 8, lineBytes);
}

bool BodyTooShortForImage(const std::vector<uint8_t>& file)
{
    const int64_t decoded = DecodedBytesOfPixels(file);
    // The best packing spends 2 bytes on 63. For 130 decoded bytes that is 4, plus 1 for the
    // remainder of 4, which really takes at least 2. So true means certainly too short, while
    // false proves nothing.
    const int64_t least = decoded / 63 * 2 + (decoded % 63 != 0 ? 1 : 0);
    return static_cast<int64_t>(file.size()) - 128 < least;
}

std::vector<uint8_t> Poisoned(size_t size)
{
    return std::vector<uint8_t>(size, 0xA7);
}

// Names come in the order readdir gives them, unsorted. A directory that cannot be opened yields
// an empty list, not an error.
std::vector<std::string> CorpusPcxFiles()
{
    std::vector<std::string> files;
    DIR* dir = opendir(CorpusDir().c_str());
    if (dir == nullptr) {
        return files;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "README.md") {
            files.push_back(CorpusDir() + "/" + name);
        }
    }
    closedir(dir);
    return files;
}

// Codes of every kind in a random mix, making at least `decodedBytes`:
// literals, short and long runs (crossing line ends wherever they fall),
// markers of count 0 and 1, data bytes from 0xC0 up.
std::vector<uint8_t> RandomCodes(uint32_t seed, int64_t decodedBytes)
{
    std::vector<uint8_t> codes;
    uint32_t state = seed * 2654435761u + 7;
    // The last code may overshoot: a run of 63 begun one byte short makes 62 too many.
    for (int64_t made = 0; made < decodedBytes;) {
        const uint32_t r = NextRandom(&state);
        const uint32_t kind = r % 16;
        const uint8_t value = static_cast<uint8_t>(r >> 8);
        if (kind < 7) {
            // The remainder keeps a literal below 0xC0; from there up it would be read as a count.
            codes.push_back(static_cast<uint8_t>(value % 0xC0));
            made += 1;
        } else if (kind < 9) {
            codes.insert(codes.end(), {static_cast<uint8_t>(0xC0 | (kind - 7)), value});
            made += 1;  // a count of 0 gives its byte once too
        } else {
            // Kinds 9 to 13 make runs of 2 to 9, kinds 14 and 15 runs of 1 to 63, the largest
            // count that six bits hold.
            const int count = kind < 14 ? 2 + static_cast<int>((r >> 16) % 8)
                                        : 1 + static_cast<int>((r >> 16) % 63);
            codes.insert(codes.end(), {static_cast<uint8_t>(0xC0 | count), value});
            made += count;
        }
    }
    return codes;
}
