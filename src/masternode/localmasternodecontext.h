// CLocalMasternodeContext: what the local masternode reaches outside itself, and the wallet
// output it may use as collateral. Holds no state of its own; the node's implementation reads the
// chain, the network and the main wallet under their own locks.
#pragma once

#include <cstdint>
#include <vector>

#include "key/key.h"
#include "key/pubkey.h"
#include "net/netaddress.h"
#include "primitives/script.h"
#include "primitives/transaction.h"

class CMasternodeAnnouncement;

// One wallet output worth exactly the collateral.
struct CCollateralOutput
{
    uint256 txid;
    uint32_t n = 0;
    CScript scriptPubKey;
};

// What the local masternode reaches outside itself: the chain's catching-up test and depths,
// the network's local address and outbound connections, the peer-adjusted clock, the main
// wallet, and relaying. The node's context is the default; a test installs its own. Called with
// cs_main held except for IsCatchingUp, BestLocalService and ConnectTo, which are called with no
// lock held.
class CLocalMasternodeContext
{
public:
    virtual ~CLocalMasternodeContext() = default;

    [[nodiscard]] virtual bool IsCatchingUp();
    [[nodiscard]] virtual bool BestLocalService(CService& serviceRet);
    // A new outbound connection to the service (named by its text); one that opens stays as an
    // ordinary peer.
    [[nodiscard]] virtual bool ConnectTo(const CService& service);
    [[nodiscard]] virtual int64_t AdjustedNow();
    [[nodiscard]] virtual int32_t ConfirmationDepth(const CTxIn& vin);

    // The main wallet: absent with "-disablewallet"; an absent wallet has no outputs or keys.
    [[nodiscard]] virtual bool HasWallet();
    [[nodiscard]] virtual bool IsWalletLocked();
    // Confirmed, unspent, owned or watched outputs of exactly the collateral, in the wallet's
    // order; locked ones only with fIncludeLocked.
    [[nodiscard]] virtual std::vector<CCollateralOutput> CollateralOutputs(bool fIncludeLocked);
    [[nodiscard]] virtual bool LookupKey(const CKeyID& keyID, CSecretKey& keyRet);
    virtual void LockOutput(const COutPoint& outpoint);
    virtual void UnlockOutput(const COutPoint& outpoint);

    virtual void RelayEntry(const CMasternodeAnnouncement& announcement);
    virtual void RelayPing(const CTxIn& vin, const std::vector<unsigned char>& vchSig,
                           int64_t sigTime, bool fStop);
};
