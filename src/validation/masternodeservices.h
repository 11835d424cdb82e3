// What block processing and staking ask of the masternode code, which sits above them: the payee
// a stored payment winner names for a height, the masternode a collateral input belongs to and
// the winner choice after each accepted block. Until that code installs its own answers the
// defaults hold: no winners, no masternodes, nothing to do, so the payment rule of block checks
// takes its non-specific path. Start-up installs the answers before the network starts.
// Lock order: cs_main, then the implementation's own lock, then cs_vNodes; every call comes with
// cs_main held, so an implementation never takes cs_main after its own lock.
#pragma once

#include <cstdint>

#include "chain/blockindex.h"
#include "key/pubkey.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "util/installedservice.h"
#include "util/threadsafety.h"

class CMasternodeServices
{
public:
    virtual ~CMasternodeServices() = default;

    // The stored payment winner for the height: its payee script and its collateral input;
    // false when no winner is stored for it.
    virtual bool PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The collateral key of the list's current winner (the enabled masternode with the highest
    // score for the modulus, height and minimum protocol); false when none qualifies.
    virtual bool CurrentWinnerKey(int nMod, int64_t nBlockHeight, int nMinProtocol,
                                  CPubKey& pubkeyRet) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Sets nLastPaid of the masternode whose collateral the input spends; false when the list
    // holds none.
    virtual bool SetLastPaid(const CTxIn& vinCollateral, int64_t nTime)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Chooses, signs, stores and relays the payment winner for the height (it may take
    // cs_vNodes to relay).
    virtual bool ProcessBlock(int nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
};

// The installed answers (the defaults until start-up installs the masternode code's).
extern CInstalledService<CMasternodeServices> g_masternodeServices;
