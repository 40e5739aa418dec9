// The five assembly routines, one decoded byte at a time and as runs and
// spans.
#include <gtest/gtest.h>

#include "assemble_proc.h"
#include "decoder_fixture.h"

namespace {

struct AssembleCase {
    const char* name;
    AssembleProc routine;
    std::vector<uint8_t> rowBefore;
    int32_t planeIndex;
    int32_t k;
    uint8_t source;
    std::vector<uint8_t> rowAfter;
};

TEST(AssembleRoutines, PlaceOneByteAtItsPosition)
{
    const std::vector<AssembleCase> cases = {
        {"nibble planes, plane 0 clears and sets bit 4/0", AssembleNibblePlanes,
         Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0, 0, 0xA5, Bytes({0x10, 0x10, 0x01, 0x01})},
        {"nibble planes, plane 1 adds bits 5/1", AssembleNibblePlanes,
         Bytes({0x10, 0x10, 0x01, 0x01}), 1, 0, 0xA5, Bytes({0x30, 0x30, 0x03, 0x03})},
        {"nibble planes, plane 3 adds bits 7/3 at byte index 1", AssembleNibblePlanes,
         Bytes({0, 0, 0, 0, 0, 0, 0, 0}), 3, 1, 0x81, Bytes({0, 0, 0, 0, 0x80, 0, 0, 0x08})},
        {"three bit planes, plane 0 gives value 2", AssembleThreeBitPlanes,
         Bytes({0x77, 0x77, 0x77, 0x77}), 0, 0, 0x80, Bytes({0x20, 0, 0, 0})},
        {"three bit planes, plane 2 gives bit 3 of the low pixel", AssembleThreeBitPlanes,
         Bytes({0x20, 0, 0, 0}), 2, 0, 0x01, Bytes({0x20, 0, 0, 0x08})},
        {"eight bit planes, plane 7 source 01 sets bit 7 of byte 8k+7", AssembleEightBitPlanes,
         std::vector<uint8_t>(16, 0x01), 7, 1, 0x01,
         Bytes({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x81})},
        {"eight bit planes, plane 0 clears", AssembleEightBitPlanes, std::vector<uint8_t>(8, 0xFF),
         0, 0, 0x80, Bytes({1, 0, 0, 0, 0, 0, 0, 0})},
        {"colour planes, plane index 2 is the third byte of pixel k", AssembleColourPlanes,
         std::vector<uint8_t>(6, 0), 2, 1, 0xFF, Bytes({0, 0, 0, 0, 0, 0xFF})},
        {"colour planes, plane index 0 is the first byte", AssembleColourPlanes,
         std::vector<uint8_t>(6, 0x11), 0, 0, 0x42, Bytes({0x42, 0x11, 0x11, 0x11, 0x11, 0x11})},
        {"one plane, shift 0", AssembleOnePlane, Bytes({0, 0, 0}), 0, 2, 0x9C, Bytes({0, 0, 0x9C})},
    };
    for (const AssembleCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManualOpenFile file({}, ManualLayout{});
        std::vector<uint8_t> row = c.rowBefore;
        c.routine(file.record(), row.data(), &c.source, c.planeIndex, c.k, 0, 0, 1, 1);
        EXPECT_EQ(Hex(c.rowAfter), Hex(row));
    }
}

// A run placed as a block and a span of literals give what the bytes placed
// one at a time give.
TEST(AssembleRoutines, RunsAndSpansMatchBytePlacement)
{
    const AssembleProc routines[] = {AssembleOnePlane, AssembleNibblePlanes,
                                     AssembleThreeBitPlanes, AssembleColourPlanes,
                                     AssembleEightBitPlanes};
    const uint8_t literals[] = {0x00, 0x5A, 0xBF, 0x81, 0x3C, 0x7E, 0x01};
    const int32_t count = static_cast<int32_t>(sizeof(literals));
    for (AssembleProc routine : routines) {
        for (int32_t plane = 0; plane < 3; ++plane) {
            SCOPED_TRACE(testing::Message() << "plane " << plane);
            ManualOpenFile file({}, ManualLayout{});
            std::vector<uint8_t> whole(80, 0xA6), single(80, 0xA6);
            routine(file.record(), whole.data(), literals, plane, 2, 0, 0, count, 1);
            for (int32_t i = 0; i < count; ++i) {
                routine(file.record(), single.data(), &literals[i], plane, 2 + i, 0, 0, 1, 1);
            }
            EXPECT_EQ(Hex(single), Hex(whole));

            const uint8_t value = 0xC9;
            std::vector<uint8_t> run(80, 0x35), runSingle(80, 0x35);
            routine(file.record(), run.data(), &value, plane, 1, 0, 9, 5, 0);
            for (int32_t i = 0; i < 5; ++i) {
                routine(file.record(), runSingle.data(), &value, plane, 1 + i, 0, 9 - i, 1, 0);
            }
            EXPECT_EQ(Hex(runSingle), Hex(run));
        }
    }
}

// With a bit shift, a byte whose run goes on takes its low bits from the
// run; otherwise the routine looks ahead in the stream without consuming it.
TEST(AssembleOnePlane, ShiftTakesTheFollowingDataByte)
{
    const uint8_t source = 0x0F;
    {
        ManualOpenFile file(Bytes({0xC2, 0xFF}), ManualLayout{});
        uint8_t row[1] = {0};
        AssembleOnePlane(file.record(), row, &source, 0, 0, 3, 5, 1, 0);
        EXPECT_EQ(0x78, row[0]);
    }
    // The next coded bytes C2 FF: the data byte FF fills the low bits, in
    // the buffer and when C2 is the last byte of a fill (the stream reads on
    // and steps back through SeekProc).
    for (int32_t bytesPerRead : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "bytes per read " << bytesPerRead);
        ManualOpenFile file(Bytes({0x0F, 0xC2, 0xFF}), ManualLayout{}, bytesPerRead);
        PcxInputStream* stream = file.stream();
        stream->SeekAndFill(128, 0);
        stream->Position = 1;  // the look-ahead 0F has been taken
        if (bytesPerRead == 1) {
            // Take the 0F from a one-byte fill, so that C2 needs a refill.
            stream->Position = 0;
            EXPECT_EQ(0x0F, stream->ReadByte());
        }
        uint8_t row[1] = {0};
        AssembleOnePlane(file.record(), row, &source, 0, 0, 3, 0, 1, 0);
        EXPECT_EQ(0x7F, row[0]);
        EXPECT_EQ(0, file.host.record.ErrorCode);
        EXPECT_EQ(0xC2, stream->ReadByte());
        EXPECT_EQ(0xFF, stream->ReadByte());
    }
    {
        // C2 the last byte of a fill, with the call log.
        ManualOpenFile file(Bytes({0x0F, 0xC2, 0xFF}), ManualLayout{}, 2);
        PcxInputStream* stream = file.stream();
        stream->SeekAndFill(128, 0);  // fill: 0F C2
        ASSERT_EQ(2, stream->Count);
        stream->Position = 1;
        file.host.calls.clear();
        uint8_t row[1] = {0};
        AssembleOnePlane(file.record(), row, &source, 0, 0, 3, 0, 1, 0);
        EXPECT_EQ(0x7F, row[0]);
        // Read on (FF), step back three: the reload starts at the 0F again.
        EXPECT_EQ("R2048 S-3,1 R2048 ", InputCallLog(file.host));
        EXPECT_EQ(0xC2, stream->ReadByte());
        EXPECT_EQ(0xFF, stream->ReadByte());
    }
}

