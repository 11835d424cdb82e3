// The holding of wallet notifications while the wallet reports a long job (a key import): the
// wallet model's and the transaction table's hold states and queues share one lock, since the
// core's threads raise the wallet's signals and a progress report releases both.
#pragma once

#include "util/sync.h"

#include <string>

// A leaf lock: queued calls are posted under it, nothing under it takes another lock.
extern CMutex cs_heldNotifications;

// What one progress report does to a hold. A report of 0 starts holding, 100 releases; so does
// a report that names another job than the one being held for, so that a job that never reports
// 100 cannot keep the GUI from following the wallet.
class NotificationHold
{
public:
    bool fHolding = false;
    std::string strTitle;

    // Returns true when the held notifications are to be delivered now (before any new hold).
    bool OnProgress(const std::string& title, int nProgress)
    {
        const bool fOtherJob = fHolding && !title.empty() && title != strTitle;
        const bool fRelease = fHolding && (nProgress == 100 || fOtherJob);
        if (fRelease)
            fHolding = false;
        if (nProgress == 0) {
            fHolding = true;
            strTitle = title;
        }
        return fRelease;
    }
};
