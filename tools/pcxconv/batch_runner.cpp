#include "batch_runner.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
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

struct Running {
    pid_t pid = -1;
    int pipe = -1;  // the job's standard error
    size_t job = 0;
};

struct JobState {
    bool done = false;
    bool failed = false;
    std::string messages;
};

const int kBarWidth = 30;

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

Running Start(const BatchJob& job, size_t index, const std::vector<Running>& running,
              const std::function<int(const BatchJob&)>& convert)
{
    int ends[2];
    if (pipe(ends) != 0) {
        Fail(std::string("cannot start a conversion: ") + strerror(errno));
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        Fail(std::string("cannot start a conversion: ") + strerror(errno));
    }
    if (pid == 0) {
        close(ends[0]);
        for (const Running& other : running) {
            close(other.pipe);
        }
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        int status = kExitFailure;
        try {
            status = convert(job);
        } catch (const CommandFailure& failure) {
            const std::string& name = job.input;
            const bool named = failure.message.compare(0, name.size(), name) == 0;
            fprintf(stderr, "pcxconv: %s%s\n", named ? "" : (name + ": ").c_str(),
                    failure.message.c_str());
            status = failure.exitStatus;
        } catch (const std::bad_alloc&) {
            fprintf(stderr, "pcxconv: %s: not enough memory\n", job.input.c_str());
        }
        fflush(stdout);
        fflush(stderr);
        _exit(status);
    }
    close(ends[1]);
    Running started;
    started.pid = pid;
    started.pipe = ends[0];
    started.job = index;
    return started;
}

void Finish(Running* running, JobState* state, const BatchJob& job, BatchOutcome* outcome)
{
    close(running->pipe);
    int status = 0;
    while (waitpid(running->pid, &status, 0) < 0 && errno == EINTR) {
    }
    state->done = true;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        ++outcome->converted;
        return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitCancelled) {
        outcome->cancelled = true;
        state->messages.clear();  // one line says so for the whole batch
        return;
    }
    state->failed = true;
    ++outcome->failed;
    if (WIFSIGNALED(status)) {
        state->messages += "pcxconv: " + job.input + ": the conversion ended with signal " +
                           std::to_string(WTERMSIG(status)) + "\n";
    } else if (state->messages.empty()) {
        state->messages = "pcxconv: " + job.input + ": the conversion failed\n";
    }
}

}  // namespace

int AvailableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

BatchOutcome RunBatchJobs(const std::vector<BatchJob>& jobs, int workers, bool progressBar,
                          const std::function<int(const BatchJob&)>& convert)
{
    BatchOutcome outcome;
    std::vector<JobState> states(jobs.size());
    std::vector<Running> running;
    BatchProgress progress;
    progress.enabled = progressBar;
    for (const BatchJob& job : jobs) {
        progress.totalBytes += job.bytes;
    }
    size_t next = 0;      // the next job to start
    size_t reported = 0;  // jobs before this one have had their messages shown
    size_t finished = 0;
    uint64_t bytesDone = 0;
    bool signalled = false;
    progress.Draw(0, jobs.size(), 0, true);
    while (next < jobs.size() || !running.empty()) {
        if (CancelRequested()) {
            outcome.cancelled = true;
            if (!signalled) {
                // The terminal's Ctrl-C reaches them too; a kill of this
                // process alone must stop them as well.
                for (const Running& r : running) {
                    kill(r.pid, SIGINT);
                }
                signalled = true;
            }
        }
        while (!outcome.cancelled && next < jobs.size() &&
               running.size() < static_cast<size_t>(workers)) {
            running.push_back(Start(jobs[next], next, running, convert));
            ++next;
        }
        if (running.empty()) {
            break;
        }
        std::vector<pollfd> waiting(running.size());
        for (size_t i = 0; i < running.size(); ++i) {
            waiting[i].fd = running[i].pipe;
            waiting[i].events = POLLIN;
            waiting[i].revents = 0;
        }
        const int ready = poll(waiting.data(), waiting.size(), 200);
        if (ready < 0 && errno != EINTR) {
            Fail(std::string("cannot follow the conversions: ") + strerror(errno));
        }
        for (size_t i = running.size(); i-- > 0;) {
            if (waiting[i].revents == 0) {
                continue;
            }
            Running& r = running[i];
            JobState& state = states[r.job];
            char chunk[4096];
            const ssize_t got = read(r.pipe, chunk, sizeof(chunk));
            if (got > 0) {
                state.messages.append(chunk, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            Finish(&r, &state, jobs[r.job], &outcome);
            ++finished;
            bytesDone += jobs[r.job].bytes;
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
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
