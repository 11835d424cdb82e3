// The wallet's side of a session, which the masternode's messages reach: the status answers, the
// submission of the entry, the check and signing of the joint transaction, and its outcome.
#include "mixing/veilmixclientsession.h"

#include "net/node.h"
#include "script/sign.h"
#include "util/amount.h"
#include "util/logging.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "wallet/wallet.h"

namespace {

// 0x01 | 0x80: the signature covers every output but only its own input. A changed output voids
// it, while the inputs of the other participants may differ.
constexpr int SIGHASH_ALL_ANYONECANPAY = 0x81;
// Pause between two tries for the wallet's lock in ReleaseLockedInputs.
constexpr int64_t WALLET_LOCK_RETRY_MS = 50;
// The longest masternode text kept.
constexpr size_t MASTERNODE_TEXT_MAX = 255;

}  // namespace

std::string SanitizeMasternodeText(const std::string& strText)
{
    std::string strClean;
    for (const char c : strText) {
        // Compared as unsigned: where char is signed, the bytes of a multi-byte UTF-8 character
        // are negative, would count as below 0x20 and be dropped.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            continue;
        strClean += c;
    }
    if (strClean.size() <= MASTERNODE_TEXT_MAX)
        return strClean;
    // strClean[nCut] is the first byte left out, and it exists because the size is above 255. With
    // 254 ASCII bytes and then a three-byte character, index 255 is a continuation byte and 254
    // the lead byte, so the cut moves to 254 and the whole character goes.
    size_t nCut = MASTERNODE_TEXT_MAX;
    // No half character at the end: back up over continuation bytes to the lead byte.
    while (nCut > 0 && (static_cast<unsigned char>(strClean[nCut]) & 0xC0) == 0x80)
        nCut--;
    return strClean.substr(0, nCut);
}

bool CVeilmixClientSession::StatusUpdate(int32_t nNewState, int32_t nNewEntriesCount,
                                         int32_t nAccepted, const std::string& strError,
                                         int32_t nNewSessionID)
{
    // An outcome is final here: a status that arrives late must not overwrite ERROR or SUCCESS.
    if (context.IsMasternode() || state == POOL_STATE_ERROR || state == POOL_STATE_SUCCESS)
        return false;
    UpdateState(nNewState);
    entriesCount = nNewEntriesCount;
    if (!strError.empty())
        autoMixResult = TranslateString("Masternode:") + " " + strError;
    // A reset carries only state, count and text; the acceptance fields and the session ID below
    // stay as they were.
    if (nAccepted == MIX_STATUS_RESET)
        return true;
    nAcceptedTotal += nAccepted;
    nLastEntryAccepted = nAccepted;
    if (nAccepted == MIX_STATUS_REJECTED) {
        UpdateState(POOL_STATE_ERROR);
        lastSessionMessage = strError;
        // A refused join, as opposed to a refusal inside a session: no ID was given and nothing
        // was joined. The coins are unlocked and the state goes back from ERROR to
        // ACCEPTING_ENTRIES, since the guard at the top would otherwise ignore the answer of the
        // next masternode. After any other refusal ERROR stays.
        if (nNewState == POOL_STATE_ACCEPTING_ENTRIES && sessionID == 0 && !fSessionJoined) {
            LogFormatted("CVeilmixPool::StatusUpdate - entry not accepted by Masternode \n");
            ReleaseLockedInputs();
            UpdateState(POOL_STATE_ACCEPTING_ENTRIES);
            // Another masternode is tried by the mixing thread, which may wait on connections;
            // the message thread may not.
            fRetryAutomatic = true;
        }
        return true;
    }
    // ID 0 stands for no session, so an acceptance without an ID does not replace the one already
    // held.
    if (nAccepted == MIX_STATUS_ACCEPTED && nNewSessionID != 0) {
        sessionID = nNewSessionID;
        LogFormatted("CVeilmixPool::StatusUpdate - set sessionID to %d\n", sessionID);
        fSessionJoined = true;
    }
    if (nNewState == POOL_STATE_ACCEPTING_ENTRIES && nAccepted == MIX_STATUS_ACCEPTED) {
        LogFormatted("CVeilmixPool::StatusUpdate - entry accepted! \n");
        fSessionJoined = true;
        UpdateState(POOL_STATE_QUEUE);
    }
    return true;
}

