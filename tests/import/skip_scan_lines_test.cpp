// Passing over scan lines: runs carried into the next decoded row, count-0
// markers, and agreement with decoding the same lines.
#include <gtest/gtest.h>

#include <random>

#include "decoder_fixture.h"
#include "reference_decoder.h"
#include "scan_line_decoder.h"

namespace {

struct SkipCase {
    const char* name;
    std::vector<uint8_t> body;
    ManualLayout layout;
    int32_t rows;
    std::vector<uint8_t> nextLine;  // the first plane line decoded after the skip
};

TEST(SkipScanLines, LeavesTheDecoderWhereTheNextRowStarts)
{
    const std::vector<SkipCase> cases = {
        {"literals", Bytes({1, 2, 3, 4, 5, 6}), {1, 8, 2}, 2, Bytes({5, 6})},
        {"a run reaching into the next row", Bytes({0xC5, 0x07, 0x09}), {1, 8, 2}, 2,
         Bytes({0x07, 0x09})},
        {"a run across every plane of the skipped row", Bytes({0xC7, 0x33, 0x44}), {3, 8, 2}, 1,
         Bytes({0x33, 0x44})},
        {"a count-0 marker stands for one byte", Bytes({0xC0, 0x41, 0x42, 0x43, 0x44}),
         {1, 8, 2}, 1, Bytes({0x43, 0x44})},
        {"count-0 markers only", Bytes({0xC0, 0x41, 0xC0, 0x42, 0xC0, 0x43, 0x44}), {1, 8, 2}, 1,
         Bytes({0x43, 0x44})},
        {"zero rows pass nothing", Bytes({0x10, 0x20}), {1, 8, 2}, 0, Bytes({0x10, 0x20})},
        {"negative rows pass nothing", Bytes({0x10, 0x20}), {1, 8, 2}, -3, Bytes({0x10, 0x20})},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body = c.body;
        body.resize(body.size() + 8, 0x00);  // for the lines after the one looked at
        ManualOpenFile file(body, c.layout);
        ScanLineDecoder decoder;
        ASSERT_TRUE(StartScanLineDecoder(&decoder, file.state(), 0, file.lineStore()));
        SkipScanLines(&decoder, c.rows);
        // The row holds the colour planes interleaved: the first plane line
        // (red) lands on every third byte from byte 2.
        std::vector<uint8_t> row(c.nextLine.size() * c.layout.planes, 0);
        DecodeScanLine(&decoder, row.data());
        std::vector<uint8_t> line;
        for (size_t i = 0; i < c.nextLine.size(); ++i) {
            line.push_back(c.layout.planes == 3 ? row[3 * i + 2] : row[i]);
        }
        EXPECT_EQ(Hex(c.nextLine), Hex(line));
        EXPECT_EQ(0, file.host.record.ErrorCode);
        FinishScanLineDecoder(&decoder);
    }
}

TEST(SkipScanLines, CarriesThePendingRunOut)
{
    ManualOpenFile file(Bytes({0xC9, 0x07, 0x09}), ManualLayout{1, 8, 3});
    ScanLineDecoder decoder;
    ASSERT_TRUE(StartScanLineDecoder(&decoder, file.state(), 0, file.lineStore()));
    SkipScanLines(&decoder, 2);
    EXPECT_EQ(3, decoder.PendingRunCount);
    EXPECT_EQ(0x07, decoder.LookAhead);
    FinishScanLineDecoder(&decoder);
}

// Skipping n rows leaves the read position, the decoder state and the
// host's call log exactly as decoding those rows would, so the row after
// them is the same as in a whole-image import; at every level.
void CheckSkipAgainstDecoding()
{
    std::mt19937 random(77);
    // Short lines and small reads for the buffer's edges; long lines and
    // bodies of mostly literals or mostly runs for the window at a time.
    const int32_t lineLengths[] = {7, 7, 300};
    const int32_t readSizes[] = {0, 1, 2, 3, 5, 0, 80, 333};
    for (int trial = 0; trial < 600; ++trial) {
        const int32_t longest = lineLengths[trial % 3];
        const int32_t bytesPerLine = std::uniform_int_distribution<int>(0, longest)(random);
        const int32_t planes = std::uniform_int_distribution<int>(0, 1)(random) ? 1 : 3;
        const int32_t bytesPerRead = readSizes[std::uniform_int_distribution<int>(0, 7)(random)];
        const int32_t rows = std::uniform_int_distribution<int>(0, 6)(random);
        std::vector<uint8_t> body;
        const int length = std::uniform_int_distribution<int>(0, longest < 100 ? 120 : 2500)(random);
        const int markerShare = std::uniform_int_distribution<int>(3, 250)(random);
        for (int i = 0; i < length; ++i) {
            const int r = std::uniform_int_distribution<int>(0, 255)(random);
            const int kind = std::uniform_int_distribution<int>(0, 255)(random);
            body.push_back(static_cast<uint8_t>(kind < markerShare ? 0xC0 | (r % 64 < 40 ? r % 5 : r % 64) : r));
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", bpl " << bytesPerLine << ", planes "
                                        << planes << ", rows " << rows << ", read " << bytesPerRead
                                        << ", body of " << body.size());
        const ManualLayout layout{planes, 8, bytesPerLine};

        ManualOpenFile skipped(body, layout, bytesPerRead);
        ScanLineDecoder decoder;
        ASSERT_TRUE(StartScanLineDecoder(&decoder, skipped.state(), 0, skipped.lineStore()));
        SkipScanLines(&decoder, rows);

        ManualOpenFile decoded(body, layout, bytesPerRead);
        ReferenceDecoder expected;
        ReferenceStart(decoded.record(), &expected);
        std::vector<uint8_t> scratch(static_cast<size_t>(bytesPerLine) * 3 + 3, 0);
        for (int32_t line = 0; line < rows * planes; ++line) {
            ReferenceDecodeLine(decoded.record(), &expected, ReferenceLayout::OnePlane,
                                scratch.data(), 0, 0);
        }
        ASSERT_EQ(expected.lookAhead, decoder.LookAhead);
        ASSERT_EQ(expected.pending, decoder.PendingRunCount);
        ASSERT_EQ(decoded.stream()->Position, decoder.Position);
        ASSERT_EQ(InputCallLog(decoded.host), InputCallLog(skipped.host));
        ASSERT_EQ(decoded.host.record.ErrorCode, skipped.host.record.ErrorCode);
        FinishScanLineDecoder(&decoder);

        // And the reference skipper agrees too.
        ManualOpenFile again(body, layout, bytesPerRead);
        ReferenceDecoder skippedByReference;
        ReferenceStart(again.record(), &skippedByReference);
        ReferenceSkip(again.record(), &skippedByReference, rows);
        ASSERT_EQ(skippedByReference.lookAhead, decoder.LookAhead);
        ASSERT_EQ(skippedByReference.pending, decoder.PendingRunCount);
    }
}

TEST(SkipScanLines, ConsumesWhatDecodingConsumes)
{
    for (DecoderLevel level : DecoderLevelsHere()) {
        SCOPED_TRACE(DecoderLevelName(level));
        ScopedDecoderLevel held(level);
        CheckSkipAgainstDecoding();
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
