// The pool's time-outs and the new-block step.
#include "mixing/veilmixpool.h"

#include "mixing/veilmixbroadcast.h"
#include "util/logging.h"
#include "util/uisignals.h"

// An announcement stamped 100 survives at 130 and goes at 131. The counter advances for erased
// elements too, so the log shows the position each had before this pass began.
void CVeilmixPool::ExpireQueue()
{
    const int64_t nNow = context.NowSeconds();
    int c = 0;
    for (auto it = vecVeilmixQueue.begin(); it != vecVeilmixQueue.end(); c++) {
        if (it->IsExpired(nNow)) {
            LogPrintWithCategory("veilmix",
                                 "CVeilmixPool::CheckTimeout() : Removing expired queue entry - "
                                 "%d\n",
                                 c);
            it = vecVeilmixQueue.erase(it);
        } else {
            ++it;
        }
    }
}

// Drops entries past their lifetime one by one; an entry exactly VEILMIX_ENTRY_LIFETIME seconds
// old stays. CheckTimeoutLocked calls this only while the pool is queueing or accepting entries.
void CVeilmixPool::ExpireEntries()
{
    const int64_t nNow = context.NowSeconds();
    int c = 0;
    for (auto it = entries.begin(); it != entries.end(); c++) {
        if (nNow - it->addedTime <= VEILMIX_ENTRY_LIFETIME) {
            ++it;
            continue;
        }
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::CheckTimeout() : Removing expired entry - %d\n", c);
        // The peer's admission record outlives its entry, so the flag is cleared here, while the
        // iterator still gives the node id.
        const auto itPeer = mapAdmittedPeers.find(it->nNodeId);
        if (itPeer != mapAdmittedPeers.end())
            itPeer->second.fHasEntry = false;
        it = entries.erase(it);
        NoteStateCopies();
        // Losing the last entry ends the session. The broadcast below comes afterwards, so it
        // carries the session id and state as they stand after the reset.
        if (entries.empty()) {
            ReleaseLockedInputs();
            ClearSession();
        }
        if (context.IsMasternode())
            BroadcastStatus(sessionID, state, static_cast<int32_t>(entries.size()),
                            MIX_STATUS_RESET, "");
    }
}

// The caller must hold cs_veilmix. Stale announcements and broadcasts are dropped first, whatever
// the session's state; then the session time-out is tested, and last the signing time-out.
void CVeilmixPool::CheckTimeoutLocked()
{
    const bool fMasternode = context.IsMasternode();
    if (!context.IsMixingEnabled() && !fMasternode)
        return;
    if (!fMasternode) {
        const char* pszLine = nullptr;
        if (state == POOL_STATE_ERROR)
            pszLine = "CVeilmixPool::CheckTimeout() -- Pool error -- Running Check()\n";
        else if (state == POOL_STATE_SUCCESS)
            pszLine = "CVeilmixPool::CheckTimeout() -- Pool success -- Running Check()\n";
        else if (state == POOL_STATE_TRANSMISSION)
            pszLine = "CVeilmixPool::CheckTimeout() -- Session complete -- Running Check()\n";
        if (pszLine) {
            LogPrintWithCategory("veilmix", pszLine);
            Check();
        }
    }
    ExpireQueue();
    mapVeilmixBroadcastTxes.Expire(context.NowSeconds());
    const int64_t nLag = ClientLagMs();
    const int64_t nElapsed = context.NowMilliseconds() - nStateChangedMs;
    if (state == POOL_STATE_QUEUE || state == POOL_STATE_ACCEPTING_ENTRIES) {
        ExpireEntries();
        // The clock and nStateChangedMs are read again instead of using nElapsed, because
        // ExpireEntries may just have cleared the session. This reset sets no error state or
        // message, unlike the branch below.
        if (context.NowMilliseconds() - nStateChangedMs >= VEILMIX_SESSION_TIMEOUT_MS + nLag) {
            ReleaseLockedInputs();
            ClearSession();
        }
    } else if (nElapsed >= VEILMIX_SESSION_TIMEOUT_MS + nLag) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::CheckTimeout() -- Session timed out (%ds) -- "
                             "resetting\n",
                             30);
        // The error state and message are set after ClearSession, so the reset cannot overwrite
        // them.
        ReleaseLockedInputs();
        ClearSession();
        UpdateState(POOL_STATE_ERROR);
        lastSessionMessage = TranslateString("Session timed out.");
    }
    if (state == POOL_STATE_SIGNING &&
        context.NowMilliseconds() - nStateChangedMs >= VEILMIX_SIGNING_TIMEOUT_MS + nLag) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::CheckTimeout() -- Session timed out (%ds) -- "
                             "restting\n",
                             15);
        // Has to run before ClearSession: the charge is worked out from the session's state,
        // entries and collaterals.
        ChargeFees();
        ReleaseLockedInputs();
        ClearSession();
        UpdateState(POOL_STATE_ERROR);
        lastSessionMessage = TranslateString("Signing timed out.");
    }
}

void CVeilmixPool::NewBlockLocked()
{
    LogPrintWithCategory("veilmix", "CVeilmixPool::NewBlock \n");
    const int64_t nNow = context.NowSeconds();
    // Less than 10 s since the last run, or a clock that went back.
    if (nNow - nLastNewBlockTime < 10)
        return;
    // Only a run that goes ahead moves the stamp. After a run at 1000, a block at 1009 is skipped
    // without lengthening the wait, and one at 1010 runs.
    nLastNewBlockTime = nNow;
    CheckTimeoutLocked();
}

void CVeilmixPool::CheckTimeout()
{
    LOCK(cs_veilmix);
    CheckTimeoutLocked();
}

void CVeilmixPool::NewBlock()
{
    LOCK(cs_veilmix);
    NewBlockLocked();
}

// Gives up at once when another thread holds the pool, leaving the time-outs to a later call;
// CheckTimeout waits instead.
void CVeilmixPool::TryCheckTimeout()
{
    TRY_LOCK(cs_veilmix, lockPool);
    if (lockPool)
        CheckTimeoutLocked();
}

// A missed lock leaves nLastNewBlockTime alone, so the next block is not held back by the skipped
// one.
void CVeilmixPool::TryNewBlock()
{
    TRY_LOCK(cs_veilmix, lockPool);
    if (lockPool)
        NewBlockLocked();
}
