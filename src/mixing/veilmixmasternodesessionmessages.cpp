// The participants' messages to the masternode: "vma" (admission), "vmi" (an entry) and "vms"
// (signatures). Refusals of "vma" and "vmi" are answered; none raises a misbehaviour score.
#include "mixing/veilmixmasternodesession.h"

#include <algorithm>

#include "masternode/masternodeman.h"
#include "net/node.h"
#include "util/amount.h"
#include "util/logging.h"

// Admits a peer to the session or refuses it, with one status reply on each path. Version and role
// are checked before the payload is read; the queue turn and the peer's existing place are checked
// before the session is asked about the denomination and collateral.
void CVeilmixMasternodeSession::ProcessJoinRequest(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < MIN_VEILMIX_PROTO_VERSION) {
        LogFormatted("vma -- incompatible version! \n");
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_BAD_VERSION));
        return;
    }
    if (!context.IsMasternode()) {
        LogFormatted("vma -- not a Masternode! \n");
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_NOT_MASTERNODE));
        return;
    }
    int32_t nDenom = 0;
    CTransaction txCollateral;
    vRecv >> nDenom >> txCollateral;
    int64_t nLastQueue = 0;
    int64_t nVmqCount = 0;
    if (!LastQueueCount(context.LocalMasternodeVin(), nLastQueue, nVmqCount)) {
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_NOT_LISTED));
        return;
    }
    // The wait applies only when the request would open a session; later participants join without
    // it. With nLastQueue at 100 and 50 masternodes counted, the request is refused while
    // nVmqCount is below 110. An nLastQueue of 0 passes at once.
    if (sessionUsers == 0 && nLastQueue != 0 &&
        nLastQueue + masternodeMan.CountEnabledAboveProtocol(MIN_VEILMIX_PROTO_VERSION) / 5 >
            nVmqCount) {
        LogFormatted("vma -- last vmq too recent, must wait. %s \n", pfrom->addr.ToString());
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_TOO_RECENT));
        return;
    }
    // One place a connection: a second request would let one peer fill the session.
    if (mapAdmittedPeers.count(pfrom->id)) {
        LogFormatted("vma -- peer %d is in the session already \n", pfrom->id);
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_BAD_MODE));
        return;
    }
    std::string strReason;
    if (IsCompatibleWithSession(nDenom, txCollateral, strReason)) {
        LogFormatted("vma -- is compatible, please submit! \n");
        // Recorded only after acceptance, so a refused peer may ask again. The copy of the
        // collateral is what ReleasePlace later uses to find it in sessionCollaterals.
        mapAdmittedPeers[pfrom->id].collateral = txCollateral;
        ReplyStatus(pfrom, MIX_STATUS_ACCEPTED, "");
    } else {
        LogFormatted("vma -- not compatible with existing transactions! \n");
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, strReason);
    }
}

// Rebuilds the entry as a transaction of its own while summing both sides, so that the last check
// and the log lines have the inputs and outputs together. Each failing path has already sent its
// reply, so the caller must not send another.
bool CVeilmixMasternodeSession::CheckEntryValues(CNode* pfrom, const std::vector<CTxIn>& vin,
                                                 const std::vector<CTxOut>& vout)
{
    CTransaction tx;
    tx.nVersion = 1;
    tx.nTime = static_cast<uint32_t>(context.AdjustedNow());
    tx.nLockTime = 0;
    CAmount nValueOut = 0;
    for (const CTxOut& txout : vout) {
        tx.vout.push_back(txout);
        // A pay-to-key-hash script is 25 bytes long. Testing the length first gives a wrong size
        // its own answer, apart from a 25-byte script of another shape.
        if (txout.scriptPubKey.size() != 25) {
            LogFormatted("vmi - non-standard pubkey detected! %s\n", txout.scriptPubKey.ToString());
            ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_NONSTANDARD_KEY));
            return false;
        }
        if (!txout.scriptPubKey.IsKeyHashOutput()) {
            LogFormatted("vmi - invalid script! %s\n", txout.scriptPubKey.ToString());
            ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_BAD_SCRIPT));
            return false;
        }
        // The single value is tested before it is added. Both terms of the sum are then in range,
        // so the addition cannot overflow.
        if (!MoneyRange(txout.nValue) || !MoneyRange(nValueOut + txout.nValue)) {
            LogFormatted("vmi - value out of range! %s\n", txout.ToString());
            ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_BAD_TX));
            return false;
        }
        nValueOut += txout.nValue;
    }
    CAmount nValueIn = 0;
    bool fMissingTx = false;
    for (const CTxIn& txin : vin) {
        tx.vin.push_back(txin);
        LogPrintWithCategory("veilmix", "vmi -- tx in %s\n", txin.ToString());
        CTransaction txPrev;
        if (!context.LookupTransaction(txin.prevout.hash, txPrev)) {
            // The refusal waits until the loop is done, so the log shows every input, and a total
            // over the maximum is reported ahead of a missing transaction.
            fMissingTx = true;
            continue;
        }
        // Must stay ahead of the indexing below, since the index comes from the peer. Such an
        // input adds nothing to nValueIn.
        if (txin.prevout.n >= txPrev.vout.size())
            continue;
        const CAmount nValue = txPrev.vout[txin.prevout.n].nValue;
        if (!MoneyRange(nValue) || !MoneyRange(nValueIn + nValue)) {
            LogFormatted("vmi -- more than Veilmix pool max! %s\n", tx.ToString());
            ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_OVER_MAXIMUM));
            return false;
        }
        nValueIn += nValue;
    }
    // A total of exactly VEILMIX_POOL_MAX is still accepted.
    if (nValueIn > VEILMIX_POOL_MAX) {
        LogFormatted("vmi -- more than Veilmix pool max! %s\n", tx.ToString());
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_OVER_MAXIMUM));
        return false;
    }
    if (fMissingTx) {
        LogFormatted("vmi -- missing input tx! %s\n", tx.ToString());
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_MISSING_INPUT_TX));
        return false;
    }
    // Up to one percent of the inputs may go to fees: with 1000 in, 995 out passes and 985 out is
    // refused.
    if (static_cast<double>(nValueIn - nValueOut) > 0.01 * static_cast<double>(nValueIn)) {
        LogFormatted("vmi -- fees are too high! %s\n", tx.ToString());
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_FEES_TOO_HIGH));
        return false;
    }
    if (!context.AcceptableInputs(tx, false, true)) {
        LogFormatted("vmi -- transaction not valid! \n");
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_BAD_TX));
        return false;
    }
    return true;
}

