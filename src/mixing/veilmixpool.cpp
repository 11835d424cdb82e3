// The pool's own part: making it, the end of a session and its reset, and the step that moves a
// session on, which both roles run.
#include "mixing/veilmixpool.h"

#include "util/logging.h"

// The constructor already reads the context's clock, so NodeVeilmixContext() must give a working
// context during static initialisation.
CVeilmixPool veilmixPool(NodeVeilmixContext());

// CVeilmixCore is a virtual base, so it is constructed from here, once, and both sessions share
// it.
CVeilmixPool::CVeilmixPool(CVeilmixContext& contextIn)
    : CVeilmixCore(contextIn),
      CVeilmixClientSession(contextIn),
      CVeilmixMasternodeSession(contextIn)
{
    LOCK(cs_veilmix);
    ClearSession();
}

// Leaves locked inputs alone: Reset and Check release them before calling this. NoteStateCopies
// comes last, when the fields have their new values.
void CVeilmixPool::ClearSession()
{
    sessionUsers = 0;
    sessionCollaterals.clear();
    mapAdmittedPeers.clear();
    entriesCount = 0;
    nLastEntryAccepted = 0;
    nAcceptedTotal = 0;
    fSessionJoined = false;
    state = POOL_STATE_IDLE;
    sessionID = 0;
    sessionDenom = 0;
    entries.clear();
    finalTransaction.vin.clear();
    finalTransaction.vout.clear();
    nStateChangedMs = context.NowMilliseconds();
    NoteStateCopies();
}

// Also drops what outlives a single session, such as the list of used masternodes and the height
// of the last success.
void CVeilmixPool::Reset()
{
    LOCK(cs_veilmix);
    nLastSuccessHeight = 0;
    nLastNewBlockTime = 0;
    collateralTx = CTransaction();
    vecMasternodesUsed.clear();
    ReleaseLockedInputs();
    ClearSession();
}

// The steps are separate tests in state order, so one call can take several: the last awaited
// entry leads through finalizing to signing at once.
void CVeilmixPool::Check()
{
    const bool fMasternode = context.IsMasternode();
    if (fMasternode)
        LogPrintWithCategory("veilmix", "CVeilmixPool::Check() - entries count %lu\n",
                             entries.size());
    if (fMasternode && state == POOL_STATE_ACCEPTING_ENTRIES &&
        static_cast<int>(entries.size()) >= context.ParticipantCount()) {
        LogPrintWithCategory("veilmix", "CVeilmixPool::Check() -- TRYING TRANSACTION \n");
        UpdateState(POOL_STATE_FINALIZE_TRANSACTION);
    }
    if (state == POOL_STATE_FINALIZE_TRANSACTION) {
        LogPrintWithCategory("veilmix", "CVeilmixPool::Check() -- FINALIZE TRANSACTIONS\n");
        UpdateState(POOL_STATE_SIGNING);
        if (fMasternode)
            BuildFinalTransaction();
    }
    if (fMasternode && state == POOL_STATE_SIGNING && AllInputsSigned()) {
        LogPrintWithCategory("veilmix", "CVeilmixPool::Check() -- SIGNING\n");
        // The state leaves signing before the transaction is sent, so this step is not entered
        // again for it.
        UpdateState(POOL_STATE_TRANSMISSION);
        TransmitFinalTransaction();
    }
    if ((state == POOL_STATE_ERROR || state == POOL_STATE_SUCCESS) &&
        context.NowMilliseconds() - nStateChangedMs >= VEILMIX_END_PAUSE_MS) {
        LogPrintWithCategory("veilmix", "CVeilmixPool::Check() -- timeout, RESETTING\n");
        ReleaseLockedInputs();
        ClearSession();
        // Sent after the clearing, so it announces session 0, the idle state and no entries.
        if (fMasternode)
            BroadcastStatus(sessionID, state, static_cast<int32_t>(entries.size()),
                            MIX_STATUS_RESET, "");
    }
}
