/*
 * Works out how much of a PCX file's run-length coded body an import needs, without producing
 * pixels. The header is read into a layout first, and the other steps take their geometry from it.
 * A region or a scaled height then becomes a map of decoded and skipped rows that ends at the last
 * row needed. Walking the codes up to that row, or to a chosen decoded byte, tells where the coded
 * data ends or which decoded byte is the first one missing. A separate check from the end of the
 * input finds a run marker left without its data byte.
 */
#include "coded_body.h"

#include <string.h>

#include <algorithm>

#include "pcx_format.h"

namespace {

// Rounds up to whole bytes and never exceeds the stored line: 10 columns at 1 bit a plane need (10
// + 7) / 8 = 2 bytes.
int64_t LineBytesFor(const PcxLayout& layout, int64_t columns)
{
    // Every layout keeps `bitsPerPlane` bits of each pixel in each plane line.
    const int64_t bytes = (columns * layout.bitsPerPlane + 7) / 8;
    return std::min<int64_t>(bytes, layout.bytesPerLine);
}

// Bytes of the input in order, a block at a time.
class ForwardReader {
public:
    ForwardReader(ByteSource* source, int64_t size, int64_t start)
        : source_(source), size_(size), offset_(start)
    {
    }

    // False at the end of the input or when reading fails.
    bool Next(uint8_t* byte)
    {
        if (position_ == count_) {
            if (offset_ >= size_ || failed_) {
                return false;
            }
            const int64_t want = std::min<int64_t>(sizeof(block_), size_ - offset_);
            const int64_t got = source_->ReadAt(offset_, block_, static_cast<size_t>(want));
            if (got <= 0) {
                // Only a negative result counts as a failure, and it sticks; 0 is taken as the end
                // of the input.
                failed_ = got < 0;
                return false;
            }
            offset_ += got;
            count_ = static_cast<size_t>(got);
            position_ = 0;
        }
        *byte = block_[position_++];
        return true;
    }

