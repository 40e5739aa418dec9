#include "batch_runner.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "cancel_signal.h"
#include "command_failure.h"

namespace {

// A worker process: jobs go to it as 4-byte indices; it answers on its
// standard error with the job's messages, then a 0 byte and the job's exit
// status.
struct Worker {
    pid_t pid = -1;
    int jobs = -1;     // write end: the next job's index
    int results = -1;  // read end: messages and results
    bool busy = false;
    size_t job = 0;
    std::string pending;  // read, not yet taken apart
};

struct JobState {
    bool done = false;
    std::string messages;
};

const int kBarWidth = 30;

// 128 + the signal that asked the program to end, as a shell reports it.
int CancelledStatus()
{
    return 128 + (CancelSignal() != 0 ? CancelSignal() : SIGINT);
}

double Seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

struct BatchProgress {
    bool enabled = false;
    bool shown = false;
    double lastDrawn = 0;
    uint64_t totalBytes = 0;

    void Clear()
    {
        if (shown) {
            fputs("\r\033[K", stderr);
            shown = false;
        }
    }
    void Draw(size_t done, size_t total, uint64_t bytesDone, bool force)
    {
        if (!enabled) {
            return;
        }
        const double now = Seconds();
        if (!force && now - lastDrawn < 0.1) {
            return;
        }
        lastDrawn = now;
        char cells[kBarWidth + 1];
        const size_t filled = total == 0 ? kBarWidth : done * kBarWidth / total;
        for (size_t i = 0; i < kBarWidth; ++i) {
            cells[i] = i < filled ? '#' : '.';
        }
        cells[kBarWidth] = '\0';
        // Small batches in kB, so that the figures move.
        const bool large = totalBytes >= 10000000;
        const double unit = large ? 1e6 : 1e3;
        fprintf(stderr, "\r[%s] %zu/%zu files, %.1f/%.1f %s", cells, done, total,
                static_cast<double>(bytesDone) / unit, static_cast<double>(totalBytes) / unit,
                large ? "MB" : "kB");
        fflush(stderr);
        shown = true;
    }
};

bool WriteAll(int descriptor, const void* data, size_t count)
{
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// One job in the worker; the status it would exit with.
int RunJob(const BatchJob& job, const std::function<int(const BatchJob&)>& convert)
{
    try {
        return convert(job);
    } catch (const CommandFailure& failure) {
        if (CancelRequested()) {
            // Whatever failed after Ctrl-C (a read cut off by the signal)
            // is the interruption's doing: one line says so for the batch.
            return CancelledStatus();
        }
        const std::string& name = job.input;
        const bool named = failure.message.compare(0, name.size(), name) == 0;
        fprintf(stderr, "pcxconv: %s%s\n", named ? "" : (name + ": ").c_str(),
                failure.message.c_str());
        return failure.exitStatus;
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "pcxconv: %s: not enough memory\n", job.input.c_str());
        return kExitFailure;
    }
}

[[noreturn]] void WorkerLoop(int jobs, const std::vector<BatchJob>& all,
                             const std::function<int(const BatchJob&)>& convert)
{
    for (;;) {
        uint32_t index = 0;
        size_t got = 0;
        while (got < sizeof(index)) {
            const ssize_t n = read(jobs, reinterpret_cast<char*>(&index) + got, sizeof(index) - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                _exit(0);  // no more jobs
            }
            got += static_cast<size_t>(n);
        }
        const int status = index < all.size() ? RunJob(all[index], convert) : kExitFailure;
        fflush(stdout);
        fflush(stderr);
        const char end[2] = {0, static_cast<char>(status)};
        if (!WriteAll(STDERR_FILENO, end, sizeof(end))) {
            _exit(kExitFailure);
        }
    }
}

void StartWorker(const std::vector<BatchJob>& all, const std::function<int(const BatchJob&)>& convert,
                 std::vector<Worker>* workers)
{
    int jobPipe[2];
    int resultPipe[2];
    if (pipe(jobPipe) != 0) {
        Fail(std::string("cannot start a conversion: ") + strerror(errno));
    }
    if (pipe(resultPipe) != 0) {
        close(jobPipe[0]);
        close(jobPipe[1]);
        Fail(std::string("cannot start a conversion: ") + strerror(errno));
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        for (int descriptor : {jobPipe[0], jobPipe[1], resultPipe[0], resultPipe[1]}) {
            close(descriptor);
        }
        Fail(std::string("cannot start a conversion: ") + strerror(errno));
    }
    if (pid == 0) {
        // A group of its own: a signal for the whole group (the terminal's
        // Ctrl-C, timeout's) reaches the parent alone, which passes it on
        // once; a second one would end the worker at once.
        setpgid(0, 0);
        close(jobPipe[1]);
        close(resultPipe[0]);
        for (const Worker& other : *workers) {
            close(other.jobs);
            close(other.results);
        }
        dup2(resultPipe[1], STDERR_FILENO);
        close(resultPipe[1]);
        WorkerLoop(jobPipe[0], all, convert);
    }
    close(jobPipe[0]);
    close(resultPipe[1]);
    Worker worker;
    worker.pid = pid;
    worker.jobs = jobPipe[1];
    worker.results = resultPipe[0];
    workers->push_back(worker);
}

// Ends a worker whose results pipe is closed: it finished or died.
void Reap(Worker* worker, std::vector<JobState>* states, const std::vector<BatchJob>& all,
          BatchOutcome* outcome)
{
    close(worker->results);
    if (worker->jobs >= 0) {
        close(worker->jobs);
    }
    int status = 0;
    while (waitpid(worker->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!worker->busy) {
        return;
    }
    // It died inside a job: that job failed, the others go on.
    JobState& state = (*states)[worker->job];
    state.done = true;
    state.messages += worker->pending;
    ++outcome->failed;
    const std::string& name = all[worker->job].input;
    if (CancelRequested()) {
        --outcome->failed;
        outcome->cancelled = true;
        state.messages.clear();
    } else if (WIFSIGNALED(status)) {
        state.messages += "pcxconv: " + name + ": the conversion ended with signal " +
                          std::to_string(WTERMSIG(status)) + "\n";
    } else {
        state.messages += "pcxconv: " + name + ": the conversion ended without a result\n";
    }
}

// Takes the finished job's result out of what the worker wrote, if it is
// all there; true when a job finished.
bool TakeResult(Worker* worker, std::vector<JobState>* states, BatchOutcome* outcome)
{
    const size_t end = worker->pending.find('\0');
    if (end == std::string::npos || end + 1 >= worker->pending.size()) {
        return false;
    }
    JobState& state = (*states)[worker->job];
    state.messages += worker->pending.substr(0, end);
    const int status = static_cast<unsigned char>(worker->pending[end + 1]);
    worker->pending.erase(0, end + 2);
    worker->busy = false;
    state.done = true;
    if (status == kExitSuccess) {
        ++outcome->converted;
    } else if (status > 128) {
        outcome->cancelled = true;
        state.messages.clear();  // one line says so for the whole batch
    } else {
        ++outcome->failed;
        if (state.messages.empty()) {
            state.messages = "pcxconv: the conversion failed\n";
        }
    }
    return true;
}

}  // namespace

int BatchCancelledStatus()
{
    return CancelledStatus();
}

BatchOutcome RunBatchJobs(const std::vector<BatchJob>& jobs, int workerCount, bool progressBar,
                          const std::function<int(const BatchJob&)>& convert)
{
    BatchOutcome outcome;
    std::vector<JobState> states(jobs.size());
    std::vector<Worker> workers;
    BatchProgress progress;
    progress.enabled = progressBar;
    for (const BatchJob& job : jobs) {
        progress.totalBytes += job.bytes;
    }
    // A worker that writes to a finished parent must not take it down.
    signal(SIGPIPE, SIG_IGN);
    const size_t wanted = jobs.size() < static_cast<size_t>(workerCount) ? jobs.size()
                                                                          : static_cast<size_t>(workerCount);
    size_t next = 0;      // the next job to hand out
    size_t reported = 0;  // jobs before this one have had their messages shown
    size_t finished = 0;
    uint64_t bytesDone = 0;
    bool signalled = false;
    progress.Draw(0, jobs.size(), 0, true);
    for (;;) {
        if (CancelRequested()) {
            outcome.cancelled = true;
            if (!signalled) {
                // The terminal's Ctrl-C reaches them too; a kill of this
                // process alone must stop them as well.
                const int sent = CancelSignal() != 0 ? CancelSignal() : SIGINT;
                for (const Worker& w : workers) {
                    kill(w.pid, sent);
                }
                signalled = true;
            }
        }
        // Workers for the jobs left, and a job for every idle worker; once
        // none is left (or on Ctrl-C) the idle ones are told to go.
        while (!outcome.cancelled && workers.size() < wanted && next < jobs.size()) {
            StartWorker(jobs, convert, &workers);
        }
        for (Worker& w : workers) {
            if (w.busy || w.jobs < 0) {
                continue;
            }
            if (!outcome.cancelled && next < jobs.size()) {
                const uint32_t index = static_cast<uint32_t>(next);
                if (WriteAll(w.jobs, &index, sizeof(index))) {
                    w.busy = true;
                    w.job = next++;
                    continue;
                }
            }
            close(w.jobs);
            w.jobs = -1;
        }
        if (workers.empty()) {
            break;
        }
        std::vector<pollfd> waiting(workers.size());
        for (size_t i = 0; i < workers.size(); ++i) {
            waiting[i].fd = workers[i].results;
            waiting[i].events = POLLIN;
            waiting[i].revents = 0;
        }
        const int ready = poll(waiting.data(), waiting.size(), 200);
        if (ready < 0 && errno != EINTR) {
            Fail(std::string("cannot follow the conversions: ") + strerror(errno));
        }
        for (size_t i = workers.size(); i-- > 0;) {
            if (waiting[i].revents == 0) {
                continue;
            }
            Worker& w = workers[i];
            char chunk[4096];
            const ssize_t got = read(w.results, chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got > 0) {
                w.pending.append(chunk, static_cast<size_t>(got));
                while (w.busy && TakeResult(&w, &states, &outcome)) {
                    ++finished;
                    bytesDone += jobs[w.job].bytes;
                }
                continue;
            }
            const bool wasBusy = w.busy;
            Reap(&w, &states, jobs, &outcome);
            if (wasBusy) {
                ++finished;
                bytesDone += jobs[w.job].bytes;
            }
            workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Messages in the order of the jobs.
        bool cleared = false;
        while (reported < jobs.size() && states[reported].done) {
            if (!states[reported].messages.empty()) {
                if (!cleared) {
                    progress.Clear();
                    cleared = true;
                }
                fputs(states[reported].messages.c_str(), stderr);
            }
            ++reported;
        }
        progress.Draw(finished, jobs.size(), bytesDone, cleared || finished == jobs.size());
    }
    progress.Clear();
    fflush(stderr);
    return outcome;
}
