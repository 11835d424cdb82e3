// The masternode's side of a session: admission, entries, the joint transaction, the
// participants' signatures and the transmission.
#include "mixing/veilmixmasternodesession.h"

#include "masternode/signer.h"
#include "mixing/veilmixbroadcast.h"
#include "script/verify.h"
#include "util/amount.h"
#include "util/logging.h"
#include "util/uisignals.h"

namespace {

// The first 24 characters of a script's text, as the logs show it.
std::string ScriptHead(const CScript& script)
{
    // A shorter text comes back whole; an empty one gives an empty string.
    return script.ToString().substr(0, 24);
}

}  // namespace

// Reads the denomination from sessionDenom, so the session must have its mask before this is
// called. fReady is false when the first participant opens the queue and true once
// CheckQueueFilled finds it full.
void CVeilmixMasternodeSession::AnnounceQueue(bool fReady)
{
    CVeilmixQueue queue(sessionDenom, context.LocalMasternodeVin(), context.NowSeconds(), fReady);
    CSecretKey key;
    const bool fHaveKey = context.LocalMasternodeKey(key);
    // Without a key Sign gets null. The announcement goes out only when Sign succeeds; otherwise
    // the session carries on without it and the caller is not told.
    if (queue.Sign(fHaveKey ? &key : nullptr))
        queue.Relay(context);
}

// Admits one participant. The first opens the session and sets its denominations; later ones need
// an open state, a free place and the same mask. Each admission adds one to sessionUsers and one
// collateral to sessionCollaterals, so the two must change together. A mask of 0 is refused
// without a reason text.
bool CVeilmixMasternodeSession::IsCompatibleWithSession(int64_t nDenom,
                                                        const CTransaction& txCollateral,
                                                        std::string& strReason)
{
    if (nDenom == 0)
        return false;
    LogFormatted("CVeilMixPool::IsCompatibleWithSession - sessionDenom %d sessionUsers %d\n",
                 sessionDenom.load(), sessionUsers);
    // Tested before a place is given away, so a bad collateral neither opens a session nor counts
    // as a participant.
    if (!IsCollateralValid(txCollateral)) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::IsCompatibleWithSession - collateral not valid!\n");
        strReason = MessageText(MIX_ERR_BAD_COLLATERAL);
        return false;
    }
    if (sessionUsers < 0)
        sessionUsers = 0;
    if (sessionUsers == 0) {
        sessionUsers = 1;
        sessionDenom = static_cast<int32_t>(nDenom);
        // The draw is 0 to 999998, so the id lies in 1 to 999999 and cannot be 0, the value the
        // field starts with.
        sessionID = 1 + static_cast<int32_t>(context.RandomBelow(999999));
        // Set here as well because UpdateState stamps the time only when the state differs. Mask
        // and id are set before the two calls below, as the announcement carries the one and the
        // status message the other.
        nStateChangedMs = context.NowMilliseconds();
        AnnounceQueue(false);
        UpdateState(POOL_STATE_QUEUE);
        sessionCollaterals.push_back(txCollateral);
        return true;
    }
    const int nParticipants = context.ParticipantCount();
    const bool fStateOpen = state == POOL_STATE_QUEUE || state == POOL_STATE_ACCEPTING_ENTRIES;
    if (!fStateOpen || sessionUsers >= nParticipants) {
        if (!fStateOpen)
            strReason = MessageText(MIX_ERR_BAD_MODE);
        // Comes second so that it wins when both reasons hold: with 3 of 3 places taken during
        // signing, the answer is "Masternode queue is full."
        if (sessionUsers >= nParticipants)
            strReason = MessageText(MIX_ERR_QUEUE_FULL);
        LogFormatted(
            "CVeilmixPool::IsCompatibleWithSession - incompatible mode, return false "
            "%d %d\n",
            state != POOL_STATE_ACCEPTING_ENTRIES, sessionUsers >= nParticipants);
        return false;
    }
    // The masks must be equal, not just overlap: a session opened with 5 refuses a participant
    // with 4.
    if (nDenom != sessionDenom) {
        strReason = MessageText(MIX_ERR_NO_MATCHING_DENOMINATION);
        return false;
    }
    LogFormatted("CVeilmixPool::IsCompatibleWithSession - compatible\n");
    // The state stays as it is even when this fills the last place; CheckQueueFilled makes that
    // step.
    sessionUsers++;
    // Each admission restarts the time-out, so a queue that fills slowly gets the full wait again
    // from its latest participant.
    nStateChangedMs = context.NowMilliseconds();
    sessionCollaterals.push_back(txCollateral);
    return true;
}

