// pcxconv: the command-line host of the PCX filter.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "cancel_signal.h"
#include "command_failure.h"
#include "command_line.h"
#include "help_text.h"
#include "netpbm_calls.h"
#include "verbs.h"

namespace {

int RunVerb(const CommandLine& line)
{
    if (line.version) {
        fputs(VersionText(), stdout);
        return kExitSuccess;
    }
    if (line.help) {
        fputs(HelpText(line.verb), stdout);
        return kExitSuccess;
    }
    StartNetpbm("pcxconv");
    switch (line.verb) {
    case Verb::Info:
        return RunInfo(line);
    case Verb::Import:
        return RunImport(line);
    case Verb::Check:
        return RunCheck(line);
    default:
        return RunExport(line);
    }
}

// What is still buffered for standard output goes out now, where a failure
// can still be told: at exit it would be lost without a word.
int CloseStandardOutput(int status)
{
    const bool failed = fflush(stdout) != 0 || ferror(stdout) != 0;
    const int reason = failed && errno != 0 ? errno : EIO;
    if (fclose(stdout) != 0 || failed) {
        if (PipeClosed()) {
            EndByClosedPipe();
        }
        fprintf(stderr, "pcxconv: standard output: cannot write: %s\n",
                strerror(failed ? reason : errno));
        return kExitFailure;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    InstallCancelHandlers();
    int status = kExitSuccess;
    try {
        status = RunVerb(ParseCommandLine(argc, argv));
    } catch (const CommandFailure& failure) {
        if (PipeClosed()) {
            EndByClosedPipe();  // the reader has gone: nothing to tell it
        }
        fprintf(stderr, "pcxconv: %s\n", failure.message.c_str());
        return failure.exitStatus;
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "pcxconv: not enough memory\n");
        return kExitFailure;
    }
    return CloseStandardOutput(status);
}
