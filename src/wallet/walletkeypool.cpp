// The key pool: keys made in advance so that a backup already holds the keys later payments go
// to, handed out oldest first.
#include "wallet/walletkeypool.h"

#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "util/uisignals.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The entry at nIndex, checked as a reservation checks it: null, or the failure. An entry of
// mapWritten is taken from there; another is read through the handle handle() gives.
template <typename Handle>
const char* LoadCheckedPoolEntry(const CWallet& wallet,
                                 const std::map<int64_t, CKeyPoolEntry>& mapWritten, Handle handle,
                                 int64_t nIndex, CKeyPoolEntry& keypool)
{
    const auto it = mapWritten.find(nIndex);
    if (it != mapWritten.end())
        keypool = it->second;
    else if (!handle().LoadPoolEntry(nIndex, keypool))
        return "ReserveKeyFromKeyPool() : read failed";
    if (!wallet.HasKey(keypool.vchPubKey.GetKeyId()))
        return "ReserveKeyFromKeyPool() : unknown key in key pool";
    if (!keypool.vchPubKey.IsValid()) {
        LogFormatted("ReserveKeyFromKeyPool() : invalid key in key pool\n");
        std::abort();
    }
    return nullptr;
}

void ForgetPoolEntries(std::set<int64_t>& setPool, std::map<int64_t, CKeyPoolEntry>& mapWritten,
                       const std::vector<int64_t>& vIndexes)
{
    for (const int64_t nIndex : vIndexes) {
        setPool.erase(nIndex);
        mapWritten.erase(nIndex);
    }
}

}  // namespace

int64_t CWalletKeyPool::ConfiguredPoolSize()
{
    fLiteMode = GetOptionBool("-litemode", false);
    const int64_t nSize = GetOptionInt64("-keypool", fLiteMode ? 100 : 1000);
    return nSize < 0 ? 0 : nSize;
}

// Writes new entries until the pool holds nTarget, inside one database transaction of walletdb
// so that the whole batch costs one commit. On a failed write the batch is aborted: neither the
// pool records nor their keys stay in the file, and the indexes leave the wallet's setKeyPool
// again.
bool CWalletKeyPool::GenerateKeyPoolEntries(CWalletDB& walletdb, int64_t nTarget,
                                            bool fThrowOnFailure)
{
    // The entries this batch adds, taken out again if it fails.
    std::vector<int64_t> vAdded;
    const bool fTxn = walletdb.BeginDbTxn();
    if (fTxn)
        wallet.pwalletdbBatch = &walletdb;
    bool fOk = true;
    try {
        while (static_cast<int64_t>(wallet.setKeyPool.size()) < nTarget) {
            const int64_t nEnd = wallet.setKeyPool.empty() ? 1 : *wallet.setKeyPool.rbegin() + 1;
            const CKeyPoolEntry entry(GetUnixTime(), wallet.GenerateNewKey());
            if (!walletdb.StorePoolEntry(nEnd, entry)) {
                fOk = false;
                break;
            }
            wallet.setKeyPool.insert(nEnd);
            mapPoolEntriesWritten[nEnd] = entry;
            vAdded.push_back(nEnd);
            LogFormatted("keypool added key %d, size=%u\n", nEnd,
                         static_cast<unsigned int>(wallet.setKeyPool.size()));
            // A send's top-up runs with nothing shown: the text is made only for a listener.
            if (!uiSignals.NotifyInitMessage.empty()) {
                const double dProgress =
                    100.0 * static_cast<double>(nEnd) / static_cast<double>(nTarget);
                uiSignals.NotifyInitMessage(FormatString(
                    TranslateString("Loading wallet... (%3.2f %%)").c_str(), dProgress));
            }
        }
    } catch (...) {
        wallet.pwalletdbBatch = nullptr;
        if (fTxn)
            (void)walletdb.AbortDbTxn();
        ForgetPoolEntries(wallet.setKeyPool, mapPoolEntriesWritten, vAdded);
        wallet.NotePoolChanged();
        throw;
    }
    wallet.pwalletdbBatch = nullptr;
    if (fTxn) {
        if (!fOk || !walletdb.CommitDbTxn()) {
            if (fOk)
                fOk = false;
            else
                (void)walletdb.AbortDbTxn();
        }
    }
    if (!fOk)
        ForgetPoolEntries(wallet.setKeyPool, mapPoolEntriesWritten, vAdded);
    wallet.NotePoolChanged();
    if (!fOk) {
        if (fThrowOnFailure)
            throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
    }
    return fOk;
}

