// Whole-image imports compared pixel for pixel with an independent decoder,
// netpbm's pcxtoppm: the sample files from other programs, and files of
// every layout written by netpbm's ppmtopcx and by ImageMagick. The rows
// are expanded through the palette the filter gave the record.
//
// Run natively only: under wine there is no way to start the reference
// programs, and the same decoding is covered there by the synthetic tests.
#include <gtest/gtest.h>

#include <stdio.h>

#include <map>
#include <random>
#include <set>

#include "synthetic_images.h"

namespace {

// Full paths throughout, so ReferenceToolsMissing can test each tool as a plain file before a
// command is built from it.
const char kPcxToPpm[] = "/usr/bin/pcxtoppm";
const char kPpmToPcx[] = "/usr/bin/ppmtopcx";
// The full path: another program called convert comes first on PATH.
const char kConvert[] = "/usr/bin/convert";

// The common form both decoders are brought to before Difference compares them. ParsePpm fills rgb
// with exactly width * height * 3 bytes; DecodeWithFilter fills it from the rows that arrived, so
// there its length can disagree with the size.
struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // red, green, blue per pixel, top row first
};

// A binary PPM (P6, maxval 255).
bool ParsePpm(const std::string& data, RgbImage* image)
{
    size_t at = 0;
    // Width, height and maxval, in the order the header gives them.
    std::vector<long> fields;
    if (data.compare(0, 2, "P6") != 0) {
        return false;
    }
    at = 2;
    // Each round skips blanks and # comments, then reads one run of digits. For "P6\n# x\n37
    // 23\n255\n" the three rounds give 37, 23 and 255, and `at` ends on the newline after 255.
    while (fields.size() < 3 && at < data.size()) {
        while (at < data.size() && (isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
            if (data[at] == '#') {
                // Stops on the newline itself, which the enclosing loop then skips as whitespace.
                while (at < data.size() && data[at] != '\n') {
                    ++at;
                }
            } else {
                ++at;
            }
        }
        size_t end = at;
        while (end < data.size() && isdigit(static_cast<unsigned char>(data[end]))) {
            ++end;
        }
        // No digit here, either because of a stray character or because the data ended after the
        // blanks. Returning now also keeps std::stol from getting an empty string, on which it
        // throws.
        if (end == at) {
            return false;
        }
        fields.push_back(std::stol(data.substr(at, end - at)));
        at = end;
    }
    // With maxval 255 each sample is one byte, which the size computed below relies on. The test
    // on `at` makes sure there is a byte after maxval to step over.
    if (fields.size() != 3 || fields[2] != 255 || at >= data.size()) {
        return false;
    }
    ++at;  // the single whitespace byte after maxval
    image->width = static_cast<int32_t>(fields[0]);
    image->height = static_cast<int32_t>(fields[1]);
    // The cast comes first so that the product is formed in size_t and not in 32 bits. A 37 x 23
    // picture needs 2553 bytes.
    const size_t bytes = static_cast<size_t>(image->width) * image->height * 3;
    // A truncated picture fails here even if the program that wrote it reported success. Bytes
    // beyond the needed count are ignored. The subtraction cannot wrap, since `at` is at most
    // data.size().
    if (data.size() - at < bytes) {
        return false;
    }
    image->rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    return true;
}

// Single quotes make the shell take spaces and special characters in the path literally. The path
// must not contain a single quote itself.
std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// pcxtoppm's decode, or false when it fails (exit status or output).
bool DecodeWithPcxToPpm(const std::string& path, RgbImage* image)
{
    std::string output;
    // The exit status is tested before the output is parsed. Messages on stderr are discarded,
    // since callers report the failure in their own words.
    if (RunCommand(std::string(kPcxToPpm) + " " + Quoted(path) + " 2>/dev/null", &output) != 0) {
        return false;
    }
    return ParsePpm(output, image);
}

// The filter's whole-image import through FilterEntry, as red, green, blue.
bool DecodeWithFilter(const std::vector<uint8_t>& file, RgbImage* image, std::string* why)
{
    // A new host for each decode, so nothing carries over from an earlier query or import.
    ImportHost host(file);
    if (host.Run(FLTCMD_IMPORT) != 1) {
        *why = "import failed with " + std::to_string(host.record.ErrorCode);
        return false;
    }
    // Read after the import, as are the size and palette below: they describe the rows just
    // delivered.
    const int32_t depth = host.record.BitsPerPixel;
    image->width = host.record.Width;
    image->height = host.record.Height;
    image->rgb.clear();
    // Rows are appended in the order they were delivered. The comparison needs the top row first,
    // as in a PPM, so any other order would show up as differing pixels.
    for (const DeliveredRow& row : host.rows) {
        for (int32_t x = 0; x < row.widthPixels; ++x) {
            const uint32_t value = PixelOf(row.bytes, depth, x);
            // A 24-bit value holds red in its high byte: 0x112233 is stored as 11, 22, 33, the
            // byte order of a PPM.
            if (depth == 24) {
                image->rgb.push_back(static_cast<uint8_t>(value >> 16));
                image->rgb.push_back(static_cast<uint8_t>(value >> 8));
                image->rgb.push_back(static_cast<uint8_t>(value));
            } else if (static_cast<int32_t>(value) < host.record.PaletteSize) {
                // Palette entries take three bytes each, with blue first, so they are read
                // backwards to get red, green, blue. Value 5 starts at byte 15. The bound was
                // checked in the condition above.
                const uint8_t* entry = host.record.Palette + 3 * value;
                image->rgb.push_back(entry[2]);
                image->rgb.push_back(entry[1]);
                image->rgb.push_back(entry[0]);
            } else {
                *why = "pixel value beyond the palette";
                return false;
            }
        }
    }
    return true;
}

// Empty when the two agree, else where they first differ.
std::string Difference(const RgbImage& expected, const RgbImage& actual)
{
    // Must come first: the position reported at the end is worked out from the expected width,
    // which means nothing for a picture of another size.
    if (expected.width != actual.width || expected.height != actual.height) {
        return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + " x " +
               std::to_string(expected.height);
    }
    // Catches an import that announced the right size but delivered too few or too many pixels. It
    // also keeps the loop below, which runs over the expected bytes, inside the actual ones.
    if (expected.rgb.size() != actual.rgb.size()) {
        return "pixel count";
    }
    // `differing` counts pixels, not bytes, and `first` is a pixel index, so both advance once per
    // three bytes.
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < expected.rgb.size(); i += 3) {
        if (expected.rgb[i] != actual.rgb[i] || expected.rgb[i + 1] != actual.rgb[i + 1] ||
            expected.rgb[i + 2] != actual.rgb[i + 2]) {
            // The old count is tested, so just the first mismatch sets `first`; later ones are
            // counted.
            if (differing++ == 0) {
                first = i / 3;
            }
        }
    }
    if (differing == 0) {
        return "";
    }
    char text[160];
    // The pixel index becomes column and row: with width 37, pixel 80 is at (6, 2). The filter's
    // colour is printed before the expected one.
    snprintf(text, sizeof(text), "%zu pixels differ, first at (%zu, %zu): %02X%02X%02X, expected %02X%02X%02X",
             differing, first % expected.width, first / expected.width, actual.rgb[3 * first],
             actual.rgb[3 * first + 1], actual.rgb[3 * first + 2], expected.rgb[3 * first],
             expected.rgb[3 * first + 1], expected.rgb[3 * first + 2]);
    return text;
}

