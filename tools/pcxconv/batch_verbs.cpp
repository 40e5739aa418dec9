/*
 * Carries a batch from the command line to its exit status: inputs are expanded and planned,
 * worker processes convert them, and the counts that come back make the summary line. Everything
 * the jobs share is set up before RunBatchJobs, because the workers are forked there and inherit
 * it.
 */
#include "batch_verbs.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "banded_import.h"
#include "batch_runner.h"
#include "command_failure.h"
#include "filter_loader.h"
#include "processors.h"
#include "verbs.h"

int RunBatch(const CommandLine& line)
{
    const std::vector<std::string> inputs = ExpandBatchInputs(line);
    if (inputs.empty()) {
        Fail(std::string("no ") + (line.verb == Verb::Import ? "PCX or DCX" : "image") +
             " files among the inputs" + (line.recursive ? "" : " (-r descends into folders)"));
    }
    const std::vector<BatchJob> jobs = PlanBatch(line, inputs);
    // Loaded once here; every job's process has it from the start.
    LoadedFilter filter;
    LoadFilter(line.filterPath, &filter);
    CommandLine jobLine = line;
    jobLine.quiet = true;  // one bar for the whole batch, not one a file
    const int workers = line.jobs != 0 ? line.jobs : static_cast<int>(UsableProcessors());
    // Must come before the fork to reach the workers; a single worker may still use bands.
    if (workers > 1) {
        ImportWithoutBands();
    }
    // Asks line, not jobLine, whose quiet is always set.
    const bool progressBar = !line.quiet && isatty(STDERR_FILENO) == 1;
    const BatchOutcome outcome =
        RunBatchJobs(jobs, workers, progressBar, [&](const BatchJob& job) {
            if (line.verb == Verb::Import) {
                ImportFile(jobLine, filter, job.input, job.output, true);
            } else {
                ExportFiles(jobLine, filter, std::vector<std::string>{job.input}, job.output);
            }
            // Reached only when nothing was thrown; the runner turns a CommandFailure into the
            // job's own exit status.
            return kExitSuccess;
        });
    // Jobs cut off by a signal count as neither converted nor failed, so the figures may not add
    // up to the total.
    std::string summary = "converted " + std::to_string(outcome.converted) + " of " +
                          std::to_string(jobs.size()) + (jobs.size() == 1 ? " file" : " files");
    if (outcome.failed != 0) {
        summary += "; " + std::to_string(outcome.failed) + " failed";
    }
    if (outcome.cancelled) {
        // Undoes the 128 added for the shell: 130 gives 2, SIGINT.
        const int signal = BatchCancelledStatus() - 128;
        const char* name = sigabbrev_np(signal);
        summary += signal == SIGINT ? std::string("; interrupted")
                                    : std::string("; stopped by SIG") + (name != nullptr ? name : "?");
    }
    fprintf(stderr, "%s\n", summary.c_str());
    // Cancellation outranks failures in the exit status.
    if (outcome.cancelled) {
        return BatchCancelledStatus();
    }
    return outcome.failed != 0 ? kExitFailure : kExitSuccess;
}
