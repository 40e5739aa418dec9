// The decoding protocol: runs, literals, count-0 markers, runs across plane
// and scan lines, missing bytes, rows moved by a bit shift; and the decoder
// checked against the protocol taken one byte at a time, callbacks included.
#include <gtest/gtest.h>

#include <random>

#include "decoder_fixture.h"
#include "reference_decoder.h"
#include "scan_line_decoder.h"

namespace {

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> body;
    int32_t bytesPerLine;
    int32_t lines;
    std::vector<uint8_t> decoded;  // all lines, one after the other
    int32_t errorCode;
};

TEST(DecodeScanLine, DecodesRunsLiteralsAndMarkers)
{
    const std::vector<DecodeCase> cases = {
        {"a run of three", Bytes({0xC3, 0x41}), 3, 1, Bytes({0x41, 0x41, 0x41}), 0},
        {"a literal, then a run of one high value", Bytes({0x41, 0xC1, 0xC5}), 2, 1,
         Bytes({0x41, 0xC5}), 0},
        {"a count of 0 gives its data byte once", Bytes({0xC0, 0x41, 0x42}), 2, 1,
         Bytes({0x41, 0x42}), 0},
        {"a run reaching over two line ends", Bytes({0xC5, 0x07, 0x09}), 2, 3,
         Bytes({0x07, 0x07, 0x07, 0x07, 0x07, 0x09}), 0},
        {"odd bytes per line", Bytes({0x01, 0x02, 0x03, 0xC2, 0x05, 0x06}), 3, 2,
         Bytes({0x01, 0x02, 0x03, 0x05, 0x05, 0x06}), 0},
        {"the longest run", Bytes({0xFF, 0x10, 0x11}), 32, 2,
         [] {
             std::vector<uint8_t> v(63, 0x10);
             v.push_back(0x11);
             return v;
         }(),
         0},
        {"a body cut short decodes the rest as 0", Bytes({0x41, 0xC2}), 2, 2,
         Bytes({0x41, 0x00, 0x00, 0x00}), FLTERR_READ},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A byte after the image for the final look-ahead, unless the case is
        // about a body that runs out.
        std::vector<uint8_t> body = c.body;
        if (c.errorCode == 0) {
            body.push_back(0x00);
        }
        ManualOpenFile file(body, ManualLayout{1, 8, c.bytesPerLine});
        ScanLineDecoder decoder;
        ASSERT_TRUE(StartScanLineDecoder(&decoder, file.state(), 0, file.lineStore()));
        std::vector<uint8_t> decoded;
        for (int32_t line = 0; line < c.lines; ++line) {
            std::vector<uint8_t> row(static_cast<size_t>(c.bytesPerLine), 0xEE);
            DecodeScanLine(&decoder, row.data());
            decoded.insert(decoded.end(), row.begin(), row.end());
        }
        FinishScanLineDecoder(&decoder);
        EXPECT_EQ(Hex(c.decoded), Hex(decoded));
        EXPECT_EQ(c.errorCode, file.host.record.ErrorCode);
    }
}

TEST(StartScanLineDecoder, SeeksToTheBodyAndTakesItsFirstByte)
{
    ManualOpenFile file(Bytes({0x37, 0x38}), ManualLayout{1, 8, 1});
    ScanLineDecoder decoder;
    ASSERT_TRUE(StartScanLineDecoder(&decoder, file.state(), 0, file.lineStore()));
    EXPECT_EQ("S128,0 R2048 ", InputCallLog(file.host));
    EXPECT_EQ(0x37, decoder.LookAhead);
    EXPECT_EQ(0, decoder.PendingRunCount);
    EXPECT_EQ(1, decoder.Position);
    FinishScanLineDecoder(&decoder);
    EXPECT_EQ(1, file.stream()->Position);
}

TEST(StartScanLineDecoder, FirstLookAheadIsZeroWhenTheRefillBringsNothing)
{
    ManualOpenFile file(Bytes({0x37}), ManualLayout{1, 8, 1});
    // Leave a stale byte in the buffer: it must not be taken.
    file.stream()->Buffer[0] = 0x99;
    file.host.input.resize(128);
    ScanLineDecoder decoder;
    ASSERT_TRUE(StartScanLineDecoder(&decoder, file.state(), 0, file.lineStore()));
    EXPECT_EQ(0, decoder.LookAhead);
    EXPECT_EQ(FLTERR_READ, file.host.record.ErrorCode);
    EXPECT_EQ(1, file.stream()->Failed);
    FinishScanLineDecoder(&decoder);
}

