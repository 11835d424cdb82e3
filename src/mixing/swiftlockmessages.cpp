// "txlreq" and "txlvote" from peers, and the form rules of a lock request.
#include "mixing/swiftlock.h"
#include "net/node.h"
#include "net/protocol.h"
#include "util/amount.h"
#include "util/logging.h"
#include "validation/mixingservices.h"
#include "validation/sporkservices.h"
#include "validation/txadmission.h"

namespace {

bool IsAllowedRequestScript(const CScript& script)
{
    return script.IsKeyHashOutput() || (!script.empty() && script[0] == OP_RETURN);
}

// A request's text for a line of the "swiftlock" category, built only when that line is written:
// a peer's request can be megabytes, and its text ten times that.
std::string RequestText(const CTransaction& tx)
{
    return IsLogCategoryEnabled("swiftlock") ? tx.ToString() : std::string();
}

// The peer's version text for the log; the version message may rewrite it meanwhile.
std::string SubVersionOf(CNode* pnode)
{
    LOCK(pnode->cs_subVersion);
    return pnode->strPeerSubVersionSafe;
}

}  // namespace

bool CSwiftlock::IsSLTXValid(const CTransaction& tx) const
{
    if (tx.vout.empty() || tx.nLockTime != 0)
        return false;
    // Peers choose these values: each must be money and every sum stays money, so nothing
    // overflows and no negative output makes a total look smaller.
    CAmount nValueOut = 0;
    for (const CTxOut& txout : tx.vout) {
        nValueOut += MoneyRange(txout.nValue) ? txout.nValue : MAX_MONEY + 1;
        if (!MoneyRange(txout.nValue) || !MoneyRange(nValueOut)) {
            LogPrintWithCategory("swiftlock", "IsSLTXValid - Output value out of range - %s\n",
                                 RequestText(tx));
            return false;
        }
    }
    CAmount nValueIn = 0;
    bool fMissingInputs = false;
    for (const CTxIn& txin : tx.vin) {
        CTransaction txPrev;
        if (!context.LookupTransaction(txin.prevout.hash, txPrev)) {
            // One unknown input decides (the fee is not checked); each look-up that misses
            // reads the disk and every side branch, so a request of many made-up inputs
            // stops here.
            fMissingInputs = true;
            break;
        }
        if (txin.prevout.n >= txPrev.vout.size())
            continue;
        const CAmount nValue = txPrev.vout[txin.prevout.n].nValue;
        nValueIn += MoneyRange(nValue) ? nValue : MAX_MONEY + 1;
        if (!MoneyRange(nValue) || !MoneyRange(nValueIn)) {
            LogPrintWithCategory("swiftlock", "IsSLTXValid - Input value out of range - %s\n",
                                 RequestText(tx));
            return false;
        }
    }
    if (nValueOut > SwiftlockValueLimit(context.SporkValueOf(SPORK_5_MAX_VALUE))) {
        LogPrintWithCategory("swiftlock", "IsSLTXValid - Transaction value too high - %s\n",
                             RequestText(tx));
        return false;
    }
    if (fMissingInputs) {
        LogPrintWithCategory("swiftlock", "IsSLTXValid - Unknown inputs in SL transaction - %s\n",
                             RequestText(tx));
        return true;
    }
    if (nValueIn - nValueOut < SWIFTLOCK_MIN_REQUEST_FEE) {
        LogPrintWithCategory("swiftlock",
                             "IsSLTXValid - did not include enough fees in transaction %d\n%s\n",
                             nValueOut - nValueIn, RequestText(tx));
        return false;
    }
    return true;
}

void CSwiftlock::ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (context.IsLiteMode() || !context.SporkIsOn(SPORK_2_SWIFTLOCK) || !context.IsChainSynced())
        return;
    if (strCommand == "txlreq")
        ProcessLockRequest(pfrom, vRecv);
    else if (strCommand == "txlvote")
        ProcessLockVote(pfrom, vRecv);
}

void CSwiftlock::KeepRejected(const CTransaction& tx, int64_t nNow)
{
    const uint256 hash = tx.GetHash();
    while (mapRejectedLockRequests.size() >= SWIFTLOCK_MAX_REJECTED_REQUESTS &&
           !vRejectedOrder.empty()) {
        const auto it = mapRejectedLockRequests.find(vRejectedOrder.front().second);
        if (it != mapRejectedLockRequests.end() && it->second == vRejectedOrder.front().first)
            mapRejectedLockRequests.erase(it);
        vRejectedOrder.pop_front();
    }
    mapRejectedLockRequests[hash] = nNow;
    vRejectedOrder.emplace_back(nNow, hash);
}