    // Offset in the input of the next byte Next would give: offset_ is already past the block, so
    // its unread part is taken off. After 3 bytes of a 100-byte block read from 128, that is 228 -
    // 97 = 131.
    int64_t Offset() const { return offset_ - static_cast<int64_t>(count_ - position_); }
    bool Failed() const { return failed_; }

private:
    ByteSource* source_;
    int64_t size_;
    int64_t offset_;
    uint8_t block_[1 << 16];
    size_t count_ = 0;
    size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace

bool ReadPcxLayout(ByteSource* source, PcxLayout* layout)
{
    *layout = PcxLayout();
    int64_t got = 0;
    while (got < PCX_HEADER_SIZE) {
        const int64_t part = source->ReadAt(got, layout->header + got,
                                            static_cast<size_t>(PCX_HEADER_SIZE - got));
        if (part < 0) {
            return false;
        }
        // A file shorter than the header is no read error: the call still returns true, with
        // `complete` false.
        if (part == 0) {
            break;
        }
        got += part;
    }
    const uint8_t* h = layout->header;
    layout->complete = got == PCX_HEADER_SIZE;
    layout->manufacturer = h[PCX_OFFSET_MANUFACTURER];
    layout->version = h[PCX_OFFSET_VERSION];
    layout->encoding = h[PCX_OFFSET_ENCODING];
    layout->bitsPerPlane = h[PCX_OFFSET_BITS_PER_PLANE];
    layout->planes = h[PCX_OFFSET_PLANES];
    layout->bytesPerLine = ReadHeaderWord(h, PCX_OFFSET_BYTES_PER_LINE);
    layout->left = ReadHeaderWord(h, PCX_OFFSET_XMIN);
    layout->top = ReadHeaderWord(h, PCX_OFFSET_YMIN);
    // Both corners are inside the image, hence the + 1: columns 0 to 639 make 640. A maximum below
    // the minimum gives zero or a negative size, which callers must rule out before using it.
    layout->width = int64_t{ReadHeaderWord(h, PCX_OFFSET_XMAX)} - layout->left + 1;
    layout->height = int64_t{ReadHeaderWord(h, PCX_OFFSET_YMAX)} - layout->top + 1;
    return true;
}

// `top`, `bottom` and `lastColumn` are all inclusive. Rows 2 to 4 give the map 0, 0, 1, 1, 1 and a
// count of 3; the rows above stay in the map because their codes must still be passed over.
ImportRows RegionRows(const PcxLayout& layout, int64_t top, int64_t bottom, int64_t lastColumn)
{
    ImportRows rows;
    rows.finalRow = bottom;
    rows.decoded.assign(static_cast<size_t>(bottom + 1), 1);
    std::fill(rows.decoded.begin(), rows.decoded.begin() + top, 0);
    rows.decodedCount = bottom - top + 1;
    rows.finalLineBytes = LineBytesFor(layout, lastColumn + 1);
    return rows;
}

ImportRows ScaledRows(const PcxLayout& layout, int64_t targetHeight)
{
    ImportRows rows;
    const int64_t height = layout.height;
    // Starting at height - targetHeight makes row 0 a decoded row when shrinking. From 5 rows to
    // 2, step starts at 3 and reaches 5, 2, 4 and 6 on rows 0 to 3, so rows 0 and 3 are decoded.
    int64_t step = std::max<int64_t>(height - targetHeight, 0);
    int64_t delivered = 0;
    for (int64_t row = 0; row < height && delivered < targetHeight; ++row) {
        step += targetHeight;
        if (step < height) {
            rows.decoded.push_back(0);
            continue;
        }
        rows.decoded.push_back(1);
        ++rows.decodedCount;
        rows.finalRow = row;
        // When enlarging, one row can be delivered several times: from 2 rows to 3, row 0 is
        // delivered once and row 1 twice.
        while (step >= height) {
            step -= height;
            ++delivered;
        }
    }
    rows.decoded.resize(static_cast<size_t>(rows.finalRow + 1));
    rows.finalLineBytes = LineBytesFor(layout, layout.width);
    return rows;
}

// Decoded bytes are counted line by line, the planes of a row following each other. With 3 planes
// of 100 bytes, row 2, plane 1, byte 5 is (2 * 3 + 1) * 100 + 5 = 705.
int64_t DecodedIndex(const PcxLayout& layout, int64_t row, int64_t plane, int64_t byte)
{
    return (row * layout.planes + plane) * layout.bytesPerLine + byte;
}

// Stops at the last byte needed in the final row's last plane, so padding after it may be missing
// from the file.
int64_t DecodedBytesWanted(const PcxLayout& layout, const ImportRows& rows)
{
    return DecodedIndex(layout, rows.finalRow, layout.planes - 1, 0) + rows.finalLineBytes;
}

// A lower bound, not the real coded size: 130 decoded bytes give 2 * 2 + 1 = 5.
int64_t LeastCodedBytes(int64_t decodedBytes)
{
    // A pair makes at most 63 bytes; a rest below 63 takes one byte at least.
    return decodedBytes / PCX_MAX_RUN * 2 + (decodedBytes % PCX_MAX_RUN != 0 ? 1 : 0);
}

BodyWalk WalkCodedBody(ByteSource* source, int64_t size, const PcxLayout& layout,
                       const ImportRows& rows, int64_t targetIndex)
{
    BodyWalk walk;
    ForwardReader reader(source, size, PCX_HEADER_SIZE);
    const int64_t lineBytes = layout.bytesPerLine;
    // Lives outside the loops because a run may cross line, plane and row ends: a run of 6 with
    // 4-byte lines leaves 2 bytes for the next line.
    int64_t pending = 0;  // bytes the run in progress still makes
    int64_t index = 0;    // decoded bytes so far
    for (int64_t row = 0; row <= rows.finalRow; ++row) {
        for (int64_t plane = 0; plane < layout.planes; ++plane) {
            int64_t done = 0;
            while (done < lineBytes) {
                if (pending == 0) {
                    uint8_t code = 0;
                    if (!reader.Next(&code)) {
                        // Tells a failed read from an input that simply ended; firstMissing is set
                        // in both cases.
                        walk.readFailed = reader.Failed();
                        walk.firstMissing = index + done;
                        return walk;
                    }
                    if (code < PCX_RUN_MARKER) {
                        pending = 1;
                    } else {
                        uint8_t data = 0;
                        if (!reader.Next(&data)) {
                            walk.readFailed = reader.Failed();
                            walk.firstMissing = index + done;
                            return walk;
                        }
                        // A count of 0 gives the byte once, in decoded and
                        // skipped rows alike, as the filter decodes it.
                        pending = std::max<int64_t>(code & PCX_RUN_COUNT_MASK, 1);
                    }
                }
                const int64_t take = std::min(pending, lineBytes - done);
                // The target byte is made by the current code, so codedEnd lies just past that
                // code, even if its run goes on. A target beyond the final row never stops the
                // walk here.
                if (index + done + take > targetIndex) {
                    walk.codedEnd = reader.Offset();
                    return walk;
                }
                done += take;
                pending -= take;
            }
            index += lineBytes;
        }
    }
    walk.codedEnd = reader.Offset();
    return walk;
}

// Sets *runLength only when it returns true. After a 0x05, the bytes C3 C1 are a complete pair,
// while C3 C1 C2 leave C2 open with a run length of 2.
bool EndsInOpenMarker(ByteSource* source, int64_t size, int32_t* runLength)
{
    // A byte below 0xC0 is a literal or a run's data byte, so the byte after
    // it starts a code: in the stretch of bytes from 0xC0 up that ends the
    // input, markers and data bytes take turns from its first byte.
    uint8_t block[4096];
    int64_t end = size;
    int64_t stretch = 0;
    uint8_t last = 0;
    while (end > PCX_HEADER_SIZE) {
        // Keeps the header out of the block: its bytes are not codes and would upset the parity.
        const int64_t start = std::max<int64_t>(PCX_HEADER_SIZE, end - static_cast<int64_t>(sizeof(block)));
        const int64_t want = end - start;
        if (source->ReadAt(start, block, static_cast<size_t>(want)) != want) {
            return false;
        }
        if (end == size) {
            last = block[want - 1];
        }
        int64_t i = want - 1;
        while (i >= 0 && block[i] >= PCX_RUN_MARKER) {
            --i;
        }
        stretch += want - 1 - i;
        if (i >= 0) {
            break;
        }
        // The whole block was from 0xC0 up, so the stretch goes on in the block before it. If it
        // reaches the body's start, its first byte is a code there too.
        end = start;
    }
    if (stretch % 2 == 0) {
        return false;
    }
    *runLength = std::max(1, last & PCX_RUN_COUNT_MASK);
    return true;
}