bool CWalletKeyPool::NewKeyPool()
{
    LOCK(wallet.cs_wallet);
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    for (int64_t nIndex : wallet.setKeyPool)
        (void)walletdb.ErasePoolEntry(nIndex);
    wallet.setKeyPool.clear();
    mapPoolEntriesWritten.clear();
    // The new entries start again at index 1.
    nOldestPoolIndexSeen = -1;
    wallet.NotePoolChanged();
    if (wallet.IsLocked())
        return false;
    const int64_t nKeys = ConfiguredPoolSize();
    (void)GenerateKeyPoolEntries(walletdb, nKeys, false);
    LogFormatted("CWallet::NewKeyPool wrote %d new keys\n", nKeys);
    return true;
}

bool CWalletKeyPool::TopUpKeyPool(unsigned int nSize)
{
    LOCK(wallet.cs_wallet);
    if (wallet.IsLocked())
        return false;
    // The pool lives in the file, so that a copy of it holds the keys of later payments; a
    // wallet without a file keeps none, and its keys are made when asked for.
    if (!wallet.fFileBacked)
        return false;
    std::unique_ptr<CWalletDB> pwalletdbOwn;
    if (!wallet.pwalletdbSend)
        pwalletdbOwn = std::make_unique<CWalletDB>(wallet.strWalletFile, "r+");
    return TopUpKeyPoolWith(wallet.pwalletdbSend ? *wallet.pwalletdbSend : *pwalletdbOwn, nSize);
}

bool CWalletKeyPool::TopUpKeyPoolWith(CWalletDB& walletdb, unsigned int nSize)
{
    unsigned int nTargetSize = nSize;
    if (nTargetSize == 0)
        nTargetSize = static_cast<unsigned int>(ConfiguredPoolSize());
    else
        fLiteMode = GetOptionBool("-litemode", false);
    return GenerateKeyPoolEntries(walletdb, static_cast<int64_t>(nTargetSize) + 1, true);
}

void CWalletKeyPool::ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPoolEntry& keypool)
{
    std::vector<std::pair<int64_t, CKeyPoolEntry>> vEntries;
    ReserveKeysFromKeyPool(1, vEntries);
    if (vEntries.empty()) {
        nIndex = -1;
        keypool.vchPubKey = CPubKey();
        return;
    }
    nIndex = vEntries.front().first;
    keypool = vEntries.front().second;
}

void CWalletKeyPool::ReserveKeysFromKeyPool(size_t nCount,
                                            std::vector<std::pair<int64_t, CKeyPoolEntry>>& vRet)
{
    vRet.clear();
    if (nCount == 0)
        return;
    LOCK(wallet.cs_wallet);
    // Every writing handle checkpoints the file when it closes: the top-up and the reads share
    // one (the send's when one is open), and a pool that needs no keys is only read, so that the
    // send taking its change key here pays its one checkpoint at the commit.
    std::unique_ptr<CWalletDB> pwalletdbOwn;
    CWalletDB* pwalletdb = wallet.pwalletdbSend;
    const auto handle = [&](const char* pszMode) -> CWalletDB& {
        if (!pwalletdb) {
            pwalletdbOwn = std::make_unique<CWalletDB>(wallet.strWalletFile, pszMode);
            pwalletdb = pwalletdbOwn.get();
        }
        return *pwalletdb;
    };
    // One reservation at a time tops up to the size plus one and takes one: the same keys
    // made, in one commit instead of one each.
    const int64_t nTopUp = ConfiguredPoolSize() + static_cast<int64_t>(nCount) - 1;
    if (!wallet.IsLocked() && wallet.fFileBacked &&
        static_cast<int64_t>(wallet.setKeyPool.size()) < nTopUp + 1)
        (void)TopUpKeyPoolWith(handle("r+"), static_cast<unsigned int>(nTopUp));
    // The file is opened only for an entry not written since the load.
    const auto reader = [&]() -> CWalletDB& { return handle("r"); };
    while (vRet.size() < nCount && !wallet.setKeyPool.empty()) {
        const int64_t nIndex = *wallet.setKeyPool.begin();
        wallet.setKeyPool.erase(wallet.setKeyPool.begin());
        wallet.NotePoolChanged();
        CKeyPoolEntry keypool;
        if (const char* pszFailure =
                LoadCheckedPoolEntry(wallet, mapPoolEntriesWritten, reader, nIndex, keypool)) {
            // The entries taken before this one go back; the failing one stays out, as alone.
            for (const auto& taken : vRet)
                wallet.setKeyPool.insert(taken.first);
            vRet.clear();
            throw std::runtime_error(pszFailure);
        }
        LogFormatted("keypool reserve %d\n", nIndex);
        vRet.emplace_back(nIndex, keypool);
    }
}

