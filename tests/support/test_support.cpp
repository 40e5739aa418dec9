/*
 * Gives the test programs their surroundings and their input: settings from the environment,
 * whole-file reads and writes, PCX files built in memory, and shell commands. MakePcxFile joins
 * the header from Bytes() with lines coded by RleEncodeLine, and HaveProgram asks the shell
 * through RunCommand. Failures come back as return values, not as test failures, so the caller has
 * to check them. The one state kept between calls is the folder name in ScratchDir.
 */
#include "test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>

#if defined(_WIN32)
#include <direct.h>
#include <process.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// Only the exact text "true" counts; "1" or "TRUE" does not.
bool RunningUnderCi()
{
    const char* ci = getenv("CI");
    return ci != nullptr && strcmp(ci, "true") == 0;
}

std::string CorpusDir()
{
    const char* overridden = getenv("PCX_CORPUS");
    // A variable that is set but empty counts as unset.
    if (overridden != nullptr && *overridden != 0) {
        return overridden;
    }
    return PCXFLT_CORPUS_DEFAULT;
}

std::string SourceDir()
{
    return PCXFLT_SOURCE_DIR;
}

bool FileExists(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    fclose(file);
    return true;
}

// A file that cannot be opened gives an empty vector, just as an empty file does; use FileExists
// to tell them apart.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ScratchDir()
{
    // Named and created on the first call, then the same for the rest of the run. The process id
    // keeps programs running side by side apart.
    static std::string dir;
    if (dir.empty()) {
#if defined(_WIN32)
        const char* temp = getenv("TEMP");
        dir = std::string(temp != nullptr ? temp : ".") + "\\pcxflt-tests-" +
              std::to_string(_getpid());
        _mkdir(dir.c_str());
        dir += "\\";
#else
        const char* temp = getenv("TMPDIR");
        dir = std::string(temp != nullptr ? temp : "/tmp") + "/pcxflt-tests-" +
              std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        // The trailing separator lets callers append a bare file name.
        dir += "/";
#endif
    }
    return dir;
}

std::vector<uint8_t> PcxHeaderFields::Bytes() const
{
    // Bytes without a field, such as 64 and those from 70 on, stay 0.
    std::vector<uint8_t> header(128, 0);
    auto word = [&header](int offset, uint16_t value) {
        // Low byte first: 300 (0x012C) is stored as 0x2C, 0x01.
        header[offset] = static_cast<uint8_t>(value & 0xFF);
        header[offset + 1] = static_cast<uint8_t>(value >> 8);
    };
    header[0] = manufacturer;
    header[1] = version;
    header[2] = encoding;
    header[3] = bitsPerPlane;
    word(4, xMin);
    word(6, yMin);
    word(8, xMax);
    word(10, yMax);
    word(12, horizontalDpi);
    word(14, verticalDpi);
    memcpy(&header[16], colourMap, 48);
    header[65] = planes;
    word(66, bytesPerLine);
    word(68, paletteInfo);
    return header;
}

std::vector<uint8_t> RleEncodeLine(const std::vector<uint8_t>& line)
{
    std::vector<uint8_t> coded;
    size_t i = 0;
    while (i < line.size()) {
        size_t run = 1;
        // The count has only the low six bits of its byte, hence at most 63: 70 equal bytes v
        // become 0xFF v, 0xC7 v.
        while (i + run < line.size() && line[i + run] == line[i] && run < 63) {
            ++run;
        }
        // A lone byte of 0xC0 or more would be read as a count, so 0xC1 is written as 0xC1 0xC1.
        if (run == 1 && line[i] < 0xC0) {
            coded.push_back(line[i]);
        } else {
            coded.push_back(static_cast<uint8_t>(0xC0 | run));
            coded.push_back(line[i]);
        }
        i += run;
    }
    return coded;
}

std::vector<uint8_t> MakePcxFile(const PcxHeaderFields& header,
                                 const std::vector<std::vector<uint8_t>>& planeLines,
                                 const std::vector<uint8_t>* trailingPaletteRgb)
{
    std::vector<uint8_t> file = header.Bytes();
    for (const auto& line : planeLines) {
        const std::vector<uint8_t> coded = RleEncodeLine(line);
        file.insert(file.end(), coded.begin(), coded.end());
    }
    if (trailingPaletteRgb != nullptr) {
        file.push_back(12);
        std::vector<uint8_t> palette = *trailingPaletteRgb;
        // Exactly 768 bytes, padded with black or cut, keep the marker 12 at 769 bytes from the
        // end, where readers look for it.
        palette.resize(768, 0);
        file.insert(file.end(), palette.begin(), palette.end());
    }
    return file;
}

int RunCommand(const std::string& command, std::string* output)
{
#if defined(_WIN32)
    (void)command;
    (void)output;
    return -1;
#else
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::string captured;
    char buffer[65536];
    size_t got;
    // Reads until the command closes its output, so it cannot block on a full pipe while pclose
    // waits for it.
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        captured.append(buffer, got);
    }
    const int status = pclose(pipe);
    if (output != nullptr) {
        *output = captured;
    }
    // A command ended by a signal gives -1 too; one the shell cannot find gives the shell's own
    // status, 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

bool HaveProgram(const std::string& name)
{
#if defined(_WIN32)
    (void)name;
    return false;
#else
    return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
#endif
}
