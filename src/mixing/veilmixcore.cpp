/*
 * Does the work of a mixing session that both roles need: state changes, messages to the peers,
 * message and denomination texts, and the test of a collateral. State changes go through
 * UpdateState, which stamps the time, tells the peers when the node is a masternode, and refreshes
 * the copies that are read without the lock. IsCollateralValid tests the transaction by itself
 * first, then looks up what it spends, then asks the memory pool, and verifies the signatures
 * last. GetState and ClearLastMessage take cs_veilmix themselves, while the methods that change or
 * send session data expect it held.
 */
#include "mixing/veilmixcore.h"

#include "masternode/masternodeman.h"
#include "net/node.h"
#include "script/verify.h"
#include "util/amount.h"
#include "util/logging.h"
#include "util/uisignals.h"
#include "validation/inputs.h"

namespace {

// Adds a value a peer supplied; false when it or the sum leaves the range of amounts.
bool AddMoney(CAmount& nTotal, CAmount nValue)
{
    // nValue is tested before the sum is formed: with both parts in range the addition cannot
    // overflow, which an extreme value from a peer could otherwise cause. On false nTotal keeps
    // its old value.
    if (!MoneyRange(nValue) || !MoneyRange(nTotal + nValue))
        return false;
    nTotal += nValue;
    return true;
}

// The spent output's value added to nTotal; fMissingRet when the transaction is unknown. An
// index past its outputs adds nothing. False when a sum leaves the range. txPrev receives the
// spent transaction.
bool AddSpentValue(CVeilmixContext& context, const CTxIn& txin, CAmount& nTotal, bool& fMissingRet,
                   CTransaction& txPrev)
{
    if (!context.LookupTransaction(txin.prevout.hash, txPrev)) {
        // True with the flag set tells the caller "unknown", as against false for "out of range".
        fMissingRet = true;
        return true;
    }
    // Keeps the read below inside vout. An input that adds nothing can only lower the fee worked
    // out later.
    if (txin.prevout.n >= txPrev.vout.size())
        return true;
    return AddMoney(nTotal, txPrev.vout[txin.prevout.n].nValue);
}

}  // namespace

void CVeilmixCore::UpdateState(int32_t nNewState)
{
    // The return comes before the time stamp and the copies, so a refused change leaves the
    // session exactly as it was.
    if (context.IsMasternode() &&
        (nNewState == POOL_STATE_ERROR || nNewState == POOL_STATE_SUCCESS)) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::UpdateState() - Can't set state to ERROR "
                             "or SUCCESS as a Masternode. \n");
        return;
    }
    LogFormatted("CVeilmixPool::UpdateState() == %d | %d \n", state, nNewState);
    // Setting the state it already has sends nothing and does not restart the time-out: a second
    // POOL_STATE_QUEUE keeps the old nStateChangedMs.
    if (state != nNewState) {
        nStateChangedMs = context.NowMilliseconds();
        // Peers learn the state the session leaves.
        if (context.IsMasternode())
            BroadcastStatus(sessionID, state, static_cast<int32_t>(entries.size()),
                            MIX_STATUS_RESET, "");
    }
    state = nNewState;
    // Done even when the state stays the same, so nEntriesCopy also catches up with a changed
    // entry list.
    NoteStateCopies();
}

void CVeilmixCore::ClearLastMessage()
{
    LOCK(cs_veilmix);
    lastSessionMessage.clear();
}

// Also true without entries, since the loops then find nothing unsigned; a caller that needs
// signatures has to look at the entry count too.
bool CVeilmixCore::AllInputsSigned() const
{
    for (const CVeilmixEntry& entry : entries) {
        for (const CVeilmixEntryInput& txin : entry.sev) {
            if (!txin.fHasSig)
                return false;
        }
    }
    return true;
}

int32_t CVeilmixCore::GetState() const
{
    LOCK(cs_veilmix);
    return state;
}

int64_t CVeilmixCore::ClientLagMs() const
{
    // Added to a time-out, this lets the masternode give up first: a signing time of 15000 ms
    // becomes 25000 ms at the client.
    return context.IsMasternode() ? 0 : VEILMIX_CLIENT_LAG_MS;
}

void CVeilmixCore::BroadcastStatus(int32_t nSessionID, int32_t nState, int32_t nEntries,
                                   int32_t nAccepted, const std::string& strText)
{
    // Sent to participants and others alike; the session id is what a receiver can match against
    // its own session.
    context.ForEachHandshakenPeer([&](CNode& node) {
        node.QueueMessage("vmsu", nSessionID, nState, nEntries, nAccepted, strText);
    });
}

void CVeilmixCore::BroadcastCompletion(int32_t nSessionID, bool fError, int32_t nMessageID)
{
    // The id is a parameter, not read from the field, because TransmitFinalTransaction reports a
    // refusal after it has cleared the session.
    context.ForEachHandshakenPeer(
        [&](CNode& node) { node.QueueMessage("vmc", nSessionID, fError, nMessageID); });
}

void CVeilmixCore::BroadcastFinalTransaction(int32_t nSessionID, const CTransaction& tx)
{
    context.ForEachHandshakenPeer([&](CNode& node) { node.QueueMessage("vmf", nSessionID, tx); });
}

