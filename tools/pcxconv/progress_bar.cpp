/*
 * Draws a text bar on standard error and redraws it in place on one line. StartProgress resets the
 * state and shows 0%, ShowProgress redraws only when the clamped percentage changes, and
 * EndProgress wipes the line and disables the bar.
 */
#include "progress_bar.h"

#include <stdio.h>
#include <unistd.h>

namespace {

const int kBarWidth = 40;

}  // namespace

bool WantProgressBar(bool quiet, int64_t pixels)
{
    return !quiet && pixels >= kProgressBarPixels && isatty(STDERR_FILENO) == 1;
}

void StartProgress(ProgressBar* bar, bool enabled, const char* label)
{
    bar->enabled = enabled;
    // No clamped percentage equals -1, so the first draw happens even at 0.
    bar->lastPercent = -1;
    // Only the pointer is kept, so the text must outlive the bar's use.
    bar->label = label;
    ShowProgress(bar, 0);
}

void ShowProgress(ProgressBar* bar, int percent)
{
    if (!bar->enabled) {
        return;
    }
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == bar->lastPercent) {
        return;
    }
    bar->lastPercent = percent;
    char cells[kBarWidth + 1];
    // Rounds down: 99% fills 39 of the 40 cells.
    const int filled = percent * kBarWidth / 100;
    for (int i = 0; i < kBarWidth; ++i) {
        cells[i] = i < filled ? '#' : '.';
    }
    cells[kBarWidth] = '\0';
    fprintf(stderr, "\r%s [%s] %3d%%", bar->label, cells, percent);
    fflush(stderr);
}

void EndProgress(ProgressBar* bar)
{
    if (bar->enabled && bar->lastPercent >= 0) {
        fprintf(stderr, "\r\033[K");
        fflush(stderr);
    }
    bar->enabled = false;
}
