// The reserve keys: pool keys borrowed for a transaction being built, kept on commit and given
// back otherwise.
#include "wallet/reservekey.h"

#include "util/logging.h"
#include "wallet/wallet.h"

#include <cstdlib>

// An nIndex of -1 means no pool entry is borrowed; otherwise repeated calls return the same key
// until Keep or GiveBack.
bool CReserveKey::GetReservedKey(CPubKey& pubkey)
{
    if (nIndex == -1) {
        CKeyPoolEntry keypool;
        pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
        if (nIndex != -1) {
            vchPubKey = keypool.vchPubKey;
        } else if (pwallet->vchDefaultKey.IsValid()) {
            LogFormatted(
                "CReserveKey::GetReservedKey(): Warning: Using default key instead of a "
                "new key, top up your keypool!");
            vchPubKey = pwallet->vchDefaultKey;
        } else {
            return false;
        }
    }
    if (!vchPubKey.IsValid()) {
        LogFormatted("CReserveKey::GetReservedKey() : invalid key\n");
        std::abort();
    }
    pubkey = vchPubKey;
    return true;
}

// Indexes are added to those already borrowed, while vRet starts empty on each call.
bool CReserveKeys::GetReservedKeys(size_t nCount, std::vector<CPubKey>& vRet)
{
    vRet.clear();
    std::vector<std::pair<int64_t, CKeyPoolEntry>> vEntries;
    pwallet->ReserveKeysFromKeyPool(nCount, vEntries);
    for (const auto& entry : vEntries) {
        vIndexes.push_back(entry.first);
        vRet.push_back(entry.second.vchPubKey);
    }
    // Missing keys are filled with the default key, which has no index: for 5 wanted and 3 from
    // the pool, vRet gets 5 keys and vIndexes only 3.
    while (vRet.size() < nCount) {
        // The keys borrowed so far stay in vIndexes on this failure, so GiveBack can still return
        // them.
        if (!pwallet->vchDefaultKey.IsValid())
            return false;
        LogFormatted(
            "CReserveKey::GetReservedKey(): Warning: Using default key instead of a "
            "new key, top up your keypool!");
        vRet.push_back(pwallet->vchDefaultKey);
    }
    for (const CPubKey& pubkey : vRet) {
        if (!pubkey.IsValid()) {
            LogFormatted("CReserveKey::GetReservedKey() : invalid key\n");
            std::abort();
        }
    }
    return true;
}

void CReserveKeys::Keep()
{
    pwallet->KeepKeys(vIndexes);
    // Emptied so that a later GiveBack cannot return indexes whose entries were kept.
    vIndexes.clear();
}

void CReserveKeys::GiveBack()
{
    for (const int64_t nIndex : vIndexes)
        pwallet->ReturnKey(nIndex);
    vIndexes.clear();
}

void CReserveKey::Keep()
{
    // With the default key in use there is no pool entry to settle.
    if (nIndex != -1)
        pwallet->KeepKey(nIndex);
    nIndex = -1;
    vchPubKey = CPubKey();
}

void CReserveKey::GiveBack()
{
    if (nIndex != -1)
        pwallet->ReturnKey(nIndex);
    // Lets the object be used again: the next GetReservedKey borrows afresh.
    nIndex = -1;
    vchPubKey = CPubKey();
}
