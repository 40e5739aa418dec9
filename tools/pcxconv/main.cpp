// pcxconv: the command-line host of the PCX filter.
#include <stdio.h>

#include <new>

#include "cancel_signal.h"
#include "command_failure.h"
#include "command_line.h"
#include "help_text.h"
#include "netpbm_calls.h"
#include "verbs.h"

int main(int argc, char** argv)
{
    try {
        const CommandLine line = ParseCommandLine(argc, argv);
        if (line.version) {
            fputs(VersionText(), stdout);
            return kExitSuccess;
        }
        if (line.help) {
            fputs(HelpText(line.verb), stdout);
            return kExitSuccess;
        }
        InstallCancelHandlers();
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
    } catch (const CommandFailure& failure) {
        fprintf(stderr, "pcxconv: %s\n", failure.message.c_str());
        return failure.exitStatus;
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "pcxconv: not enough memory\n");
        return kExitFailure;
    }
}
