// CVeilmixServices: the mixing pool's and Swiftlock's answers to the chain: the masternode-signed
// broadcasts that pay no fee, the block path's time-out and new-block steps, which only try the
// pool's lock, and the instant locks. It keeps no state of its own; each call takes the lock of
// the object it forwards to.
#pragma once

#include "validation/mixingservices.h"

class CSwiftlock;
class CVeilmixBroadcastMap;
class CVeilmixPool;

class CVeilmixServices final : public CMixingServices
{
public:
    CVeilmixServices(CVeilmixPool& poolIn, CSwiftlock& swiftlockIn,
                     const CVeilmixBroadcastMap& broadcastsIn)
        : pool(poolIn), swiftlock(swiftlockIn), broadcasts(broadcastsIn)
    {
    }

    bool FindLockedInput(const COutPoint& outpoint, uint256& txidRet) const override;
    bool FindTransactionLock(const uint256& txid, int& nVoteCountRet,
                             int64_t& nTimeoutRet) const override;
    int CompletedLockCount() const override;
    void EnterLockRequest(const CTransaction& tx) override;
    bool IsMixingBroadcast(const uint256& txid) const override;
    void CheckMixingTimeout() override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    void MixingNewBlock() override EXCLUSIVE_LOCKS_REQUIRED(cs_main);

private:
    CVeilmixPool& pool;
    CSwiftlock& swiftlock;
    const CVeilmixBroadcastMap& broadcasts;
};