TEST(StartScanLineDecoder, RefusesALayoutWithoutARoutine)
{
    ManualOpenFile file(Bytes({0x37}), ManualLayout{5, 1, 1});
    ScanLineDecoder decoder;
    EXPECT_FALSE(StartScanLineDecoder(&decoder, file.state(), 0, file.lineStore()));
    FinishScanLineDecoder(&decoder);
    EXPECT_EQ("", InputCallLog(file.host));
}

struct ShiftCase {
    const char* name;
    std::vector<uint8_t> body;
    int32_t bytesPerLine;
    uint32_t shift;
    int32_t bytesPerRead;
    std::vector<uint8_t> row;
    std::string callLog;     // after the start
    uint8_t lookAheadAfter;  // the next code, still there
};

// A one-plane row moved by a bit shift takes the low bits of its last byte
// from the data byte after the line: the run itself while it goes on, else
// the next code's data byte, looked at without consuming it. At the buffer's
// edge the look reads on and steps back through SeekProc.
TEST(DecodeScanLine, ShiftedRowsTakeTheFollowingDataByte)
{
    const std::vector<ShiftCase> cases = {
        {"a run that goes on", Bytes({0xC6, 0x0F, 0x00}), 1, 3, 0, Bytes({0x78}), "", 0x0F},
        {"a literal, then a run marker", Bytes({0x0F, 0xC2, 0xFF}), 1, 3, 0, Bytes({0x7F}), "",
         0xC2},
        {"the marker the last byte of a fill", Bytes({0x0F, 0xC2, 0xFF}), 1, 3, 2, Bytes({0x7F}),
         "R2048 S-3,1 R2048 ", 0xC2},
        {"a span of literals", Bytes({0x12, 0x34, 0x56, 0x78}), 3, 4, 0,
         Bytes({0x23, 0x45, 0x67}), "", 0x78},
        {"one byte a read", Bytes({0x12, 0x34, 0xC1, 0x56, 0x78}), 2, 4, 1, Bytes({0x23, 0x45}),
         "R2048 S-2,1 R2048 R2048 R2048 R2048 S-3,1 R2048 R2048 ", 0xC1},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManualOpenFile file(c.body, ManualLayout{1, 1, c.bytesPerLine}, c.bytesPerRead);
        ScanLineDecoder decoder;
        ASSERT_TRUE(StartScanLineDecoder(&decoder, file.state(), c.shift, file.lineStore()));
        file.host.calls.clear();
        std::vector<uint8_t> row(static_cast<size_t>(c.bytesPerLine), 0);
        DecodeScanLine(&decoder, row.data());
        EXPECT_EQ(Hex(c.row), Hex(row));
        EXPECT_EQ(c.callLog, InputCallLog(file.host));
        EXPECT_EQ(c.lookAheadAfter, decoder.LookAhead);
        EXPECT_EQ(0, file.host.record.ErrorCode);
        FinishScanLineDecoder(&decoder);
    }
}

// A random coded body: literals (about `literalPercent` of the codes),
// short runs with count 0 among them, and runs of any length; with
// `highData` every run's data byte has both top bits set, so that long
// stretches of such bytes keep markers and data bytes apart only by place.
std::vector<uint8_t> RandomBody(std::mt19937& random, size_t length, int literalPercent,
                                bool highData = false)
{
    std::vector<uint8_t> body;
    std::uniform_int_distribution<int> kind(0, 99), literal(0, 0xBF), count(0, 6);
    std::uniform_int_distribution<int> byte(highData ? 0xC0 : 0, 255);
    while (body.size() < length) {
        const int k = kind(random);
        if (k < literalPercent) {
            body.push_back(static_cast<uint8_t>(literal(random)));
        } else if (k < literalPercent + (100 - literalPercent) * 6 / 10) {
            body.push_back(static_cast<uint8_t>(0xC0 | count(random)));
            body.push_back(static_cast<uint8_t>(byte(random)));
        } else {
            body.push_back(static_cast<uint8_t>(0xC0 | (byte(random) & 0x3F)));
            body.push_back(static_cast<uint8_t>(byte(random)));
        }
    }
    body.resize(length);
    return body;
}