// Stops at the first missing tool and names it in `why`. The attribute is needed because the
// Windows form of the macro below does not call this function.
[[maybe_unused]] bool ReferenceToolsMissing(std::string* why)
{
    for (const char* tool : {kPcxToPpm, kPpmToPcx, kConvert}) {
        if (!FileExists(tool)) {
            *why = std::string(tool) + " is not installed (Debian packages netpbm and imagemagick)";
            return true;
        }
    }
    return false;
}

#if defined(_WIN32)
// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test body.
#define SKIP_WITHOUT_REFERENCE_TOOLS() GTEST_SKIP() << "reference decoders run natively only"
#else
// The do/while makes the expansion one statement that takes a semicolon, and keeps `missing` out
// of the test's own scope.
#define SKIP_WITHOUT_REFERENCE_TOOLS()         \
    do {                                       \
        std::string missing;                   \
        if (ReferenceToolsMissing(&missing)) { \
            SKIP_OR_FAIL(missing);             \
        }                                      \
    } while (0)
#endif

// Drops the exit status, so a caller sees a failed command just by its missing output.
// CorpusFiles, its one caller, uses it outside Windows, hence the attribute.
[[maybe_unused]] std::string Run(const std::string& command)
{
    std::string output;
    RunCommand(command, &output);
    return output;
}

