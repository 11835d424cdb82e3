#include "validation/warnings.h"

#include <cassert>

#include "util/logging.h"
#include "util/options.h"
#include "util/sync.h"

namespace {

CMutex csAlertSource;
std::function<std::vector<CAlertWarning>()> fnAlertSource GUARDED_BY(csAlertSource);

std::vector<CAlertWarning> ApplyingAlerts()
{
    std::function<std::vector<CAlertWarning>()> fn;
    {
        LOCK(csAlertSource);
        fn = fnAlertSource;
    }
    return fn ? fn() : std::vector<CAlertWarning>();
}

}  // namespace

void SetAlertWarningSource(std::function<std::vector<CAlertWarning>()> fnSource)
{
    LOCK(csAlertSource);
    fnAlertSource = std::move(fnSource);
}

std::string GetWarnings(const std::string& strFor)
{
    int nPriority = 0;
    std::string strStatusBar;
    std::string strRPC;

    if (GetOptionBool("-testsafemode", false))
        strRPC = "test";

    // One copy, so a writer on another thread cannot change it between the test and the use.
    const std::string strGeneral = strGeneralWarning.Get();
    if (!strGeneral.empty()) {
        nPriority = GENERAL_WARNING_PRIORITY;
        strStatusBar = strGeneral;
    }

    for (const CAlertWarning& alert : ApplyingAlerts()) {
        if (alert.nPriority > nPriority) {
            nPriority = alert.nPriority;
            strStatusBar = alert.strStatusBar;
            if (nPriority > GENERAL_WARNING_PRIORITY)
                strRPC = strStatusBar;
        }
    }

    if (strFor == "statusbar")
        return strStatusBar;
    if (strFor == "rpc")
        return strRPC;
    assert(!"GetWarnings() : invalid parameter");
    return "error";
}