struct LayoutChoice {
    ReferenceLayout reference;
    ManualLayout layout;
};

LayoutChoice RandomLayout(std::mt19937& random, int32_t bytesPerLine)
{
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0:
        return {ReferenceLayout::OnePlane, {1, 1, bytesPerLine}};
    case 1:
        return {ReferenceLayout::NibblePlanes, {2, 1, bytesPerLine}};
    case 2:
        return {ReferenceLayout::NibblePlanes, {4, 1, bytesPerLine}};
    case 3:
        return {ReferenceLayout::ThreeBitPlanes, {3, 1, bytesPerLine}};
    case 4:
        return {ReferenceLayout::ColourPlanes, {3, 8, bytesPerLine}};
    default:
        return {ReferenceLayout::EightBitPlanes, {8, 1, bytesPerLine}};
    }
}

// The protocol's scan line: its plane lines in file order, true colour
// with the plane indices 2, 1, 0; 4-bit planar rows with a shift of 4 moved
// by one pixel afterwards.
void ReferenceScanLine(FLTCLIPDATA* record, ReferenceDecoder* decoder, const LayoutChoice& choice,
                       uint8_t* row, uint8_t shift)
{
    const int32_t planes = choice.layout.planes;
    for (int32_t line = 0; line < planes; ++line) {
        const int32_t plane = choice.reference == ReferenceLayout::ColourPlanes ? 2 - line : line;
        ReferenceDecodeLine(record, decoder, choice.reference, row, plane,
                            choice.reference == ReferenceLayout::OnePlane ? shift : 0);
    }
    if (shift == 4 && (choice.reference == ReferenceLayout::NibblePlanes ||
                       choice.reference == ReferenceLayout::ThreeBitPlanes)) {
        const int32_t bytes = 4 * choice.layout.bytesPerLine;
        for (int32_t i = 0; i < bytes; ++i) {
            const uint8_t next = i + 1 < bytes ? row[i + 1] : 0;
            row[i] = static_cast<uint8_t>((row[i] << 4) | (next >> 4));
        }
    }
}

// The decoder and the byte-at-a-time protocol, run side by side on two
// hosts with the same file: after every scan line the rows, the decoder
// state, the read position and the host's call logs agree. Small and odd
// host reads put runs, markers and look-aheads on the edges of the buffer;
// long lines and bodies go through the window search.
void CheckAgreementWithTheProtocol(int trials)
{
    std::mt19937 random(20240601);
    const int32_t lineLengths[] = {9, 9, 9, 140, 1500};
    const int32_t readSizes[] = {0, 1, 2, 3, 5, 7, 0, 97, 250, 1100};
    for (int trial = 0; trial < trials; ++trial) {
        const int32_t longest = lineLengths[trial % 5];
        const int32_t bytesPerLine = std::uniform_int_distribution<int>(0, longest)(random);
        const LayoutChoice choice = RandomLayout(random, bytesPerLine);
        const int32_t bytesPerRead = readSizes[std::uniform_int_distribution<int>(0, 9)(random)];
        const size_t length = static_cast<size_t>(
            std::uniform_int_distribution<int>(0, longest < 100 ? 160 : 3 * longest)(random));
        const int literalPercent = std::uniform_int_distribution<int>(30, 97)(random);
        const std::vector<uint8_t> body = RandomBody(random, length, literalPercent, trial % 7 == 4);
        uint8_t shift = 0;
        if (choice.reference == ReferenceLayout::OnePlane) {
            shift = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 7)(random));
        } else if (choice.reference == ReferenceLayout::NibblePlanes ||
                   choice.reference == ReferenceLayout::ThreeBitPlanes) {
            shift = std::uniform_int_distribution<int>(0, 1)(random) ? 4 : 0;
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << " bpl " << bytesPerLine << " planes "
                                        << choice.layout.planes << " read " << bytesPerRead
                                        << " shift " << int(shift) << " body of " << body.size()
                                        << " bytes");

        ManualOpenFile mine(body, choice.layout, bytesPerRead);
        ManualOpenFile reference(body, choice.layout, bytesPerRead);
        ScanLineDecoder decoder;
        ASSERT_TRUE(StartScanLineDecoder(&decoder, mine.state(), shift, mine.lineStore()));
        ReferenceDecoder expected;
        ReferenceStart(reference.record(), &expected);

        const size_t rowBytes = static_cast<size_t>(8 * bytesPerLine + 8);
        std::vector<uint8_t> row(rowBytes, 0x5C), expectedRow(rowBytes, 0x5C);
        const int32_t rows = bytesPerLine > 100 ? 2 : 4;
        for (int32_t y = 0; y < rows; ++y) {
            DecodeScanLine(&decoder, row.data());
            ReferenceScanLine(reference.record(), &expected, choice, expectedRow.data(), shift);
            ASSERT_EQ(Hex(expectedRow), Hex(row)) << "row " << y;
            ASSERT_EQ(expected.lookAhead, decoder.LookAhead) << "row " << y;
            ASSERT_EQ(expected.pending, decoder.PendingRunCount) << "row " << y;
            ASSERT_EQ(reference.stream()->Position, decoder.Position);
            ASSERT_EQ(reference.stream()->Count, decoder.Count);
            ASSERT_EQ(InputCallLog(reference.host), InputCallLog(mine.host));
            ASSERT_EQ(reference.host.record.ErrorCode, mine.host.record.ErrorCode);
        }
        FinishScanLineDecoder(&decoder);
        EXPECT_EQ(reference.stream()->Position, mine.stream()->Position);
    }
}

