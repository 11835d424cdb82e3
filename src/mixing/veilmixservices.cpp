/*
 * Forwards the chain's questions and steps to Swiftlock, the broadcast map or the pool. The
 * time-out and new-block steps use the pool's Try variants, so a caller holding cs_main does not
 * wait for cs_veilmix; a step that finds the pool busy is skipped.
 */
#include "mixing/veilmixservices.h"

#include "mixing/swiftlock.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"

bool CVeilmixServices::FindLockedInput(const COutPoint& outpoint, uint256& txidRet) const
{
    return swiftlock.FindLockedInput(outpoint, txidRet);
}

bool CVeilmixServices::FindTransactionLock(const uint256& txid, int& nVoteCountRet,
                                           int64_t& nTimeoutRet) const
{
    return swiftlock.FindTransactionLock(txid, nVoteCountRet, nTimeoutRet);
}

int CVeilmixServices::CompletedLockCount() const
{
    return swiftlock.CompletedLockCount();
}

void CVeilmixServices::EnterLockRequest(const CTransaction& tx)
{
    swiftlock.EnterLockRequest(tx);
}

bool CVeilmixServices::IsMixingBroadcast(const uint256& txid) const
{
    return broadcasts.Contains(txid);
}

void CVeilmixServices::CheckMixingTimeout()
{
    pool.TryCheckTimeout();
}

void CVeilmixServices::MixingNewBlock()
{
    pool.TryNewBlock();
}
