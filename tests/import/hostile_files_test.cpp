// Hostile files: extreme bytes per line, sizes, planes that do not match
// bytes per line, random bodies. Each import ends with 1 or 0, delivers the
// rows it promises, and (under the sanitizers) touches no byte outside its
// buffers.
#include <gtest/gtest.h>

#include <random>

#include "synthetic_images.h"

namespace {

// A body of runs of `value`, enough for `bytes` decoded bytes.
std::vector<uint8_t> RunBody(size_t bytes, uint8_t value)
{
    std::vector<uint8_t> body;
    // 0xFF is a run of 63, the longest a PCX count byte can state. The count is rounded up: 100
    // bytes take two runs, which decode to 126.
    for (size_t made = 0; made < bytes; made += 63) {
        body.push_back(0xFF);
        body.push_back(value);
    }
    return body;
}

// Joins the two as they are. No trailing palette is added, so 8-bit files made here end with their
// body.
std::vector<uint8_t> WithBody(PcxHeaderFields header, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> file = header.Bytes();
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Width and height are stored as inclusive last coordinates, so 65535 becomes 65534. Both must be
// at least 1, as 0 would wrap to 65535. bytesPerLine is taken as given, even if it cannot hold the
// width.
PcxHeaderFields Header(uint8_t bitsPerPlane, uint8_t planes, uint16_t width, uint16_t height,
                     uint16_t bytesPerLine)
{
    PcxHeaderFields header;
    header.version = 5;
    header.bitsPerPlane = bitsPerPlane;
    header.planes = planes;
    header.xMax = static_cast<uint16_t>(width - 1);
    header.yMax = static_cast<uint16_t>(height - 1);
    header.bytesPerLine = bytesPerLine;
    return header;
}

struct HostileCase {
    const char* name;
    std::vector<uint8_t> file;
    RECT region;
    uint32_t flags;
    // 0 marks a request that must be refused with FLTERR_NOMEMORY.
    size_t rows;  // rows delivered
};

RECT Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    RECT rect;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    return rect;
}

TEST(HostileFiles, ExtremeHeadersImportSafely)
{
    // Regions include their right and bottom edges: (0, 0, 9, 9) scaled gives 10 rows. An all-zero
    // region without scaling asks for the whole image, so its row count is the height.
    const std::vector<HostileCase> cases = {
        {"bytes per line 0", WithBody(Header(8, 1, 5, 3, 0), RunBody(100, 7)), Rect(0, 0, 0, 0), 0, 3},
        {"bytes per line 0, scaled", WithBody(Header(1, 4, 5, 3, 0), RunBody(100, 7)),
         Rect(0, 0, 9, 9), 0x40, 10},
        {"bytes per line 65535, one plane", WithBody(Header(8, 1, 3, 2, 65535), RunBody(131070, 9)),
         Rect(0, 0, 0, 0), 0, 2},
        {"bytes per line 65535, eight planes",
         WithBody(Header(1, 8, 3, 1, 65535), RunBody(8 * 65535, 0xA5)), Rect(0, 0, 0, 0), 0x40, 1},
        {"bytes per line 65535, true colour",
         WithBody(Header(8, 3, 2, 2, 65535), RunBody(6 * 65535, 0x3C)), Rect(1, 0, 1, 1), 0, 2},
        {"width 65535, true colour", WithBody(Header(8, 3, 65535, 2, 65535), RunBody(6 * 65535, 1)),
         Rect(65530, 0, 65534, 1), 0, 2},
        {"width 65535, scaled to 3 x 2",
         WithBody(Header(8, 3, 65535, 2, 65535), RunBody(6 * 65535, 1)), Rect(0, 0, 2, 1), 0x800, 2},
        {"width and height 65535, 1 bit, two rows of it",
         WithBody(Header(1, 1, 65535, 65535, 8192), RunBody(3 * 8192, 0x0F)),
         Rect(65000, 1, 65534, 2), 0, 2},
        {"height 65535, scaled to two rows", WithBody(Header(1, 1, 8, 65535, 1), RunBody(100, 0x81)),
         Rect(0, 0, 7, 1), 0x40, 2},
        {"bytes per line far too small for the width", WithBody(Header(8, 3, 500, 3, 4), RunBody(50, 2)),
         Rect(0, 0, 0, 0), 0, 3},
        {"bytes per line too small, scaled", WithBody(Header(1, 2, 256, 4, 2), RunBody(50, 0xFF)),
         Rect(0, 0, 99, 7), 0x40, 8},
        {"odd bytes per line and three planes of 1 bit",
         WithBody(Header(1, 3, 17, 5, 3), RunBody(50, 0x55)), Rect(3, 1, 16, 4), 0, 4},
        {"a target of 65535 x 3", WithBody(Header(8, 1, 4, 3, 4), RunBody(20, 0x10)),
         Rect(0, 0, 65534, 2), 0x40, 3},
        {"a target wider than the filter's lengths", WithBody(Header(8, 3, 4, 2, 4), RunBody(30, 0x10)),
         Rect(-2147483647, 0, 2147483647, 1), 0x40, 0},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImportHost host(c.file);
        // Region and flags are set before Run, since the import takes its request from the record.
        host.record.Region = c.region;
        host.record.Flags = c.flags;
        const int32_t result = host.Run(FLTCMD_IMPORT);
        // Either result is allowed, because many bodies are too short or lack a palette. What is
        // fixed is the number of rows.
        EXPECT_TRUE(result == 0 || result == 1);
        EXPECT_EQ(c.rows, host.rows.size());
        // This region spans 4294967295 pixels, more than a signed 32-bit length can hold.
        if (c.rows == 0) {
            EXPECT_EQ(0, result);
            EXPECT_EQ(FLTERR_NOMEMORY, host.record.ErrorCode);
        }
    }
}

// Random headers of accepted layouts over random bodies, through both paths.
TEST(HostileFiles, RandomBodiesImportSafely)
{
    // The fixed seed gives the same 300 trials in each run. A draw added or moved changes every
    // file after it.
    std::mt19937 random(90210);
    for (int trial = 0; trial < 300; ++trial) {
        const Layout& layout = AllLayouts()[random() % AllLayouts().size()];
        const uint16_t width = static_cast<uint16_t>(1 + random() % 300);
        const uint16_t height = static_cast<uint16_t>(1 + random() % 40);
        // About a third of the trials take 0 to 399 bytes per line regardless of the width; the
        // others take what the layout needs.
        const uint16_t bytesPerLine = static_cast<uint16_t>(random() % 3 == 0 ? random() % 400
                                                                              : MinimalBytesPerLine(layout, width));
        // 0 to 2999 bytes, so a body may be empty or end well before the last row.
        std::vector<uint8_t> body(random() % 3000);
        for (uint8_t& byte : body) {
            byte = static_cast<uint8_t>(random());
        }
        PcxHeaderFields header = Header(static_cast<uint8_t>(layout.bitsPerPlane),
                                      static_cast<uint8_t>(layout.planes), width, height, bytesPerLine);
        header.encoding = static_cast<uint8_t>(random() % 2);
        ImportHost host(WithBody(header, body));
        const bool scaled = random() % 2 == 0;
        host.record.Flags = scaled ? 0x40 : 0;
        // The cast comes before the subtraction, which would otherwise wrap in unsigned
        // arithmetic. a and b are left and right (-50 to 349), c and d top and bottom (-10 to 49),
        // so regions may be reversed or lie outside the image.
        const int32_t a = static_cast<int32_t>(random() % 400) - 50;
        const int32_t b = static_cast<int32_t>(random() % 400) - 50;
        const int32_t c = static_cast<int32_t>(random() % 60) - 10;
        const int32_t d = static_cast<int32_t>(random() % 60) - 10;
        host.record.Region = Rect(a, c, b, d);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << layout.name << " " << width
                                        << " x " << height << ", bpl " << bytesPerLine << ", region "
                                        << a << "," << c << "," << b << "," << d
                                        << (scaled ? " scaled" : ""));
        const int32_t result = host.Run(FLTCMD_IMPORT);
        EXPECT_TRUE(result == 0 || result == 1);
        // The number of rows follows from the request alone.
        size_t rows;
        if (scaled) {
            // Scaling delivers the target's height: c = 5 and d = 14 give 10 rows. A reversed pair
            // falls back to the image height.
            rows = d - c + 1 < 1 ? height : static_cast<size_t>(d - c + 1);
        } else {
            int32_t top = c, bottom = d;
            // If either direction is empty or reversed, both far edges move to the image's end
            // while left and top stay. With height 20, width 100 and a = 10, b = 5, c = 4, d = 8,
            // rows 4 to 19 remain, which is 16.
            if (b <= a || d <= c) {
                bottom = height - 1;
            }
            top = std::max(top, 0);
            bottom = std::min(bottom, height - 1);
            const int32_t left = std::max(a, 0);
            const int32_t right = std::min(b <= a || d <= c ? width - 1 : b, width - 1);
            // A region that misses the image still yields one row: height 20 with c = 30 and d =
            // 40 leaves top 30 above bottom 19.
            rows = bottom < top || right < left ? 1 : static_cast<size_t>(bottom - top + 1);
        }
        // Checked whatever the result was: a failed import has to deliver its rows too.
        EXPECT_EQ(rows, host.rows.size());
    }
}

}  // namespace
