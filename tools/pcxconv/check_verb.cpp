// pcxconv check: what a careful reader finds in PCX and DCX files, one line
// per finding, and what the filter makes of each file.
#include <stdio.h>

#include "check_pcx_structure.h"
#include "command_failure.h"
#include "dcx_container.h"
#include "filter_conversation.h"
#include "filter_errors.h"
#include "filter_loader.h"
#include "image_import.h"
#include "input_file.h"
#include "json_text.h"
#include "verbs.h"

namespace {

// The input as the structure check reads it: in windows, front to back,
// so that memory stays small whatever the file's size.
CheckedBytes BytesOf(InputFile* input)
{
    CheckedBytes bytes;
    bytes.size = InputSize(input);
    // The function keeps the pointer, so the input must outlive the returned value. Each call
    // seeks first, because the windowed walk and the single-byte reads near the end share one
    // input position.
    bytes.read = [input](uint64_t offset, uint8_t* buffer, size_t count) {
        if (!SeekInput(input, static_cast<int64_t>(offset), 0)) {
            // A failed seek counts as nothing read, which the structure check handles like a file
            // that has shrunk.
            return size_t(0);
        }
        const size_t got = ReadInput(input, buffer, count);
        CheckInputErrors(*input);
        return got;
    };
    return bytes;
}

// The filter's open step on the input: its refusal, if any, as a finding.
void CheckWithFilter(const LoadedFilter& filter, InputFile* input, std::vector<CheckFinding>* findings)
{
    InputFileSource source(input);
    FilterImage image;
    const ConversationResult result = DescribePcx(filter.module, &source, &image);
    if (!result.described) {
        const int32_t code = result.filterCode;
        // Placed at the front to keep errors ahead of notes. The caller gets here only when the
        // list holds no error, so no other error is pushed back.
        findings->insert(findings->begin(),
                         CheckFinding{true, "the filter refuses it: " + ImportErrorText(code) + " " +
                                                FilterErrorTag(code)});
    }
}

// Runs the structure check first and asks the filter only if that found no error, so a damaged
// file is not reported a second time through the filter's refusal. Notes alone do not hold the
// filter back.
std::vector<CheckFinding> CheckPcx(const LoadedFilter& filter, InputFile* input)
{
    std::vector<CheckFinding> findings = CheckPcxStructure(BytesOf(input));
    bool anyError = false;
    for (const CheckFinding& finding : findings) {
        anyError = anyError || finding.error;
    }
    if (!anyError) {
        // The structure looks sound: the filter must agree.
        CheckWithFilter(filter, input, &findings);
    }
    return findings;
}

// Treats the input as a single PCX file when no DCX table can be read from it. Otherwise the
// container's problems come first, then each usable page is checked as a PCX file of its own.
// Errors lead within a page's findings, but not across the whole list.
std::vector<CheckFinding> CheckFile(const LoadedFilter& filter, const std::string& path)
{
    InputFile input;
    OpenInputFile(path, &input);
    DcxTable table;
    if (!ReadDcxTable(&input, &table)) {
        return CheckPcx(filter, &input);
    }
    std::vector<CheckFinding> findings;
    for (const std::string& problem : DcxProblems(table)) {
        findings.push_back(CheckFinding{true, problem});
    }
    for (const DcxPage& page : table.pages) {
        if (!page.usable) {
            // A page skipped here gets no findings of its own, so only the container's problems
            // can tell of it.
            continue;
        }
        InputFile pageInput;
        OpenDcxPage(&input, page, &pageInput);
        const std::string name = "page " + std::to_string(page.number) + ": ";
        for (CheckFinding finding : CheckPcx(filter, &pageInput)) {
            finding.text = name + finding.text;
            findings.push_back(finding);
        }
    }
    return findings;
}

}  // namespace

// Checks the operands in turn with one loaded filter, printing text as it goes or gathering JSON
// to print at the end. A file that cannot be read becomes an error finding, and the remaining
// files are still checked.
int RunCheck(const CommandLine& line)
{
    LoadedFilter filter;
    LoadFilter(line.filterPath, &filter);
    bool anyError = false;
    std::string json = "[";
    for (const std::string& path : line.operands) {
        std::vector<CheckFinding> findings;
        try {
            findings = CheckFile(filter, path);
        } catch (const CommandFailure& failure) {
            if (failure.exitStatus != kExitFailure) {
                // Other exit statuses end the whole command, and any JSON gathered so far is not
                // printed.
                throw;
            }
            // A file that cannot be read: its message names it already.
            const std::string prefix = path + ": ";
            // The path is cut off the message because the output adds it again: "a.pcx: cannot
            // open" becomes "cannot open".
            const bool named = failure.message.compare(0, prefix.size(), prefix) == 0;
            findings.push_back(CheckFinding{true, named ? failure.message.substr(prefix.size())
                                                        : failure.message});
        }
        std::string errors;
        std::string notes;
        for (const CheckFinding& finding : findings) {
            anyError = anyError || finding.error;
            std::string& list = finding.error ? errors : notes;
            list += (list.empty() ? "" : ", ") + JsonString(finding.text);
            if (!line.json) {
                printf("%s: %s: %s\n", path.c_str(), finding.error ? "error" : "note",
                       finding.text.c_str());
            }
        }
        // A file with only notes is not called ok, although it leaves the exit status at success.
        if (!line.json && findings.empty()) {
            printf("%s: ok\n", path.c_str());
        }
        // The text starts as a single bracket, so a length above 1 means an earlier entry needs a
        // comma after it.
        json += std::string(json.size() > 1 ? ",\n " : "") + "{\"file\": " + JsonString(path) +
                ", \"errors\": [" + errors + "], \"notes\": [" + notes + "]}";
    }
    if (line.json) {
        printf("%s]\n", json.c_str());
    }
    // Buffered output may fail only when flushed, so a failed write ends in failure whatever the
    // findings were.
    if (fflush(stdout) != 0) {
        return kExitFailure;
    }
    return anyError ? kExitFailure : kExitSuccess;
}
