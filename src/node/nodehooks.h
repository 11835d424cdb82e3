// The objects through which the code below reaches the masternode, payment-winner, spork and
// mixing code above it: the peer message hooks (the stored sporks, payment votes and mixing
// broadcasts that answer inventory of types 6, 7 and 9; the commands themselves are registered
// with peerCommands), the masternode services of block checks, block processing and the stake
// builder, and the mixing services. Installed by start-up before
// the network threads run; each handler guards its own state.
#pragma once

#include "protocol/peerhooks.h"
#include "validation/masternodeservices.h"
#include "validation/mixingservices.h"

class CNodePeerMessageHooks : public CPeerMessageHooks
{
public:
    bool HaveItem(const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    bool ServeItem(CNode* pto, const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
};

class CNodeMasternodeServices : public CMasternodeServices
{
public:
    bool PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const override;
    bool CurrentWinnerKey(int nMod, int64_t nBlockHeight, int nMinProtocol,
                          CPubKey& pubkeyRet) const override;
    bool SetLastPaid(const CTxIn& vinCollateral, int64_t nTime) override;
    bool ProcessBlock(int nHeight) override;
};

// The mixing pool's and Swiftlock's answers to the chain: the masternode-signed broadcasts that
// pay no fee, the block path's time-out and new-block steps, which only try the pool's lock, and
// the instant locks.
class CNodeMixingServices : public CMixingServices
{
public:
    bool FindLockedInput(const COutPoint& outpoint, uint256& txidRet) const override;
    bool FindTransactionLock(const uint256& txid, int& nVoteCountRet,
                             int64_t& nTimeoutRet) const override;
    int CompletedLockCount() const override;
    void EnterLockRequest(const CTransaction& tx) override;
    bool IsMixingBroadcast(const uint256& txid) const override;
    void CheckMixingTimeout() override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    void MixingNewBlock() override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
};

extern CNodePeerMessageHooks nodePeerMessageHooks;
extern CNodeMixingServices nodeMixingServices;
extern CNodeMasternodeServices nodeMasternodeServices;