void CVeilmixCore::ReplyStatus(CNode* pfrom, int32_t nAccepted, const std::string& strText)
{
    pfrom->QueueMessage("vmsu", sessionID, state, static_cast<int32_t>(entries.size()), nAccepted,
                        strText);
}

std::string MessageText(int32_t nMessageID)
{
    // The message id is the index, so the order must follow the enum in veilmixentry.h, from 0 to
    // MIX_MSG_ENTRIES_ADDED at 21. The empty text holds the place of MIX_MSG_NONE at 19; without
    // it the two success texts would move down by one.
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
    // Ids travel in messages, so a number below 0 or above 21 gives an empty text instead of a
    // read outside the table.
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
        // With bits 0 and 2 found, the flips 0, 1, 1 give 4: bit 0 loses its flip, bit 1 wins but
        // was not found, bit 2 is taken. Earlier denominations are favoured, the first found one
        // with a chance of 1/2, the second with 1/4.
        if (fSingleRandom) {
            // A flip for every denomination, found or not; the first found one that comes up
            // is the mask.
            const bool fTaken = context.RandomBelow(2) == 1;
            if (vFound[k] && fTaken)
                return 1 << k;
        } else if (vFound[k]) {
            // The same two bits without the draw give 1 | 4 = 5.
            nMask |= 1 << k;
        }
    }
    return nMask;
}

std::string DenominationText(int32_t nMask)
{
    // Must keep the order of vecVeilmixDenominations, since bit k picks the text. A mask of 5
    // gives "1000+10"; bits above the fifth are ignored.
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

bool CVeilmixCore::LastQueueCount(const CTxIn& vin, int64_t& nLastRet, int64_t& nCountRet)
{
    return masternodeMan.LastQueueCount(vin, nLastRet, nCountRet);
}

bool CVeilmixCore::IsCollateralValid(const CTransaction& txCollateral)
{
    // A lock time could keep the collateral out of the chain until later, so it could not be
    // charged when needed.
    if (txCollateral.vout.empty() || txCollateral.nLockTime != 0)
        return false;
    CAmount nValueOut = 0;
    for (const CTxOut& txout : txCollateral.vout) {
        if (!txout.scriptPubKey.IsKeyHashOutput()) {
            LogFormatted("CVeilmixPool::IsCollateralValid - Invalid Script %s\n",
                         txCollateral.ToString());
            return false;
        }
        if (!AddMoney(nValueOut, txout.nValue)) {
            LogFormatted("CVeilmixPool::IsCollateralValid - Value out of range %s\n",
                         txCollateral.ToString());
            return false;
        }
    }
    CAmount nValueIn = 0;
    bool fMissingTx = false;
    // One slot for each input, so that vPrev[i] is still at hand for the signature check of input
    // i without a second look-up.
    std::vector<CTransaction> vPrev(txCollateral.vin.size());
    for (size_t i = 0; i < txCollateral.vin.size(); i++) {
        const CTxIn& txin = txCollateral.vin[i];
        if (!AddSpentValue(context, txin, nValueIn, fMissingTx, vPrev[i])) {
            LogFormatted("CVeilmixPool::IsCollateralValid - Value out of range %s\n",
                         txCollateral.ToString());
            return false;
        }
        // One unknown input refuses the collateral; each look-up that misses reads the disk
        // and every side branch, so a collateral of many made-up inputs stops here.
        if (fMissingTx)
            break;
    }
    if (fMissingTx) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::IsCollateralValid - Unknown inputs in collateral "
                             "transaction - %s\n",
                             txCollateral.ToString());
        return false;
    }
    // Inputs of 5000000 and outputs of 4000000 leave 1000000, just enough; one unit more in the
    // outputs is refused. A collateral without inputs fails here too, as its difference is at most
    // 0.
    if (nValueIn - nValueOut < VEILMIX_COLLATERAL_FEE) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::IsCollateralValid - did not include enough fees in "
                             "transaction %d\n%s\n",
                             nValueOut - nValueIn, txCollateral.ToString());
        return false;
    }
    LogPrintWithCategory("veilmix", "CVeilmixPool::IsCollateralValid %s\n",
                         txCollateral.ToString());
    // A trial that stores nothing, so the collateral remains unspent. It comes after the cheaper
    // tests because it needs cs_main.
    if (!context.AcceptableInputs(txCollateral, true, false)) {
        LogFormatted("CVeilmixPool::IsCollateralValid - didn't pass IsAcceptable\n");
        return false;
    }
    // The inputs check above leaves signatures out: without this anyone could hold places in a
    // session with outputs of others, and a collateral no owner signed can never be charged.
    for (size_t i = 0; i < txCollateral.vin.size(); i++) {
        // Every slot of vPrev is filled by now, since an unknown input has returned above. One bad
        // signature refuses the whole collateral.
        if (!VerifyInputAgainstPrevTx(vPrev[i], txCollateral, static_cast<uint32_t>(i),
                                      RELAY_ONLY_SCRIPT_FLAGS, 0)) {
            LogFormatted("CVeilmixPool::IsCollateralValid - input %u not signed by its owner %s\n",
                         static_cast<unsigned int>(i), txCollateral.GetHash().ToString());
            return false;
        }
    }
    return true;
}