// Every level the processor has, the best in full and the lower ones on
// the first third of the same trials.
TEST(DecodeScanLine, AgreesWithTheByteByByteProtocol)
{
    const std::vector<DecoderLevel> levels = DecoderLevelsHere();
    for (DecoderLevel level : levels) {
        SCOPED_TRACE(DecoderLevelName(level));
        ScopedDecoderLevel held(level);
        CheckAgreementWithTheProtocol(level == levels.back() ? 900 : 300);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// A region's columns alone: the columns decoded, the rest passed over, at
// every level against the protocol decoding whole scan lines. The row's
// columns, the decoder's state, the read position and the host's calls
// agree after every scan line; planar layouts decode whole rows.
TEST(DecodeScanLineColumns, AgreesWithWholeScanLines)
{
    const int32_t lineLengths[] = {9, 140, 1500};
    const int32_t readSizes[] = {0, 1, 3, 7, 97, 1100};
    for (DecoderLevel level : DecoderLevelsHere()) {
        ScopedDecoderLevel held(level);
        std::mt19937 random(20261230);
        for (int trial = 0; trial < 240; ++trial) {
            const int32_t longest = lineLengths[trial % 3];
            const int32_t bytesPerLine = std::uniform_int_distribution<int>(1, longest)(random);
            const int kind = trial % 4;
            const LayoutChoice choice =
                kind == 0 || kind == 1 ? LayoutChoice{ReferenceLayout::OnePlane, {1, 8, bytesPerLine}}
                : kind == 2            ? LayoutChoice{ReferenceLayout::ColourPlanes, {3, 8, bytesPerLine}}
                                       : LayoutChoice{ReferenceLayout::NibblePlanes, {4, 1, bytesPerLine}};
            const int32_t first = std::uniform_int_distribution<int>(0, bytesPerLine)(random);
            const int32_t count = std::uniform_int_distribution<int>(0, bytesPerLine - first)(random);
            const int32_t bytesPerRead = readSizes[std::uniform_int_distribution<int>(0, 5)(random)];
            const size_t length = static_cast<size_t>(
                std::uniform_int_distribution<int>(0, 8 * longest + 40)(random));
            const int literalPercent = std::uniform_int_distribution<int>(30, 97)(random);
            const std::vector<uint8_t> body = RandomBody(random, length, literalPercent, trial % 7 == 4);
            SCOPED_TRACE(testing::Message() << DecoderLevelName(level) << ", trial " << trial << " bpl "
                                            << bytesPerLine << " planes " << choice.layout.planes
                                            << " columns " << first << "+" << count << " read "
                                            << bytesPerRead << " body of " << body.size());

            ManualOpenFile mine(body, choice.layout, bytesPerRead);
            ManualOpenFile reference(body, choice.layout, bytesPerRead);
            ScanLineDecoder decoder;
            ASSERT_TRUE(StartScanLineDecoder(&decoder, mine.state(), 0, mine.lineStore()));
            ReferenceDecoder expected;
            ReferenceStart(reference.record(), &expected);
            const size_t rowBytes = static_cast<size_t>(4 * bytesPerLine + 8);
            const size_t pixel = kind == 2 ? 3 : 1;
            const size_t from = kind == 3 ? 0 : pixel * first;
            const size_t to = kind == 3 ? 4 * static_cast<size_t>(bytesPerLine) : pixel * (first + count);
            for (int32_t y = 0; y < 3; ++y) {
                std::vector<uint8_t> row(rowBytes, 0x5C), expectedRow(rowBytes, 0x5C);
                DecodeScanLineColumns(&decoder, row.data(), first, count);
                ReferenceScanLine(reference.record(), &expected, choice, expectedRow.data(), 0);
                ASSERT_EQ(Hex(std::vector<uint8_t>(expectedRow.begin() + from, expectedRow.begin() + to)),
                          Hex(std::vector<uint8_t>(row.begin() + from, row.begin() + to)))
                    << "row " << y;
                ASSERT_EQ(expected.lookAhead, decoder.LookAhead) << "row " << y;
                ASSERT_EQ(expected.pending, decoder.PendingRunCount) << "row " << y;
                ASSERT_EQ(reference.stream()->Position, decoder.Position);
                ASSERT_EQ(reference.stream()->Count, decoder.Count);
                ASSERT_EQ(InputCallLog(reference.host), InputCallLog(mine.host));
                ASSERT_EQ(reference.host.record.ErrorCode, mine.host.record.ErrorCode);
            }
            FinishScanLineDecoder(&decoder);
        }
    }
}

// A body of literals with `code` at `place`, and `after` literals behind it.
std::vector<uint8_t> BodyWithCodeAt(const std::vector<uint8_t>& code, int32_t place, int32_t after)
{
    std::vector<uint8_t> body;
    for (int32_t i = 0; i < place; ++i) {
        body.push_back(static_cast<uint8_t>(i % 0xB0 + 1));
    }
    body.insert(body.end(), code.begin(), code.end());
    for (int32_t i = 0; i < after; ++i) {
        body.push_back(static_cast<uint8_t>(0x7F - i % 0x70));
    }
    return body;
}

// Two one-plane scan lines of `body` decoded by the decoder and by the
// protocol, host reads of `bytesPerRead` (0: whole buffers): the rows, the
// decoder's state, the read position and the host's calls agree after each.
void CheckTwoLinesAgainstTheProtocol(const std::vector<uint8_t>& body, int32_t bitsPerPlane,
                                     int32_t bytesPerLine, int32_t bytesPerRead, uint8_t shift)
{
    const LayoutChoice choice = {ReferenceLayout::OnePlane, {1, bitsPerPlane, bytesPerLine}};
    ManualOpenFile mine(body, choice.layout, bytesPerRead);
    ManualOpenFile reference(body, choice.layout, bytesPerRead);
    ScanLineDecoder decoder;
    ASSERT_TRUE(StartScanLineDecoder(&decoder, mine.state(), shift, mine.lineStore()));
    ReferenceDecoder expected;
    ReferenceStart(reference.record(), &expected);
    std::vector<uint8_t> row(bytesPerLine + 8, 0x5C), expectedRow(bytesPerLine + 8, 0x5C);
    for (int32_t y = 0; y < 2; ++y) {
        DecodeScanLine(&decoder, row.data());
        ReferenceScanLine(reference.record(), &expected, choice, expectedRow.data(), shift);
        ASSERT_EQ(Hex(expectedRow), Hex(row)) << "row " << y;
        ASSERT_EQ(expected.lookAhead, decoder.LookAhead);
        ASSERT_EQ(expected.pending, decoder.PendingRunCount);
        ASSERT_EQ(reference.stream()->Position, decoder.Position);
        ASSERT_EQ(InputCallLog(reference.host), InputCallLog(mine.host));
    }
    FinishScanLineDecoder(&decoder);
}

// One code of each kind at every place across two windows of a long line
// of literals, so that it falls on each byte of a block and of a window,
// on their last bytes and across the line's end: each level decodes the
// lines as the protocol does.
TEST(DecodeScanLine, EveryLevelDecodesACodeAtEveryPlace)
{
    const std::vector<std::vector<uint8_t>> codes = {
        Bytes({0xC1, 0xD7}), Bytes({0xC2, 0x33}), Bytes({0xC2, 0xC2}), Bytes({0xC0, 0xC1}),
        Bytes({0xC3, 0x44}), Bytes({0xD1, 0xC2}), Bytes({0xFF, 0x55}),
        Bytes({0xC1, 0xC1, 0xC1, 0xC2, 0xC2, 0xC1}),
        // Longer runs among short codes in one window.
        Bytes({0xC3, 0x44, 0xC2, 0x11, 0xFF, 0xC7, 0xC1, 0x22, 0xE0, 0x99, 0xC4, 0xC0}),
        // A window of many runs (a smooth area): runs of 3 to 63, of 0, 1
        // and 2, a literal among them; twice, so that they cross the line's end.
        Bytes({0xC3, 0x10, 0xC5, 0x11, 0xC2, 0x12, 0xE1, 0x13, 0xC4, 0xC4, 0xC1, 0x14, 0xC6, 0x15,
               0xC0, 0x16, 0x17, 0xC7, 0x18, 0xFF, 0x19, 0xC3, 0x1A, 0xC8, 0x1B, 0xC9, 0x1C, 0xCA,
               0x1D, 0xC3, 0x10, 0xC5, 0x11, 0xC2, 0x12, 0xE1, 0x13, 0xC4, 0xC4, 0xC1, 0x14, 0xC6,
               0x15, 0xC0, 0x16, 0x17, 0xC7, 0x18, 0xFF, 0x19, 0xC3, 0x1A, 0xC8, 0x1B, 0xC9, 0x1C,
               0xCA, 0x1D}),
    };
    const int32_t bytesPerLine = 300;
    for (DecoderLevel level : DecoderLevelsHere()) {
        ScopedDecoderLevel held(level);
        for (size_t c = 0; c < codes.size(); ++c) {
            for (int32_t place = 0; place < 140; ++place) {
                SCOPED_TRACE(testing::Message() << DecoderLevelName(level) << ", code " << c
                                                << " at " << place);
                const std::vector<uint8_t> body = BodyWithCodeAt(codes[c], place, 3 * bytesPerLine);
                CheckTwoLinesAgainstTheProtocol(body, 8, bytesPerLine, 0, 0);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// A smooth area's codes: mostly runs of 3 to 12, among them literals, runs
// of 0, 1 and 2 and a few long ones, standing for at least `decoded` bytes.
std::vector<uint8_t> SmoothBody(std::mt19937& random, int32_t decoded)
{
    std::vector<uint8_t> body;
    std::uniform_int_distribution<int> kind(0, 99), shortRun(3, 12), tiny(0, 2), longRun(13, 63);
    std::uniform_int_distribution<int> literal(0, 0xBF), byte(0, 255);
    for (int32_t made = 0; made < decoded;) {
        const int k = kind(random);
        if (k < 10) {
            body.push_back(static_cast<uint8_t>(literal(random)));
            made += 1;
            continue;
        }
        const int count = k < 80 ? shortRun(random) : k < 95 ? tiny(random) : longRun(random);
        body.push_back(static_cast<uint8_t>(0xC0 | count));
        body.push_back(static_cast<uint8_t>(byte(random)));
        made += count + (count == 0);
    }
    return body;
}

// Lines of smooth areas of every length over two windows' worth of codes,
// so that each line ends at every place in a code and in a window of many
// runs, with and without a bit shift: each level agrees with the protocol.
TEST(DecodeScanLine, EveryLevelEndsLinesOfManyRunsAtEveryPlace)
{
    for (DecoderLevel level : DecoderLevelsHere()) {
        ScopedDecoderLevel held(level);
        std::mt19937 random(20270103);
        for (int32_t bytesPerLine = 180; bytesPerLine < 340; ++bytesPerLine) {
            std::vector<uint8_t> body = SmoothBody(random, 3 * bytesPerLine);
            body.insert(body.end(), 64, 0x21);
            for (const uint8_t shift : {0, 3}) {
                SCOPED_TRACE(testing::Message() << DecoderLevelName(level) << ", lines of "
                                                << bytesPerLine << ", shift " << int(shift));
                CheckTwoLinesAgainstTheProtocol(body, shift == 0 ? 8 : 1, bytesPerLine, 0, shift);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// One code of each kind at every place before and across the end of a
// host read, so that the last codes of a buffer are decoded from the 64
// bytes that end it, on rows with and without a bit shift (whose look past
// each code must reach beyond the buffer only where the protocol's does):
// each level agrees with the protocol.
TEST(DecodeScanLine, EveryLevelDecodesACodeAtEveryPlaceBeforeABufferEnd)
{
    const std::vector<std::vector<uint8_t>> codes = {
        Bytes({0x41}), Bytes({0xC1, 0xD7}), Bytes({0xC2, 0x33}), Bytes({0xC2, 0xC2}),
        Bytes({0xC0, 0xC1}), Bytes({0xC3, 0x44}),
        Bytes({0xC2, 0x11, 0xC2, 0x22, 0xC1, 0xC2, 0x05, 0xC2, 0xE3, 0x06}),
    };
    const int32_t bytesPerLine = 300;
    // Reads that leave 8, 38 and 58 bytes after the last whole window of 64
    // from the line's start.
    const int32_t readSizes[] = {200, 230, 250};
    for (DecoderLevel level : DecoderLevelsHere()) {
        ScopedDecoderLevel held(level);
        for (const int32_t bytesPerRead : readSizes) {
            for (const uint8_t shift : {0, 3}) {
                for (size_t c = 0; c < codes.size(); ++c) {
                    for (int32_t place = bytesPerRead - 80; place < bytesPerRead + 3; ++place) {
                        SCOPED_TRACE(testing::Message() << DecoderLevelName(level) << ", reads of "
                                                        << bytesPerRead << ", shift " << int(shift)
                                                        << ", code " << c << " at " << place);
                        const std::vector<uint8_t> body = BodyWithCodeAt(codes[c], place, 3 * bytesPerLine);
                        CheckTwoLinesAgainstTheProtocol(body, 1, bytesPerLine, bytesPerRead, shift);
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// A run whose marker ends a window and whose data byte starts the next
// (a run of two, which gives its byte from either side, and longer runs),
// at every line length, so that the next window stops for want of room at
// once or a few codes on, with whole and short host reads: the decoder goes
// back to the marker where it must and on code by code from there, as the
// protocol's rows, state, position and calls show.
TEST(DecodeScanLine, EveryLevelGoesBackToARunOnAWindowsLastByteWhereTheNextWindowStops)
{
    // The longer runs with a run of 33 after them, which the next window
    // has no room for where a few bytes would still fit.
    const std::vector<std::vector<uint8_t>> codes = {
        Bytes({0xC2, 0x33}), Bytes({0xC2, 0xC2}), Bytes({0xC3, 0x44, 0xE1, 0x55}),
        Bytes({0xFF, 0xC5, 0xE1, 0x55})};
    for (DecoderLevel level : DecoderLevelsHere()) {
        ScopedDecoderLevel held(level);
        for (const int32_t bytesPerRead : {0, 131}) {
            for (size_t c = 0; c < codes.size(); ++c) {
                for (const int32_t place : {62, 63, 64, 126, 127, 128}) {
                    for (int32_t bytesPerLine = 64; bytesPerLine <= 220; ++bytesPerLine) {
                        SCOPED_TRACE(testing::Message() << DecoderLevelName(level) << ", reads of "
                                                        << bytesPerRead << ", code " << c << " at "
                                                        << place << ", lines of " << bytesPerLine);
                        const std::vector<uint8_t> body = BodyWithCodeAt(codes[c], place, 3 * bytesPerLine);
                        CheckTwoLinesAgainstTheProtocol(body, 8, bytesPerLine, bytesPerRead, 0);
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
