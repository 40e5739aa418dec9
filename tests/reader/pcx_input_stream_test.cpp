// The buffered input stream over the test host's ReadProc and SeekProc: the
// capacity rule, the exact callback pattern, short files, failed and
// over-long reads, and stepping back across a refill.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pcx_input_stream.h"
#include "test_host.h"
#include "test_support.h"

namespace {

// Drives a PcxInputStream directly against a fake host that serves bytes from memory and logs its
// calls. The stream fills a buffer through the host and hands bytes out from Position up to Count;
// when they run out it asks the host again, and SeekAndFill or a long StepBack moves the host
// first. Failures show in ErrorCode and in Failed, while the caller gets a zero or an untouched
// buffer. The tests pin the exact calls as well as the bytes, since relative seeks depend on where
// the last fill left the host.
struct StreamDeleter {
    void operator()(PcxInputStream* stream) const { DestroyPcxInputStream(stream); }
};
using StreamPtr = std::unique_ptr<PcxInputStream, StreamDeleter>;

// The stream keeps a pointer to host.record, so the host must outlive it. The tests declare the
// host first, and locals are destroyed in reverse order.
StreamPtr MakeStream(TestHost& host)
{
    return StreamPtr(CreatePcxInputStream(&host.record));
}

// Bytes whose value tells their offset apart over a few thousand bytes.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // Because 7 is odd, a block of 256 bytes contains no value twice, and i / 256 shifts the
        // next block: offset 0 gives 0, offset 256 gives 1. Data from a wrong block or a wrong
        // offset therefore looks different.
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

TEST(PcxInputStream, CreationSeeksToTheStartOnceAndAsksForAFullBuffer)
{
    TestHost host;
    host.SetInput(Pattern(5000));
    host.inputPosition = 321;  // wherever the host happens to stand
    StreamPtr stream = MakeStream(host);
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(2u, host.calls.size());
    EXPECT_EQ("SeekProc", host.calls[0].name);
    EXPECT_EQ((std::vector<int64_t>{0, 0}), host.calls[0].args);
    EXPECT_EQ("ReadProc", host.calls[1].name);
    EXPECT_EQ((std::vector<int64_t>{2048}), host.calls[1].args);
    // The host writes straight into the stream's own buffer, with no copy in between.
    EXPECT_EQ(stream->Buffer, host.calls[1].pointer);
    EXPECT_EQ(&host.record, stream->Record);
    EXPECT_EQ(2048, stream->Capacity);
    EXPECT_EQ(2048, stream->Count);
    EXPECT_EQ(0, stream->Position);
    EXPECT_EQ(0, stream->StartOffset);
    EXPECT_EQ(0, stream->Failed);
    EXPECT_EQ(0, host.record.ErrorCode);
    EXPECT_EQ(host.input[0], stream->ReadByte());
}

TEST(PcxInputStream, CapacityIsTwoHostRowsButAtLeast2048)
{
    struct Case {
        int32_t width;
        int32_t bitsPerPixel;
        int32_t capacity;
    };
    // A row is rounded up to 4 bytes before doubling: 1025 bytes become 1028 and give 2056, and
    // 16385 one-bit pixels take 2049 bytes, rounded to 2052, and give 4104. A negative width or
    // depth falls back to the minimum.
    const Case cases[] = {
        {0, 0, 2048},          {1000, 8, 2048},    {1024, 8, 2048},
        {1025, 8, 2056},       {640, 24, 3840},    {8000, 1, 2048},
        {16385, 1, 4104},      {-640, 24, 2048},   {640, -8, 2048},
        {65536, 24, 393216},
        // A record far beyond anything a PCX header can describe gets a
        // bounded buffer.
        {INT32_MAX, 24, 16 * 1024 * 1024},
    };
    for (const Case& c : cases) {
        TestHost host;
        // The file is far shorter than any of the capacities, which shows that the buffer size
        // depends on the record and not on the data.
        host.SetInput(Pattern(100));
        host.record.Width = c.width;
        host.record.BitsPerPixel = c.bitsPerPixel;
        StreamPtr stream = MakeStream(host);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(c.capacity, stream->Capacity) << c.width << " x " << c.bitsPerPixel;
        ASSERT_EQ(1u, host.CallsOf("ReadProc").size());
        EXPECT_EQ(c.capacity, host.CallsOf("ReadProc")[0].args[0]);
    }
}

TEST(PcxInputStream, EmptyFileFailsAtCreation)
{
    TestHost host;
    StreamPtr stream = MakeStream(host);
    // Creation still hands back a stream when the first fill fails, so a caller has to look at
    // ErrorCode or Failed and not just for null.
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
    EXPECT_EQ(1, stream->Failed);
    EXPECT_EQ(0, stream->Count);
    EXPECT_EQ(0, stream->ReadByte());
}

TEST(PcxInputStream, ShortFileGivesWhatItHasToARead)
{
    TestHost host;
    host.SetInput(Pattern(100));
    StreamPtr stream = MakeStream(host);
    EXPECT_EQ(0, host.record.ErrorCode);
    // The filler 0xEE marks the bytes that Read does not write, so the end of the copied data can
    // be seen.
    std::vector<uint8_t> header(128, 0xEE);
    stream->Read(header.data(), 128);
    EXPECT_EQ(std::vector<uint8_t>(host.input.begin(), host.input.end()),
              std::vector<uint8_t>(header.begin(), header.begin() + 100));
    // Read does not clear the part it could not fill. A caller that wants zeros there must have
    // put them in beforehand.
    EXPECT_EQ(std::vector<uint8_t>(28, 0xEE),
              std::vector<uint8_t>(header.begin() + 100, header.end()));
    // One call came at creation and one when the 100 bytes ran out; after that failure Read gives
    // up and does not try again.
    EXPECT_EQ(2u, host.CallsOf("ReadProc").size());
    EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
    EXPECT_EQ(1, stream->Failed);
    EXPECT_EQ(0, stream->Position);
    EXPECT_EQ(0, stream->Count);
}

TEST(PcxInputStream, ShortRefillsThatCoverTheNeedAreNoFailure)
{
    TestHost host;
    host.SetInput(Pattern(4000));
    // The host returns 1000 bytes although 2048 are asked for. Such a fill is good, and Count, not
    // Capacity, marks the end of the data.
    host.maxBytesPerRead = 1000;
    StreamPtr stream = MakeStream(host);
    std::vector<uint8_t> header(128);
    stream->Read(header.data(), 128);
    EXPECT_EQ(std::vector<uint8_t>(host.input.begin(), host.input.begin() + 128), header);
    EXPECT_EQ(128, stream->Position);
    EXPECT_EQ(0, stream->Failed);
    EXPECT_EQ(0, host.record.ErrorCode);

    // A read across the end of a 1000-byte fill joins the two fills.
    for (int i = 128; i < 950; ++i) {
        ASSERT_EQ(host.input[i], stream->ReadByte()) << i;
    }
    std::vector<uint8_t> across(128);
    stream->Read(across.data(), 128);
    EXPECT_EQ(std::vector<uint8_t>(host.input.begin() + 950, host.input.begin() + 1078), across);
    // The first fill still had 50 bytes from offset 950 on, so 78 of the 128 come from the second
    // and leave Position there.
    EXPECT_EQ(78, stream->Position);
    EXPECT_EQ(0, host.record.ErrorCode);
    EXPECT_EQ(2u, host.CallsOf("ReadProc").size());
}

TEST(PcxInputStream, ByteByByteToTheEndThenEveryCallAsksAgainAndGetsZero)
{
    TestHost host;
    // The file fills the buffer exactly, so its end stays unnoticed until one more byte is wanted.
    host.SetInput(Pattern(2048));
    StreamPtr stream = MakeStream(host);
    for (int i = 0; i < 2048; ++i) {
        ASSERT_EQ(host.input[i], stream->ReadByte()) << i;
    }
    EXPECT_EQ(0, host.record.ErrorCode);
    EXPECT_EQ(1, host.readCalls);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(0, stream->ReadByte());
        // An earlier failure does not block the stream: each further byte costs another host call,
        // even though Failed is already set.
        EXPECT_EQ(1 + k, host.readCalls);
        EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
        EXPECT_EQ(1, stream->Failed);
    }
}

