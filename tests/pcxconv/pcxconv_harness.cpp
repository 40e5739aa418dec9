/*
 * Runs pcxconv and other tools for the tests and supplies the pictures they are compared on.
 * Commands go through RunShell, which collects status, output and messages by way of scratch
 * files. PatternFixture makes pixel values and palettes, from which PcxFileOf encodes a file and
 * ExpectedColours independently works out the picture a reader should see; a change to the pixel
 * layout has to be made in both. The PNM and PNG readers turn results back into values that can be
 * compared. StartPcxconv alone returns while the program may still be running.
 */
#include "pcxconv_harness.h"

#if !defined(_WIN32)

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint32_t BigEndian32(const uint8_t* bytes)
{
    // Each shifted byte is widened to unsigned first, since a plain int would overflow its sign
    // bit for a first byte of 0x80 or more. Bytes 00 00 01 2C give 300.
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           bytes[3];
}

// The fixed 16-colour table of versions 0 and 3, as red, green, blue.
const uint8_t kBuiltInPalette[48] = {
    0,   0,   0,   64,  64,  0,   0,   0,   192, 64,  64,  255, 0,   192, 0,   64,
    255, 64,  0,   192, 192, 64,  255, 255, 192, 0,   0,   255, 64,  64,  192, 0,
    192, 255, 64,  255, 192, 192, 0,   255, 255, 64,  192, 192, 192, 255, 255, 255,
};

// Decides between the file's own colours and the fixed ones. Versions other than 2 and 5 fall back
// to the built-in table or to a grey ramp, depending on the depth.
bool HasColourMap(int version)
{
    return version == 2 || version == 5;
}

}  // namespace

// Looks for the program beside the test executable, so the working directory does not matter.
std::string PcxconvPath()
{
    char path[PATH_MAX] = {0};
    // readlink adds no terminating zero, so the returned length bounds the string. On failure the
    // folder becomes empty: find_last_of gives npos, and npos + 1 wraps to 0, which leaves the
    // bare name pcxconv.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    return folder + "pcxconv";
}

// Inside single quotes the shell treats every character literally except the quote itself. That
// one is written by closing the string, adding an escaped quote and opening it again, so it's
// becomes 'it'\''s'.
std::string ShellQuote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// The parentheses make the redirections cover the whole command line, pipes and background jobs
// included. Standard input is /dev/null unless the command redirects it, so nothing waits for a
// terminal. The counter gives each run its own file names, but it is not guarded, so calls must
// not overlap between threads.
ProgramRun RunShell(const std::string& commandLine)
{
    static int runs = 0;
    const std::string base = ScratchDir() + "run-" + std::to_string(++runs);
    const std::string outPath = base + ".out";
    const std::string errPath = base + ".err";
    ProgramRun run;
    run.status = RunCommand("( " + commandLine + " ) >" + ShellQuote(outPath) + " 2>" +
                            ShellQuote(errPath) + " </dev/null");
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

ProgramRun RunPcxconv(const std::string& arguments)
{
    return RunShell(ShellQuote(PcxconvPath()) + " " + arguments);
}

long PeakMemoryKb(const std::vector<std::string>& arguments, int wantedStatus)
{
    // Python starts the program: a child forked from this test would begin
    // as a copy of it and count that in its peak.
    std::string list;
    for (const std::string& argument : arguments) {
        list += " " + ShellQuote(argument);
    }
    // The script sits in double quotes for the shell, so it must not contain double quotes, dollar
    // signs or backquotes. The program and its arguments follow as separate words and reach Python
    // as sys.argv[1:]. On Linux ru_maxrss is in kilobytes, and RUSAGE_CHILDREN gives the largest
    // child that has been waited for.
    const ProgramRun run = RunShell(
        "/usr/bin/python3 -c \"import resource, subprocess, sys; "
        "done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL); "
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if done.returncode == " +
        std::to_string(wantedStatus) + " else -1)\" " + list);
    // Returns -1 when Python fails or the program ends with another status than the wanted one.
    // Callers have to test for a positive value first, because -1 would pass any upper limit.
    return run.status == 0 ? atol(run.out.c_str()) : -1;
}

// Returns the process ID without waiting, or -1 if the fork failed. The caller has to wait for the
// child, which is what makes it possible to send it signals meanwhile.
int StartPcxconv(const std::vector<std::string>& arguments, const std::string& messages)
{
    const std::string program = PcxconvPath();
    // The array only borrows the characters of program and arguments, so both must live until the
    // exec. execv asks for non-const pointers but does not change the strings.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (freopen(messages.c_str(), "w", stderr) == nullptr) {
            // Leaves with _exit so that the child does not flush stdio buffers or run exit
            // handlers copied from the test process.
            _exit(126);
        }
        // Faults the tests send must leave no core file behind.
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed; 127 is also what a shell reports for a command it cannot
        // find.
        _exit(127);
    }
    return child;
}

