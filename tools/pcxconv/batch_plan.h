// The many-files form: which files the inputs name (folders expanded), the
// output each one writes, and the refusal of two inputs that would write
// the same output, all before any conversion starts.
#ifndef PCXCONV_BATCH_PLAN_H
#define PCXCONV_BATCH_PLAN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "command_line.h"

struct BatchJob {
    std::string input;
    std::string output;                // DIR/<name>.<ext>; a DCX file's pages add -N
    std::vector<std::string> outputs;  // every file the job writes
    uint64_t bytes = 0;                // of the input, for the progress bar
};

// The files among the operands: each folder's PCX and DCX files (import)
// or image files (export), sorted by name, its subfolders' too with -r.
std::vector<std::string> ExpandBatchInputs(const CommandLine& line);
// A job for each input; throws a CommandFailure naming both inputs when
// two would write the same output.
std::vector<BatchJob> PlanBatch(const CommandLine& line, const std::vector<std::string>& inputs);
// In the many-files form an existing output is left alone unless --force.
void CheckReplacing(const CommandLine& line, const std::string& path);

#endif