void CSwiftlock::ProcessLockRequest(CNode* pfrom, CDataStream& vRecv)
{
    CTransaction tx;
    vRecv >> tx;
    // Nothing of a request the pool could never take is looked up, kept or logged.
    if (IsTooLargeForPool(tx))
        return;
    const uint256 hash = tx.GetHash();
    const CInv inv(MSG_TXLOCK_REQUEST, hash);
    pfrom->MarkInventoryKnown(inv);
    if (HaveLockRequest(hash))
        return;
    if (!IsSLTXValid(tx))
        return;
    for (const CTxOut& txout : tx.vout) {
        if (!IsAllowedRequestScript(txout.scriptPubKey)) {
            // The hash, not the whole text: the peer chose the script's length.
            LogFormatted("ProcessMessageSwiftlock::txlreq - Invalid Script %s\n", hash.ToString());
            return;
        }
    }
    const int32_t nHeight = CreateNewLock(tx);
    // Admission reads the locked inputs, so cs_swiftlock is not held across it.
    if (context.AcceptToMemoryPool(tx)) {
        bool fComplete = false;
        {
            LOCK(cs_swiftlock);
            if (mapLockRequests.size() >= SWIFTLOCK_MAX_REQUESTS) {
                LogFormatted(
                    "ProcessMessageSwiftlock::txlreq - too many lock requests, %s not "
                    "kept\n",
                    hash.ToString());
                return;
            }
            mapLockRequests[hash] = CStoredTx{tx, context.Now()};
            // Votes that came before it complete the lock now, inputs and all.
            fComplete = LockIfVotedComplete(tx);
        }
        context.AnnounceInventory(inv);
        DoConsensusVote(tx, nHeight);
        if (fComplete)
            TellWalletComplete(hash);
        LogFormatted(
            "ProcessMessageSwiftlock::txlreq - Transaction Lock Request: %s %s : "
            "accepted %s\n",
            pfrom->addr.ToString(), SubVersionOf(pfrom), hash.ToString());
        return;
    }
    LOCK(cs_swiftlock);
    KeepRejected(tx, context.Now());
    LogFormatted(
        "ProcessMessageSwiftlock::txlreq - Transaction Lock Request: %s %s : rejected "
        "%s\n",
        pfrom->addr.ToString(), SubVersionOf(pfrom), hash.ToString());
    // A refused request locks nothing: anyone may send another wallet's coin as one, and its
    // outpoints would then block the owner's real spend.
    const auto it = mapTransactionLocks.find(hash);
    if (it != mapTransactionLocks.end() &&
        it->second.VoteCount() >= SWIFTLOCK_SIGNATURES_REQUIRED &&
        !CheckForConflictingLocksLocked(tx))
        LogFormatted("ProcessMessageSwiftlock::txlreq - Found Existing Complete SL Lock\n");
}

int64_t CSwiftlock::AverageUnknownVoteTime() const
{
    int64_t nTotal = 0;
    for (const auto& entry : mapUnknownVoteTimes)
        nTotal += entry.second;
    return mapUnknownVoteTimes.empty() ? 0
                                       : nTotal / static_cast<int64_t>(mapUnknownVoteTimes.size());
}

bool CSwiftlock::UnknownVoteAllowed(const CConsensusVote& vote)
{
    const uint256& key = vote.vinVoter.prevout.hash;
    const int64_t nNow = context.Now();
    auto it = mapUnknownVoteTimes.find(key);
    if (it == mapUnknownVoteTimes.end()) {
        if (mapUnknownVoteTimes.size() >= SWIFTLOCK_MAX_UNKNOWN_VOTE_TIMES) {
            for (auto itOld = mapUnknownVoteTimes.begin(); itOld != mapUnknownVoteTimes.end();)
                itOld = itOld->second < nNow ? mapUnknownVoteTimes.erase(itOld) : std::next(itOld);
            if (mapUnknownVoteTimes.size() >= SWIFTLOCK_MAX_UNKNOWN_VOTE_TIMES)
                return false;
        }
        it = mapUnknownVoteTimes.emplace(key, nNow + SWIFTLOCK_UNKNOWN_VOTE_WINDOW).first;
    }
    if (it->second > nNow &&
        it->second - AverageUnknownVoteTime() > SWIFTLOCK_UNKNOWN_VOTE_WINDOW) {
        LogFormatted(
            "ProcessMessageSwiftlock::txlreq - masternode is spamming transaction votes: "
            "%s %s\n",
            vote.vinVoter.ToString(), vote.txHash.ToString());
        return false;
    }
    it->second = nNow + SWIFTLOCK_UNKNOWN_VOTE_WINDOW;
    return true;
}

void CSwiftlock::ProcessLockVote(CNode* pfrom, CDataStream& vRecv)
{
    CConsensusVote vote;
    vRecv >> vote;
    const uint256 id = vote.GetHash();
    const CInv inv(MSG_TXLOCK_VOTE, id);
    pfrom->MarkInventoryKnown(inv);
    {
        LOCK(cs_swiftlock);
        // A refused vote is remembered by its whole content, so a forged vote never stands in
        // for the genuine one that shares its identifier.
        if (mapLockVotes.count(id) || setRefusedVotes.count(vote.GetContentHash()))
            return;
    }
    if (!ProcessConsensusVote(pfrom, vote))
        return;
    {
        LOCK(cs_swiftlock);
        const bool fKnown =
            mapLockRequests.count(vote.txHash) || mapRejectedLockRequests.count(vote.txHash);
        if (!fKnown && !UnknownVoteAllowed(vote))
            return;
    }
    context.AnnounceInventory(inv);
}

void ProcessMessageSwiftlock(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    swiftlock.ProcessMessage(pfrom, strCommand, vRecv);
}

bool IsSLTXValid(const CTransaction& tx)
{
    return swiftlock.IsSLTXValid(tx);
}