// Clears what an earlier run may have left, then creates the folder. The returned name ends in a
// slash, so callers append file names directly.
std::string FreshDir(const std::string& name)
{
    const std::string dir = ScratchDir() + name;
    RunCommand("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
    return dir + "/";
}

void RemoveDir(const std::string& dir)
{
    RunCommand("rm -rf " + ShellQuote(dir));
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        // A folder that cannot be opened looks the same as an empty one.
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Only the two standard entries are dropped; other names starting with a dot are kept, so
        // hidden temporary files are noticed.
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

void ExpectFolderHolds(const std::string& folder, std::vector<std::string> names)
{
    std::vector<std::string> entries = FolderEntries(folder);
    std::sort(entries.begin(), entries.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entries, names);
}

bool OneLine(const std::string& text)
{
    // True for "a\n", where the newline is at index 1 of 2. False for "a", for "a\nb\n" and for
    // empty text, whose size - 1 would otherwise wrap to npos and match.
    return !text.empty() && text.find('\n') == text.size() - 1;
}

bool HaveReferenceTool(const std::string& name)
{
    return HaveProgram(name);
}

bool HavePillow()
{
    // Tries the import with the same interpreter path the test scripts use, so a module installed
    // for another Python does not count.
    return RunCommand("/usr/bin/python3 -c 'import PIL.Image' >/dev/null 2>&1") == 0;
}

bool operator==(const RgbImage& a, const RgbImage& b)
{
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

std::string FirstDifference(const RgbImage& a, const RgbImage& b)
{
    // Sizes are compared first because the loops below use the bounds of a for both pictures.
    if (a.width != b.width || a.height != b.height) {
        return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    }
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            if (memcmp(p, q, 3) != 0) {
                char text[160];
                snprintf(text, sizeof(text), "pixel (%d, %d): %d,%d,%d against %d,%d,%d", x, y,
                         p[0], p[1], p[2], q[0], q[1], q[2]);
                return text;
            }
        }
    }
    return "none";
}

std::vector<uint8_t> PamRaster(const std::vector<uint8_t>& pam)
{
    const std::string text(pam.begin(), pam.end());
    const size_t end = text.find("ENDHDR\n");
    // The 7 is the length of "ENDHDR\n". A missing header end gives an empty result, as does a
    // header with nothing after it.
    return end == std::string::npos ? std::vector<uint8_t>()
                                    : std::vector<uint8_t>(pam.begin() + end + 7, pam.end());
}

// Reads the binary forms P4 (bitmap), P5 (grey) and P6 (colour) and expands each of them to three
// bytes per pixel, so pictures from different tools can be compared directly.
bool ParsePnm(const std::string& bytes, RgbImage* image)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '4' || bytes[1] > '6') {
        return false;
    }
    const char kind = bytes[1];
    size_t at = 2;
    long values[3] = {0, 0, 1};
    // A bitmap header has only width and height; the others add the maximum sample value.
    const int wanted = kind == '4' ? 2 : 3;
    for (int i = 0; i < wanted; ++i) {
        while (at < bytes.size() && (isspace(static_cast<unsigned char>(bytes[at])) ||
                                     bytes[at] == '#')) {
            if (bytes[at] == '#') {
                // Stops on the newline, which the outer loop then skips as ordinary whitespace.
                while (at < bytes.size() && bytes[at] != '\n') {
                    ++at;
                }
            } else {
                ++at;
            }
        }
        long value = 0;
        bool digits = false;
        while (at < bytes.size() && isdigit(static_cast<unsigned char>(bytes[at]))) {
            value = value * 10 + (bytes[at++] - '0');
            digits = true;
        }
        if (!digits) {
            return false;
        }
        values[i] = value;
    }
    ++at;  // the single whitespace before the raster
    // Samples are copied without scaling, so only a maximum of 255 is accepted.
    if (kind != '4' && values[2] != 255) {
        return false;
    }
    image->width = static_cast<int32_t>(values[0]);
    image->height = static_cast<int32_t>(values[1]);
    const size_t pixels = static_cast<size_t>(image->width) * image->height;
    // From here on the caller's picture has been changed, even if the function still returns
    // false.
    image->rgb.assign(pixels * 3, 0);
    const uint8_t* raster = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    const size_t left = bytes.size() - at;
    if (kind == '6') {
        if (left < pixels * 3) {
            return false;
        }
        memcpy(image->rgb.data(), raster, pixels * 3);
    } else if (kind == '5') {
        if (left < pixels) {
            return false;
        }
        for (size_t i = 0; i < pixels; ++i) {
            memset(&image->rgb[3 * i], raster[i], 3);
        }
    } else {
        // Bitmap rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes.
        const size_t rowBytes = (static_cast<size_t>(image->width) + 7) / 8;
        if (left < rowBytes * image->height) {
            return false;
        }
        for (int32_t y = 0; y < image->height; ++y) {
            for (int32_t x = 0; x < image->width; ++x) {
                // The leftmost pixel is the highest bit, and a set bit means black. Pixel 10 is in
                // byte 1, shifted right by 7 - 2 = 5.
                const bool black = (raster[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
                memset(&image->rgb[3 * (static_cast<size_t>(y) * image->width + x)],
                       black ? 0 : 255, 3);
            }
        }
    }
    return true;
}

bool ReadPnmFile(const std::string& path, RgbImage* image)
{
    return ParsePnm(ReadText(path), image);
}

bool WritePpmFile(const std::string& path, const RgbImage& image)
{
    std::string bytes = "P6\n" + std::to_string(image.width) + " " +
                        std::to_string(image.height) + "\n255\n";
    // The raster is written as it is, so rgb must hold exactly width x height x 3 bytes for the
    // header to be true.
    bytes.append(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size());
    return WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool DecodePngWithNetpbm(const std::string& path, RgbImage* image)
{
    const ProgramRun run = RunShell("pngtopnm " + ShellQuote(path) + " | ppmtoppm");
    return run.status == 0 && ParsePnm(run.out, image);
}

bool DecodePcxWithNetpbm(const std::string& path, RgbImage* image)
{
    const ProgramRun run = RunShell("pcxtoppm " + ShellQuote(path));
    return run.status == 0 && ParsePnm(run.out, image);
}

// Walks the chunks up to IEND and fills in only the fields whose chunks occur; the rest keep the
// caller's values. Returns true only if a header chunk was seen.
bool ReadPngChunks(const std::string& path, PngChunks* chunks)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || memcmp(bytes.data(), kSignature, 8) != 0) {
        return false;
    }
    size_t at = 8;
    bool sawHeader = false;
    // A chunk is 4 bytes of length, 4 of type, the data and a 4-byte checksum, so 12 bytes must
    // remain even for one without data.
    while (at + 12 <= bytes.size()) {
        const uint32_t length = BigEndian32(&bytes[at]);
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        if (at + 12 + length > bytes.size()) {
            return false;
        }
        const uint8_t* data = &bytes[at + 8];
        if (type == "IHDR" && length >= 13) {
            chunks->width = BigEndian32(data);
            chunks->height = BigEndian32(data + 4);
            chunks->bitDepth = data[8];
            chunks->colourType = data[9];
            sawHeader = true;
        } else if (type == "PLTE") {
            chunks->plte.assign(data, data + length);
        } else if (type == "pHYs" && length >= 9) {
            chunks->hasPhys = true;
            chunks->physX = BigEndian32(data);
            chunks->physY = BigEndian32(data + 4);
            chunks->physUnit = data[8];
        } else if (type == "IEND") {
            break;
        }
        // The header chunk at offset 8 with 13 data bytes leads to the next one at 8 + 12 + 13 =
        // 33.
        at += 12 + length;
    }
    return sawHeader;
}

