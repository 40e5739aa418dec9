// pcxconv info: the query command's description of PCX files, with the
// header's own layout fields; every page of a DCX file.
#include <math.h>
#include <stdio.h>

#include "command_failure.h"
#include "dcx_container.h"
#include "dcx_pages.h"
#include "filter_conversation.h"
#include "filter_errors.h"
#include "filter_loader.h"
#include "image_import.h"
#include "input_file.h"
#include "json_text.h"
#include "query_warning.h"
#include "verbs.h"

namespace {

// Pixels per 1000 metres as whole dots per inch.
long long DotsPerInch(int32_t pixelsPerKm)
{
    // 1000 metres are 1,000,000 mm and an inch is 25.4 mm. For example, 11811000 gives 299.9994,
    // rounded to 300; an unknown resolution of 0 stays 0.
    return llround(pixelsPerKm * 25.4 / 1000000.0);
}

// One field in both forms.
struct Field {
    // Left empty for a field that belongs to the JSON form alone: PrintText skips it, while
    // JsonObject writes it all the same.
    std::string label;  // "bits per pixel"
    std::string text;   // "8"
    std::string key;    // "bits_per_pixel"
    // Inserted into the object as it stands, so it must already be valid JSON: strings go through
    // JsonString first.
    std::string json;   // 8
};

// The record's compression text in UTF-8 ("" when none).
std::string CompressionTextOf(const FLTCLIPDATA& record)
{
    std::string text;
    const WCHAR* wide = record.GetCompressionType();
    for (; wide != nullptr && *wide != 0; ++wide) {
        uint32_t code = static_cast<uint16_t>(*wide);
        // Joins a surrogate pair into one code point: D83D DE00 gives 10000 + (3D << 10) + 200 =
        // 1F600 (hexadecimal). Looking at wide[1] stays within the text, because the current unit
        // is not the terminator. The extra step below skips the second half.
        if (code >= 0xD800 && code < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(wide[1]) - 0xDC00);
            ++wide;
        }
        // The code point's size picks one to four bytes: a lead byte with the top bits, then six
        // bits in each following byte. E9, for instance, becomes C3 A9.
        if (code < 0x80) {
            text.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            text.push_back(static_cast<char>(0xC0 | code >> 6));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | code >> 12));
            text.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | code >> 18));
            text.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return text;
}