void CWalletKeyPool::KeepKeys(const std::vector<int64_t>& vIndexes)
{
    if (vIndexes.empty())
        return;
    if (wallet.fFileBacked) {
        LOCK(wallet.cs_wallet);
        std::unique_ptr<CWalletDB> pwalletdbOwn;
        if (!wallet.pwalletdbSend)
            pwalletdbOwn = std::make_unique<CWalletDB>(wallet.strWalletFile, "r+");
        CWalletDB& walletdb = wallet.pwalletdbSend ? *wallet.pwalletdbSend : *pwalletdbOwn;
        // Inside the send's transaction the erasures are part of it.
        const bool fTxn = pwalletdbOwn && walletdb.BeginDbTxn();
        for (const int64_t nIndex : vIndexes) {
            (void)walletdb.ErasePoolEntry(nIndex);
            mapPoolEntriesWritten.erase(nIndex);
        }
        // A failed commit leaves the entries in the file: they come back into the pool at the
        // next load, an address used twice at worst, as a failed single erase would.
        if (fTxn && !walletdb.CommitDbTxn())
            LogFormatted("KeepKeys() : committing the kept keys failed\n");
    }
    for (const int64_t nIndex : vIndexes)
        LogFormatted("keypool keep %d\n", nIndex);
}

void CWalletKeyPool::KeepKey(int64_t nIndex)
{
    KeepKeys({nIndex});
}

void CWalletKeyPool::ReturnKey(int64_t nIndex)
{
    {
        LOCK(wallet.cs_wallet);
        wallet.setKeyPool.insert(nIndex);
        wallet.NotePoolChanged();
    }
    LogFormatted("keypool return %d\n", nIndex);
}

bool CWalletKeyPool::TakeKeyFromPool(CPubKey& result)
{
    LOCK(wallet.cs_wallet);
    int64_t nIndex = 0;
    CKeyPoolEntry keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex == -1) {
        if (wallet.IsLocked())
            return false;
        result = wallet.GenerateNewKey();
        return true;
    }
    KeepKey(nIndex);
    result = keypool.vchPubKey;
    return true;
}

bool CWalletKeyPool::TakeLabelledKeyFromPool(const std::string& strLabel, CPubKey& result)
{
    LOCK(wallet.cs_wallet);
    // Nothing to hand out and nothing to write: no handle, so no checkpoint.
    if (wallet.IsLocked() && wallet.setKeyPool.empty())
        return false;
    std::unique_ptr<CWalletDB> pwalletdbOwn;
    if (wallet.fFileBacked && !wallet.pwalletdbSend)
        pwalletdbOwn = std::make_unique<CWalletDB>(wallet.strWalletFile, "r+");
    CWalletDB* const pwalletdbBefore = wallet.pwalletdbSend;
    struct RestoreOnExit
    {
        CWalletDB*& pdb;
        CWalletDB* pdbBefore;
        ~RestoreOnExit() { pdb = pdbBefore; }
    } restore{wallet.pwalletdbSend, pwalletdbBefore};
    if (pwalletdbOwn)
        wallet.pwalletdbSend = pwalletdbOwn.get();
    if (!wallet.IsLocked())
        (void)TopUpKeyPool(0);
    if (!TakeKeyFromPool(result))
        return false;
    (void)wallet.SetAddressLabel(CTxDestination(result.GetKeyId()), strLabel);
    return true;
}