// Where the filter's own rules knowingly give another picture than
// pcxtoppm, or pcxtoppm cannot read the file. Each stays listed only while
// it still differs (checked below).
const std::map<std::string, std::string>& CorpusExceptions()
{
    // Built on the first call and returned by reference, so the find() and end() of separate calls
    // belong to the same map. Keys are bare file names and must match in case.
    static const std::map<std::string, std::string> exceptions = {
        {"CGA_BW.PCX",
         "1 bit: this filter shows black and white whatever the header colour map says"},
        {"animals.pcx", "three 1-bit planes in a version 3 file: this filter takes the built-in table"},
        {"01r_00.pcx", "mislabelled (8 bits claimed, 12-byte lines, no trailing palette): "
                       "pcxtoppm refuses it"},
        {"GMARBLES.PCX", "pcxtoppm cannot read it (it stops with an unexpected end of file)"},
        {"pcx_overrun.bin", "pcxtoppm cannot read it (bytes per line too small, short body)"},
        {"pcx_overrun2.bin",
         "pcxtoppm cannot read it (bytes per line far too small: it writes a truncated image)"},
    };
    return exceptions;
}

std::vector<std::string> CorpusFiles()
{
    // Stays empty on Windows, where no listing can be run.
    std::vector<std::string> names;
#if !defined(_WIN32)
    // If the folder is missing, ls prints its complaint to stderr, which is dropped. The list is
    // then empty, and the test reports that there are no samples.
    const std::string listing = Run("ls -1 " + Quoted(CorpusDir()) + " 2>/dev/null");
    size_t start = 0;
    // Cuts the listing at newlines. For "a\nb\n" it takes "a" from 0, then "b" from 2, and ends
    // with start at 4. A last line without a newline is taken to the end of the text.
    while (start < listing.size()) {
        const size_t end = listing.find('\n', start);
        const std::string name = listing.substr(start, end == std::string::npos ? end : end - start);
        if (!name.empty() && name != "README.md") {
            names.push_back(name);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
#endif
    return names;
}

// True when the filter opens the file (the query succeeds).
bool Importable(const std::vector<uint8_t>& file)
{
    // Uses a host of its own, so the import that follows opens the file afresh instead of reusing
    // what this query opened.
    ImportHost host(file);
    return host.Run(FLTCMD_QUERY) == 1;
}

TEST(DifferentialCorpus, EveryImportableSampleMatchesPcxToPpm)
{
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const std::vector<std::string> names = CorpusFiles();
    if (names.empty()) {
        SKIP_OR_FAIL("no sample files at " + CorpusDir());
    }
    size_t compared = 0;
    std::set<std::string> exceptionsSeen;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = CorpusDir() + "/" + name;
        const std::vector<uint8_t> file = ReadFileBytes(path);
        // A file the query rejects is passed over without an error; the minimum count after the
        // loop guards against too many going this way. A file the query accepts must also import.
        if (!Importable(file)) {
            continue;
        }
        RgbImage mine;
        std::string why;
        ASSERT_TRUE(DecodeWithFilter(file, &mine, &why)) << why;
        RgbImage reference;
        // Kept and not asserted yet, because for a listed exception a failed read is an acceptable
        // outcome.
        const bool referenceRead = DecodeWithPcxToPpm(path, &reference);
        const auto exception = CorpusExceptions().find(name);
        if (exception != CorpusExceptions().end()) {
            exceptionsSeen.insert(name);
            // An exception holds if the reference failed or the pictures differ. Once the two
            // agree this fails, which forces the stale entry to be removed. Difference is not
            // reached when there is no reference picture.
            EXPECT_TRUE(!referenceRead || !Difference(reference, mine).empty())
                << "listed as an exception (" << exception->second << ") but now agrees";
            continue;
        }
        ASSERT_TRUE(referenceRead) << "pcxtoppm could not read it";
        EXPECT_EQ("", Difference(reference, mine));
        ++compared;
    }
    // Exceptions are not counted, so this asks for at least ten real comparisons.
    EXPECT_GE(compared, 10u) << "fewer sample files compared than the corpus holds";
    // The reverse check: an entry whose file is gone from the corpus, or that the query now
    // rejects, fails as well.
    for (const auto& exception : CorpusExceptions()) {
        EXPECT_TRUE(exceptionsSeen.count(exception.first) == 1)
            << exception.first << " is listed as an exception but was not imported";
    }
}

// A test image of `colours` colours (black and white for 2 unless
// `colouredPair`), written as a binary PPM.
std::string WriteSourceImage(const std::string& name, int32_t colours, int32_t width,
                             int32_t height, bool colouredPair = false)
{
    // The seed depends on colour count and width alone (2 colours at width 37 give 51), so each
    // run writes the same picture and a failure can be repeated.
    std::mt19937 random(static_cast<uint32_t>(colours * 7 + width));
    std::vector<uint32_t> palette;
    if (colours == 2 && !colouredPair) {
        palette = {0x000000, 0xFFFFFF};
    } else {
        for (int32_t i = 0; i < colours; ++i) {
            palette.push_back(static_cast<uint32_t>(random()) & 0xFFFFFF);
        }
    }
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Stretches of one colour for runs, and enough variety to use them all.
            const uint32_t index = colours > 256 ? static_cast<uint32_t>(random())
                                                 : static_cast<uint32_t>((x / 3 + (y / 2) * 5 + x * y) % colours);
            // Up to 256 colours the index follows a pattern: with 16 colours, x = 4 and y = 2 give
            // 1 + 5 + 8 = 14. Above 256 each pixel is a random 24-bit colour, so 5000 stands for
            // "more than a palette holds" and is not an exact count: 37 x 23 has just 851 pixels.
            const uint32_t colour = colours > 256 ? index & 0xFFFFFF : palette[index];
            ppm.push_back(static_cast<char>(colour >> 16));
            ppm.push_back(static_cast<char>((colour >> 8) & 0xFF));
            ppm.push_back(static_cast<char>(colour & 0xFF));
        }
    }
    const std::string path = ScratchDir() + name;
    WriteFileBytes(path, std::vector<uint8_t>(ppm.begin(), ppm.end()));
    return path;
}