// Asks the wallet for one round at a time, then for the whole range; an empty string means
// success. With nVeilmixRounds at 3 the calls are (0, 1), (1, 2), (2, 3) and finally (0, 3),
// ending at the first that works. Only the error of the last call reaches the status text.
bool CVeilmixClientSession::SubmitDenominate()
{
    CWallet* pwallet = context.Wallet();
    if (!pwallet)
        return false;
    std::string strError;
    const int nRounds = nVeilmixRounds;
    for (int i = 0; i < nRounds; i++) {
        strError = pwallet->PrepareVeilmixDenominate(i, i + 1);
        LogFormatted(
            "DoAutomaticDenominating : Running veilmix denominate for %d rounds. Return '%s'\n", i,
            strError);
        if (strError.empty())
            return true;
    }
    strError = pwallet->PrepareVeilmixDenominate(0, nRounds);
    LogFormatted(
        "DoAutomaticDenominating : Running Veilmix denominate for all rounds. Return '%s'\n",
        strError);
    if (strError.empty())
        return true;
    autoMixResult = strError;
    LogFormatted("DoAutomaticDenominating : Error running denominate, %s\n", strError);
    return false;
}

void CVeilmixClientSession::SendVeilmixDenominate(const std::vector<CTxIn>& vin,
                                                  const std::vector<CTxOut>& vout, int64_t nAmount)
{
    if (context.IsMasternode()) {
        LogFormatted(
            "CVeilmixPool::SendVeilmixDenominate() - Veilmix from a Masternode is not "
            "supported currently.\n");
        return;
    }
    if (collateralTx == CTransaction()) {
        LogFormatted("CVeilmixPool:SendVeilmixDenominate() - Veilmix collateral not set");
        return;
    }
    // Recorded before the checks that follow, so that each of their failure paths can unlock these
    // coins through ReleaseLockedInputs. The two returns above come before this and leave the list
    // untouched.
    lockedInputs.insert(lockedInputs.end(), collateralTx.vin.begin(), collateralTx.vin.end());
    lockedInputs.insert(lockedInputs.end(), vin.begin(), vin.end());
    if (!fSessionJoined) {
        LogFormatted(
            "CVeilmixPool::SendVeilmixDenominate() - No Masternode has been selected yet.\n");
        ReleaseLockedInputs();
        ClearSession();
        return;
    }
    if (!context.HasFreeDiskSpace()) {
        ReleaseLockedInputs();
        ClearSession();
        context.DisableMixing();
        LogFormatted(
            "CVeilmixPool::SendVeilmixDenominate() - Not enough disk space, disabling Veilmix.\n");
        return;
    }
    UpdateState(POOL_STATE_ACCEPTING_ENTRIES);
    LogFormatted("CVeilmixPool::SendVeilmixDenominate() - Added transaction to pool.\n");
    lastSessionMessage.clear();

    // This transaction serves the log only; what is sent to the masternode is the entry built
    // further down.
    CTransaction tx;
    tx.vout = vout;
    for (const CTxIn& txin : vin) {
        tx.vin.push_back(txin);
        LogPrintWithCategory("veilmix", "vmi -- tx in %s\n", txin.ToString());
    }
    LogFormatted("Submitting tx %s\n", tx.ToString());
    // Tests the collateral, not the entry's own inputs, before anything is sent.
    if (!context.AcceptableInputs(collateralTx, false, true)) {
        LogFormatted("vmi -- transaction not valid! %s \n", tx.ToString());
        ReleaseLockedInputs();
        ClearSession();
        return;
    }
    CVeilmixEntry entry;
    (void)entry.Add(vin, nAmount, collateralTx, vout, context.NowSeconds());
    entries.push_back(entry);
    NoteStateCopies();
    RelayIn(entries[0].sev, entries[0].amount, collateralTx, entries[0].vout);
    Check();
}

void CVeilmixClientSession::RelayIn(const std::vector<CVeilmixEntryInput>& vin, int64_t nAmount,
                                    const CTransaction& txCollateral,
                                    const std::vector<CVeilmixEntryOutput>& vout)
{
    if (nSessionMasternodeNode < 0)
        return;
    // Copied into the plain types, so the message holds what CTxIn and CTxOut serialize and
    // nothing the entry types add for local use.
    const std::vector<CTxIn> vinPlain(vin.begin(), vin.end());
    const std::vector<CTxOut> voutPlain(vout.begin(), vout.end());
    const int nNode = nSessionMasternodeNode;
    context.ForEachPeer([&](CNode& node) {
        // Matched by connection ID. If that connection has gone, no peer matches and nothing is
        // sent; the caller gets no sign of it.
        if (node.id != nNode)
            return;
        LogFormatted("RelayIn - found master, relaying message - %s \n", node.addr.ToString());
        node.QueueMessage("vmi", vinPlain, nAmount, txCollateral, voutPlain);
    });
}

