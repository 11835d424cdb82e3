/*
 * Holds the globals shared by start-up and shutdown, and the record of the data directory's lock.
 * The two message helpers return a fixed bool, so a step can report and return in one statement.
 * LockDataDirectory sets at most one of the two flags per call, and the query functions only read
 * them.
 */
#include "node/nodestate.h"

#include "key/ecc.h"
#include "platform/processcontrol.h"
#include "testonly/testresets.h"
#include "util/format.h"
#include "util/uisignals.h"

#include <stdexcept>

namespace fs = boost::filesystem;

CWallet* pwalletMain = nullptr;
std::unique_ptr<VerifyContextHandle> pVerifyContextHandle;
std::atomic<bool> fGuiPresent{false};

namespace {

std::atomic<bool> fDataDirLocked{false};
std::atomic<bool> fDataDirLockRefused{false};

}  // namespace

bool ShowStartupError(const std::string& strMessage)
{
    uiSignals.NotifyMessageBox(strMessage, "", MessageBoxStyle::StyleError);
    return false;
}

bool ShowStartupWarning(const std::string& strMessage)
{
    uiSignals.NotifyMessageBox(strMessage, "", MessageBoxStyle::StyleWarning);
    return true;
}

bool LockDataDirectory(const fs::path& pathDataDir)
{
    std::string strError;
    const FileLockResult r = LockFileForProcessLife((pathDataDir / ".lock").string(), strError);
    if (r == FileLockResult::HELD_ELSEWHERE) {
        // Recorded before the message is shown, so the refusal is already visible to whatever runs
        // from then on.
        fDataDirLockRefused = true;
        return ShowStartupError(FormatString(
            TranslateString(
                "Cannot obtain a lock on data directory %s. Pelmora is probably already running."),
            pathDataDir.string()));
    }
    // Here neither flag is set: the directory is not ours, but no other process is known to hold
    // it either.
    if (r == FileLockResult::FAILED)
        throw std::runtime_error(
            FormatString("cannot lock %s: %s", (pathDataDir / ".lock").string(), strError));
    fDataDirLocked = true;
    return true;
}

bool HoldsDataDirectoryLock()
{
    return fDataDirLocked;
}

bool DataDirectoryLockRefused()
{
    return fDataDirLockRefused;
}

void ResetDataDirectoryLockForTests()
{
    // The locks and both flags go together; otherwise HoldsDataDirectoryLock would still report a
    // lock already released.
    ReleaseProcessFileLocksForTests();
    fDataDirLocked = false;
    fDataDirLockRefused = false;
}
