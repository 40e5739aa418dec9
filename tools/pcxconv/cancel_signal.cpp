#include "cancel_signal.h"

#include <signal.h>
#include <string.h>

namespace {

volatile sig_atomic_t g_cancelRequested = 0;

void OnCancelSignal(int)
{
    g_cancelRequested = 1;
}

}  // namespace

void InstallCancelHandlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of standard input that is blocked when the
    // signal comes returns, so the program does not wait for more input.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool CancelRequested()
{
    return g_cancelRequested != 0;
}
