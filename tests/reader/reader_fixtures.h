// Helpers shared by the reader tests: a host that releases what the open
// attached, small header-only files and the palette as bytes.
#ifndef PCXFLT_TESTS_READER_READER_FIXTURES_H
#define PCXFLT_TESTS_READER_READER_FIXTURES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "commands.h"
#include "pcx_state.h"
#include "test_host.h"
#include "test_support.h"

// A test host whose record is released when the test ends, so that the
// sanitizer build sees every block the open attached come back. It first
// runs a command that does nothing through the filter's parts linked into
// this program, so that they have obtained the host's language module (and
// with it the compression texts) before a test calls OpenPcxFile directly.
class ReaderHost : public TestHost {
public:
    ReaderHost() { Run(&FilterEntry, 4); }
    ~ReaderHost() { ReleaseImage(&record); }
};

// A header for a `width` x `height` image at the given layout; bytes per
// line as a writer following the format would choose (even).
inline PcxHeaderFields LayoutHeader(uint8_t version, uint8_t bitsPerPlane, uint8_t planes,
                                  uint16_t width = 8, uint16_t height = 4)
{
    PcxHeaderFields fields;
    fields.version = version;
    fields.bitsPerPlane = bitsPerPlane;
    fields.planes = planes;
    fields.xMax = static_cast<uint16_t>(width - 1);
    fields.yMax = static_cast<uint16_t>(height - 1);
    const uint32_t bytes = (static_cast<uint32_t>(width) * bitsPerPlane + 7) / 8;
    fields.bytesPerLine = static_cast<uint16_t>((bytes + 1) / 2 * 2);
    return fields;
}

// The header followed by `bodyBytes` zero bytes (a body of literal zeros).
inline std::vector<uint8_t> FileWithBody(const PcxHeaderFields& fields, size_t bodyBytes = 64)
{
    std::vector<uint8_t> file = fields.Bytes();
    file.resize(file.size() + bodyBytes, 0);
    return file;
}

inline std::vector<uint8_t> PaletteBytes(const FLTCLIPDATA& record)
{
    if (record.Palette == nullptr || record.PaletteSize < 1) {
        return {};
    }
    return std::vector<uint8_t>(record.Palette, record.Palette + record.PaletteSize * 3);
}

// "0a141e" -> {0x0A, 0x14, 0x1E}
inline std::vector<uint8_t> HexBytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The SeekProc calls of the host as (offset, origin) pairs.
inline std::vector<std::vector<int64_t>> SeekArgs(const TestHost& host)
{
    std::vector<std::vector<int64_t>> args;
    for (const CallbackCall& call : host.CallsOf("SeekProc")) {
        args.push_back(call.args);
    }
    return args;
}

#endif