PcxFixture PatternFixture(int bitsPerPlane, int planes, int version, int32_t width,
                          int32_t height)
{
    PcxFixture fixture;
    fixture.bitsPerPlane = bitsPerPlane;
    fixture.planes = planes;
    fixture.version = version;
    fixture.width = width;
    fixture.height = height;
    const bool trueColour = bitsPerPlane == 8 && planes == 3;
    // Capped at 256 values. Four one-bit planes give 16 and three give 8; the cap is reached by
    // 24-bit fixtures, which do not use the number.
    const uint32_t colours = 1u << (bitsPerPlane * planes > 8 ? 8 : bitsPerPlane * planes);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (trueColour) {
                // Runs along x, and every value somewhere, 0xC0 and up included.
                fixture.pixels.push_back(uint32_t((x / 3 * 37 + y) & 255) << 16 |
                                         uint32_t((y * 11 + x / 5) & 255) << 8 |
                                         uint32_t(((x + y) * 5) & 255));
            } else {
                // Pairs of equal pixels in the first row give the encoder runs, and the x * y term
                // breaks them up further down. With 16 colours, x = 5 and y = 2 give 2 + 10 + 10 =
                // 22, stored as 6.
                fixture.pixels.push_back((uint32_t(x / 2) + uint32_t(y) * 5 + uint32_t(x) * y) %
                                         colours);
            }
        }
    }
    // Entry 0 is 15, 255, 1 and entry 1 is 31, 242, 8, so these colours differ from the built-in
    // table and from a grey ramp, and a palette taken from the wrong place shows.
    fixture.colourMap.resize(48);
    for (int i = 0; i < 16; ++i) {
        fixture.colourMap[3 * i] = static_cast<uint8_t>(i * 16 + 15);
        fixture.colourMap[3 * i + 1] = static_cast<uint8_t>(255 - i * 13);
        fixture.colourMap[3 * i + 2] = static_cast<uint8_t>(i * 7 + 1);
    }
    fixture.trailingRgb.resize(768);
    for (int i = 0; i < 256; ++i) {
        fixture.trailingRgb[3 * i] = static_cast<uint8_t>(i);
        fixture.trailingRgb[3 * i + 1] = static_cast<uint8_t>(255 - i);
        // Wraps on purpose of the cast: entry 100 gives 307, stored as 51.
        fixture.trailingRgb[3 * i + 2] = static_cast<uint8_t>(i * 3 + 7);
    }
    return fixture;
}

