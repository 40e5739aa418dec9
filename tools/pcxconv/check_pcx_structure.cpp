/*
 * Walks the bytes of one PCX file and lists what is wrong or unusual in it, without producing
 * pixels. CheckPcxStructure reads the header first and returns at the first fault there, because
 * the later arithmetic relies on a known layout, a non-empty image window and a long enough line.
 * WalkBody then steps through the run-length data, counting bytes instead of storing them, and
 * reports where the data ends. The palette and trailing-byte checks compare that end with the
 * file's size. A last sort puts errors before notes.
 */
#include "check_pcx_structure.h"

#include <algorithm>

#include "pcx_format.h"

namespace {

// The header fields, as far as the file has them.
struct PcxHeaderFields {
    int version = 0;
    int encoding = 0;
    int bitsPerPlane = 0;
    int planes = 0;
    int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int32_t xDpi = 0, yDpi = 0;
    int32_t bytesPerLine = 0;
};

std::string Plural(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Whether the layout is one the format defines, and why not.
std::string LayoutProblem(const PcxHeaderFields& h)
{
    // Three groups pass: one plane of 1, 2, 4 or 8 bits, several 1-bit planes, and three 8-bit
    // planes in version 5 only. An empty string means the layout is accepted; anything else is the
    // finishing text of an error. WalkBody divides by the plane count, so a count of zero must be
    // turned away here.
    const int bits = h.bitsPerPlane;
    const int planes = h.planes;
    if (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
        return std::string();
    }
    if (bits == 1 && (planes == 2 || planes == 3 || planes == 4 || planes == 8)) {
        return std::string();
    }
    if (bits == 8 && planes == 3) {
        return h.version == 5 ? std::string()
                              : "three 8-bit planes (true colour) need version 5; the file says "
                                "version " + std::to_string(h.version);
    }
    return std::to_string(planes) + (planes == 1 ? " plane" : " planes") + " of " +
           std::to_string(bits) + (bits == 1 ? " bit" : " bits") + " is not a PCX layout";
}

// Sequential reading of the file through a window.
struct Window {
    const CheckedBytes* file;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(1) << 16);
    uint64_t start = 0;  // file offset of bytes[0]
    size_t filled = 0;

    // The byte at `offset`, which must be below the file's size; offsets
    // come in ascending order.
    uint8_t At(uint64_t offset)
    {
        // The first call always lands here, since nothing is filled yet. A refill starts at the
        // wanted offset itself, so a short read only means that the next refill comes sooner.
        if (offset < start || offset >= start + filled) {
            start = offset;
            filled = file->read(offset, bytes.data(), bytes.size());
            if (filled == 0) {
                // Zero is below the run marker, so WalkBody takes it as one literal byte and still
                // moves forward.
                return 0;  // the file shrank: the walk ends on its own
            }
        }
        return bytes[static_cast<size_t>(offset - start)];
    }
};

uint8_t ByteAt(const CheckedBytes& file, uint64_t offset)
{
    uint8_t byte = 0;
    // A failed read gives 0, which differs from the palette marker, so it counts as no marker.
    return file.read(offset, &byte, 1) == 1 ? byte : 0;
}

// Decodes the plane lines from `begin` up to `end`: how far they reach and
// the runs that carry on from one plane line (or scan line) into the next.
struct BodyWalk {
    uint64_t decoded = 0;  // bytes of plane lines
    uint64_t end = 0;      // the first byte after the image data
    uint64_t runsAcrossPlanes = 0;
    uint64_t runsAcrossLines = 0;
};

BodyWalk WalkBody(const CheckedBytes& file, uint64_t begin, uint64_t end, uint64_t lineBytes,
                  int planes, uint64_t total)
{
    // The line size and the plane count must not be zero, as both are divisors below. The caller
    // has checked them through the layout and the bytes per line.
    BodyWalk walk;
    Window window{&file};
    uint64_t at = begin;
    while (walk.decoded < total && at < end) {
        const uint8_t byte = window.At(at++);
        uint64_t count = 1;
        if (byte >= PCX_RUN_MARKER) {
            // The low bits of a marker byte hold the run's length, and the byte after it holds the
            // value.
            count = byte & PCX_RUN_COUNT_MASK;
            if (at >= end) {
                break;  // the run's value is missing
            }
            // The value is stepped over unread, because only the number of decoded bytes matters
            // here.
            ++at;
        }
        if (count == 0) {
            // A run of length zero uses two file bytes and yields nothing. Without this skip, the
            // subtraction below would wrap around when nothing has been decoded yet.
            continue;
        }
        const uint64_t first = walk.decoded;
        // Clamping to the total keeps a run that overshoots the end of the image from counting as
        // a crossing.
        const uint64_t last = std::min(first + count, total) - 1;
        if (first / lineBytes != last / lineBytes) {
            // A run over the end of a plane line: of its scan line too when
            // that plane line is the scan line's last.
            const uint64_t boundaryLine = first / lineBytes;
            if ((boundaryLine + 1) % static_cast<uint64_t>(planes) == 0) {
                ++walk.runsAcrossLines;
            } else {
                ++walk.runsAcrossPlanes;
            }
        }
        walk.decoded = std::min(first + count, total);
    }
    walk.end = at;
    return walk;
}

bool ReadPcxHeaderFields(const uint8_t* bytes, size_t size, PcxHeaderFields* h)
{
    // The fields are left untouched when the header is incomplete, so the caller must not use them
    // after a false result.
    if (size < PCX_HEADER_SIZE) {
        return false;
    }
    h->version = bytes[PCX_OFFSET_VERSION];
    h->encoding = bytes[PCX_OFFSET_ENCODING];
    h->bitsPerPlane = bytes[PCX_OFFSET_BITS_PER_PLANE];
    h->planes = bytes[PCX_OFFSET_PLANES];
    h->xMin = ReadHeaderWord(bytes, PCX_OFFSET_XMIN);
    h->yMin = ReadHeaderWord(bytes, PCX_OFFSET_YMIN);
    h->xMax = ReadHeaderWord(bytes, PCX_OFFSET_XMAX);
    h->yMax = ReadHeaderWord(bytes, PCX_OFFSET_YMAX);
    h->xDpi = ReadHeaderWord(bytes, PCX_OFFSET_HORIZONTAL_DPI);
    h->yDpi = ReadHeaderWord(bytes, PCX_OFFSET_VERTICAL_DPI);
    h->bytesPerLine = ReadHeaderWord(bytes, PCX_OFFSET_BYTES_PER_LINE);
    return true;
}

}  // namespace


