// An open file set up by hand, for testing the decoder, the skipper and the
// assembly routines without going through the open: a private state with
// the given layout and a real input stream over a test host whose file is
// 128 header bytes (zeros) followed by the given body.
#ifndef PCXFLT_TESTS_IMPORT_DECODER_FIXTURE_H
#define PCXFLT_TESTS_IMPORT_DECODER_FIXTURE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "decoder_level.h"
#include "pcx_state.h"
#include "test_host.h"

struct ManualLayout {
    int32_t planes = 1;
    int32_t bitsPerPlane = 8;
    int32_t bytesPerLine = 1;
};

class ManualOpenFile {
public:
    ManualOpenFile(const std::vector<uint8_t>& body, const ManualLayout& layout,
                   int32_t maxBytesPerRead = 0);
    ~ManualOpenFile();  // releases the state and the stream

    FLTCLIPDATA* record() { return &host.record; }
    PcxState* state() { return GetPcxState(&host.record); }
    PcxInputStream* stream() { return state()->Stream; }
    // A line store of the size the decoder asks for this layout.
    uint8_t* lineStore();

    std::vector<uint8_t> lines;

    TestHost host;
};

// ReadProc and SeekProc calls of the log, as text ("R2048 S128,0 ...").
std::string InputCallLog(const TestHost& host);

std::string Hex(const std::vector<uint8_t>& bytes);

// The decoder levels this machine runs, lowest first, and a guard that
// holds decoding at one of them while it lives.
std::vector<DecoderLevel> DecoderLevelsHere();
const char* DecoderLevelName(DecoderLevel level);

class ScopedDecoderLevel {
public:
    explicit ScopedDecoderLevel(DecoderLevel level) { SetDecoderLevelCeiling(level); }
    ~ScopedDecoderLevel() { ClearDecoderLevelCeiling(); }
    ScopedDecoderLevel(const ScopedDecoderLevel&) = delete;
    ScopedDecoderLevel& operator=(const ScopedDecoderLevel&) = delete;
};
std::vector<uint8_t> Bytes(std::initializer_list<int> values);

#endif
