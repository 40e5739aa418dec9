/*
 * Opens an input as PCX or DCX and converts the pages of a DCX file one by one. The table from
 * OpenPcxOrDcxFile is handed to ImportDcxPages, which opens a window on each usable page and runs
 * the ordinary PCX import on it. Problems are collected along the way and reported together at the
 * end, so one bad page does not stop the rest.
 */
#include "dcx_pages.h"

#include <stdio.h>

#include "cancel_signal.h"
#include "command_failure.h"
#include "pcx_file_bound.h"
#include "verbs.h"

bool OpenPcxOrDcxFile(const CommandLine& line, const std::string& path, InputFile* input,
                      DcxTable* table)
{
    OpenInputFile(path, input);
    // Set before ReadDcxTable, which peeks further and seeks to the input's end.
    LimitStreamInput(input, LargestPcxFileSize(PeekInput(input, 128)));
    if (ReadDcxTable(input, table)) {
        return true;
    }
    if (line.page > 1) {
        Fail(input->name + ": a PCX file has only page 1; --page " + std::to_string(line.page) +
             " is for DCX files");
    }
    return false;
}

std::string PageOutputPath(const std::string& path, int page)
{
    const size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot in a directory name or at the start of the file name begins no extension: "dir.v1/out"
    // and page 2 give "dir.v1/out-2", and ".png" gives ".png-2".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        dot = path.size();
    }
    return path.substr(0, dot) + "-" + std::to_string(page) + path.substr(dot);
}

void ImportDcxPages(const CommandLine& line, const LoadedFilter& filter, InputFile* input,
                    const DcxTable& table, const std::string& outputPath, bool oneLine)
{
    const size_t count = table.pages.size();
    if (line.page != 0 && static_cast<size_t>(line.page) > count) {
        Fail(input->name + ": has " + std::to_string(count) + (count == 1 ? " page" : " pages") +
             "; there is no page " + std::to_string(line.page));
    }
    if (outputPath == "-" && line.page == 0 && count != 1) {
        Fail(input->name + ": a DCX file of " + std::to_string(count) +
             " pages: give --page N to write one of them to standard output");
    }
    // Problems of the whole table count even when --page picks a sound page; those of other pages
    // are then skipped.
    std::vector<std::string> problems = table.problems;
    for (const DcxPage& page : table.pages) {
        if (line.page != 0 && page.number != line.page) {
            continue;
        }
        if (!page.problem.empty()) {
            problems.push_back("page " + std::to_string(page.number) + " " + page.problem +
                               (page.usable ? "" : "; the page is left out"));
        }
        if (!page.usable) {
            continue;
        }
        // Outside the try, so that cancelling is not collected as a page's failure.
        if (CancelRequested()) {
            FailCancelled();
        }
        // Without --page even a single page gets its number: "out.png" becomes "out-1.png".
        const std::string pagePath =
            line.page != 0 || outputPath == "-" ? outputPath : PageOutputPath(outputPath, page.number);
        try {
            InputFile pageInput;
            OpenDcxPage(input, page, &pageInput);
            ImportPcxInput(line, filter, &pageInput, pagePath);
        } catch (const CommandFailure& failure) {
            if (failure.exitStatus != kExitFailure) {
                throw;  // interrupted, or a wrong command line: not the page's fault
            }
            problems.push_back(failure.message);
        }
    }
    if (count == 0 && problems.empty()) {
        problems.push_back("the DCX file has no pages");
    }
    if (problems.empty()) {
        return;
    }
    // Page failures already name "FILE page N"; table problems name no file.
    std::vector<std::string> texts;
    for (const std::string& problem : problems) {
        // With input "a.dcx", "a.dcx page 2: bad" becomes "page 2: bad", as the name is put in
        // front again below.
        const bool named = problem.compare(0, input->name.size() + 1, input->name + " ") == 0;
        texts.push_back(named ? problem.substr(input->name.size() + 1) : problem);
    }
    if (oneLine) {
        std::string joined;
        for (const std::string& text : texts) {
            joined += (joined.empty() ? "" : "; ") + text;
        }
        Fail(input->name + ": " + joined);
    }
    // Of three texts, two are printed here and the last becomes the failure's own message. There
    // is at least one, as an empty list has returned above.
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
        fprintf(stderr, "pcxconv: %s: %s\n", input->name.c_str(), texts[i].c_str());
    }
    Fail(input->name + ": " + texts.back());
}
