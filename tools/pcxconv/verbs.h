// The verbs. Each returns the exit status or throws a CommandFailure.
#ifndef PCXCONV_VERBS_H
#define PCXCONV_VERBS_H

#include <string>
#include <vector>

#include "command_line.h"

struct InputFile;
struct LoadedFilter;

int RunInfo(const CommandLine& line);
int RunImport(const CommandLine& line);
int RunExport(const CommandLine& line);
int RunCheck(const CommandLine& line);

// One PCX input (a file, or a page of a DCX file) into `outputPath`.
void ImportPcxInput(const CommandLine& line, const LoadedFilter& filter, InputFile* input,
                    const std::string& outputPath);
// A PCX or DCX file into `outputPath` (a DCX file's pages into
// OUT-1.ext, OUT-2.ext, ... unless --page picks one). `oneLine`: the
// problems of a DCX file end the call as one line, for the many-files form.
void ImportFile(const CommandLine& line, const LoadedFilter& filter, const std::string& inputPath,
                const std::string& outputPath, bool oneLine);
// Images into one PCX file, or into a DCX file of a page each when the
// output's name ends in .dcx.
void ExportFiles(const CommandLine& line, const LoadedFilter& filter,
                 const std::vector<std::string>& inputs, const std::string& outputPath);

#endif
