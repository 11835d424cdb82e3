// The wallet's key pool: keys made in advance so that a backup already holds the keys later
// payments go to, handed out oldest first, their entries kept in the wallet file. The pool's
// indexes and what it remembers of its entries are guarded by the wallet's cs_wallet.
#pragma once

#include "wallet/wallet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CWalletKeyPool
{
public:
    explicit CWalletKeyPool(CWallet& walletIn) : wallet(walletIn) {}
    CWalletKeyPool(const CWalletKeyPool&) = delete;
    CWalletKeyPool& operator=(const CWalletKeyPool&) = delete;

    // The configured pool size ("-keypool", 100 in lite mode, else 1000; never below 0).
    [[nodiscard]] static int64_t ConfiguredPoolSize();

    // Erases every entry and, unlocked, writes a full pool anew; false when locked.
    bool NewKeyPool();
    bool TopUpKeyPool(unsigned int nSize);
    void ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPoolEntry& keypool);
    void ReserveKeysFromKeyPool(size_t nCount,
                                std::vector<std::pair<int64_t, CKeyPoolEntry>>& vRet);
    void KeepKey(int64_t nIndex);
    void KeepKeys(const std::vector<int64_t>& vIndexes);
    void ReturnKey(int64_t nIndex);
    [[nodiscard]] bool TakeKeyFromPool(CPubKey& result);
    [[nodiscard]] bool TakeLabelledKeyFromPool(const std::string& strLabel, CPubKey& result);
    [[nodiscard]] int64_t OldestPoolKeyTime();
    void GetAllReserveKeyHashes(std::set<CKeyID>& setAddress) const;
    int64_t AddReserveKey(const CKeyPoolEntry& keypool);
    // The wallet's pool was emptied (a load starting over): what was remembered of its entries
    // goes too. The caller holds cs_wallet.
    void ForgetEntries();

private:
    CWallet& wallet;

    bool GenerateKeyPoolEntries(CWalletDB& walletdb, int64_t nTarget, bool fThrowOnFailure)
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
    // TopUpKeyPool's work through the given handle (unlocked, file-backed wallet).
    bool TopUpKeyPoolWith(CWalletDB& walletdb, unsigned int nSize)
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);

    // The pool's first entry and its time, as OldestPoolKeyTime last read them: an entry never
    // changes while its index stays in the pool (-1: none read).
    int64_t nOldestPoolIndexSeen GUARDED_BY(wallet.cs_wallet) = -1;
    int64_t nOldestPoolTimeSeen GUARDED_BY(wallet.cs_wallet) = 0;
    // The pool entries this process wrote, by index, until kept: a reservation takes them from
    // here instead of opening the file, whose reading handle's close may checkpoint. Entries
    // loaded with the file are read from it.
    std::map<int64_t, CKeyPoolEntry> mapPoolEntriesWritten GUARDED_BY(wallet.cs_wallet);
};