// Queries the filter once and turns the answer into the list that both output forms share; the
// order of the list is the order of the output.
std::vector<Field> FieldsOfPcx(const LoadedFilter& filter, InputFile* input)
{
    InputFileSource source(input);
    FilterImage image;
    std::string compression;
    const ConversationResult result =
        DescribePcx(filter.module, &source, &image,
                    [&compression](const FLTCLIPDATA& record) {
                        // Converted inside the callback, the one place here where the record
                        // itself is at hand.
                        compression = CompressionTextOf(record);
                    });
    // Tests whether the image was described, not whether the status is clean: a query that ended
    // with a code but did describe the image is still shown, and the code is passed to the warning
    // below.
    if (!result.described) {
        CheckConversationStop(std::string(), input);
        FailWithFilterCode(input->name, ImportErrorText(result.filterCode), result.filterCode);
    }
    CheckInputErrors(*input);
    WarnAboutQueryCode(input->name, image.queryCode);
    // The header's own fields only when all of it is there.
    const PcxLayout header = image.layout.complete ? image.layout : PcxLayout();

    const int32_t paletteSize = image.paletteSize;  // 0 for true colour
    auto number = [](const char* label, const char* key, long long value) {
        return Field{label, std::to_string(value), key, std::to_string(value)};
    };
    // The two forms differ in places. A missing compression text reads "(none given)" but is null
    // in JSON, and three planes of 8 bits read "3 x 8 bits" on one line but become the two JSON
    // members planes and bits_per_plane.
    std::vector<Field> fields = {
        number("width", "width", image.width),
        number("height", "height", image.height),
        number("bits per pixel", "bits_per_pixel", image.bitsPerPixel),
        number("file bits per pixel", "file_bits_per_pixel", image.sourceBitsPerPixel),
        number("palette size", "palette_size", paletteSize),
        number("horizontal dpi", "horizontal_dpi", DotsPerInch(image.xPixelsPerKm)),
        number("vertical dpi", "vertical_dpi", DotsPerInch(image.yPixelsPerKm)),
        Field{"compression", compression.empty() ? "(none given)" : compression, "compression",
              compression.empty() ? "null" : JsonString(compression)},
        number("version", "version", header.version),
        Field{"planes", std::to_string(header.planes) + " x " + std::to_string(header.bitsPerPlane) +
                            (header.bitsPerPlane == 1 ? " bit" : " bits"),
              "planes", std::to_string(header.planes)},
        Field{"", "", "bits_per_plane", std::to_string(header.bitsPerPlane)},
        number("bytes per line", "bytes_per_line", header.bytesPerLine),
        Field{"origin", std::to_string(header.left) + "," + std::to_string(header.top), "origin",
              "[" + std::to_string(header.left) + ", " + std::to_string(header.top) + "]"},
    };
    // Built as nested arrays for JSON only: black and white give [[0, 0, 0], [255, 255, 255]], and
    // an image without a palette gives [].
    std::string palette = "[";
    for (int32_t i = 0; i < paletteSize; ++i) {
        const uint8_t* c = image.paletteRgb + 3 * i;
        palette += std::string(i == 0 ? "" : ", ") + "[" + std::to_string(c[0]) + ", " +
                   std::to_string(c[1]) + ", " + std::to_string(c[2]) + "]";
    }
    fields.push_back(Field{"", "", "palette", palette + "]"});
    return fields;
}

// `first` is a ready-made member such as "page": 2, or empty.
std::string JsonObject(const std::vector<Field>& fields, const std::string& first)
{
    std::string object = "{" + first;
    for (const Field& field : fields) {
        // A length above 1 means something already follows the opening brace, so a comma is
        // needed; this covers an empty `first` as well.
        object += (object.size() > 1 ? ", " : "") + JsonString(field.key) + ": " + field.json;
    }
    return object + "}";
}

void PrintText(const std::vector<Field>& fields, const std::string& prefix)
{
    for (const Field& field : fields) {
        if (!field.label.empty()) {
            printf("%s%s: %s\n", prefix.c_str(), field.label.c_str(), field.text.c_str());
        }
    }
}