// Read, not reserved: getinfo asks on every call, and a reservation tried a top-up each time the
// pool was empty. The pool is topped up as a reservation would top it up, once per new first
// entry.
int64_t CWalletKeyPool::OldestPoolKeyTime()
{
    LOCK(wallet.cs_wallet);
    const bool fCanTopUp = !wallet.IsLocked() && wallet.fFileBacked;
    if (wallet.setKeyPool.empty() && !fCanTopUp)
        return GetUnixTime();
    // The entry is read from the file once.
    if (!wallet.setKeyPool.empty() && *wallet.setKeyPool.begin() == nOldestPoolIndexSeen)
        return nOldestPoolTimeSeen;
    if (fCanTopUp && static_cast<int64_t>(wallet.setKeyPool.size()) < ConfiguredPoolSize() + 1)
        (void)TopUpKeyPool(0);
    if (wallet.setKeyPool.empty())
        return GetUnixTime();
    const int64_t nIndex = *wallet.setKeyPool.begin();
    std::unique_ptr<CWalletDB> pwalletdbOwn;
    CWalletDB* const pwalletdbShared = wallet.pwalletdbSend;
    const auto reader = [&]() -> CWalletDB& {
        if (pwalletdbShared)
            return *pwalletdbShared;
        if (!pwalletdbOwn)
            pwalletdbOwn = std::make_unique<CWalletDB>(wallet.strWalletFile, "r");
        return *pwalletdbOwn;
    };
    CKeyPoolEntry keypool;
    if (const char* pszFailure =
            LoadCheckedPoolEntry(wallet, mapPoolEntriesWritten, reader, nIndex, keypool))
        throw std::runtime_error(pszFailure);
    nOldestPoolIndexSeen = nIndex;
    nOldestPoolTimeSeen = keypool.nTime;
    return keypool.nTime;
}

void CWalletKeyPool::ForgetEntries()
{
    AssertLockHeld(wallet.cs_wallet);
    mapPoolEntriesWritten.clear();
    nOldestPoolIndexSeen = -1;
}

void CWalletKeyPool::GetAllReserveKeyHashes(std::set<CKeyID>& setAddress) const
{
    setAddress.clear();
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    LOCK2(cs_main, wallet.cs_wallet);
    for (int64_t id : wallet.setKeyPool) {
        CKeyPoolEntry keypool;
        if (!walletdb.LoadPoolEntry(id, keypool))
            throw std::runtime_error("GetAllReserveKeyHashes() : read failed");
        if (!keypool.vchPubKey.IsValid()) {
            LogFormatted("GetAllReserveKeyHashes() : invalid key in key pool\n");
            std::abort();
        }
        const CKeyID keyID = keypool.vchPubKey.GetKeyId();
        if (!wallet.HasKey(keyID))
            throw std::runtime_error("GetAllReserveKeyHashes() : unknown key in key pool");
        setAddress.insert(keyID);
    }
}

int64_t CWalletKeyPool::AddReserveKey(const CKeyPoolEntry& keypool)
{
    LOCK2(cs_main, wallet.cs_wallet);
    const int64_t nIndex = wallet.setKeyPool.empty() ? 1 : *wallet.setKeyPool.rbegin() + 1;
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    if (!walletdb.StorePoolEntry(nIndex, keypool))
        throw std::runtime_error("AddReserveKey() : writing added key failed");
    wallet.setKeyPool.insert(nIndex);
    mapPoolEntriesWritten[nIndex] = keypool;
    wallet.NotePoolChanged();
    return nIndex;
}