TEST(PcxInputStream, AfterAFailedReadTheNextByteComesFromTheHostAgain)
{
    TestHost host;
    host.SetInput(Pattern(3000));
    int reads = 0;
    host.readHook = [&reads](TestHost& h, uint8_t* buffer, int32_t count) {
        // The first call is the fill at creation, so the second is the refill after 2048 bytes. It
        // returns before inputPosition moves, and the third call therefore starts at the same
        // offset.
        if (++reads == 2) {
            return 0;  // one transient failure
        }
        const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(h.input.size() - h.inputPosition));
        memcpy(buffer, h.input.data() + h.inputPosition, static_cast<size_t>(n));
        h.inputPosition += n;
        return n;
    };
    StreamPtr stream = MakeStream(host);
    for (int i = 0; i < 2048; ++i) {
        ASSERT_EQ(host.input[i], stream->ReadByte());
    }
    EXPECT_EQ(0, stream->ReadByte());
    EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
    // The zero handed out for the failure took the place of no file byte, so the data goes on at
    // offset 2048 without a gap.
    EXPECT_EQ(host.input[2048], stream->ReadByte());
    EXPECT_EQ(host.input[2049], stream->ReadByte());
    EXPECT_EQ(3, reads);
    EXPECT_EQ(1, stream->Failed);  // never set back
}

