// A progress bar on standard error, drawn from the percentages the filter
// passes to its callbacks.
#ifndef PCXCONV_PROGRESS_BAR_H
#define PCXCONV_PROGRESS_BAR_H

#include <stdint.h>

// Images from this many pixels on get a bar (when standard error is a
// terminal and --quiet is not given); smaller ones finish too fast for one.
enum : int64_t { kProgressBarPixels = 4000000 };

struct ProgressBar {
    bool enabled = false;
    int lastPercent = -1;
    const char* label = "";
};

// Whether a bar is wanted for an image of `pixels`.
bool WantProgressBar(bool quiet, int64_t pixels);
void StartProgress(ProgressBar* bar, bool enabled, const char* label);
void ShowProgress(ProgressBar* bar, int percent);
// Clears the bar's line.
void EndProgress(ProgressBar* bar);

#endif