// One writer command and the layout it should give. Each case is run at every size in the test
// below.
struct WriterCase {
    const char* writer;   // "ppmtopcx" or "convert"
    int32_t colours;
    // Goes into the shell command unquoted, so "-type palette" arrives as two arguments.
    const char* options;
    int32_t bitsPerPlane;  // the layout the writer is expected to choose
    int32_t planes;
    const char* exception;  // why the pictures differ, or null
};

TEST(DifferentialWriters, FilesOfEveryLayoutMatchPcxToPpm)
{
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const std::vector<WriterCase> cases = {
        {"ppmtopcx", 2, "", 1, 1, nullptr},
        {"ppmtopcx", 4, "", 1, 2, nullptr},
        {"ppmtopcx", 4, "-packed", 2, 1, nullptr},
        {"ppmtopcx", 8, "", 1, 3, nullptr},
        {"ppmtopcx", 4, "-planes=3", 1, 3, nullptr},
        {"ppmtopcx", 8, "-packed", 4, 1, nullptr},
        {"ppmtopcx", 16, "", 1, 4, nullptr},
        {"ppmtopcx", 16, "-planes=4", 1, 4, nullptr},
        {"ppmtopcx", 16, "-packed", 4, 1, nullptr},
        {"ppmtopcx", 16, "-8bit", 8, 1, nullptr},
        {"ppmtopcx", 256, "", 8, 1, nullptr},
        {"ppmtopcx", 16, "-24bit", 8, 3, nullptr},
        {"ppmtopcx", 5000, "", 8, 3, nullptr},
        {"ppmtopcx", 16, "-planes=1", 1, 1,
         "1 bit with a colour map: this filter shows black and white whatever it says"},
        {"convert", 5000, "", 8, 3, nullptr},
        {"convert", 16, "", 8, 3, nullptr},
        {"convert", 16, "-type palette", 8, 1, nullptr},
        {"convert", 256, "-colors 4", 8, 1, nullptr},
        {"convert", 5000, "-type palette", 8, 1, nullptr},
    };
    // Pairs of bits per plane and planes, taken from the headers really written and not from the
    // table.
    std::set<std::pair<int32_t, int32_t>> layouts;
    for (const WriterCase& c : cases) {
        // At 1 bit, 37 pixels end inside a fifth byte while 40 fill five bytes exactly; 1 x 5
        // tries the narrowest picture.
        for (const auto& size : std::vector<std::pair<int32_t, int32_t>>{{37, 23}, {40, 16}, {1, 5}}) {
            SCOPED_TRACE(testing::Message() << c.writer << " " << c.options << ", " << c.colours
                                            << " colours, " << size.first << " x " << size.second);
            const std::string stem = std::string(c.writer) + "-" + std::to_string(c.colours) + "-" +
                                     std::to_string(size.first) + "x" + std::to_string(size.second);
            const std::string source = WriteSourceImage(stem + ".ppm", c.colours, size.first, size.second);
            // Several cases share writer, colours and size and differ just in their options. The
            // hash keeps their outputs apart without putting spaces or dashes from the options
            // into the name.
            const std::string pcx = ScratchDir() + stem + "-" +
                                    std::to_string(std::hash<std::string>()(c.options)) + ".pcx";
            // ppmtopcx writes to standard output, which is redirected. convert takes the output as
            // its last argument, picks the format by the .pcx ending, and wants its options after
            // the input they apply to.
            const std::string command =
                std::string(c.writer) == "ppmtopcx"
                    ? std::string(kPpmToPcx) + " " + c.options + " " + Quoted(source) + " > " + Quoted(pcx)
                    : std::string(kConvert) + " " + Quoted(source) + " " + c.options + " " + Quoted(pcx);
            ASSERT_EQ(0, RunCommand(command + " 2>/dev/null")) << command;
            const std::vector<uint8_t> file = ReadFileBytes(pcx);
            // The header takes 128 bytes; its bytes 3 and 65 are read below.
            ASSERT_GE(file.size(), 128u);
            if (size.first > 1) {
                // Tiny images may get a smaller layout than asked for.
                EXPECT_EQ(c.bitsPerPlane, file[3]) << "the writer chose another layout";
                EXPECT_EQ(c.planes, file[65]) << "the writer chose another layout";
            }
            // Tiny images are recorded too, so a layout outside the final list fails the test
            // whichever size produced it.
            layouts.insert({file[3], file[65]});

            RgbImage mine, reference;
            std::string why;
            ASSERT_TRUE(DecodeWithFilter(file, &mine, &why)) << why;
            // Asserted for exceptions as well: in this test they may differ in the picture, but
            // both decoders must read the file.
            ASSERT_TRUE(DecodeWithPcxToPpm(pcx, &reference)) << "pcxtoppm could not read it";
            if (c.exception != nullptr) {
                // At 1 x 5 the pattern uses three of the 16 colours, so a difference is demanded
                // of the wider pictures alone.
                if (size.first > 1) {
                    EXPECT_NE("", Difference(reference, mine))
                        << "listed as an exception (" << c.exception << ") but agrees";
                }
                continue;
            }
            EXPECT_EQ("", Difference(reference, mine));
        }
    }
    // Every layout these writers produce: all of the filter's but eight planes.
    EXPECT_EQ((std::set<std::pair<int32_t, int32_t>>{
                  {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {4, 1}, {8, 1}, {8, 3}}),
              layouts);
}

}  // namespace