std::vector<uint8_t> PcxFileOf(const PcxFixture& fixture)
{
    const bool trueColour = fixture.bitsPerPlane == 8 && fixture.planes == 3;
    int bytesPerLine = (fixture.width * fixture.bitsPerPlane + 7) / 8;
    // Lines are made even in length: 5 pixels of 8 bits take 5 bytes and are stored as 6, the last
    // one zero.
    bytesPerLine += bytesPerLine % 2;
    PcxHeaderFields header;
    header.version = static_cast<uint8_t>(fixture.version);
    header.bitsPerPlane = static_cast<uint8_t>(fixture.bitsPerPlane);
    header.planes = static_cast<uint8_t>(fixture.planes);
    // The header holds the last coordinate and not the size, so a width of 4000 is stored as 3999.
    // The width and height must be at least 1.
    header.xMax = static_cast<uint16_t>(fixture.width - 1);
    header.yMax = static_cast<uint16_t>(fixture.height - 1);
    header.bytesPerLine = static_cast<uint16_t>(bytesPerLine);
    header.horizontalDpi = fixture.dpi;
    header.verticalDpi = fixture.dpi;
    memcpy(header.colourMap, fixture.colourMap.data(), 48);
    std::vector<std::vector<uint8_t>> lines;
    for (int32_t y = 0; y < fixture.height; ++y) {
        // All planes of one row are stored before the next row begins.
        for (int p = 0; p < fixture.planes; ++p) {
            std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine), 0);
            for (int32_t x = 0; x < fixture.width; ++x) {
                const uint32_t pixel = fixture.pixels[static_cast<size_t>(y) * fixture.width + x];
                if (trueColour) {
                    // Plane 0 takes red from bits 16 to 23, plane 1 green and plane 2 blue.
                    line[x] = static_cast<uint8_t>(pixel >> (16 - 8 * p));
                } else if (fixture.planes == 1) {
                    const int bit = x * fixture.bitsPerPlane;
                    // Pixels are packed from the high bits down. With 2 bits each, pixel 5 starts
                    // at bit 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4.
                    line[bit / 8] |= static_cast<uint8_t>(pixel << (8 - fixture.bitsPerPlane - bit % 8));
                } else if ((pixel >> p) & 1) {
                    // Plane p carries bit p of the value, so a pixel of 5 sets its bit in planes 0
                    // and 2.
                    line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                }
            }
            lines.push_back(line);
        }
    }
    const bool trailing = fixture.planes == 1 && fixture.bitsPerPlane == 8;
    return MakePcxFile(header, lines, trailing ? &fixture.trailingRgb : nullptr);
}