// A result below 1 or above the count asked for is a failure in every
// operation, and hands out no byte of an earlier fill.
TEST(PcxInputStream, ImpossibleReadResultsAreFailuresEverywhere)
{
    // The buffer holds 2048 bytes, so 2049 is the smallest result that is too large. Believing it
    // would let reads run past the end of the buffer.
    for (int32_t bad : {0, -1, -5000, 2049, INT32_MAX}) {
        SCOPED_TRACE(bad);
        {
            TestHost host;
            host.SetInput(Pattern(3000));
            host.readHook = [bad](TestHost&, uint8_t*, int32_t) { return bad; };
            StreamPtr stream = MakeStream(host);
            EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
            EXPECT_EQ(1, stream->Failed);
            EXPECT_EQ(0, stream->Count);
            EXPECT_EQ(0, stream->Buffer[0]);
            EXPECT_EQ(0, stream->ReadByte());
        }
        for (int operation = 0; operation < 3; ++operation) {
            SCOPED_TRACE(operation);
            TestHost host;
            // The file is all 0xAB, so a byte left over from the good first fill cannot be
            // mistaken for the expected zero.
            host.SetInput(std::vector<uint8_t>(3000, 0xAB));
            StreamPtr stream = MakeStream(host);
            ASSERT_EQ(0, host.record.ErrorCode);
            // Position at Count makes the buffer look used up, so ReadByte and Read must go to the
            // host at once. The bad hook is set only afterwards, as creation has to succeed.
            stream->Position = stream->Count;  // everything handed out
            host.readHook = [bad](TestHost&, uint8_t*, int32_t) { return bad; };
            if (operation == 0) {
                EXPECT_EQ(0, stream->ReadByte());
            } else if (operation == 1) {
                std::vector<uint8_t> out(16, 0x11);
                stream->Read(out.data(), 16);
                // Nothing may be copied out after a bad result, so all 16 filler bytes have to
                // survive.
                EXPECT_EQ(std::vector<uint8_t>(16, 0x11), out);
                EXPECT_EQ(0, stream->Position);
            } else {
                stream->SeekAndFill(-769, 2);
                // The marker and first look-ahead byte are taken from here.
                EXPECT_EQ(0, stream->Buffer[0]);
                EXPECT_EQ(0, stream->Position);
            }
            EXPECT_EQ(0, stream->Count);
            EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
            EXPECT_EQ(1, stream->Failed);
        }
    }
}

TEST(PcxInputStream, SeekAndFillSeeksOnceAndRefillsFromThere)
{
    TestHost host;
    host.SetInput(Pattern(5000));
    StreamPtr stream = MakeStream(host);
    // Clearing the log leaves just the calls of the operation under test, so their indexes start
    // at 0.
    host.calls.clear();
    stream->SeekAndFill(-769, 2);
    ASSERT_EQ(2u, host.calls.size());
    EXPECT_EQ((std::vector<int64_t>{-769, 2}), host.calls[0].args);
    EXPECT_EQ((std::vector<int64_t>{2048}), host.calls[1].args);
    // A full buffer is asked for although only 769 bytes are left before the end; Count records
    // what really came.
    EXPECT_EQ(769, stream->Count);
    EXPECT_EQ(0, stream->Position);
    EXPECT_EQ(host.input[5000 - 769], stream->Buffer[0]);
    EXPECT_EQ(0, host.record.ErrorCode);
}

