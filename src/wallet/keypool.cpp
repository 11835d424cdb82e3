// The key pool: keys made in advance so that a backup already holds the keys later payments go
// to, handed out oldest first, and the reserve key that borrows one for a transaction.
#include "wallet/wallet.h"

#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "util/uisignals.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

// fLiteMode is refreshed on each call because it picks the default: 100 keys in lite mode, 1000
// otherwise. A value given for -keypool overrides both, and a negative one counts as 0.
int64_t CWallet::ConfiguredPoolSize()
{
    fLiteMode = GetOptionBool("-litemode", false);
    const int64_t nSize = GetOptionInt64("-keypool", fLiteMode ? 100 : 1000);
    return nSize < 0 ? 0 : nSize;
}

// Writes new entries until the pool holds nTarget, inside one database transaction of walletdb
// so that the whole batch costs one commit. On a failed write the batch is aborted: neither the
// pool records nor their keys stay in the file, and the indexes leave setKeyPool again.
bool CWallet::GenerateKeyPoolEntries(CWalletDB& walletdb, int64_t nTarget, bool fThrowOnFailure)
{
    // Aborting a database transaction undoes nothing in memory, so this copy is what setKeyPool
    // goes back to on failure.
    const std::set<int64_t> setBefore = setKeyPool;
    const bool fTxn = walletdb.BeginDbTxn();
    // Points at the caller's walletdb, so it is reset on the normal way out and on an exception
    // alike; left set, it could outlive that object.
    if (fTxn)
        pwalletdbBatch = &walletdb;
    bool fOk = true;
    try {
        while (static_cast<int64_t>(setKeyPool.size()) < nTarget) {
            // New indexes follow the highest one and gaps stay unfilled: a pool of 3, 4 and 7 gets
            // 8 next.
            const int64_t nEnd = setKeyPool.empty() ? 1 : *setKeyPool.rbegin() + 1;
            const CKeyPoolEntry entry(GetUnixTime(), GenerateNewKey());
            if (!walletdb.StorePoolEntry(nEnd, entry)) {
                fOk = false;
                break;
            }
            setKeyPool.insert(nEnd);
            LogFormatted("keypool added key %d, size=%u\n", nEnd,
                         static_cast<unsigned int>(setKeyPool.size()));
            const double dProgress = 100.0 * static_cast<double>(nEnd) / static_cast<double>(nTarget);
            uiSignals.NotifyInitMessage(
                FormatString(TranslateString("Loading wallet... (%3.2f %%)").c_str(), dProgress));
        }
    } catch (...) {
        pwalletdbBatch = nullptr;
        if (fTxn)
            (void)walletdb.AbortDbTxn();
        setKeyPool = setBefore;
        throw;
    }
    pwalletdbBatch = nullptr;
    if (fTxn) {
        // After a failed write the commit is not attempted and the batch is aborted; when the
        // commit itself fails, only the result changes.
        if (!fOk || !walletdb.CommitDbTxn()) {
            if (fOk)
                fOk = false;
            else
                (void)walletdb.AbortDbTxn();
        }
    }
    if (!fOk) {
        setKeyPool = setBefore;
        if (fThrowOnFailure)
            throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
    }
    return fOk;
}

// Reserved entries have left setKeyPool, so their records are not erased here. The erasing comes
// before the lock check: a locked wallet returns false with an empty pool.
bool CWallet::NewKeyPool()
{
    LOCK(cs_wallet);
    CWalletDB walletdb(strWalletFile, "r+");
    for (int64_t nIndex : setKeyPool)
        (void)walletdb.ErasePoolEntry(nIndex);
    setKeyPool.clear();
    // The new entries start again at index 1.
    nOldestPoolIndexSeen = -1;
    if (IsLocked())
        return false;
    const int64_t nKeys = ConfiguredPoolSize();
    (void)GenerateKeyPoolEntries(walletdb, nKeys, false);
    LogFormatted("CWallet::NewKeyPool wrote %d new keys\n", nKeys);
    return true;
}

// Returns false without touching the pool when the wallet is locked or has no file. A size of 0
// asks for the configured one; a failed write throws rather than returning false.
bool CWallet::TopUpKeyPool(unsigned int nSize)
{
    LOCK(cs_wallet);
    if (IsLocked())
        return false;
    // The pool lives in the file, so that a copy of it holds the keys of later payments; a
    // wallet without a file keeps none, and its keys are made when asked for.
    if (!fFileBacked)
        return false;
    std::unique_ptr<CWalletDB> pwalletdbOwn;
    if (!pwalletdbSend)
        pwalletdbOwn = std::make_unique<CWalletDB>(strWalletFile, "r+");
    CWalletDB& walletdb = pwalletdbSend ? *pwalletdbSend : *pwalletdbOwn;
    unsigned int nTargetSize = nSize;
    if (nTargetSize == 0)
        nTargetSize = static_cast<unsigned int>(ConfiguredPoolSize());
    else
        fLiteMode = GetOptionBool("-litemode", false);
    // One above the size, since ReserveKeyFromKeyPool tops up before it takes a key: with 1000
    // configured, a smaller pool grows to 1001 and still holds 1000 afterwards.
    return GenerateKeyPoolEntries(walletdb, static_cast<int64_t>(nTargetSize) + 1, true);
}