bool CVeilmixMasternodeSession::IsCompatibleWithEntries(const std::vector<CTxOut>& vout) const
{
    // The mask tells which denominations occur, not how often: one output of 10 and three of 10
    // both give 4. With no entries yet, a nonzero mask is enough.
    const int32_t nMask = ::DenominationBits(vout, false, context);
    if (nMask == 0)
        return false;
    for (const CVeilmixEntry& entry : entries) {
        const int32_t nEntryMask = ::DenominationBits(entry.Outputs(), false, context);
        LogFormatted(" IsCompatibleWithEntries %d %d\n", nMask, nEntryMask);
        if (nEntryMask != nMask)
            return false;
    }
    return true;
}

// Nothing is stored until the last check has passed, so a refusal leaves the entries as they were.
// strReason gets a text for each refusal except the one for a node that is not a masternode.
bool CVeilmixMasternodeSession::AddEntry(const std::vector<CTxIn>& vin, int64_t nAmount,
                                         const CTransaction& txCollateral,
                                         const std::vector<CTxOut>& vout, std::string& strReason)
{
    if (!context.IsMasternode())
        return false;
    // One flag gathers an amount out of range and any input without a previous output, so both
    // give the same reason.
    bool fBadInput = !MoneyRange(nAmount);
    for (const CTxIn& txin : vin)
        fBadInput = fBadInput || txin.prevout.IsNull();
    if (fBadInput) {
        LogPrintWithCategory("veilmix", "CVeilmixPool::AddEntry - input not valid!\n");
        strReason = MessageText(MIX_ERR_BAD_INPUT);
        return false;
    }
    if (!IsCollateralValid(txCollateral)) {
        LogPrintWithCategory("veilmix", "CVeilmixPool::AddEntry - collateral not valid!\n");
        strReason = TranslateString("Collateral is not valid.");
        return false;
    }
    if (static_cast<int>(entries.size()) >= context.ParticipantCount()) {
        LogPrintWithCategory("veilmix", "CVeilmixPool::AddEntry - entries is full!\n");
        strReason = MessageText(MIX_ERR_ENTRIES_FULL);
        return false;
    }
    // One input already brought by an earlier entry refuses the whole submission, since a joint
    // transaction that spends the same coin twice is invalid.
    for (const CTxIn& txin : vin) {
        LogPrintWithCategory("veilmix", "looking for vin -- %s\n", txin.ToString());
        for (const CVeilmixEntry& entry : entries) {
            for (const CVeilmixEntryInput& have : entry.sev) {
                // The cast compares the plain inputs, leaving the signature flag out of the test.
                if (static_cast<const CTxIn&>(have) == txin) {
                    LogPrintWithCategory("veilmix", "CVeilmixPool::AddEntry - found in vin\n");
                    strReason = MessageText(MIX_ERR_INPUT_ALREADY_PRESENT);
                    return false;
                }
            }
        }
    }
    CVeilmixEntry entry;
    (void)entry.Add(vin, nAmount, txCollateral, vout, context.NowSeconds());
    entries.push_back(entry);
    // The entry count has just changed, and the checks made without the lock read the copy.
    NoteStateCopies();
    LogPrintWithCategory("veilmix", "CVeilmixPool::AddEntry -- adding %s\n",
                         vin.empty() ? std::string() : vin[0].ToString());
    strReason.clear();
    return true;
}

void CVeilmixMasternodeSession::CheckQueueFilled()
{
    LOCK(cs_veilmix);
    // Outside the queue state there is nothing to do, so this may be called again and again.
    if (!(context.IsMixingEnabled() || context.IsMasternode()) || state != POOL_STATE_QUEUE)
        return;
    // The state leaves POOL_STATE_QUEUE before the announcement, so the next call returns at the
    // test above and the ready notice is not repeated for this session.
    if (sessionUsers == context.ParticipantCount()) {
        UpdateState(POOL_STATE_ACCEPTING_ENTRIES);
        AnnounceQueue(true);
    }
}