std::vector<CheckFinding> CheckPcxStructure(const CheckedBytes& file)
{
    uint8_t head[PCX_HEADER_SIZE] = {0};
    const uint64_t size = file.size;
    const uint8_t* bytes = head;
    file.read(0, head, size < sizeof(head) ? static_cast<size_t>(size) : sizeof(head));
    std::vector<CheckFinding> findings;
    auto error = [&findings](const std::string& text) { findings.push_back({true, text}); };
    auto note = [&findings](const std::string& text) { findings.push_back({false, text}); };

    // The size is tested first, so an empty file gets its own message and not one about a first
    // byte of 0.
    if (size == 0 || bytes[0] != PCX_MANUFACTURER) {
        error(size == 0 ? "not a PCX or DCX file: it is empty"
                        : "not a PCX or DCX file: its first byte is " + std::to_string(bytes[0]) +
                              ", not 10");
        return findings;
    }
    PcxHeaderFields h;
    if (!ReadPcxHeaderFields(bytes, static_cast<size_t>(size < sizeof(head) ? size : sizeof(head)), &h)) {
        error("cut short: the file has " + Plural(size, "byte", "bytes") +
              ", less than the 128-byte header (" + std::to_string(PCX_HEADER_SIZE - static_cast<int64_t>(size)) +
              " missing)");
        return findings;
    }
    if (h.version != 0 && h.version != 2 && h.version != 3 && h.version != 5) {
        error("version " + std::to_string(h.version) + " is not a PCX version (0, 2, 3 or 5)");
        return findings;
    }
    if (h.encoding != 0 && h.encoding != 1) {
        error("encoding " + std::to_string(h.encoding) + " is neither 0 (none) nor 1 (run-length)");
        return findings;
    }
    const std::string layout = LayoutProblem(h);
    if (!layout.empty()) {
        error(layout);
        return findings;
    }
    // Both corners belong to the image, hence the added one: 0 to 319 is 320 pixels wide.
    const int32_t width = h.xMax - h.xMin + 1;
    const int32_t height = h.yMax - h.yMin + 1;
    if (width < 1 || height < 1) {
        error("the image window " + std::to_string(h.xMin) + "," + std::to_string(h.yMin) + " to " +
              std::to_string(h.xMax) + "," + std::to_string(h.yMax) + " holds no pixel");
        return findings;
    }
    // Rounded up to whole bytes: 10 pixels of 1 bit need 2 bytes. Anything in a plane line beyond
    // this is padding.
    const uint64_t pixelBytes = (uint64_t(width) * h.bitsPerPlane + 7) / 8;
    if (h.bytesPerLine < static_cast<int64_t>(pixelBytes)) {
        error("bytes per line " + std::to_string(h.bytesPerLine) + " is too small for the width " +
              std::to_string(width) + ": a plane line needs " + std::to_string(pixelBytes));
        return findings;
    }
    if (h.encoding == 0) {
        note("the header says the image data is not encoded; readers decode it as run-length "
             "encoded all the same");
    }
    if (h.bytesPerLine % 2 != 0) {
        note("odd bytes per line (" + std::to_string(h.bytesPerLine) +
             "); the format asks for an even number");
    }
    if (h.xMin != 0 || h.yMin != 0) {
        note("unusual origin " + std::to_string(h.xMin) + "," + std::to_string(h.yMin) +
             " (readers place the image at 0,0)");
    }
    // Zero is handled before the range test, so a missing resolution is not also called unusual.
    if (h.xDpi == 0 || h.yDpi == 0) {
        note("no resolution given (" + std::to_string(h.xDpi) + " x " + std::to_string(h.yDpi) +
             " dpi); readers take 72 dpi");
    } else if (h.xDpi > 4800 || h.yDpi > 4800 || h.xDpi < 10 || h.yDpi < 10) {
        note("unusual resolution " + std::to_string(h.xDpi) + " x " + std::to_string(h.yDpi) +
             " dpi");
    }

    // The 256-colour palette is read 769 bytes before the end of the file.
    const bool wantsPalette = h.bitsPerPlane == 8 && h.planes == 1 && (h.version == 2 || h.version == 5);
    // The size test comes first so that the subtraction cannot wrap and the marker cannot be
    // looked for inside the header.
    const bool paletteInPlace = size >= PCX_HEADER_SIZE + PCX_TRAILING_PALETTE_SIZE &&
                                ByteAt(file, size - PCX_TRAILING_PALETTE_SIZE) == PCX_TRAILING_PALETTE_MARKER;
    // A palette in place is kept out of the walk, so a truncated image cannot decode palette bytes
    // as pixels. For a file of 1000 bytes the walk stops at offset 231.
    const uint64_t bodyEnd = wantsPalette && paletteInPlace ? size - PCX_TRAILING_PALETTE_SIZE : size;
    const uint64_t lineBytes = static_cast<uint64_t>(h.bytesPerLine);
    // Widened to 64 bits before multiplying, as large header values exceed 32 bits.
    const uint64_t total = lineBytes * h.planes * static_cast<uint64_t>(height);
    const BodyWalk walk = WalkBody(file, PCX_HEADER_SIZE, bodyEnd, lineBytes, h.planes, total);
    const uint8_t afterBody = walk.end < size ? ByteAt(file, walk.end) : 0;
    if (walk.decoded < total) {
        const uint64_t missing = total - walk.decoded;
        // Missing bytes that fit in the last line's padding cost no pixel. With 4 bytes a line and
        // 2 of them holding pixels, up to 2 missing bytes give a note and 3 give an error.
        if (missing <= lineBytes - pixelBytes) {
            note("padding missing only at the very end: the last " +
                 Plural(missing, "byte", "bytes") + " of padding of the last plane line");
        } else {
            error("cut short: " + std::to_string(missing) + " of the image's " +
                  std::to_string(total) + " bytes of plane lines are missing");
        }
    }
    if (wantsPalette && !paletteInPlace) {
        // The walk ran up to the file's size here, so this cannot go below zero. If the image
        // itself was cut short it is 0, and the palette is then reported missing too.
        const uint64_t after = size - walk.end;
        if (after > 0 && afterBody == PCX_TRAILING_PALETTE_MARKER &&
            after >= PCX_TRAILING_PALETTE_SIZE) {
            error("the 256-colour palette's marker is misplaced: it is at offset " +
                  std::to_string(walk.end) + ", right after the image, where readers look " +
                  Plural(PCX_TRAILING_PALETTE_SIZE, "byte", "bytes") +
                  " before the end of the file (offset " +
                  std::to_string(size - PCX_TRAILING_PALETTE_SIZE) + ")");
        } else if (after > 0 && afterBody == PCX_TRAILING_PALETTE_MARKER) {
            // With 500 bytes left from the marker on, 269 are missing.
            error("cut short inside the 256-colour palette: " +
                  std::to_string(PCX_TRAILING_PALETTE_SIZE - after) + " of its 769 bytes are missing");
        } else {
            error("the 256-colour palette is missing: its colours read as black");
        }
    } else if (!wantsPalette && bodyEnd - walk.end == PCX_TRAILING_PALETTE_SIZE &&
               afterBody == PCX_TRAILING_PALETTE_MARKER) {
        note("a 256-colour palette after the image, which readers of this layout do not use");
    } else if (walk.end < bodyEnd) {
        // With a palette in place, these bytes lie between the image and the palette, since the
        // walk's limit excludes the palette.
        note(Plural(bodyEnd - walk.end, "trailing byte", "trailing bytes") + " after the image" +
             (wantsPalette ? ", before the palette" : ""));
    }
    if (walk.runsAcrossLines > 0) {
        note(Plural(walk.runsAcrossLines, "run crosses", "runs cross") +
             " from one scan line into the next");
    }
    if (walk.runsAcrossPlanes > 0) {
        note(Plural(walk.runsAcrossPlanes, "run crosses", "runs cross") +
             " from one plane line into the next");
    }
    // The stable sort keeps the order of discovery within errors and within notes.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const CheckFinding& a, const CheckFinding& b) { return a.error && !b.error; });
    return findings;
}
