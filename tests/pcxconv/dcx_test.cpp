// DCX files end to end: pages read as their own PCX files (multi-page files
// assembled here from sample pages, and the sample hopper.dcx against
// ImageMagick), pages written and read back by ImageMagick and by the
// program, and broken offset tables told page by page.
#include <gtest/gtest.h>

#include <algorithm>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// Drives pcxconv with multi-page DCX files in both directions. For reading, sample PCX files are
// packed behind an offset table and each imported page is compared with the import of its own
// file. For writing, four made pictures are exported together, the table's bytes are examined, and
// the pages are read back by pcxconv and ImageMagick. Damaged tables come last: the import must
// fail by status yet still deliver the pages that can be used, and check must report the same
// message.
TEST(PcxconvDcx, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

const uint32_t kMagic = 987654321u;

// Stores the value low byte first, as DCX does: 4100, or 0x1004, becomes 04 10 00 00. The four
// bytes must already exist, as the vector is not grown.
void PutWord(std::vector<uint8_t>* bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A DCX file of `pages` behind a full table of 1024 entries; `offsets`,
// when given, replaces the table's entries (a 0 is added after them when
// there is room).
std::vector<uint8_t> DcxOf(const std::vector<std::vector<uint8_t>>& pages,
                           std::vector<uint32_t>* offsets = nullptr)
{
    // The signature and 1024 entries take 4100 bytes, which is where the first page starts.
    // Entries left at zero end the list.
    std::vector<uint8_t> file(4 + 4 * 1024, 0);
    PutWord(&file, 0, kMagic);
    std::vector<uint32_t> starts;
    for (const std::vector<uint8_t>& page : pages) {
        // The start is noted before the page is appended, while the file's size is still the
        // offset of its first byte.
        starts.push_back(static_cast<uint32_t>(file.size()));
        file.insert(file.end(), page.begin(), page.end());
    }
    // This must be a copy taken before the swap below; a reference to the caller's vector would
    // then yield the real starts instead of the offsets to be written.
    const std::vector<uint32_t> table = offsets != nullptr ? *offsets : starts;
    if (offsets != nullptr) {
        offsets->swap(starts);  // hand back where the pages really are
    }
    // Stopping at 1024 keeps a longer list from running over the first page.
    for (size_t i = 0; i < table.size() && i < 1024; ++i) {
        PutWord(&file, 4 + 4 * i, table[i]);
    }
    return file;
}

bool HaveCorpus()
{
    // One file stands for the whole corpus.
    return FileExists(CorpusDir() + "/rose.pcx");
}

std::string Corpus(const char* name)
{
    return CorpusDir() + "/" + name;
}

// The order sets the page numbers the tests rely on: CGA_BW.PCX is page 3 and input.pcx page 4.
const char* const kPages[] = {"rose.pcx", "animals.pcx", "CGA_BW.PCX", "input.pcx"};

std::vector<std::vector<uint8_t>> SamplePages()
{
    std::vector<std::vector<uint8_t>> pages;
    for (const char* name : kPages) {
        pages.push_back(ReadFileBytes(Corpus(name)));
    }
    return pages;
}

// ImageMagick counts pages from 0 and pcxconv from 1, so index 0 belongs to page 1. The command's
// status is not passed on; a caller has to judge by the picture it gets.
RgbImage ImageMagickPage(const std::string& dcx, int index)
{
    RgbImage image;
    std::string ppm;
    // Asking for depth 8 fixes the samples at one byte each, whatever the page's own depth, so
    // they compare directly with an RgbImage.
    RunCommand("convert " + ShellQuote(dcx + "[" + std::to_string(index) + "]") + " -depth 8 ppm:-",
               &ppm);
    ParsePnm(ppm, &image);
    return image;
}

}  // namespace

TEST(PcxconvDcx, PagesImportAsTheirOwnFiles)
{
    if (!HaveCorpus()) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    const std::string dir = FreshDir("dcx-read");
    ASSERT_TRUE(WriteFileBytes(dir + "multi.dcx", DcxOf(SamplePages())));
    // One output name for several pages: the number goes before the extension, giving out-1.png to
    // out-4.png. The batch form with -o takes the name from the input instead, as multi-1.png.
    ProgramRun run = RunPcxconv("import " + ShellQuote(dir + "multi.dcx") + " " + ShellQuote(dir + "out.png"));
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunPcxconv("import " + ShellQuote(dir + "multi.dcx") + " -o " + ShellQuote(dir + "batch"));
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(kPages[i]);
        const std::string page = std::to_string(i + 1);
        ASSERT_EQ(RunPcxconv("import " + ShellQuote(Corpus(kPages[i])) + " " +
                             ShellQuote(dir + "single.png")).status, 0);
        // Whole PNG files are compared, so whatever else they record has to agree too, not just
        // the pixels.
        const std::vector<uint8_t> single = ReadFileBytes(dir + "single.png");
        EXPECT_EQ(ReadFileBytes(dir + "out-" + page + ".png"), single);
        EXPECT_EQ(ReadFileBytes(dir + "batch/multi-" + page + ".png"), single);
        run = RunPcxconv("import " + ShellQuote(dir + "multi.dcx") + " " +
                         ShellQuote(dir + "picked.png") + " --page " + page);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFileBytes(dir + "picked.png"), single);
    }
    // Four pages must give four files; a fifth would mean the zero entry had not ended the table.
    EXPECT_FALSE(FileExists(dir + "out-5.png"));

    run = RunPcxconv("info " + ShellQuote(dir + "multi.dcx"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The nine characters are the entire first line, so the page count has to lead the output.
    EXPECT_EQ(run.out.compare(0, 9, "pages: 4\n"), 0) << run.out;
    EXPECT_NE(run.out.find("page 3: width: 640\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("page 4: bits per pixel: 24\n"), std::string::npos) << run.out;
    run = RunPcxconv("import " + ShellQuote(dir + "multi.dcx") + " " + ShellQuote(dir + "x.png") +
                     " --page 5");
    // Asking for a page beyond the last is an error, not an empty success.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no page 5"), std::string::npos) << run.err;
}

TEST(PcxconvDcx, SampleDcxMatchesImageMagick)
{
    if (!HaveCorpus() || !HaveReferenceTool("convert") || !HaveReferenceTool("pngtopnm")) {
        SKIP_OR_FAIL("needs the corpus, ImageMagick and netpbm");
    }
    const std::string dir = FreshDir("dcx-hopper");
    const ProgramRun run = RunPcxconv("import " + ShellQuote(Corpus("hopper.dcx")) + " " + ShellQuote(dir + "h.png"));
    ASSERT_EQ(run.status, 0) << run.err;
    RgbImage ours;
    ASSERT_TRUE(DecodePngWithNetpbm(dir + "h-1.png", &ours));
    const RgbImage theirs = ImageMagickPage(Corpus("hopper.dcx"), 0);
    // Makes sure that ImageMagick delivered a picture before it serves as the reference.
    ASSERT_GT(theirs.width, 0);
    EXPECT_TRUE(ours == theirs) << FirstDifference(ours, theirs);
}

TEST(PcxconvDcx, WrittenPagesReadBackInImageMagickAndHere)
{
    if (!HaveReferenceTool("convert")) {
        SKIP_OR_FAIL("ImageMagick's convert is not installed");
    }
    const std::string dir = FreshDir("dcx-write");
    // A page of each depth: black and white, 16 colours, 200, true colour.
    std::vector<RgbImage> images;
    const int colours[] = {2, 16, 200, 1000};
    for (int i = 0; i < 4; ++i) {
        RgbImage image;
        // The widths 13, 23, 33 and 43 are all odd, so lines need padding at each depth, and the
        // differing sizes would expose swapped pages.
        image.width = 13 + 10 * i;
        image.height = 7 + i;
        for (int32_t p = 0; p < image.width * image.height; ++p) {
            // 7 shares no factor with any of the counts, so c runs through all values before it
            // repeats. The first three pages get their full 2, 16 and 200 colours. The last has 43
            // x 10 = 430 pixels, each of a different colour, which is more than a 256-colour
            // palette can hold.
            const int c = p * 7 % colours[i];
            const uint8_t grey = c == 0 ? 0 : 255;
            image.rgb.push_back(colours[i] == 2 ? grey : static_cast<uint8_t>(c * 16));
            image.rgb.push_back(colours[i] == 2 ? grey : static_cast<uint8_t>(c / 4));
            image.rgb.push_back(colours[i] == 2 ? grey : static_cast<uint8_t>(255 - c % 200));
        }
        ASSERT_TRUE(WritePpmFile(dir + "in" + std::to_string(i) + ".ppm", image));
        images.push_back(image);
    }
    ProgramRun run = RunPcxconv("export " + ShellQuote(dir + "in0.ppm") + " " + ShellQuote(dir + "in1.ppm") +
                                " " + ShellQuote(dir + "in2.ppm") + " " + ShellQuote(dir + "in3.ppm") + " " +
                                ShellQuote(dir + "out.dcx"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> file = ReadFileBytes(dir + "out.dcx");
    // Has to stop the test here if it fails, because the checks below index into the table.
    ASSERT_GT(file.size(), 4100u);
    // The top byte is widened first, as shifting a byte of 0x80 or more by 24 would not fit an
    // int.
    EXPECT_EQ(file[0] | file[1] << 8 | file[2] << 16 | uint32_t{file[3]} << 24, kMagic);
    EXPECT_EQ(file[4] | file[5] << 8, 4100);  // the first page right after the table
    // Entry n lies at 4 + 4n, so byte 20 begins the fifth entry, the first unused one.
    EXPECT_EQ(file[20] | file[21] | file[22] | file[23], 0);  // the table ends after 4

    run = RunPcxconv("import " + ShellQuote(dir + "out.dcx") + " " + ShellQuote(dir + "back.ppm"));
    ASSERT_EQ(run.status, 0) << run.err;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        RgbImage ours;
        ASSERT_TRUE(ReadPnmFile(dir + "back-" + std::to_string(i + 1) + ".ppm", &ours));
        // No depth was asked for, so the export must choose one for each page that loses nothing.
        EXPECT_TRUE(ours == images[i]) << FirstDifference(ours, images[i]);
        if (i == 0) {
            continue;  // ImageMagick 6.9.11 shows every 1-bit PCX file inverted
        }
        const RgbImage theirs = ImageMagickPage(dir + "out.dcx", i);
        EXPECT_TRUE(theirs == images[i]) << FirstDifference(theirs, images[i]);
    }
    // A page that cannot be exported fails the whole file: nothing written.
    ASSERT_TRUE(WriteFileBytes(dir + "bad.ppm", {'P', '6', '\n', '9'}));
    run = RunPcxconv("export " + ShellQuote(dir + "in0.ppm") + " " + ShellQuote(dir + "bad.ppm") + " " +
                     ShellQuote(dir + "bad.dcx"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.ppm"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(dir + "bad.dcx"));
    // A DCX needs its table written last: not to a pipe.
    run = RunShell(ShellQuote(PcxconvPath()) + " export " + ShellQuote(dir + "in0.ppm") + " " +
                   ShellQuote(dir + "in1.ppm") + " - --format pcx | cat > /dev/null");
    // Only the message is tested: the status of a pipeline is that of its last command, here cat.
    EXPECT_NE(run.err.find("name the output .dcx"), std::string::npos) << run.err;
}

TEST(PcxconvDcx, BrokenTablesNameThePageAndKeepTheGoodPages)
{
    if (!HaveCorpus()) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    const std::string dir = FreshDir("dcx-broken");
    const std::vector<std::vector<uint8_t>> pages = {ReadFileBytes(Corpus("rose.pcx")),
                                                     ReadFileBytes(Corpus("animals.pcx"))};
    std::vector<uint32_t> real;
    // The file itself is thrown away; the call serves only to fill real with the offsets, which
    // every table below is built from.
    DcxOf(pages, &real);  // where the two pages start
    const uint32_t a = real[0];
    const uint32_t b = real[1];
    const struct {
        const char* what;
        std::vector<uint32_t> table;
        const char* message;
        // Pages are numbered by their place in the table, even when an earlier one is unusable. In
        // the overlapping case the second entry repeats the first, so pages 1 and 3 are written
        // and the number 2 is left out.
        std::vector<int> written;  // pages converted all the same
    } cases[] = {
        {"past the end", {a, b, 9999999}, "page 3 starts past the end of the file", {1, 2}},
        {"out of order", {b, a}, "page 2 is out of order", {1, 2}},
        {"overlapping", {a, a, b}, "page 2 overlaps page 1", {1, 3}},
        {"inside the table", {8, b}, "page 1 starts inside the offset table", {2}},
        {"no pages", {}, "the offset table lists no pages", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // DcxOf swaps the real starts into the vector it is given, and the case itself is const.
        std::vector<uint32_t> table = c.table;
        // The case's index in the array names its folder, so files from one case cannot be counted
        // in the next.
        const std::string sub = FreshDir(std::string("dcx-broken-") + std::to_string(&c - cases));
        ASSERT_TRUE(WriteFileBytes(sub + "bad.dcx", DcxOf(pages, &table)));
        const ProgramRun run = RunPcxconv("import " + ShellQuote(sub + "bad.dcx") + " " + ShellQuote(sub + "p.png"));
        // The status is 1 even when usable pages were converted, so a caller can tell that the
        // result is incomplete.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        std::vector<std::string> expected = {"bad.dcx"};
        for (int page : c.written) {
            expected.push_back("p-" + std::to_string(page) + ".png");
        }
        std::vector<std::string> entries = FolderEntries(sub);
        std::sort(entries.begin(), entries.end());
        std::sort(expected.begin(), expected.end());
        // Compares the complete folder: each good page is there, and no file was left behind for a
        // bad one.
        EXPECT_EQ(entries, expected);
        const ProgramRun check = RunPcxconv("check " + ShellQuote(sub + "bad.dcx"));
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.out.find(std::string(": error: ") + c.message), std::string::npos) << check.out;
    }
    // More than 1023 pages: the table has no end within its 1024 entries.
    std::vector<uint32_t> full(1024, a);
    for (size_t i = 0; i < full.size(); ++i) {
        // The entries run from 4100 to 5123, rising and never zero, so nothing ends the list. That
        // is the limit: one of the 1024 entries is needed for the closing zero, which leaves 1023
        // for pages.
        full[i] = static_cast<uint32_t>(4100 + i);
    }
    ASSERT_TRUE(WriteFileBytes(dir + "many.dcx", DcxOf(pages, &full)));
    const ProgramRun run = RunPcxconv("check " + ShellQuote(dir + "many.dcx"));
    EXPECT_EQ(run.status, 1);
    // The output is shortened on failure, as a table this full may produce a great many findings.
    EXPECT_NE(run.out.find("more than 1023 pages"), std::string::npos) << run.out.substr(0, 400);
}

#endif  // _WIN32
