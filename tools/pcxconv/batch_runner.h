// Runs the jobs of the many-files form in `workers` worker processes, each
// taking one job after another. Processes keep the conversions apart:
// libnetpbm reports errors through one jump buffer for the whole process,
// and a file that brings its worker down fails alone (a new worker takes
// the rest). What a job writes on standard error reaches the terminal in
// the order of the jobs, whatever order they finish in, so the messages
// are the same however many run at once.
#ifndef PCXCONV_BATCH_RUNNER_H
#define PCXCONV_BATCH_RUNNER_H

#include <functional>
#include <vector>

#include "batch_plan.h"

struct BatchOutcome {
    size_t converted = 0;
    size_t failed = 0;
    bool cancelled = false;
};

// `convert` runs in the job's process and returns its exit status.
BatchOutcome RunBatchJobs(const std::vector<BatchJob>& jobs, int workers, bool progressBar,
                          const std::function<int(const BatchJob&)>& convert);
// The exit status of a batch stopped by a signal: 128 + its number.
int BatchCancelledStatus();

#endif