// Three one-bit planes hold 3 bits but are expected as 4, the next depth with a palette of its own
// here.
int ExpectedBitsPerPixel(const PcxFixture& fixture)
{
    if (fixture.planes == 1) {
        return fixture.bitsPerPlane;
    }
    if (fixture.planes == 3 && fixture.bitsPerPlane == 8) {
        return 24;
    }
    return fixture.planes == 8 ? 8 : 4;
}

std::vector<uint8_t> ExpectedPalette(const PcxFixture& fixture)
{
    const int depth = ExpectedBitsPerPixel(fixture);
    std::vector<uint8_t> palette;
    if (depth == 24) {
        return palette;
    }
    const int entries = 1 << depth;
    for (int i = 0; i < entries; ++i) {
        uint8_t rgb[3] = {0, 0, 0};
        if (depth == 1) {
            // Two-colour pictures are black and white even if the header has a colour map.
            memset(rgb, i == 0 ? 0 : 255, 3);
        } else if (depth == 2) {
            if (HasColourMap(fixture.version)) {
                memcpy(rgb, &fixture.colourMap[3 * i], 3);
            } else {
                // Spreads the four values evenly over grey: 0, 85, 170 and 255.
                memset(rgb, 0x55 * i, 3);
            }
        } else if (depth == 4) {
            if (!HasColourMap(fixture.version)) {
                memcpy(rgb, &kBuiltInPalette[3 * i], 3);
            } else if (fixture.planes == 3) {
                // Three planes give the even pixel values; value 2j shows entry j.
                memcpy(rgb, &fixture.colourMap[3 * (i / 2)], 3);
            } else {
                memcpy(rgb, &fixture.colourMap[3 * i], 3);
            }
        } else if (fixture.planes == 1 && HasColourMap(fixture.version)) {
            memcpy(rgb, &fixture.trailingRgb[3 * i], 3);
        } else {
            // Eight planes, or a version without colours of its own, give a grey ramp where value
            // i is the level i.
            memset(rgb, i, 3);
        }
        palette.insert(palette.end(), rgb, rgb + 3);
    }
    return palette;
}

RgbImage ExpectedColours(const PcxFixture& fixture)
{
    RgbImage image;
    image.width = fixture.width;
    image.height = fixture.height;
    const std::vector<uint8_t> palette = ExpectedPalette(fixture);
    for (uint32_t pixel : fixture.pixels) {
        // An empty palette marks true colour, where the pixel itself is red, green and blue from
        // the high byte down.
        if (palette.empty()) {
            image.rgb.push_back(static_cast<uint8_t>(pixel >> 16));
            image.rgb.push_back(static_cast<uint8_t>(pixel >> 8));
            image.rgb.push_back(static_cast<uint8_t>(pixel));
            continue;
        }
        // Three one-bit planes hold bits 1 to 3 of the pixel value.
        const uint32_t value = fixture.planes == 3 ? pixel * 2 : pixel;
        // Pixel 7 of a three-plane picture becomes value 14, for which ExpectedPalette holds entry
        // 7 of the colour map, or entry 14 of the built-in table.
        image.rgb.insert(image.rgb.end(), &palette[3 * value], &palette[3 * value] + 3);
    }
    return image;
}

#endif  // !_WIN32