TEST(PcxInputStream, StepBackInsideTheBufferDoesNotTouchTheHost)
{
    TestHost host;
    host.SetInput(Pattern(3000));
    StreamPtr stream = MakeStream(host);
    for (int i = 0; i < 10; ++i) {
        stream->ReadByte();
    }
    host.calls.clear();
    stream->StepBack(3);
    EXPECT_TRUE(host.calls.empty());
    // Ten bytes were read and three are given back, so moving Position from 10 to 7 is enough.
    EXPECT_EQ(7, stream->Position);
    EXPECT_EQ(host.input[7], stream->ReadByte());
}

TEST(PcxInputStream, StepBackAcrossARefillReloadsFromTheByteBefore)
{
    TestHost host;
    host.SetInput(Pattern(5000));
    StreamPtr stream = MakeStream(host);
    for (int i = 0; i < 2048; ++i) {
        stream->ReadByte();
    }
    EXPECT_EQ(host.input[2048], stream->ReadByte());  // refill, Position 1
    ASSERT_EQ(1, stream->Position);
    // Count has to be saved now, because StepBack refills the buffer and replaces it.
    const int32_t count = stream->Count;
    host.calls.clear();
    stream->StepBack(2);
    ASSERT_EQ(2u, host.calls.size());
    EXPECT_EQ("SeekProc", host.calls[0].name);
    // The host stands at the end of the fill, 2048 + 2048 = 4096, and the wanted byte is at 2047.
    // The seek from the current place (origin 1) is therefore -2049, which is -1 - 2048.
    EXPECT_EQ((std::vector<int64_t>{-1 - count, 1}), host.calls[0].args);
    EXPECT_EQ("ReadProc", host.calls[1].name);
    EXPECT_EQ(0, stream->Position);
    EXPECT_EQ(host.input[2047], stream->ReadByte());
    EXPECT_EQ(host.input[2048], stream->ReadByte());
    EXPECT_EQ(0, host.record.ErrorCode);
}

// The decoder's look-ahead reads a marker as the last byte of the file and
// then its missing data byte; stepping back over both must land on the byte
// before the marker, as if the missing byte had been there.
TEST(PcxInputStream, StepBackOverAFailedReadLandsWhereTheFileWas)
{
    TestHost host;
    host.SetInput(Pattern(2048));
    StreamPtr stream = MakeStream(host);
    for (int i = 0; i < 2046; ++i) {
        stream->ReadByte();
    }
    EXPECT_EQ(host.input[2046], stream->ReadByte());
    EXPECT_EQ(host.input[2047], stream->ReadByte());
    // The missing byte is handed out as a zero and still counts as one step for the StepBack
    // below.
    EXPECT_EQ(0, stream->ReadByte());  // past the end
    EXPECT_EQ(FLTERR_READ, host.record.ErrorCode);
    host.calls.clear();
    stream->StepBack(3);
    // The list must not be empty before its first element is used, so this check ends the test
    // early.
    ASSERT_FALSE(host.CallsOf("SeekProc").empty());
    // Three steps back include the byte that never came, and the host stands at the end, 2048. It
    // has to move by two only, which leads to offset 2046.
    EXPECT_EQ((std::vector<int64_t>{-2, 1}), host.CallsOf("SeekProc")[0].args);
    EXPECT_EQ(host.input[2046], stream->ReadByte());
    EXPECT_EQ(host.input[2047], stream->ReadByte());
}

TEST(PcxInputStream, DestroyTakesNullAndFreesAStreamUsedPastTheEnd)
{
    DestroyPcxInputStream(nullptr);
    TestHost host;
    host.SetInput(Pattern(10));
    // A plain pointer is used because the test destroys the stream itself; a StreamPtr would free
    // it a second time.
    PcxInputStream* stream = CreatePcxInputStream(&host.record);
    ASSERT_NE(nullptr, stream);
    // The stream can be used after every byte has gone and still be freed
    // whole (the sanitizer build checks that nothing leaks).
    for (int i = 0; i < 20; ++i) {
        stream->ReadByte();
    }
    EXPECT_EQ(1, stream->Failed);
    // One call filled the buffer at creation, and the ten reads past the 10 bytes made one call
    // each.
    EXPECT_EQ(11, host.readCalls);
    DestroyPcxInputStream(stream);
}

}  // namespace