// Joins the entries into one unsigned-as-yet transaction, mixes its order and sends it out for
// signing. The signatures that come back are checked by SignatureValid against the copy kept here.
void CVeilmixMasternodeSession::BuildFinalTransaction()
{
    CTransaction txNew;
    txNew.nVersion = 1;
    txNew.nTime = static_cast<uint32_t>(context.AdjustedNow());
    txNew.nLockTime = 0;
    for (const CVeilmixEntry& entry : entries) {
        // Storing into the plain vectors keeps just the transaction part; the session's own
        // fields, such as fHasSig, stay with the entries.
        for (const CVeilmixEntryOutput& txout : entry.vout)
            txNew.vout.push_back(txout);
        for (const CVeilmixEntryInput& txin : entry.sev)
            txNew.vin.push_back(txin);
    }
    // Every link between an input and its output is hidden by the draws of the secure source.
    const auto shuffle = [this](auto& v) {
        // A Fisher-Yates shuffle from the front: at i = 2 the draw is 0, 1 or 2, and 2 leaves the
        // element in place. The bound must be i + 1, since with i an element could never stay and
        // some orders would not occur. Lists of 0 or 1 elements are left alone.
        for (size_t i = 1; i < v.size(); i++) {
            const size_t j = context.RandomBelow(static_cast<uint32_t>(i + 1));
            if (j != i)
                std::swap(v[i], v[j]);
        }
    };
    // Inputs and outputs get separate draws, so a position in one list tells nothing about the
    // other.
    shuffle(txNew.vin);
    shuffle(txNew.vout);
    LogPrintWithCategory("veilmix", "Transaction 1: %s\n", txNew.ToString());
    // Kept before it is sent. From here on its order and amounts must stay fixed, since a change
    // could void signatures made on the version the participants received.
    finalTransaction = txNew;
    BroadcastFinalTransaction(sessionID, finalTransaction);
}

// Runs once the signatures are in: admission to the memory pool, then a record signed with the
// masternode's key, then the announcement and the good news to the peers, and last the clearing of
// the session.
void CVeilmixMasternodeSession::TransmitFinalTransaction()
{
    LogPrintWithCategory("veilmix", "Transaction 2: %s\n", finalTransaction.ToString());
    // The flags are fLimitFree false, fRejectInsaneFee true and fIgnoreFees true.
    if (!context.SubmitTransaction(finalTransaction, false, true, true)) {
        LogFormatted("CVeilmixPool::Check() - CommitTransaction : Error: Transaction not valid\n");
        // Copied first, so the completion message names the session that failed whatever
        // ClearSession does to the field.
        const int32_t nSessionID = sessionID;
        ClearSession();
        UpdateState(POOL_STATE_ACCEPTING_ENTRIES);
        BroadcastCompletion(nSessionID, true, MIX_ERR_BAD_TX);
        return;
    }
    LogFormatted("CVeilmixPool::Check() -- IS MASTER -- TRANSMITTING VEILMIX\n");
    const uint256 hash = finalTransaction.GetHash();
    CVeilmixBroadcastTx broadcast;
    broadcast.tx = finalTransaction;
    broadcast.vin = context.LocalMasternodeVin();
    broadcast.sigTime = context.AdjustedNow();
    // Built from the very sigTime stored in the record. A second reading of the clock could
    // differ, and the signature would then not match the record the peers get.
    const std::string strMessage = CVeilmixBroadcastTx::SignedText(hash, broadcast.sigTime);
    CSecretKey key;
    std::string strError;
    if (!context.LocalMasternodeKey(key)) {
        LogFormatted("CVeilmixPool::Check() - ERROR: Invalid Masternodeprivkey: '%s'\n",
                     TranslateString("Invalid private key."));
        return;
    }
    if (!veilmixSigner.SignMessage(strMessage, strError, broadcast.vchSig, key)) {
        LogFormatted("CVeilmixPool::Check() - Sign message failed\n");
        return;
    }
    // Checks the fresh signature with the public half of the same key, so a record that fails is
    // not stored or announced.
    if (!veilmixSigner.VerifyMessage(key.GetPubKey(), broadcast.vchSig, strMessage, strError)) {
        LogFormatted("CVeilmixPool::Check() - Verify message failed\n");
        return;
    }
    LogFormatted("CVeilmixPool::Check() -- txHash %d \n", hash.ToString());
    (void)mapVeilmixBroadcastTxes.Insert(hash, broadcast, context.NowSeconds());
    // The record is put into the map first, so a peer that asks for the hash at once can be
    // served.
    context.AnnounceInventory(CInv(MSG_MIXING_BROADCAST_TX, hash));
    // Sent before ClearSession, while sessionID still names the session that succeeded.
    BroadcastCompletion(sessionID, false, MIX_MSG_SUCCESS);
    ChargeRandomFees();
    LogPrintWithCategory("veilmix", "CVeilmixPool::Check() -- COMPLETED -- RESETTING \n");
    ClearSession();
    BroadcastStatus(sessionID, state, static_cast<int32_t>(entries.size()), MIX_STATUS_RESET, "");
}

