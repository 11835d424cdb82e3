/*
 * Carries the node from process set-up to its exit code. RunNodeUntilShutdown owns the thread
 * group, lends it to start-up, waits only if that succeeded, and stops the node in either case.
 * Failures inside start-up arrive here as a plain false, whether AppInit2 returned it or threw.
 */
#include "node/nodeprocess.h"

#include "node/init.h"
#include "node/nodestate.h"
#include "node/shutdown.h"
#include "platform/processcontrol.h"
#include "util/datadir.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "validation/shutdown.h"

#include <boost/filesystem/operations.hpp>

#include <exception>

namespace {

constexpr int EXIT_START_FAILED = 1;

}  // namespace

void PrepareNodeProcess(bool fGui)
{
    // Octal 077 clears the group and other bits: a file requested with mode 0666 is created with
    // 0600.
    SetProcessFileMask(077);
    fGuiPresent = fGui;
}

bool LoadNodeConfiguration(std::string& strErrorRet)
{
    const std::string strDataDir = GetOptionString("-datadir", "");
    if (!strDataDir.empty() && !boost::filesystem::is_directory(strDataDir)) {
        strErrorRet =
            FormatString("Error: Specified data directory \"%s\" does not exist.", strDataDir);
        return false;
    }
    if (boost::filesystem::exists(ResolveConfigFilePath()))
        LoadConfigFile(false);
    return true;
}

void InstallNodeSignalHandlers()
{
    InstallProcessSignalHandlers(OnTerminateRequest, OnLogReopenRequest);
}

bool StartNodeProcess(boost::thread_group& threadGroup)
{
    // Stays false when AppInit2 throws, so the caller still goes through the shutdown.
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
    return fRet;
}

void WaitForShutdownRequest()
{
    // Polled, so a request is noticed up to about 200 ms after it is made.
    while (!ShutdownRequested())
        SleepMilliseconds(200);
}

void StopNodeProcess(boost::thread_group& threadGroup)
{
    // The group's threads must have ended before Shutdown releases the state they may use.
    threadGroup.interrupt_all();
    threadGroup.join_all();
    Shutdown();
}

int RunNodeUntilShutdown()
{
    boost::thread_group threadGroup;
    const bool fStarted = StartNodeProcess(threadGroup);
    if (fStarted)
        WaitForShutdownRequest();
    StopNodeProcess(threadGroup);
    return fStarted ? 0 : EXIT_START_FAILED;
}
