#include "app/daemon.h"

#include "node/consolehandlers.h"
#include "node/helptext.h"
#include "node/init.h"
#include "node/shutdown.h"
#include "platform/processcontrol.h"
#include "util/clientversion.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "util/version.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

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

// Start-up, the wait for the shutdown request, and the shutdown; the threads of the group are
// interrupted and joined before the shutdown sequence runs, also after a failed start.
int RunNode()
{
    boost::thread_group threadGroup;
    bool fRet = false;
    try {
        fRet = AppInit2(threadGroup);
    } catch (const std::exception& e) {
        ReportException(&e, "AppInit2()");
    } catch (...) {
        ReportException(nullptr, "AppInit2()");
    }
    // A start that ended before the lock (a refused option, say) still leaves its lines in the
    // log; one refused the lock leaves the running instance's log alone.
    if (!DataDirectoryLockRefused())
        SettleDebugLogLocation();
    if (fRet) {
        while (!IsShutdownRequested())
            SleepMilliseconds(200);
    }
    threadGroup.interrupt_all();
    threadGroup.join_all();
    Shutdown();
    return fRet ? 0 : EXIT_START_FAILED;
}

}  // namespace

int PelmoradMain(int argc, char* argv[])
{
    // Every file the node creates (log, wallet copies, peer lists) is the owner's alone.
    SetProcessFileMask(077);
    fGuiPresent = false;
    try {
        ParseCommandLine(argc, argv);
        if (HasOption("-?") || HasOption("-h") || HasOption("-help")) {
            PrintHelp();
            return 0;
        }
        const std::string strDataDir = GetOptionString("-datadir", "");
        if (!strDataDir.empty() && !boost::filesystem::is_directory(strDataDir)) {
            std::fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n",
                         strDataDir.c_str());
            return EXIT_START_FAILED;
        }
        // An absent configuration file is left absent, and the log waits: nothing is written
        // before start-up holds the data directory's lock.
        if (boost::filesystem::exists(ResolveConfigFilePath()))
            LoadConfigFile(false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error reading configuration file: %s\n", e.what());
        return EXIT_START_FAILED;
    }

    if (GetOptionBool("-daemon", false)) {
        bool fParent = false;
        std::string strError;
        if (!DetachIntoBackground(fParent, strError)) {
            std::fprintf(stderr, "Error: fork() failed: %s\n", strError.c_str());
            return EXIT_START_FAILED;
        }
        if (fParent)
            return 0;
    }

    // The log is held in memory until start-up holds the data directory's lock.
    ConnectConsoleHandlers();
    InstallProcessSignalHandlers(OnTerminateRequest, OnLogReopenRequest);
    return RunNode();
}