// Tests a signature against the joint transaction without changing it; AddScriptSig stores it
// afterwards.
bool CVeilmixMasternodeSession::SignatureValid(const CScript& scriptSig, const CTxIn& txin)
{
    int n = -1;
    for (size_t i = 0; i < finalTransaction.vin.size(); i++) {
        // The shuffle has moved the inputs, so the position is found by previous output and
        // sequence number. The signature check needs this position, and an input that is not part
        // of the transaction is refused.
        if (finalTransaction.vin[i].prevout == txin.prevout &&
            finalTransaction.vin[i].nSequence == txin.nSequence) {
            n = static_cast<int>(i);
            break;
        }
    }
    if (n < 0)
        return false;
    LogPrintWithCategory("veilmix", "CVeilmixPool::SignatureValid() - Sign with sig %s\n",
                         ScriptHead(scriptSig));
    CTransaction txPrev;
    // The order matters: the look-up fills txPrev, and only then can the index be compared with
    // its outputs. An unknown transaction or an index past the end counts as an invalid signature.
    bool fValid =
        context.LookupTransaction(txin.prevout.hash, txPrev) && txin.prevout.n < txPrev.vout.size();
    if (fValid) {
        // The script goes into a copy, so a bad signature leaves finalTransaction untouched.
        CTransaction txSigned = finalTransaction;
        txSigned.vin[n].scriptSig = scriptSig;
        fValid = VerifyScriptForTx(scriptSig, txPrev.vout[txin.prevout.n].scriptPubKey, txSigned,
                                   static_cast<uint32_t>(n), 3, 0);
    }
    if (!fValid) {
        LogPrintWithCategory(
            "veilmix", "CVeilmixPool::SignatureValid() - Signing - Error signing input %u\n", n);
        return false;
    }
    LogPrintWithCategory("veilmix",
                         "CVeilmixPool::SignatureValid() - Signing - Successfully validated "
                         "input\n");
    return true;
}

// Takes in one participant's signature for one input. It is stored twice: in finalTransaction,
// which is what gets transmitted, and in the entry, whose flag AllInputsSigned reads.
bool CVeilmixMasternodeSession::AddScriptSig(const CTxIn& txin)
{
    LogPrintWithCategory("veilmix", "CVeilmixPool::AddScriptSig -- new sig  %s\n",
                         ScriptHead(txin.scriptSig));
    for (const CVeilmixEntry& entry : entries) {
        for (const CVeilmixEntryInput& have : entry.sev) {
            // Stops a repeated signature before the costlier script check. The scripts alone are
            // compared, so an empty one also matches an entry's input whose script is still empty.
            if (have.scriptSig == txin.scriptSig) {
                LogPrintWithCategory("veilmix", "CVeilmixPool::AddScriptSig - already exists \n");
                return false;
            }
        }
    }
    // Must come before the loops below, which write to the joint transaction without a test of
    // their own.
    if (!SignatureValid(txin.scriptSig, txin)) {
        LogPrintWithCategory("veilmix", "CVeilmixPool::AddScriptSig - Invalid Sig\n");
        return false;
    }
    LogPrintWithCategory("veilmix", "CVeilmixPool::AddScriptSig -- sig %s\n", txin.ToString());
    for (CTxIn& txinFinal : finalTransaction.vin) {
        if (txinFinal.prevout == txin.prevout && txinFinal.nSequence == txin.nSequence) {
            txinFinal.scriptSig = txin.scriptSig;
            txinFinal.spentScriptPubKey = txin.spentScriptPubKey;
            LogPrintWithCategory("veilmix",
                                 "CVeilmixPool::AddScriptSig -- adding to finalTransaction  %s\n",
                                 ScriptHead(txin.scriptSig));
        }
    }
    for (CVeilmixEntry& entry : entries) {
        for (CVeilmixEntryInput& have : entry.sev) {
            if (have.prevout != txin.prevout || have.nSequence != txin.nSequence)
                continue;
            // Leaves the inner loop only; the search goes on with the next entry and, without
            // another match, ends in the false below.
            if (have.fHasSig)
                break;
            have.scriptSig = txin.scriptSig;
            have.spentScriptPubKey = txin.spentScriptPubKey;
            // Set after the signature has passed, so AllInputsSigned counts verified inputs alone.
            have.fHasSig = true;
            LogPrintWithCategory("veilmix", "CVeilmixPool::AddScriptSig -- adding  %s\n",
                                 ScriptHead(txin.scriptSig));
            return true;
        }
    }
    // Reached when no entry has a still unsigned input with this previous output and sequence
    // number.
    LogFormatted("CVeilmixPool::AddScriptSig -- Couldn't set sig!\n");
    return false;
}
