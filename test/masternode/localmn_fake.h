// A fake of what the local masternode reaches outside itself: connections that succeed for the
// services a test names, a wallet of collateral outputs, keys and locks, a clock the test sets,
// confirmation depths by outpoint, and relays captured instead of sent.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "masternode/activemasternode.h"
#include "masternode/mnmessages.h"

namespace localmntest {

// Stands in for everything the local masternode reaches outside itself, with public fields that a
// test sets before a call and reads after it. Questions about sync, addresses, time, depths and
// the wallet are answered from those fields; connection attempts and relays are appended to
// vectors in call order. Output locks are shared state: LockOutput and UnlockOutput change the
// same set that CollateralOutputs filters by.
constexpr int64_t NOW = 1700000000;

// Holds copies of the relayed values, so a ping can be examined after the call that sent it.
// RelayPing fills it by position, so the fields must keep this order.
struct CapturedPing
{
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int64_t sigTime;
    bool fStop;
};

class FakeContext : public CLocalMasternodeContext
{
public:
    bool fCatchingUp = false;
    bool fHasBestLocal = true;
    CService serviceBestLocal{"10.0.0.7:20000"};
    // Empty at first, so every connection fails until a test names a service.
    std::set<CService> setReachable;
    std::vector<CService> vConnects;
    int64_t nNow = NOW;
    std::map<COutPoint, int32_t> mapDepth;
    bool fHasWallet = true;
    bool fWalletLocked = false;
    std::vector<CCollateralOutput> vOutputs;
    std::set<COutPoint> setLocked;
    std::map<CKeyID, CSecretKey> mapKeys;
    std::vector<CMasternodeAnnouncement> vAnnouncements;
    std::vector<CapturedPing> vPings;

    bool IsCatchingUp() override { return fCatchingUp; }
    bool BestLocalService(CService& serviceRet) override
    {
        if (fHasBestLocal)
            serviceRet = serviceBestLocal;
        return fHasBestLocal;
    }
    bool ConnectTo(const CService& service) override
    {
        // Recorded before the answer is known, so failed attempts are counted too.
        vConnects.push_back(service);
        return setReachable.count(service) != 0;
    }
    int64_t AdjustedNow() override { return nNow; }
    int32_t ConfirmationDepth(const CTxIn& vin) override
    {
        const auto it = mapDepth.find(vin.prevout);
        // An outpoint without a set depth counts as unconfirmed.
        return it == mapDepth.end() ? 0 : it->second;
    }
    bool HasWallet() override { return fHasWallet; }
    // With no wallet this says "not locked", so the caller goes on to the coin search and fails
    // there.
    bool IsWalletLocked() override { return fHasWallet && fWalletLocked; }
    std::vector<CCollateralOutput> CollateralOutputs(bool fIncludeLocked) override
    {
        std::vector<CCollateralOutput> v;
        if (!fHasWallet)
            return v;
        for (const CCollateralOutput& out : vOutputs) {
            if (fIncludeLocked || !setLocked.count(COutPoint(out.txid, out.n)))
                v.push_back(out);
        }
        return v;
    }
    bool LookupKey(const CKeyID& keyID, CSecretKey& keyRet) override
    {
        const auto it = mapKeys.find(keyID);
        // A missing or locked wallet gives out no key even if the map holds it, and keyRet is left
        // unchanged.
        if (!fHasWallet || fWalletLocked || it == mapKeys.end())
            return false;
        keyRet = it->second;
        return true;
    }
    // A set keeps repeated locks as one entry, and unlocking an outpoint that is not locked does
    // nothing.
    void LockOutput(const COutPoint& outpoint) override { setLocked.insert(outpoint); }
    void UnlockOutput(const COutPoint& outpoint) override { setLocked.erase(outpoint); }
    void RelayEntry(const CMasternodeAnnouncement& a) override { vAnnouncements.push_back(a); }
    void RelayPing(const CTxIn& vin, const std::vector<unsigned char>& vchSig, int64_t sigTime,
                   bool fStop) override
    {
        vPings.push_back({vin, vchSig, sigTime, fStop});
    }
};

}  // namespace localmntest
