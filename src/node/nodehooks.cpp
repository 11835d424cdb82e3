#include "node/nodehooks.h"

#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "masternode/mnmessages.h"
#include "masternode/spork.h"
#include "mixing/swiftlock.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"
#include "net/node.h"
#include "net/protocol.h"

CNodePeerMessageHooks nodePeerMessageHooks;
CNodeMasternodeServices nodeMasternodeServices;
CNodeMixingServices nodeMixingServices;

bool CNodePeerMessageHooks::HaveItem(const CInv& inv) const
{
    if (inv.type == MSG_SPORK) {
        CSignedSpork spork;
        return sporkManager.FindSporkByHash(inv.hash, spork);
    }
    if (inv.type == MSG_MASTERNODE_WINNER) {
        CPaymentWinnerVote vote;
        return paymentWinners.FindSeenVote(inv.hash, vote);
    }
    if (inv.type == MSG_MIXING_BROADCAST_TX)
        return mapVeilmixBroadcastTxes.Contains(inv.hash);
    if (inv.type == MSG_TXLOCK_REQUEST)
        return swiftlock.HaveLockRequest(inv.hash);
    if (inv.type == MSG_TXLOCK_VOTE) {
        CConsensusVote vote;
        return swiftlock.FindLockVote(inv.hash, vote);
    }
    return false;
}

bool CNodePeerMessageHooks::ServeItem(CNode* pto, const CInv& inv) const
{
    if (inv.type == MSG_SPORK) {
        CSignedSpork spork;
        if (!sporkManager.FindSporkByHash(inv.hash, spork))
            return false;
        pto->QueueMessage("spork", spork);
        return true;
    }
    if (inv.type == MSG_MASTERNODE_WINNER) {
        CPaymentWinnerVote vote;
        if (!paymentWinners.FindSeenVote(inv.hash, vote))
            return false;
        pto->QueueMessage("mnw", vote);
        return true;
    }
    if (inv.type == MSG_MIXING_BROADCAST_TX)
        return ServeMixingBroadcast(pto, inv.hash);
    if (inv.type == MSG_TXLOCK_REQUEST) {
        CTransaction tx;
        if (!swiftlock.FindLockRequest(inv.hash, tx))
            return false;
        pto->QueueMessage("txlreq", tx);
        return true;
    }
    if (inv.type == MSG_TXLOCK_VOTE) {
        CConsensusVote vote;
        if (!swiftlock.FindLockVote(inv.hash, vote))
            return false;
        pto->QueueMessage("txlvote", vote);
        return true;
    }
    return false;
}

bool CNodeMasternodeServices::PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const
{
    return paymentWinners.PayeeForBlock(nHeight, payeeRet, vinRet);
}

bool CNodeMasternodeServices::CurrentWinnerKey(int nMod, int64_t nBlockHeight, int nMinProtocol,
                                               CPubKey& pubkeyRet) const
{
    LOCK2(cs_main, masternodeMan.cs);
    const CMasternodeEntry* pentry = masternodeMan.CurrentWinner(nMod, nBlockHeight, nMinProtocol);
    if (!pentry)
        return false;
    pubkeyRet = pentry->pubkey;
    return true;
}

bool CNodeMasternodeServices::SetLastPaid(const CTxIn& vinCollateral, int64_t nTime)
{
    LOCK(masternodeMan.cs);
    CMasternodeEntry* pentry = masternodeMan.Lookup(vinCollateral);
    if (!pentry)
        return false;
    pentry->nLastPaidTime = nTime;
    return true;
}

bool CNodeMasternodeServices::ProcessBlock(int nHeight)
{
    return paymentWinners.ProcessBlock(nHeight);
}

bool CNodeMixingServices::FindLockedInput(const COutPoint& outpoint, uint256& txidRet) const
{
    return swiftlock.FindLockedInput(outpoint, txidRet);
}

bool CNodeMixingServices::FindTransactionLock(const uint256& txid, int& nVoteCountRet,
                                              int64_t& nTimeoutRet) const
{
    return swiftlock.FindTransactionLock(txid, nVoteCountRet, nTimeoutRet);
}

int CNodeMixingServices::CompletedLockCount() const
{
    return swiftlock.CompletedLockCount();
}

void CNodeMixingServices::EnterLockRequest(const CTransaction& tx)
{
    swiftlock.EnterLockRequest(tx);
}

bool CNodeMixingServices::IsMixingBroadcast(const uint256& txid) const
{
    return mapVeilmixBroadcastTxes.Contains(txid);
}

void CNodeMixingServices::CheckMixingTimeout()
{
    veilmixPool.TryCheckTimeout();
}

void CNodeMixingServices::MixingNewBlock()
{
    veilmixPool.TryNewBlock();
}
