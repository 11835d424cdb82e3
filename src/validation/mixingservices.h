// What the chain code asks of the mixing and instant-lock code, which sit above it: the locked
// inputs, the lock records' vote counts and time-outs, the masternode-signed mixing broadcasts,
// and the mixing pool's time-out check and new-block step. Until that code installs its own
// answers the defaults hold: no locks, no broadcasts, nothing to do. Start-up installs the
// answers before the network starts.
// Lock order: cs_main, then the implementation's own lock, then cs_vNodes. The lookups come with
// or without cs_main held, so an implementation takes only its own lock inside them.
#pragma once

#include <atomic>
#include <cstdint>

#include "chain/blockindex.h"
#include "primitives/transaction.h"
#include "util/installedservice.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

// Signatures a lock needs before it counts.
static constexpr int SWIFTLOCK_SIGNATURES_REQUIRED = 20;

// "-litemode": the mixing work is off. Set by start-up.
extern std::atomic<bool> fLiteMode;
// Instant locks enabled ("-enableswiftlock", default on); set by start-up.
extern std::atomic<bool> fEnableSwiftlock;
// Depth that a complete lock adds ("-swiftlockdepth", default 10); set by start-up.
extern std::atomic<int32_t> nSwiftlockDepth;

class CMixingServices
{
public:
    virtual ~CMixingServices() = default;

    // The id of the transaction whose lock holds the outpoint; false when it is not locked.
    virtual bool FindLockedInput(const COutPoint& outpoint, uint256& txidRet) const;
    // The lock record of a transaction: its vote count (-1 while it has no height) and the time
    // after which an incomplete lock counts as failed; false when there is no record.
    virtual bool FindTransactionLock(const uint256& txid, int& nVoteCountRet,
                                     int64_t& nTimeoutRet) const;
    // The transaction came as a masternode-signed mixing broadcast, which pays no fee.
    virtual bool IsMixingBroadcast(const uint256& txid) const;
    // After each accepted block, unless "-litemode": the pool's time-out check, then its
    // new-block step (which may take cs_vNodes to relay).
    virtual void CheckMixingTimeout() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    virtual void MixingNewBlock() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Instant locks completed for wallet transactions since start (the GUI refreshes when it
    // changes); 0 while no lock code is installed.
    virtual int CompletedLockCount() const;
    // The wallet's own lock request, before it is sent: kept as accepted and its lock started.
    // Called with cs_main and cs_wallet held.
    virtual void EnterLockRequest(const CTransaction& tx);
};

// The installed answers (the defaults until start-up installs the mixing code's).
extern CInstalledService<CMixingServices> g_mixingServices;
