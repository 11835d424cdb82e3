// What block processing asks of the masternode and mixing code, which sit above it: the payee a
// stored payment winner names for a height, the masternode a collateral input belongs to, the
// winner choice after each accepted block, and the mixing pool's per-block work. Until that code
// installs its own answers the defaults hold: no winners, no masternodes, nothing to do, so the
// payment rule of block checks takes its non-specific path. Installing happens at start-up
// before other threads run; the answers themselves guard their own state.
#pragma once

#include <atomic>
#include <cstdint>

#include "key/pubkey.h"
#include "primitives/script.h"
#include "primitives/transaction.h"

// "-litemode": the mixing work is off. Set by start-up.
extern std::atomic<bool> fLiteMode;

class CMasternodeServices
{
public:
    virtual ~CMasternodeServices() = default;

    // The stored payment winner for the height: its payee script and its collateral input;
    // false when no winner is stored for it.
    virtual bool PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const;
    // The collateral key of the list's current winner (the enabled masternode with the highest
    // score for the modulus, height and minimum protocol); false when none qualifies.
    virtual bool CurrentWinnerKey(int nMod, int64_t nBlockHeight, int nMinProtocol,
                                  CPubKey& pubkeyRet) const;
    // Sets nLastPaid of the masternode whose collateral the input spends; false when the list
    // holds none.
    virtual bool SetLastPaid(const CTxIn& vinCollateral, int64_t nTime);
    // Chooses, signs, stores and relays the payment winner for the height.
    virtual bool ProcessBlock(int nHeight);
    // The mixing pool's time-out check and its new-block step.
    virtual void CheckMixingTimeout();
    virtual void MixingNewBlock();
};

// The installed answers (the defaults until SetMasternodeServices).
CMasternodeServices& GetMasternodeServices();
// Installs the answers of the masternode code; null puts the defaults back. The object must
// outlive its use.
void SetMasternodeServices(CMasternodeServices* pservices);
