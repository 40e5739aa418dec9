/*
 * Turns the command line's operands into a flat list of input files, then into jobs that carry
 * their output paths and input sizes. ExpandBatchInputs runs first and its result is handed to
 * PlanBatch, which makes the output folder and then compares output paths across the jobs. DCX
 * tables are read at this stage because one such input may write several files, and each of them
 * has to take part in that comparison. CheckReplacing stands apart and looks at a single path.
 */
#include "batch_plan.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "command_failure.h"
#include "dcx_container.h"
#include "dcx_pages.h"
#include "output_format.h"

namespace {

// Applies to names found in a folder only; a file given as an operand is taken whatever its
// extension.
bool IsWanted(Verb verb, const std::string& name)
{
    const std::string extension = LowerCaseExtension(name);
    if (verb == Verb::Import) {
        return extension == "pcx" || extension == "dcx";
    }
    static const char* const kImages[] = {"png", "ppm", "pgm", "pbm", "pam", "pnm"};
    for (const char* image : kImages) {
        if (extension == image) {
            return true;
        }
    }
    return false;
}

// Appends to *files, so a subfolder's files land where the subfolder's name sorts among its
// siblings. A subfolder that cannot be opened ends the whole listing through Fail.
void ListFolder(const std::string& folder, Verb verb, bool recursive,
                std::vector<std::string>* files)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        Fail(folder + ": cannot read the folder: " + strerror(errno));
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    // Closed before the loop below recurses, so a deep tree holds no chain of open folders.
    closedir(listing);
    // readdir gives no fixed order; sorting by bytes makes the job order repeatable, with B.pcx
    // ahead of a.pcx.
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat info;
        // stat follows links, so a link to a folder counts as a folder.
        if (stat(path.c_str(), &info) != 0) {
            continue;  // a dangling link: nothing to read
        }
        if (S_ISDIR(info.st_mode)) {
            if (recursive) {
                ListFolder(path, verb, recursive, files);
            }
        } else if (IsWanted(verb, name)) {
            files->push_back(path);
        }
    }
}

std::string FileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name without its extension.
std::string Stem(const std::string& path)
{
    const std::string name = FileName(path);
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes: a.b.pcx gives a.b. A leading dot is no extension, so .pcx
    // stays whole and the output name is never left empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The pages a DCX file lists (0 for any other file), from its table alone.
// Only regular files are looked at: a FIFO or a device would block or be
// used up before its job reads it.
size_t DcxPageCount(const std::string& path)
{
    struct stat named;
    if (stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
        return 0;
    }
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 0;  // the job itself tells why it cannot be read
    }
    std::vector<uint8_t> head(kDcxHeaderBytes);
    // Cut to the bytes really read, so a short file is not judged by the zeros the buffer began
    // with.
    head.resize(fread(head.data(), 1, head.size(), file));
    struct stat info;
    const uint64_t size = fstat(fileno(file), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    fclose(file);
    if (!LooksLikeDcx(head.data(), head.size())) {
        return 0;
    }
    return ParseDcxTable(head.data(), head.size(), size).pages.size();
}

// Makes missing parents first: for a/b/c it recurses to a, then makes a/b and a/b/c on the way
// back.
void MakeFolder(const std::string& folder)
{
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            FailUsage(folder + ": -o wants a folder, and this is a file");
        }
        return;
    }
    // The search starts before the last character, so a trailing slash is not taken for the
    // parent's end: a/b/ yields a. A slash at position 0 is the root and needs no making.
    const size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0) {
        MakeFolder(folder.substr(0, slash));
    }
    // EEXIST passes, since another process may make the folder after the stat above.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        Fail(folder + ": cannot make the folder: " + strerror(errno));
    }
}

}  // namespace

std::vector<std::string> ExpandBatchInputs(const CommandLine& line)
{
    std::vector<std::string> files;
    for (const std::string& operand : line.operands) {
        struct stat info;
        if (operand != "-" && stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            ListFolder(operand, line.verb, line.recursive, &files);
        } else {
            // Missing files and "-" go through unchanged; PlanBatch refuses "-".
            files.push_back(operand);
        }
    }
    return files;
}

std::vector<BatchJob> PlanBatch(const CommandLine& line, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs) {
        if (input == "-") {
            FailUsage("-o DIR converts named files; standard input has no name to give its output");
        }
    }
    MakeFolder(line.outputDir);
    // An empty name has already failed in MakeFolder, so back() has a character to read.
    const std::string folder = line.outputDir.back() == '/' ? line.outputDir : line.outputDir + "/";
    const std::string extension =
        line.verb == Verb::Import ? FormatExtension(line.format == FormatOption::FromName
                                                        ? FormatOption::Png
                                                        : line.format)
                                  : "pcx";
    std::vector<BatchJob> jobs;
    std::map<std::string, size_t> writers;  // output -> the job that writes it
    for (const std::string& input : inputs) {
        BatchJob job;
        job.input = input;
        // The input's folder is dropped, so a/x.pcx and b/x.pcx both map to x.png and are refused
        // below.
        job.output = folder + Stem(input) + "." + extension;
        struct stat info;
        // Zero when the input cannot be examined; it is still planned, and only the progress total
        // goes without it.
        job.bytes = stat(input.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
        const size_t pages = line.verb == Verb::Import ? DcxPageCount(input) : 0;
        // No pages means a single output under the plain name; otherwise pages count from 1 and
        // the plain name serves only as their base.
        if (pages == 0) {
            job.outputs.push_back(job.output);
        }
        for (size_t page = 1; page <= pages; ++page) {
            job.outputs.push_back(PageOutputPath(job.output, static_cast<int>(page)));
        }
        for (const std::string& output : job.outputs) {
            const auto found = writers.find(output);
            if (found != writers.end()) {
                Fail(jobs[found->second].input + " and " + input + " would both write " + output +
                     "; nothing was converted");
            }
            // The index this job gets when it is pushed after the loop.
            writers[output] = jobs.size();
        }
        jobs.push_back(job);
    }
    return jobs;
}

void CheckReplacing(const CommandLine& line, const std::string& path)
{
    struct stat info;
    // lstat, so that even a dangling link counts as an existing output.
    if (IsBatch(line) && !line.force && path != "-" && lstat(path.c_str(), &info) == 0) {
        Fail(path + ": exists; --force replaces it");
    }
}
