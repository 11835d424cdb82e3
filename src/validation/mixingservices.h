// What the chain code asks of the instant-lock, mixing and spork code, which sit above it: the
// locked inputs, the lock records' vote counts and time-outs, the masternode-signed mixing
// broadcasts and the instant-lock sporks. Until that code installs its own answers the defaults
// hold: no locks, no broadcasts, the sporks at their built-in values. Installing happens at
// start-up before other threads run; the answers themselves guard their own state.
#pragma once

#include <atomic>
#include <cstdint>

#include "primitives/transaction.h"
#include "util/uint256.h"

// Signatures a lock needs before it counts.
static constexpr int SWIFTLOCK_SIGNATURES_REQUIRED = 20;
static constexpr int SPORK_2_SWIFTLOCK = 10001;
static constexpr int SPORK_3_SWIFTLOCK_BLOCK_FILTERING = 10002;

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
    // The spork's value (a time) lies in the past. Without a signed spork the built-in values
    // hold: the two instant-lock sporks are on, every other one is off.
    virtual bool SporkIsOn(int nSporkId) const;
    // Instant locks completed for wallet transactions since start (the GUI refreshes when it
    // changes); 0 while no lock code is installed.
    virtual int CompletedLockCount() const;
};

// The installed answers (the defaults until SetMixingServices).
CMixingServices& GetMixingServices();
// Installs the answers of the mixing code; null puts the defaults back. The object must outlive
// its use.
void SetMixingServices(CMixingServices* pservices);
