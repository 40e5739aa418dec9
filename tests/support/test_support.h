// Shared helpers of the test programs: sample files, building small PCX
// files, and the rule that a missing prerequisite skips outside CI but
// fails under CI.
#ifndef PCXFLT_TESTS_SUPPORT_TEST_SUPPORT_H
#define PCXFLT_TESTS_SUPPORT_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

// True when running under CI (CI=true), where nothing may be skipped.
bool RunningUnderCi();

// Skips the current test with `why`, or fails it under CI. Use as
//   if (!available) { SKIP_OR_FAIL("no corpus at " + dir); }
#define SKIP_OR_FAIL(why)                                   \
    do {                                                    \
        if (RunningUnderCi()) {                             \
            FAIL() << "required under CI: " << (why);       \
        } else {                                            \
            GTEST_SKIP() << (why);                          \
        }                                                   \
    } while (0)

// The folder of sample files from other programs (PCX_CORPUS overrides).
std::string CorpusDir();
// The project's source folder (for examples/ and fuzz/crashers/).
std::string SourceDir();
bool FileExists(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// A fresh, empty scratch folder for this test program.
std::string ScratchDir();

// A PCX header with the common fields; Bytes() gives the 128 bytes.
struct PcxHeaderFields {
    uint8_t manufacturer = 10;
    uint8_t version = 5;
    uint8_t encoding = 1;
    uint8_t bitsPerPlane = 8;
    uint16_t xMin = 0;
    uint16_t yMin = 0;
    uint16_t xMax = 0;
    uint16_t yMax = 0;
    uint16_t horizontalDpi = 72;
    uint16_t verticalDpi = 72;
    uint8_t colourMap[48] = {0};
    uint8_t planes = 1;
    uint16_t bytesPerLine = 0;
    uint16_t paletteInfo = 1;

    std::vector<uint8_t> Bytes() const;
};

// A simple run-length coder for test fixtures: runs of 2 and more, and
// single bytes of 0xC0 and up, become count/value pairs; runs never cross
// the end of the given line.
std::vector<uint8_t> RleEncodeLine(const std::vector<uint8_t>& line);

// A whole PCX file: header, the given plane lines (already split into scan
// lines of planes x bytesPerLine each, top row first) run-length coded line
// by line, and optionally a trailing palette of 256 red, green, blue entries.
std::vector<uint8_t> MakePcxFile(const PcxHeaderFields& header,
                                 const std::vector<std::vector<uint8_t>>& planeLines,
                                 const std::vector<uint8_t>* trailingPaletteRgb = nullptr);

// Runs a program and captures its standard output; returns its exit status
// (-1 when it could not be run). Native builds only.
int RunCommand(const std::string& command, std::string* output = nullptr);
// True when the program is on PATH.
bool HaveProgram(const std::string& name);

#endif