// Borrows the entry of lowest index; nIndex stays -1 if the pool is empty. Only the index leaves
// setKeyPool: the record remains in the file until KeepKey erases it, which is why ReturnKey has
// nothing to write.
void CWallet::ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPoolEntry& keypool)
{
    nIndex = -1;
    keypool.vchPubKey = CPubKey();
    LOCK(cs_wallet);
    if (!IsLocked())
        TopUpKeyPool();
    if (setKeyPool.empty())
        return;
    nIndex = *setKeyPool.begin();
    setKeyPool.erase(setKeyPool.begin());
    CWalletDB walletdb(strWalletFile, "r+");
    if (!walletdb.LoadPoolEntry(nIndex, keypool))
        throw std::runtime_error("ReserveKeyFromKeyPool() : read failed");
    if (!HasKey(keypool.vchPubKey.GetKeyId()))
        throw std::runtime_error("ReserveKeyFromKeyPool() : unknown key in key pool");
    if (!keypool.vchPubKey.IsValid()) {
        LogFormatted("ReserveKeyFromKeyPool() : invalid key in key pool\n");
        std::abort();
    }
    LogFormatted("keypool reserve %d\n", nIndex);
}

// Ends a reservation for good by erasing the record; the index already left setKeyPool when it was
// reserved.
void CWallet::KeepKey(int64_t nIndex)
{
    if (fFileBacked) {
        LOCK(cs_wallet);
        if (pwalletdbSend) {
            (void)pwalletdbSend->ErasePoolEntry(nIndex);
        } else {
            CWalletDB walletdb(strWalletFile, "r+");
            (void)walletdb.ErasePoolEntry(nIndex);
        }
    }
    LogFormatted("keypool keep %d\n", nIndex);
}

void CWallet::ReturnKey(int64_t nIndex)
{
    {
        LOCK(cs_wallet);
        // The set sorts it back to its place: 3 returned to 4 and 5 is again the next to go out.
        setKeyPool.insert(nIndex);
    }
    LogFormatted("keypool return %d\n", nIndex);
}

bool CWallet::TakeKeyFromPool(CPubKey& result)
{
    LOCK(cs_wallet);
    int64_t nIndex = 0;
    CKeyPoolEntry keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    // No entry to take: an unlocked wallet makes a key on the spot, while a locked one fails and
    // leaves result untouched.
    if (nIndex == -1) {
        if (IsLocked())
            return false;
        result = GenerateNewKey();
        return true;
    }
    KeepKey(nIndex);
    result = keypool.vchPubKey;
    return true;
}

// Looks at the oldest entry by reserving it and returning it at once, so an unlocked wallet may
// top up its pool here. The time is cached under the entry's index and read again once another
// index is lowest.
int64_t CWallet::OldestPoolKeyTime()
{
    LOCK(cs_wallet);
    // getinfo asks on every call: the entry is read from the file once.
    if (!setKeyPool.empty() && *setKeyPool.begin() == nOldestPoolIndexSeen)
        return nOldestPoolTimeSeen;
    int64_t nIndex = 0;
    CKeyPoolEntry keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex == -1)
        return GetUnixTime();
    ReturnKey(nIndex);
    nOldestPoolIndexSeen = nIndex;
    nOldestPoolTimeSeen = keypool.nTime;
    return keypool.nTime;
}

// Covers only entries not reserved at the moment. An exception leaves setAddress partly filled.
void CWallet::GetAllReserveKeyHashes(std::set<CKeyID>& setAddress) const
{
    setAddress.clear();
    CWalletDB walletdb(strWalletFile, "r+");
    LOCK2(cs_main, cs_wallet);
    for (int64_t id : setKeyPool) {
        CKeyPoolEntry keypool;
        if (!walletdb.LoadPoolEntry(id, keypool))
            throw std::runtime_error("GetAllReserveKeyHashes() : read failed");
        if (!keypool.vchPubKey.IsValid()) {
            LogFormatted("GetAllReserveKeyHashes() : invalid key in key pool\n");
            std::abort();
        }
        const CKeyID keyID = keypool.vchPubKey.GetKeyId();
        if (!HasKey(keyID))
            throw std::runtime_error("GetAllReserveKeyHashes() : unknown key in key pool");
        setAddress.insert(keyID);
    }
}

int64_t CWallet::AddReserveKey(const CKeyPoolEntry& keypool)
{
    LOCK2(cs_main, cs_wallet);
    // Placed after the highest index, so that it goes out after the entries already there.
    const int64_t nIndex = setKeyPool.empty() ? 1 : *setKeyPool.rbegin() + 1;
    CWalletDB walletdb(strWalletFile, "r+");
    if (!walletdb.StorePoolEntry(nIndex, keypool))
        throw std::runtime_error("AddReserveKey() : writing added key failed");
    setKeyPool.insert(nIndex);
    return nIndex;
}

bool CReserveKey::GetReservedKey(CPubKey& pubkey)
{
    if (nIndex == -1) {
        CKeyPoolEntry keypool;
        pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
        if (nIndex != -1) {
            vchPubKey = keypool.vchPubKey;
        } else if (pwallet->vchDefaultKey.IsValid()) {
            // nIndex stays -1 for the default key: Keep and GiveBack then leave the pool alone,
            // and the next call tries the pool again.
            LogFormatted("CReserveKey::GetReservedKey(): Warning: Using default key instead of a "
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

void CReserveKey::Keep()
{
    if (nIndex != -1)
        pwallet->KeepKey(nIndex);
    nIndex = -1;
    vchPubKey = CPubKey();
}

void CReserveKey::GiveBack()
{
    if (nIndex != -1)
        pwallet->ReturnKey(nIndex);
    // With nIndex cleared, a second GiveBack or a later Keep does nothing to the pool.
    nIndex = -1;
    vchPubKey = CPubKey();
}