// Describes one file on standard output; returns its JSON form. A DCX
// file's bad pages leave their problem in `problem` (the others are
// described).
std::string DescribeFile(const CommandLine& line, const LoadedFilter& filter, const std::string& path,
                         bool several, std::string* problem)
{
    // Text is printed as soon as each image is described, whereas JSON is only returned, so that
    // the caller can wrap several files in one array.
    InputFile input;
    DcxTable table;
    const bool dcx = OpenPcxOrDcxFile(line, path, &input, &table);
    const std::string fileKey = several ? "\"file\": " + JsonString(input.name) : std::string();
    if (!dcx) {
        const std::vector<Field> fields = FieldsOfPcx(filter, &input);
        if (!line.json) {
            if (several) {
                printf("file: %s\n", input.name.c_str());
            }
            PrintText(fields, "");
        }
        return JsonObject(fields, fileKey);
    }
    // Page 0 stands for all pages. A number past the table is an error for the whole file, thrown
    // before anything is printed for it.
    if (line.page != 0 && static_cast<size_t>(line.page) > table.pages.size()) {
        Fail(input.name + ": has " + std::to_string(table.pages.size()) +
             " pages; there is no page " + std::to_string(line.page));
    }
    if (!line.json) {
        if (several) {
            printf("file: %s\n", input.name.c_str());
        }
        printf("pages: %zu\n", table.pages.size());
    }
    std::string pages;
    // Begins with the problems found in the table itself; those of single pages are added in page
    // order.
    std::vector<std::string> problems = table.problems;
    for (const DcxPage& page : table.pages) {
        if (line.page != 0 && page.number != line.page) {
            continue;
        }
        const std::string name = "page " + std::to_string(page.number);
        // A problem and being unusable are separate: a page may have its problem noted and still
        // be described below.
        if (!page.problem.empty()) {
            problems.push_back(name + " " + page.problem);
        }
        if (!page.usable) {
            continue;
        }
        // One page's ordinary failure is noted and the loop goes on to the next. A failure with
        // another exit status ends the whole command.
        try {
            InputFile pageInput;
            OpenDcxPage(&input, page, &pageInput);
            const std::vector<Field> fields = FieldsOfPcx(filter, &pageInput);
            if (!line.json) {
                PrintText(fields, name + ": ");
            }
            pages += std::string(pages.empty() ? "" : ", ") +
                     JsonObject(fields, "\"page\": " + std::to_string(page.number));
        } catch (const CommandFailure& failure) {
            if (failure.exitStatus != kExitFailure) {
                throw;
            }
            // The problems are printed later behind the file's name, so a message that already
            // starts with it loses it here: "a.dcx page 2: ..." is kept as "page 2: ...".
            const std::string prefix = input.name + " " + name;
            problems.push_back(failure.message.compare(0, prefix.size(), prefix) == 0
                                   ? failure.message.substr(input.name.size() + 1)
                                   : failure.message);
        }
    }
    // Prints all but the last problem, which goes to the caller through `problem` so that it can
    // mark the run as failed. Writing i + 1 < size, not i < size - 1, keeps an empty list from
    // wrapping around.
    for (size_t i = 0; i + 1 < problems.size(); ++i) {
        fprintf(stderr, "pcxconv: %s: %s\n", input.name.c_str(), problems[i].c_str());
    }
    // The count is that of the table, so it can exceed the number of objects in "pages" when one
    // page was chosen or some could not be described.
    const std::string object = "{" + fileKey + (fileKey.empty() ? "" : ", ") +
                               "\"container\": \"DCX\", \"page_count\": " +
                               std::to_string(table.pages.size()) + ", \"pages\": [" + pages + "]}";
    if (!problems.empty()) {
        *problem = input.name + ": " + problems.back();
    }
    return object;
}

}  // namespace

int RunInfo(const CommandLine& line)
{
    LoadedFilter filter;
    LoadFilter(line.filterPath, &filter);
    const bool several = line.operands.size() > 1;
    bool failed = false;
    std::vector<std::string> objects;
    for (size_t i = 0; i < line.operands.size(); ++i) {
        if (several && !line.json && i > 0) {
            printf("\n");
        }
        try {
            std::string problem;
            objects.push_back(DescribeFile(line, filter, line.operands[i], several, &problem));
            if (!problem.empty()) {
                // Standard output is buffered; flushing it first keeps the message after the text
                // it belongs to when both streams go to the same place.
                fflush(stdout);
                fprintf(stderr, "pcxconv: %s\n", problem.c_str());
                failed = true;
            }
        } catch (const CommandFailure& failure) {
            // With a single file the failure goes on to the caller. With several, an ordinary one
            // is reported here and the remaining files are still described.
            if (!several || failure.exitStatus != kExitFailure) {
                throw;
            }
            fflush(stdout);
            fprintf(stderr, "pcxconv: %s\n", failure.message.c_str());
            failed = true;
        }
    }
    if (line.json) {
        // Goes by the number of files asked for, not of those described, so a reader gets an array
        // even if one file or none succeeded.
        if (several) {
            printf("[");
            for (size_t i = 0; i < objects.size(); ++i) {
                printf("%s%s", i == 0 ? "" : ",\n ", objects[i].c_str());
            }
            printf("]\n");
        } else if (!objects.empty()) {
            printf("%s\n", objects[0].c_str());
        }
    }
    // A write error on buffered output may not show until this flush, so it turns an otherwise
    // successful run into a failure.
    if (fflush(stdout) != 0) {
        return kExitFailure;
    }
    return failed ? kExitFailure : kExitSuccess;
}