// Compares count and sum of the final outputs that pay the entry's scripts. For own outputs of 10
// and 10 to two scripts, nFound is 2 and both sums are 20; with one missing, nFound is 1 and
// nValue1 is 10, so signing is refused. Each matching pair counts, so the entry's scripts have to
// differ: two outputs of 10 to one script would give nValue1 40 against 20 and be refused.
bool CVeilmixClientSession::CheckFinalOutputs(const CVeilmixEntry& entry) const
{
    int nFound = 0;
    CAmount nValue1 = 0;
    bool fInRange = true;
    for (const CTxOut& txout : finalTransaction.vout) {
        for (const CVeilmixEntryOutput& own : entry.vout) {
            if (txout.scriptPubKey.ToString() != own.scriptPubKey.ToString())
                continue;
            nFound++;
            // The amounts come from the masternode. The single value is tested first and the sum
            // stays in range, so the addition in the second test cannot overflow. One amount out
            // of range fails the whole check.
            if (!MoneyRange(txout.nValue) || !MoneyRange(nValue1 + txout.nValue))
                fInRange = false;
            else
                nValue1 += txout.nValue;
        }
    }
    CAmount nValue2 = 0;
    for (const CVeilmixEntryOutput& own : entry.vout) {
        if (!MoneyRange(own.nValue) || !MoneyRange(nValue2 + own.nValue))
            fInRange = false;
        else
            nValue2 += own.nValue;
    }
    const int nTarget = static_cast<int>(entry.vout.size());
    if (fInRange && nValue1 == nValue2 && nFound >= nTarget)
        return true;
    LogFormatted(
        "CVeilmixPool::Sign - My entries are not correct! Refusing to sign. %d entries %d "
        "target. \n",
        nFound, nTarget);
    return false;
}

// Finds the wallet's inputs in the joint transaction, checks the outputs of each entry before its
// first signature, and collects the inputs for one answer. True does not mean that something was
// signed: it is also returned when none of the own inputs appear.
bool CVeilmixClientSession::SignFinalTransaction(const CTransaction& txFinal, CNode* pnode)
{
    if (context.IsMasternode())
        return false;
    // Kept in the member because CheckFinalOutputs reads the outputs from there.
    finalTransaction = txFinal;
    LogFormatted("CVeilmixPool::SignFinalTransaction %s\n", finalTransaction.ToString());
    CWallet* pwallet = context.Wallet();
    std::vector<CTxIn> vSigned;
    for (const CVeilmixEntry& entry : entries) {
        // The same for every input of the entry: made at its first input found.
        bool fOutputsChecked = false;
        for (const CVeilmixEntryInput& own : entry.sev) {
            int nMine = -1;
            CScript scriptPrev;
            // The position is searched for, as the joint transaction may list the inputs in
            // another order than the entry. The script to sign for comes from the wallet's own
            // record, not from the message.
            for (size_t i = 0; i < finalTransaction.vin.size(); i++) {
                if (finalTransaction.vin[i] == own) {
                    nMine = static_cast<int>(i);
                    scriptPrev = own.spentScriptPubKey;
                }
            }
            if (nMine < 0)
                continue;
            // Returns before "vms" is queued, so signatures already made for an earlier entry do
            // not leave the node either.
            if (!fOutputsChecked && !CheckFinalOutputs(entry)) {
                ReleaseLockedInputs();
                ClearSession();
                return false;
            }
            fOutputsChecked = true;
            LogPrintWithCategory("veilmix", "CVeilmixPool::Sign - Signing my input %i\n", nMine);
            if (!pwallet ||
                !SignTransactionInput(*pwallet, scriptPrev, finalTransaction,
                                      static_cast<unsigned int>(nMine), SIGHASH_ALL_ANYONECANPAY))
                LogPrintWithCategory("veilmix",
                                     "CVeilmixPool::Sign - Unable to sign my own transaction! \n");
            vSigned.push_back(finalTransaction.vin[nMine]);
            LogPrintWithCategory("veilmix", " -- vms %d %d %s\n", nMine, vSigned.size(),
                                 finalTransaction.vin[nMine].scriptSig.ToString());
        }
        LogPrintWithCategory("veilmix", "CVeilmixPool::Sign - txNew:\n%s",
                             finalTransaction.ToString());
    }
    // Sent once, after all entries have passed, and with the own inputs only.
    if (!vSigned.empty() && pnode)
        pnode->QueueMessage("vms", vSigned);
    return true;
}

