#include "cancel_signal.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "read_copy.h"

namespace {

volatile sig_atomic_t g_cancelSignal = 0;
volatile sig_atomic_t g_pipeClosed = 0;
bool g_pipeSignalIgnoredAtStart = false;

const int kCancelSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,
                              SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};

// Few temporary files exist at once: one output being written.
const int kTemporarySlots = 4;
char g_temporaryPaths[kTemporarySlots][kTemporaryPathBytes];
volatile sig_atomic_t g_temporaryInUse[kTemporarySlots];

// Async-signal-safe: unlink only.
void RemoveTemporaryFiles()
{
    for (int i = 0; i < kTemporarySlots; ++i) {
        if (g_temporaryInUse[i] != 0) {
            unlink(g_temporaryPaths[i]);
        }
    }
}

// Ends the program at once for the signal that asked, as the orderly way
// would have: the temporary files removed, one line, 128 + its number.
void StopNow()
{
    RemoveTemporaryFiles();
    const int signal = g_cancelSignal;
    const char* name = signal == SIGINT ? nullptr : sigabbrev_np(signal);
    const char* parts[] = {"pcxconv: ", name == nullptr ? "interrupted" : "stopped by SIG",
                           name == nullptr ? "" : name, "\n"};
    for (const char* part : parts) {
        const ssize_t ignored = write(STDERR_FILENO, part, strlen(part));
        (void)ignored;
    }
    _exit(128 + signal);
}

// Armed by the first request: the filter may be decoding for a long while
// before its next callback (a region low in a large image is reached
// without one), and the program must not wait for it.
timer_t g_stopTimer;
bool g_haveStopTimer = false;
// A process that has forked workers waits for them instead: they stop
// themselves, and it has their outcome to tell.
volatile sig_atomic_t g_stopWhenStuck = 1;
const long kStopGraceNanoseconds = 250 * 1000 * 1000;

bool CreateStopTimer()
{
    struct sigevent event;
    memset(&event, 0, sizeof(event));
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    return timer_create(CLOCK_MONOTONIC, &event, &g_stopTimer) == 0;
}

void AfterForkInParent()
{
    g_stopWhenStuck = 0;
}

// Timers are not inherited: a worker makes its own, and stops itself.
void AfterForkInChild()
{
    g_stopWhenStuck = 1;
    if (g_haveStopTimer) {
        g_haveStopTimer = CreateStopTimer();
    }
}

void OnStopTimer(int)
{
    StopNow();
}

void OnCancelSignal(int signal)
{
    if (g_cancelSignal == 0) {
        g_cancelSignal = signal;
        if (g_haveStopTimer && g_stopWhenStuck != 0) {
            struct itimerspec grace;
            memset(&grace, 0, sizeof(grace));
            grace.it_value.tv_nsec = kStopGraceNanoseconds;
            timer_settime(g_stopTimer, 0, &grace, nullptr);
        }
        return;
    }
    StopNow();  // asked twice
}

void OnPipeSignal(int)
{
    g_pipeClosed = 1;
}

// Installs `handler` unless the signal was ignored when the program
// started; true when it was installed.
bool Catch(int signal, void (*handler)(int), int flags)
{
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
        return false;
    }
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return sigaction(signal, &action, nullptr) == 0;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PCXCONV_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PCXCONV_SANITIZED 1
#endif

// Set while this thread copies from a mapped file. Volatile, and fenced
// below: the compiler must not move the stores past the copy.
thread_local sigjmp_buf* volatile t_mappingCopy = nullptr;

void DieOfFault(int signal)
{
    RemoveTemporaryFiles();
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// A mapped page beyond the end of a file that shrank: the copy fails.
void OnBusError(int signal)
{
    if (t_mappingCopy != nullptr) {
        siglongjmp(*t_mappingCopy, 1);
    }
    DieOfFault(signal);
}

#if !defined(PCXCONV_SANITIZED)
// Raised again with the default action, the signal ends the program as it
// would have.
void OnFaultSignal(int signal)
{
    DieOfFault(signal);
}
#endif

}  // namespace

void InstallCancelHandlers()
{
    // No SA_RESTART: a read of standard input (or an open of a FIFO) that is
    // blocked when the signal comes returns, so the program does not wait.
    if (Catch(SIGRTMIN, OnStopTimer, 0)) {
        g_haveStopTimer = CreateStopTimer();
        pthread_atfork(nullptr, AfterForkInParent, AfterForkInChild);
    }
    for (int signal : kCancelSignals) {
        Catch(signal, OnCancelSignal, 0);
    }
    g_pipeSignalIgnoredAtStart = !Catch(SIGPIPE, OnPipeSignal, SA_RESTART);
    // A write beyond the file size limit fails with EFBIG instead.
    Catch(SIGXFSZ, SIG_IGN, 0);
#if !defined(PCXCONV_SANITIZED)
    // The sanitizers report faults with handlers of their own.
    for (int signal : {SIGSEGV, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP}) {
        Catch(signal, OnFaultSignal, SA_NODEFER);
    }
#endif
    // Not blocked while it runs: the copy it escapes from restores nothing.
    Catch(SIGBUS, OnBusError, SA_NODEFER);
}

bool CancelRequested()
{
    return g_cancelSignal != 0;
}

int CancelSignal()
{
    return g_cancelSignal;
}

bool PipeClosed()
{
    return g_pipeClosed != 0;
}

void EndByClosedPipe()
{
    if (!g_pipeSignalIgnoredAtStart) {
        signal(SIGPIPE, SIG_DFL);
        raise(SIGPIPE);
    }
    _exit(128 + SIGPIPE);
}

bool CopyFromMapping(void* destination, const uint8_t* source, size_t count, size_t following)
{
    sigjmp_buf escape;
    if (sigsetjmp(escape, 0) != 0) {
        t_mappingCopy = nullptr;
        return false;
    }
    t_mappingCopy = &escape;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    CopyReadBytes(destination, source, count, following);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_mappingCopy = nullptr;
    return true;
}

char* ClaimTemporaryPath()
{
    for (int i = 0; i < kTemporarySlots; ++i) {
        if (g_temporaryInUse[i] == 0) {
            g_temporaryPaths[i][0] = '\0';
            g_temporaryInUse[i] = 1;
            return g_temporaryPaths[i];
        }
    }
    return nullptr;
}

void ReleaseTemporaryPath(char* path)
{
    for (int i = 0; i < kTemporarySlots; ++i) {
        if (g_temporaryPaths[i] == path) {
            g_temporaryInUse[i] = 0;
        }
    }
}