TEST(AssembleOnePlane, ShiftedSpanUsesEachFollowingLiteral)
{
    // Literal span 12 34 56, then the coded 78: every byte gets the next one's top bits.
    ManualOpenFile file(Bytes({0x12, 0x34, 0x56, 0x78}), ManualLayout{});
    PcxInputStream* stream = file.stream();
    stream->SeekAndFill(128, 0);
    stream->Position = 3;
    uint8_t row[3] = {0, 0, 0};
    AssembleOnePlane(file.record(), row, stream->Buffer, 0, 0, 4, 0, 3, 1);
    EXPECT_EQ(Hex(Bytes({0x23, 0x45, 0x67})), Hex(std::vector<uint8_t>(row, row + 3)));
    EXPECT_EQ(3, stream->Position);
}

TEST(ChooseAssembleProc, OneRoutinePerLayout)
{
    EXPECT_EQ(AssembleOnePlane, ChooseAssembleProc(1, 1));
    EXPECT_EQ(AssembleOnePlane, ChooseAssembleProc(1, 2));
    EXPECT_EQ(AssembleOnePlane, ChooseAssembleProc(1, 8));
    EXPECT_EQ(AssembleNibblePlanes, ChooseAssembleProc(2, 1));
    EXPECT_EQ(AssembleThreeBitPlanes, ChooseAssembleProc(3, 1));
    EXPECT_EQ(AssembleColourPlanes, ChooseAssembleProc(3, 8));
    EXPECT_EQ(AssembleNibblePlanes, ChooseAssembleProc(4, 1));
    EXPECT_EQ(AssembleEightBitPlanes, ChooseAssembleProc(8, 1));
    EXPECT_EQ(nullptr, ChooseAssembleProc(2, 2));
    EXPECT_EQ(nullptr, ChooseAssembleProc(5, 1));
    EXPECT_EQ(nullptr, ChooseAssembleProc(0, 8));
    EXPECT_TRUE(IsTrueColourLayout(3, 8));
    EXPECT_FALSE(IsTrueColourLayout(3, 1));
    EXPECT_FALSE(IsTrueColourLayout(1, 8));
    EXPECT_EQ(7, AssembledRowBytes(1, 8, 7));
    EXPECT_EQ(21, AssembledRowBytes(3, 8, 7));
    EXPECT_EQ(28, AssembledRowBytes(4, 1, 7));
    EXPECT_EQ(56, AssembledRowBytes(8, 1, 7));
}

}  // namespace
