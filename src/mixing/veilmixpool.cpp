#include "mixing/veilmixpool.h"

#include "net/node.h"
#include "util/logging.h"
#include "util/uisignals.h"

CVeilmixPool veilmixPool(NodeVeilmixContext());

bool CVeilmixEntry::Add(const std::vector<CTxIn>& vinIn, int64_t amountIn,
                        const CTransaction& collateralIn, const std::vector<CTxOut>& voutIn,
                        int64_t nNow)
{
    if (isSet)
        return false;
    for (const CTxIn& txin : vinIn)
        sev.emplace_back(txin);
    for (const CTxOut& txout : voutIn)
        vout.emplace_back(txout);
    amount = amountIn;
    collateral = collateralIn;
    isSet = true;
    addedTime = nNow;
    return true;
}

std::vector<CTxOut> CVeilmixEntry::Outputs() const
{
    return std::vector<CTxOut>(vout.begin(), vout.end());
}

CVeilmixPool::CVeilmixPool(CVeilmixContext& contextIn) : context(contextIn)
{
    LOCK(cs_veilmix);
    ClearSession();
}

void CVeilmixPool::UpdateState(int32_t nNewState)
{
    if (context.IsMasternode() &&
        (nNewState == POOL_STATE_ERROR || nNewState == POOL_STATE_SUCCESS)) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::UpdateState() - Can't set state to ERROR "
                             "or SUCCESS as a Masternode. \n");
        return;
    }
    LogFormatted("CVeilmixPool::UpdateState() == %d | %d \n", state, nNewState);
    if (state != nNewState) {
        nStateChangedMs = context.NowMilliseconds();
        // Peers learn the state the session leaves.
        if (context.IsMasternode())
            BroadcastStatus(sessionID, state, static_cast<int32_t>(entries.size()),
                            MIX_STATUS_RESET, "");
    }
    state = nNewState;
    NoteStateCopies();
}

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

void CVeilmixPool::ClearLastMessage()
{
    LOCK(cs_veilmix);
    lastSessionMessage.clear();
}

bool CVeilmixPool::AllInputsSigned() const
{
    for (const CVeilmixEntry& entry : entries) {
        for (const CVeilmixEntryInput& txin : entry.sev) {
            if (!txin.fHasSig)
                return false;
        }
    }
    return true;
}

int32_t CVeilmixPool::GetState() const
{
    LOCK(cs_veilmix);
    return state;
}

int64_t CVeilmixPool::ClientLagMs() const
{
    return context.IsMasternode() ? 0 : VEILMIX_CLIENT_LAG_MS;
}

void CVeilmixPool::BroadcastStatus(int32_t nSessionID, int32_t nState, int32_t nEntries,
                                   int32_t nAccepted, const std::string& strText)
{
    context.ForEachHandshakenPeer([&](CNode& node) {
        node.QueueMessage("vmsu", nSessionID, nState, nEntries, nAccepted, strText);
    });
}

void CVeilmixPool::BroadcastCompletion(int32_t nSessionID, bool fError, int32_t nMessageID)
{
    context.ForEachHandshakenPeer(
        [&](CNode& node) { node.QueueMessage("vmc", nSessionID, fError, nMessageID); });
}

void CVeilmixPool::BroadcastFinalTransaction(int32_t nSessionID, const CTransaction& tx)
{
    context.ForEachHandshakenPeer([&](CNode& node) { node.QueueMessage("vmf", nSessionID, tx); });
}

void CVeilmixPool::ReplyStatus(CNode* pfrom, int32_t nAccepted, const std::string& strText)
{
    pfrom->QueueMessage("vmsu", sessionID, state, static_cast<int32_t>(entries.size()), nAccepted,
                        strText);
}

std::string MessageText(int32_t nMessageID)
{
    static const char* const TEXTS[] = {
        "Already have that input.",
        "No matching denominations found for mixing.",
        "Entries are full.",
        "Not compatible with existing transactions.",
        "Transaction fees are too high.",
        "Collateral not valid.",
        "Input is not valid.",
        "Invalid script detected.",
        "Transaction not valid.",
        "Value more than Veilmix pool maximum allows.",
        "Not in the Masternode list.",
        "Incompatible mode.",
        "Non-standard public key detected.",
        "This is not a Masternode.",
        "Masternode queue is full.",
        "Last Veilmix was too recent.",
        "Session not complete!",
        "Missing input transaction information.",
        "Incompatible version.",
        "",
        "Transaction created successfully.",
        "Your entries added successfully.",
    };
    if (nMessageID < 0 || nMessageID >= static_cast<int32_t>(std::size(TEXTS)) ||
        nMessageID == MIX_MSG_NONE)
        return "";
    return TranslateString(TEXTS[nMessageID]);
}

int32_t DenominationBits(const std::vector<CTxOut>& vout, bool fSingleRandom,
                         CVeilmixContext& context)
{
    std::vector<bool> vFound;
    if (!FindDenominations(vout, vFound))
        return 0;
    int32_t nMask = 0;
    for (size_t k = 0; k < vFound.size(); k++) {
        if (fSingleRandom) {
            // A flip for every denomination, found or not; the first found one that comes up
            // is the mask.
            const bool fTaken = context.RandomBelow(2) == 1;
            if (vFound[k] && fTaken)
                return 1 << k;
        } else if (vFound[k]) {
            nMask |= 1 << k;
        }
    }
    return nMask;
}

std::string DenominationText(int32_t nMask)
{
    static const char* const TEXTS[] = {"1000", "100", "10", "1", "0.1"};
    std::string strText;
    for (int k = 0; k < 5; k++) {
        if (!(nMask & (1 << k)))
            continue;
        if (!strText.empty())
            strText += "+";
        strText += TEXTS[k];
    }
    return strText;
}
