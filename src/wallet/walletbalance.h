// The wallet's balances: the nine sums and the mixed one from one pass over its transactions, the
// mixing balances, the trusted balance kept per transaction across changes, getinfo's figures and
// the answers published for readers without locks, and the balances and groups by address. The
// kept sums are guarded by the wallet's cs_wallet (taken after cs_main), the published answers by
// the leaf cs_keptAnswers.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>

class CWalletBalance
{
public:
    explicit CWalletBalance(CWallet& walletIn) : wallet(walletIn) {}
    CWalletBalance(const CWalletBalance&) = delete;
    CWalletBalance& operator=(const CWalletBalance&) = delete;

    // Each takes cs_main, then cs_wallet.
    [[nodiscard]] CWalletBalances GetBalances() const;
    [[nodiscard]] CMixingBalances GetMixingBalances() const;
    [[nodiscard]] int64_t GetBalance() const;
    [[nodiscard]] CWalletInfoFigures ReadInfoFigures();
    [[nodiscard]] std::map<CTxDestination, int64_t> BalancesByAddress() const;
    // The caller holds cs_wallet.
    [[nodiscard]] std::set<std::set<CTxDestination>> GroupLinkedAddresses() const;
    // Only the leaf lock.
    [[nodiscard]] bool ReadKeptInfoFigures(CWalletInfoFigures& figuresRet) const;
    [[nodiscard]] bool ReadKeptBalance(int64_t& nBalanceRet) const;

private:
    CWallet& wallet;

    // What the kept balances were summed under: the wallet's change count (raised by a new best
    // block too), the mixing rounds and lite mode. nChanges 0: nothing kept.
    struct CBalanceKey
    {
        uint64_t nChanges = 0;
        int nRounds = 0;
        bool fLite = false;
        bool operator==(const CBalanceKey& o) const
        {
            return nChanges == o.nChanges && nRounds == o.nRounds && fLite == o.fLite;
        }
    };
    [[nodiscard]] CBalanceKey CurrentBalanceKey() const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);
    // Calls visit for every transaction with its status; true when the sums it made may be kept
    // under keyRet (every status kept, nothing changed meanwhile).
    [[nodiscard]] bool VisitStatuses(
        const std::function<void(const CWalletTx&, const CWalletTxStatus&)>& visit,
        CBalanceKey& keyRet) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);
    mutable CBalanceKey keyBalances GUARDED_BY(wallet.cs_wallet);
    mutable CWalletBalances balancesKept GUARDED_BY(wallet.cs_wallet);
    mutable CBalanceKey keyMixingBalances GUARDED_BY(wallet.cs_wallet);
    mutable CMixingBalances mixingBalancesKept GUARDED_BY(wallet.cs_wallet);
    // The trusted balance summed alone, when it was asked before the other sums.
    mutable CBalanceKey keyTrustedBalance GUARDED_BY(wallet.cs_wallet);
    mutable int64_t nTrustedBalanceKept GUARDED_BY(wallet.cs_wallet) = 0;
    // The trusted balance kept across changes: each transaction's share of it (its available
    // credit when it counts, else none), summed, and brought up to date from the transactions
    // noted changed and those whose status was not kept. Read whole again at a new status
    // generation (a new best block, the key store's epoch) or a change of ownership.
    [[nodiscard]] int64_t KeptTrustedSum() const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);
    void ReadTrustedShare(const uint256& hash, const CWalletTx& wtx, uint64_t nGeneration) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);
    mutable std::map<uint256, int64_t> mapTrustedShares GUARDED_BY(wallet.cs_wallet);
    mutable std::set<uint256> setTrustedUnkept GUARDED_BY(wallet.cs_wallet);
    mutable int64_t nTrustedSharesSum GUARDED_BY(wallet.cs_wallet) = 0;
    mutable uint64_t nTrustedSharesGeneration GUARDED_BY(wallet.cs_wallet) = 0;
    mutable uint64_t nTrustedSharesOwnership GUARDED_BY(wallet.cs_wallet) = 0;
    // What the answers published for readers without locks were read under. nTipChanges 0:
    // nothing published, or a chain view that counts no changes of its best block.
    struct CUnlockedKey
    {
        uint64_t nTipChanges = 0;
        uint64_t nChanges = 0;
        int nRounds = 0;
        bool fLite = false;
        bool fChangeConfirm = false;
        bool operator==(const CUnlockedKey& o) const
        {
            return nTipChanges == o.nTipChanges && nChanges == o.nChanges && nRounds == o.nRounds &&
                   fLite == o.fLite && fChangeConfirm == o.fChangeConfirm;
        }
    };
    // From the counters alone, for a reader without locks.
    [[nodiscard]] CUnlockedKey UnlockedKeyNow() const;
    // The key of sums kept under key, read under the locks the sums were made under.
    [[nodiscard]] CUnlockedKey UnlockedKeyOf(const CBalanceKey& key) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);
    struct CKeptAnswers
    {
        CUnlockedKey keyBalances;
        CWalletBalances balances;
        CUnlockedKey keyTrusted;
        int64_t nTrusted = 0;
        // The version and the pool, kept while neither the wallet nor the pool changes.
        uint64_t nFactsChanges = 0;
        uint64_t nFactsPoolChanges = 0;
        int nVersion = 0;
        int64_t nPoolSize = 0;
        // Of the pool's first entry; with an empty pool getinfo shows the time of the call.
        int64_t nOldestPoolTime = 0;
        bool fPoolEmpty = false;
    };
    // A leaf lock: held only to copy the answers in or out.
    mutable CMutex cs_keptAnswers;
    mutable CKeptAnswers keptAnswers GUARDED_BY(cs_keptAnswers);
    // What one thread last copied out of keptAnswers, with the key it held under, so that a reader
    // between changes takes no lock and writes nothing another thread reads. For one wallet at a
    // time: nWallet is its nKeptInstance (0: nothing copied).
    struct CThreadKeptAnswers
    {
        uint64_t nWallet = 0;
        bool fInfo = false;
        CUnlockedKey keyInfo;
        uint64_t nInfoPoolChanges = 0;
        CWalletInfoFigures info;
        bool fPoolEmpty = false;
        bool fBalance = false;
        CUnlockedKey keyBalance;
        int64_t nBalance = 0;
    };
    // The calling thread's copy, emptied first when it held another wallet's.
    CThreadKeptAnswers& ThisThreadsKeptAnswers() const;
    // Tells this wallet's copies from those of a wallet that lived at the same address before.
    static uint64_t NewKeptInstance();
    const uint64_t nKeptInstance = NewKeptInstance();
    void PublishBalances(const CBalanceKey& key, const CWalletBalances& balances) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);
    // Not final, or untrusted and in no block yet.
    [[nodiscard]] static bool IsUnconfirmedTx(const CWalletTxStatus& st);
    // Still maturing, at a depth above 0 (instant locks counted).
    [[nodiscard]] static bool IsImmatureInChain(const CWalletTxStatus& st);
    // Its available credit counts in the trusted balance.
    [[nodiscard]] static bool CountsAsTrustedCredit(const CWalletTxStatus& st);
};