// Undoes an admission: the collateral, the peer's record and the count go together. A node without
// a record changes nothing, so a second call for the same node is harmless.
void CVeilmixMasternodeSession::ReleasePlace(int nNodeId)
{
    const auto it = mapAdmittedPeers.find(nNodeId);
    if (it == mapAdmittedPeers.end())
        return;
    // Erases one equal collateral at most. The record must outlive this search, because the value
    // searched for lies inside it.
    const auto itCollateral =
        std::find(sessionCollaterals.begin(), sessionCollaterals.end(), it->second.collateral);
    if (itCollateral != sessionCollaterals.end())
        sessionCollaterals.erase(itCollateral);
    mapAdmittedPeers.erase(it);
    sessionUsers = std::max(0, sessionUsers - 1);
}

// Takes one entry from an admitted peer through the checks into the session, then lets Check move
// the session on. Entries are refused until the session has all its participants.
void CVeilmixMasternodeSession::ProcessEntry(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < MIN_VEILMIX_PROTO_VERSION) {
        LogFormatted("vmi -- incompatible version! \n");
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_BAD_VERSION));
        return;
    }
    if (!context.IsMasternode()) {
        LogFormatted("vmi -- not a Masternode! \n");
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_NOT_MASTERNODE));
        return;
    }
    std::vector<CTxIn> vin;
    int64_t nAmount = 0;
    CTransaction txCollateral;
    std::vector<CTxOut> vout;
    vRecv >> vin >> nAmount >> txCollateral >> vout;
    if (sessionUsers < context.ParticipantCount()) {
        LogFormatted("vmi -- session not complete! \n");
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_SESSION_INCOMPLETE));
        return;
    }
    // Only an admitted peer's one entry is looked at.
    const auto itPeer = mapAdmittedPeers.find(pfrom->id);
    // fEntryTaken says that an entry was looked at, fHasEntry that it was stored. Only the second
    // lets the peer send signatures.
    if (itPeer == mapAdmittedPeers.end() || itPeer->second.fEntryTaken) {
        LogFormatted("vmi -- peer %d has no place for an entry! \n", pfrom->id);
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_BAD_MODE));
        return;
    }
    // Set before the checks, so they run once for an admission whatever their outcome.
    itPeer->second.fEntryTaken = true;
    if (!IsCompatibleWithEntries(vout)) {
        LogFormatted("vmi -- not compatible with existing transactions! \n");
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, MessageText(MIX_ERR_INCOMPATIBLE_TX));
        return;
    }
    if (!CheckEntryValues(pfrom, vin, vout))
        return;
    std::string strReason;
    if (!AddEntry(vin, nAmount, txCollateral, vout, strReason)) {
        // This erases the peer's record, so itPeer must not be used afterwards.
        ReleasePlace(pfrom->id);
        ReplyStatus(pfrom, MIX_STATUS_REJECTED, strReason);
        return;
    }
    // Relies on a successful AddEntry having put the new entry last; nothing may be added to
    // entries in between.
    entries.back().nNodeId = pfrom->id;
    mapAdmittedPeers[pfrom->id].fHasEntry = true;
    ReplyStatus(pfrom, MIX_STATUS_ACCEPTED, strReason);
    // The sender's acceptance goes out first, because Check may finalize the session on the last
    // entry. The broadcast after it then carries the state and entry count that Check leaves.
    Check();
    BroadcastStatus(sessionID, state, static_cast<int32_t>(entries.size()), MIX_STATUS_RESET, "");
}

// Needs the record that ProcessJoinRequest made and ProcessEntry marked with fHasEntry. Refusals
// are silent here, with no status sent back.
void CVeilmixMasternodeSession::ProcessSignatures(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < MIN_VEILMIX_PROTO_VERSION)
        return;
    const auto itPeer = mapAdmittedPeers.find(pfrom->id);
    if (itPeer == mapAdmittedPeers.end() || !itPeer->second.fHasEntry) {
        LogPrintWithCategory("veilmix", "vms -- peer %d holds no entry \n", pfrom->id);
        return;
    }
    std::vector<CTxIn> vin;
    vRecv >> vin;
    bool fStored = false;
    int nHandled = 0;
    // Each signature is tried by itself, so a refused one does not stop those after it.
    for (const CTxIn& txin : vin) {
        if (AddScriptSig(txin))
            fStored = true;
        LogPrintWithCategory("veilmix", " -- sigs count %d %d\n", vin.size(), nHandled);
        nHandled++;
    }
    // Check runs once for the whole message, after the last signature. A message that stored
    // nothing causes no broadcast.
    if (fStored) {
        Check();
        BroadcastStatus(sessionID, state, static_cast<int32_t>(entries.size()), MIX_STATUS_RESET,
                        "");
    }
}