void CVeilmixClientSession::CompletedTransaction(bool fError, int32_t nMessageID)
{
    if (context.IsMasternode())
        return;
    if (fError) {
        LogFormatted("CompletedTransaction -- error \n");
        UpdateState(POOL_STATE_ERROR);
        // Check runs while the state is still ERROR and the session's data is still there, before
        // the coins are released and the session cleared.
        Check();
        ReleaseLockedInputs();
        ClearSession();
    } else {
        LogFormatted("CompletedTransaction -- success \n");
        UpdateState(POOL_STATE_SUCCESS);
        ReleaseLockedInputs();
        ClearSession();
        // The height from which the spacing between successful sessions is counted; an error
        // leaves it unchanged.
        nLastSuccessHeight = context.BestHeight();
    }
    // Set last, so nothing done while clearing the session can replace the text.
    lastSessionMessage = MessageText(nMessageID);
}

// Takes the pool's lock for callers outside the class; code that already holds it calls
// ReleaseLockedInputs directly.
void CVeilmixClientSession::UnlockSessionCoins()
{
    LOCK(cs_veilmix);
    ReleaseLockedInputs();
}

void CVeilmixClientSession::ReleaseLockedInputs()
{
    CWallet* pwallet = context.Wallet();
    if (pwallet && !lockedInputs.empty()) {
        // The wallet's own threads may hold its lock while they wait for the pool's view.
        while (true) {
            // Tried rather than waited for, and tried again after each pause until it succeeds;
            // there is no limit on the number of tries.
            TRY_LOCK(pwallet->cs_wallet, lockWallet);
            if (lockWallet) {
                for (const CTxIn& txin : lockedInputs)
                    pwallet->UnlockOutput(txin.prevout);
                break;
            }
            SleepMilliseconds(WALLET_LOCK_RETRY_MS);
        }
    }
    // Emptied even without a wallet, so a repeated call finds nothing to unlock.
    lockedInputs.clear();
}

bool CVeilmixClientSession::IsSessionMasternode(const CNode* pfrom) const
{
    return nSessionMasternodeNode >= 0 && pfrom->id == nSessionMasternodeNode;
}

void CVeilmixClientSession::ProcessClientMessage(CNode* pfrom, const std::string& strCommand,
                                                 CDataStream& vRecv)
{
    // Dropped before anything is read from the stream: a peer other than the session's masternode
    // cannot change the session's state.
    if (pfrom->nVersion < MIN_VEILMIX_PROTO_VERSION || !IsSessionMasternode(pfrom))
        return;
    if (strCommand == "vmsu") {
        int32_t nSessionID = 0, nState = 0, nEntries = 0, nAccepted = 0;
        std::string strText;
        vRecv >> nSessionID >> nState >> nEntries >> nAccepted >> strText;
        // Cleaned before its first use, as the text goes to the log, the status line and the
        // session message.
        strText = SanitizeMasternodeText(strText);
        LogPrintWithCategory("veilmix",
                             "vmsu - state: %i entriesCount: %i accepted: %i error: %s \n", nState,
                             nEntries, nAccepted, strText);
        // An answer to a join may carry an ID the wallet does not know yet: with sessionID 0, an
        // acceptance for 4711 must pass so that StatusUpdate can adopt 4711. Other statuses, a
        // reset among them, have to name the current session.
        if (nAccepted != MIX_STATUS_REJECTED && nAccepted != MIX_STATUS_ACCEPTED &&
            nSessionID != sessionID) {
            LogFormatted("vmsu - message doesn't match current Veilmix session %d %d\n", sessionID,
                         nSessionID);
            return;
        }
        (void)StatusUpdate(nState, nEntries, nAccepted, strText, nSessionID);
    } else if (strCommand == "vmf") {
        int32_t nSessionID = 0;
        CTransaction txFinal;
        vRecv >> nSessionID >> txFinal;
        // A joint transaction for another session must not be checked against, or signed with, the
        // entries of this one.
        if (nSessionID != sessionID) {
            LogPrintWithCategory("veilmix",
                                 "vmf - message doesn't match current veilmix session %d %d\n",
                                 sessionID, nSessionID);
            return;
        }
        (void)SignFinalTransaction(txFinal, pfrom);
    } else if (strCommand == "vmc") {
        int32_t nSessionID = 0;
        bool fError = false;
        int32_t nMessageID = 0;
        vRecv >> nSessionID >> fError >> nMessageID;
        // Without this a late outcome of an earlier session would unlock the current session's
        // coins and clear it.
        if (nSessionID != sessionID) {
            LogPrintWithCategory("veilmix",
                                 "vmc - message doesn't match current veilmix session %d %d\n",
                                 sessionID, nSessionID);
            return;
        }
        CompletedTransaction(fError, nMessageID);
    }
}
