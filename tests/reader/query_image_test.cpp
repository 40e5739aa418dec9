// The query command through the filter library: it opens once per record,
// describes the image, and refuses a record whose open failed.
#include <stdint.h>

#include <vector>

#include "reader_fixtures.h"

namespace {

// The 0 in verticalDpi exercises the fallback, while 300 sets the two axes apart. Bytes per line
// come to 6: 38 one-bit pixels need 5 bytes, rounded up to even.
std::vector<uint8_t> SixteenColourFile()
{
    PcxHeaderFields fields = LayoutHeader(5, 1, 4, 38, 48);
    fields.horizontalDpi = 300;
    fields.verticalDpi = 0;
    return FileWithBody(fields);
}

// Follows one record from query to release, checking each described field against numbers worked
// out by hand from the header.
TEST(QueryImage, DescribesTheOpenedImage)
{
    ReaderHost host;
    host.SetInput(SixteenColourFile());
    // Any value but 0 will do: the check for 0 further down then proves that the query wrote the
    // field.
    host.record.HostField204 = 5;
    EXPECT_EQ(1, host.Run(FLTCMD_QUERY));
    EXPECT_EQ(0, host.record.ErrorCode);
    EXPECT_EQ(38, host.record.Width);
    EXPECT_EQ(48, host.record.Height);
    // A row of 38 pixels at 4 bits takes 19 bytes and is padded to a multiple of four, 20; 48 rows
    // make 960.
    EXPECT_EQ(48 * 20, host.record.ImageSize);
    EXPECT_EQ(4, host.record.BitsPerPixel);
    EXPECT_EQ(4, host.record.SourceBitsPerPixel);
    EXPECT_EQ(16, host.record.PaletteSize);
    EXPECT_NE(nullptr, host.record.Palette);
    // Dots per 1000 metres, cut off rather than rounded: 300 / 0.0254 * 1000 is 11811023.6. The
    // vertical 0 comes out as 72 dots per inch would, 2834645.6.
    EXPECT_EQ(11811023, host.record.XResolution);
    EXPECT_EQ(2834645, host.record.YResolution);
    EXPECT_EQ("RLE compressed", CompressionText(host.record));
    EXPECT_EQ(1, host.record.HostField12);
    EXPECT_EQ(1, host.record.HostField16);
    EXPECT_EQ(1, host.record.HostField52);
    EXPECT_EQ(1, host.record.HostField200);
    EXPECT_EQ(0, host.record.HostField204);
    EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
    EXPECT_EQ(nullptr, host.record.FilterData);
    EXPECT_EQ(nullptr, host.record.Palette);
    EXPECT_EQ("", CompressionText(host.record));
}

// A host that reuses its record after the release keeps the palette size
// the last file set; a true-colour file opened on it keeps that size and
// gets as many black entries, so Palette is there whenever the size is
// above 0. A fresh record has neither.
TEST(QueryImage, TrueColourOnAReusedRecordGetsABlackPaletteOfItsSize)
{
    ReaderHost host;
    host.SetInput(SixteenColourFile());
    ASSERT_EQ(1, host.Run(FLTCMD_QUERY));
    ASSERT_EQ(1, host.Run(FLTCMD_RELEASE));
    ASSERT_EQ(16, host.record.PaletteSize);
    host.SetInput(FileWithBody(LayoutHeader(5, 8, 3, 7, 2)));
    ASSERT_EQ(1, host.Run(FLTCMD_QUERY));
    EXPECT_EQ(24, host.record.BitsPerPixel);
    EXPECT_EQ(16, host.record.PaletteSize);
    ASSERT_NE(nullptr, host.record.Palette);
    // 16 entries of three bytes each, all zero.
    EXPECT_EQ(std::vector<uint8_t>(48, 0), PaletteBytes(host.record));
    ASSERT_EQ(1, host.Run(FLTCMD_RELEASE));

    ReaderHost fresh;
    fresh.SetInput(FileWithBody(LayoutHeader(5, 8, 3, 7, 2)));
    ASSERT_EQ(1, fresh.Run(FLTCMD_QUERY));
    EXPECT_EQ(0, fresh.record.PaletteSize);
    EXPECT_EQ(nullptr, fresh.record.Palette);
    EXPECT_EQ(1, fresh.Run(FLTCMD_RELEASE));
}

TEST(QueryImage, SecondQueryDescribesAgainWithoutOpening)
{
    ReaderHost host;
    host.SetInput(SixteenColourFile());
    ASSERT_EQ(1, host.Run(FLTCMD_QUERY));
    // The count covers every recorded host callback, so an equal count after the second query
    // shows that it neither read nor allocated through the host.
    const size_t callsAfterOpen = host.calls.size();
    const uint8_t* palette = host.record.Palette;
    // Cleared so that the values checked below can come only from the second query.
    host.record.Width = 0;
    host.record.ImageSize = 0;
    EXPECT_EQ(1, host.Run(FLTCMD_QUERY));
    EXPECT_EQ(callsAfterOpen, host.calls.size());
    // The same pointer means the palette of the first open is still in use, not a new block.
    EXPECT_EQ(palette, host.record.Palette);
    EXPECT_EQ(38, host.record.Width);
    EXPECT_EQ(960, host.record.ImageSize);
    EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
}

TEST(QueryImage, QueryAfterAFailedOpenFailsWithoutOpeningAgain)
{
    ReaderHost host;
    PcxHeaderFields fields = LayoutHeader(5, 2, 2);  // no such layout
    host.SetInput(FileWithBody(fields));
    EXPECT_EQ(0, host.Run(FLTCMD_QUERY));
    EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
    // The failed open leaves its state attached. That is what the next query finds, and why a
    // release is needed before another file can be opened.
    ASSERT_NE(nullptr, host.record.FilterData);
    const size_t callsAfterOpen = host.calls.size();

    // Reset so that the second query has to report the error itself; 123 and 0 below are marks
    // that a description would overwrite.
    host.record.ErrorCode = 0;
    host.record.Width = 123;
    host.record.HostField12 = 0;
    EXPECT_EQ(0, host.Run(FLTCMD_QUERY));
    EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
    EXPECT_EQ(callsAfterOpen, host.calls.size());
    // Nothing of the half-filled state is described.
    EXPECT_EQ(123, host.record.Width);
    EXPECT_EQ(0, host.record.HostField12);

    // After the release the record opens afresh.
    EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
    host.SetInput(SixteenColourFile());
    host.record.ErrorCode = 0;
    EXPECT_EQ(1, host.Run(FLTCMD_QUERY));
    EXPECT_EQ(38, host.record.Width);
    EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
}

TEST(QueryImage, MissingTrailingPaletteStillDescribesTheImage)
{
    ReaderHost host;
    // 2000 zero bytes leave no marker byte 12 at 769 bytes from the end, where the 256-colour
    // palette would start.
    host.SetInput(FileWithBody(LayoutHeader(5, 8, 1, 640, 480), 2000));
    // The query succeeds although ErrorCode is set: here the code is a warning, and the image
    // comes with 256 black entries, 768 bytes.
    EXPECT_EQ(1, host.Run(FLTCMD_QUERY));
    EXPECT_EQ(FLTERR_FORMAT, host.record.ErrorCode);
    EXPECT_EQ(640, host.record.Width);
    EXPECT_EQ(307200, host.record.ImageSize);
    EXPECT_EQ(std::vector<uint8_t>(768, 0), PaletteBytes(host.record));
    EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
}

TEST(QueryImage, ReadFailureAtTheStartIsABadFile)
{
    ReaderHost host;
    host.SetInput(SixteenColourFile());
    // With 0 reads allowed, the very first one fails, before any header byte arrives.
    host.failReadsAfter = 0;
    host.failedReadResult = -1;
    EXPECT_EQ(0, host.Run(FLTCMD_QUERY));
    EXPECT_EQ(FLTERR_BADFILE, host.record.ErrorCode);
    EXPECT_EQ(1, host.Run(FLTCMD_RELEASE));
}

}  // namespace
