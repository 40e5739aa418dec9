/*
 * Builds an open image by hand over an in-memory test host, and turns bytes and host calls into
 * text that tests can compare. The constructor links host, state and stream through the host's
 * record, so the accessors and the destructor all reach them from there. The remaining functions
 * are free helpers that keep no state.
 */
#include "decoder_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "commands.h"
#include "scan_line_decoder.h"

ManualOpenFile::ManualOpenFile(const std::vector<uint8_t>& body, const ManualLayout& layout,
                               int32_t maxBytesPerRead)
{
    // The zeroed header puts body[0] at file offset 128.
    std::vector<uint8_t> file(128 + body.size(), 0);
    std::copy(body.begin(), body.end(), file.begin() + 128);
    host.SetInput(file);
    host.maxBytesPerRead = maxBytesPerRead;
    PcxState* state = static_cast<PcxState*>(calloc(1, sizeof(PcxState)));
    host.record.FilterData = state;
    state->Stream = CreatePcxInputStream(&host.record);
    state->Planes = layout.planes;
    state->BitsPerPlane = layout.bitsPerPlane;
    state->BytesPerLine = layout.bytesPerLine;
    state->Width = 1;
    state->Height = 1;
    state->Opened = 1;
    // Cleared last, so that a test's log and error code hold nothing from the setup.
    host.calls.clear();
    host.record.ErrorCode = 0;
}

ManualOpenFile::~ManualOpenFile()
{
    ReleaseImage(&host.record);
}

uint8_t* ManualOpenFile::lineStore()
{
    // Each call refills the store with 0xEE and may move it, so an earlier pointer must not be
    // kept. The extra byte keeps the vector from being empty.
    lines.assign(static_cast<size_t>(ScanLineStoreBytes(state())) + 1, 0xEE);
    return lines.data();
}

std::string InputCallLog(const TestHost& host)
{
    std::string log;
    for (const CallbackCall& call : host.calls) {
        char text[64];
        if (call.name == "ReadProc") {
            snprintf(text, sizeof(text), "R%lld ", static_cast<long long>(call.args[0]));
        } else if (call.name == "SeekProc") {
            snprintf(text, sizeof(text), "S%lld,%lld ", static_cast<long long>(call.args[0]),
                     static_cast<long long>(call.args[1]));
        } else {
            // Other callbacks leave no trace in the text. Every entry ends in a space, the last
            // one too: a seek to 128 with origin 0 gives "S128,0 ".
            continue;
        }
        log += text;
    }
    return log;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(digits, sizeof(digits), "%02X", bytes[i]);
        if (i > 0) {
            text += ' ';
        }
        text += digits;
    }
    return text;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int value : values) {
        // Only the low 8 bits are kept; taking ints lets callers write 0xC3 without a cast.
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

std::vector<DecoderLevel> DecoderLevelsHere()
{
    std::vector<DecoderLevel> levels;
    // Counts up from 0, so the enumerators must stay consecutive and in ascending order.
    for (int32_t level = 0; level <= static_cast<int32_t>(SupportedDecoderLevel()); ++level) {
        levels.push_back(static_cast<DecoderLevel>(level));
    }
    return levels;
}

const char* DecoderLevelName(DecoderLevel level)
{
    switch (level) {
    case DecoderLevel::Plain:
        return "plain";
    case DecoderLevel::Sse2:
        return "SSE2";
    case DecoderLevel::Ssse3:
        return "SSSE3";
    case DecoderLevel::Avx2:
        return "AVX2";
    }
    return "?";
}
