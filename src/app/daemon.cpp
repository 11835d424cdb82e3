/*
 * Starts the node as a console program: configuration first, then the optional move to the
 * background, then the handlers and the run that lasts until shutdown and gives the exit code.
 * Help and configuration errors end the program before those later steps.
 */
#include "app/daemon.h"

#include "node/consolehandlers.h"
#include "node/helptext.h"
#include "node/nodeprocess.h"
#include "platform/processcontrol.h"
#include "util/clientversion.h"
#include "util/options.h"
#include "util/version.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int EXIT_START_FAILED = 1;

void PrintHelp()
{
    std::printf(
        "Pelmora version %s\n\nUsage:\n  pelmorad [options]    Start the Pelmora node\n\n%s",
        GetClientBuildString().c_str(), BuildOptionsHelpText().c_str());
}

}  // namespace

int PelmoradMain(int argc, char* argv[])
{
    PrepareNodeProcess(false);
    try {
        ParseCommandLine(argc, argv);
        if (HasOption("-?") || HasOption("-h") || HasOption("-help")) {
            PrintHelp();
            return 0;
        }
        std::string strError;
        if (!LoadNodeConfiguration(strError)) {
            std::fprintf(stderr, "%s\n", strError.c_str());
            return EXIT_START_FAILED;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error reading configuration file: %s\n", e.what());
        return EXIT_START_FAILED;
    }

    // The fork comes before the node is run, because a child process gets just the thread that
    // called fork; node threads started earlier would be missing from it.
    if (GetOptionBool("-daemon", false)) {
        bool fParent = false;
        std::string strError;
        if (!DetachIntoBackground(fParent, strError)) {
            std::fprintf(stderr, "Error: fork() failed: %s\n", strError.c_str());
            return EXIT_START_FAILED;
        }
        // The parent's 0 says that the fork worked, not that the node started: a later failure
        // shows in the child's exit code alone.
        if (fParent)
            return 0;
    }

    // The log is held in memory until start-up holds the data directory's lock.
    ConnectConsoleHandlers();
    InstallNodeSignalHandlers();
    return RunNodeUntilShutdown();
}
