// pcxconv info: the query command's description of a PCX file.
#include <math.h>
#include <stdio.h>

#include "filter_errors.h"
#include "filter_loader.h"
#include "host_session.h"
#include "input_file.h"
#include "query_warning.h"
#include "verbs.h"

namespace {

// Pixels per 1000 metres as whole dots per inch.
long long DotsPerInch(int32_t pixelsPerKm)
{
    return llround(pixelsPerKm * 25.4 / 1000000.0);
}

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (u < 0x20) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04x", u);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

int RunInfo(const CommandLine& line)
{
    LoadedFilter filter;
    LoadFilter(line.filterPath, &filter);
    InputFile input;
    OpenInputFile(line.operands[0], &input);

    HostSession session;
    StartHostSession(&session, filter.entry);
    session.input = &input;
    ReleaseOnExit release{&session};

    const int32_t described = RunFilterCommand(&session, FLTCMD_QUERY);
    const FLTCLIPDATA& record = session.record;
    if (!described) {
        FailFilterCommand(session, input.name, ImportErrorText(record.ErrorCode),
                          record.ErrorCode);
    }
    CheckInputErrors(input);
    WarnAboutQueryCode(input.name, record.ErrorCode);

    const std::string compression = CompressionTextOf(record);
    // A true-colour image has no palette, whatever the record held before.
    const int32_t paletteSize = record.BitsPerPixel == 24 ? 0 : record.PaletteSize;
    if (line.json) {
        printf("{\"width\": %d, \"height\": %d, \"bits_per_pixel\": %d, "
               "\"file_bits_per_pixel\": %d, \"palette_size\": %d, \"horizontal_dpi\": %lld, "
               "\"vertical_dpi\": %lld, \"compression\": %s}\n",
               record.Width, record.Height, record.BitsPerPixel, record.SourceBitsPerPixel,
               paletteSize, DotsPerInch(record.XResolution), DotsPerInch(record.YResolution),
               compression.empty() ? "null" : JsonString(compression).c_str());
    } else {
        printf("width: %d\n", record.Width);
        printf("height: %d\n", record.Height);
        printf("bits per pixel: %d\n", record.BitsPerPixel);
        printf("file bits per pixel: %d\n", record.SourceBitsPerPixel);
        printf("palette size: %d\n", paletteSize);
        printf("horizontal dpi: %lld\n", DotsPerInch(record.XResolution));
        printf("vertical dpi: %lld\n", DotsPerInch(record.YResolution));
        printf("compression: %s\n", compression.empty() ? "(none given)" : compression.c_str());
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
