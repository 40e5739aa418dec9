// Ctrl-C (and SIGTERM, SIGHUP) only raise a flag; the host refuses the
// filter's next callback when it sees it, so the filter unwinds by its own
// rules and the program removes its temporary output before it exits.
#ifndef PCXCONV_CANCEL_SIGNAL_H
#define PCXCONV_CANCEL_SIGNAL_H

void InstallCancelHandlers();
bool CancelRequested();

#endif
