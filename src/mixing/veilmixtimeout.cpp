// The pool's time-outs, the new-block step and the charging of collaterals of participants who
// hold a session up.
#include "mixing/veilmixpool.h"

#include "mixing/veilmixbroadcast.h"
#include "util/logging.h"
#include "util/uisignals.h"

namespace {

// Compares whole transactions. With no entries at all the answer is true, so each collateral then
// counts as unmatched.
bool MatchesNoEntry(const std::vector<CVeilmixEntry>& entries, const CTransaction& txCollateral)
{
    for (const CVeilmixEntry& entry : entries) {
        if (entry.collateral == txCollateral)
            return false;
    }
    return true;
}

// One missing signature is enough; an entry without inputs gives false.
bool HasUnsignedInput(const CVeilmixEntry& entry)
{
    for (const CVeilmixEntryInput& txin : entry.sev) {
        if (!txin.fHasSig)
            return true;
    }
    return false;
}

}  // namespace

// A refused submission is only logged, and the collateral is relayed either way.
void CVeilmixPool::ChargeCollateral(const CTransaction& txCollateral, bool fLimitFree,
                                    const char* pszError)
{
    if (!context.SubmitTransaction(txCollateral, fLimitFree, true, false))
        LogFormatted(pszError);
    context.RelayTransaction(txCollateral);
}

// Charges at most one collateral per call. Offences are counted first, then random draws decide
// whether to charge, and last the first offender in stored order is charged. It reads state,
// entries and sessionCollaterals, so it must run before the session is cleared. Outside the
// accepting and signing states it charges nobody.
void CVeilmixPool::ChargeFees()
{
    // Of the draws 0 to 99, only 0 to 33 go on, so about 34 calls in 100 get past this line.
    if (context.RandomBelow(100) > 33)
        return;
    const int nParticipants = context.ParticipantCount();
    int nOffences = 0;
    // In this state an offender is a participant whose collateral belongs to no entry, meaning
    // that it joined but its entry is not here.
    if (state == POOL_STATE_ACCEPTING_ENTRIES) {
        for (const CTransaction& txCollateral : sessionCollaterals) {
            if (MatchesNoEntry(entries, txCollateral)) {
                LogFormatted(
                    "CVeilmixPool::ChargeFees -- found uncooperative node (didn't send "
                    "transaction). Found offence.\n");
                nOffences++;
            }
        }
    }
    if (state == POOL_STATE_SIGNING) {
        for (const CVeilmixEntry& entry : entries) {
            for (const CVeilmixEntryInput& txin : entry.sev) {
                if (!txin.fHasSig) {
                    LogFormatted(
                        "CVeilmixPool::ChargeFees -- found uncooperative node (didn't "
                        "sign). Found offence\n");
                    // Counts inputs, not entries: an entry with three unsigned inputs adds three.
                    nOffences++;
                }
            }
        }
    }
    // A second draw spares most sessions where nearly everybody offended: with 3 participants and
    // 2 offences, draws 34 to 99 return. The draw comes first in the condition, so a random number
    // is used up whatever the count.
    if (context.RandomBelow(100) > 33 && nOffences >= nParticipants - 1)
        return;
    // When everyone offended nobody is charged.
    if (nOffences >= nParticipants)
        return;
    // With fewer than two offences only a draw of 0 returns, so 99 in 100 go on to charge. From
    // two offences up, draws 0 to 50 return and 49 in 100 go on.
    const uint32_t nThreshold = nOffences < 2 ? 0 : 50;
    if (context.RandomBelow(100) <= nThreshold)
        return;
    if (state == POOL_STATE_ACCEPTING_ENTRIES) {
        for (const CTransaction& txCollateral : sessionCollaterals) {
            if (!MatchesNoEntry(entries, txCollateral))
                continue;
            LogFormatted(
                "CVeilmixPool::ChargeFees -- found uncooperative node (didn't send "
                "transaction). charging fees.\n");
            ChargeCollateral(txCollateral, true,
                             "CVeilmixPool::ChargeFees() : Error: Transaction not valid");
            // Stops after the first offender, so later ones in the list are not charged in this
            // call.
            return;
        }
    }
    if (state == POOL_STATE_SIGNING) {
        for (const CVeilmixEntry& entry : entries) {
            if (!HasUnsignedInput(entry))
                continue;
            LogFormatted(
                "CVeilmixPool::ChargeFees -- found uncooperative node (didn't sign). "
                "charging fees.\n");
            // Unlike the accepting case, this passes false for fLimitFree. The entry's own
            // collateral is used, as it is at hand without a search of sessionCollaterals.
            ChargeCollateral(entry.collateral, false,
                             "CVeilmixPool::ChargeFees() : Error: Transaction not valid");
            return;
        }
    }
}

// Draws separately for each collateral: 0 to 10 charges it, about 11 in 100. One call can
// therefore charge several participants or none, and offences play no part.
void CVeilmixPool::ChargeRandomFees()
{
    for (const CTransaction& txCollateral : sessionCollaterals) {
        if (context.RandomBelow(100) > 10)
            continue;
        LogFormatted("CVeilmixPool::ChargeRandomFees -- charging random fees. %u\n", 0);
        ChargeCollateral(txCollateral, true,
                         "CVeilmixPool::ChargeRandomFees() : Error: Transaction not valid");
    }
}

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
            // The erase returns the next element, so the iterator must not be advanced again here;
            // only the counter moves on.
            it = vecVeilmixQueue.erase(it);
        } else {
            ++it;
        }
    }
}

// Besides removing the entry, each removal updates the peer's admission record, ends the session
// if no entry is left and, on a masternode, broadcasts a reset status.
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
        const auto itPeer = mapAdmittedPeers.find(it->nNodeId);
        // The peer may no longer have an admission record, in which case there is no flag to
        // clear.
        if (itPeer != mapAdmittedPeers.end())
            itPeer->second.fHasEntry = false;
        it = entries.erase(it);
        NoteStateCopies();
        if (entries.empty()) {
            // The inputs are released before ClearSession wipes the session.
            ReleaseLockedInputs();
            ClearSession();
        }
        if (context.IsMasternode())
            BroadcastStatus(sessionID, state, static_cast<int32_t>(entries.size()),
                            MIX_STATUS_RESET, "");
    }
}

// Needs cs_veilmix held; the four public entry points below take it and come here directly or
// through NewBlockLocked.
void CVeilmixPool::CheckTimeoutLocked()
{
    const bool fMasternode = context.IsMasternode();
    // A node that neither mixes nor is a masternode leaves here, before even the stored
    // announcements are expired.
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
        // Only a client gets here with a line set. Check runs before the time-outs, so the tests
        // below see whatever state it leaves.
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
        // ExpireEntries may have cleared the session, so the elapsed time is worked out afresh;
        // nElapsed was taken before that call. The client's lag is added to the limit here and in
        // both tests below.
        if (context.NowMilliseconds() - nStateChangedMs >= VEILMIX_SESSION_TIMEOUT_MS + nLag) {
            ReleaseLockedInputs();
            ClearSession();
        }
    } else if (nElapsed >= VEILMIX_SESSION_TIMEOUT_MS + nLag) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::CheckTimeout() -- Session timed out (%ds) -- "
                             "resetting\n",
                             30);
        // Clearing comes first and the error state last, so the failure and its message remain
        // visible after the reset.
        ReleaseLockedInputs();
        ClearSession();
        UpdateState(POOL_STATE_ERROR);
        lastSessionMessage = TranslateString("Session timed out.");
    }
    // The state is read again because the branch above may have just changed it.
    if (state == POOL_STATE_SIGNING &&
        context.NowMilliseconds() - nStateChangedMs >= VEILMIX_SIGNING_TIMEOUT_MS + nLag) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::CheckTimeout() -- Session timed out (%ds) -- "
                             "restting\n",
                             15);
        // The only time-out that charges a collateral. Charging after ClearSession would leave no
        // session data to find the unsigned inputs in.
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
    // Set before the time-outs run and only when they will run, so blocks arriving within 10 s do
    // not push the next run back.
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

// For callers that must not wait on the pool: if the lock is taken, nothing happens and no retry
// is arranged.
void CVeilmixPool::TryCheckTimeout()
{
    TRY_LOCK(cs_veilmix, lockPool);
    if (lockPool)
        CheckTimeoutLocked();
}

// When the lock is taken the 10 s spacing is not started either, so the next block can still run
// the step.
void CVeilmixPool::TryNewBlock()
{
    TRY_LOCK(cs_veilmix, lockPool);
    if (lockPool)
        NewBlockLocked();
}
