// The nine balances, the spendable-output lists and the locked-output set.
#include "wallet/wallet.h"

#include "util/time.h"

#include <atomic>
#include <set>
#include "wallet/walletmixing.h"

namespace {

constexpr int64_t COIN_UNITS = 100000000;

}  // namespace

CWallet::CBalanceKey CWallet::CurrentBalanceKey() const
{
    // First: a new best block raises the change count.
    (void)CurrentStatusGeneration();
    return CBalanceKey{nWalletChanges.load(std::memory_order_relaxed), nVeilmixRounds.load(),
                       fLiteMode.load()};
}

bool CWallet::VisitStatuses(
    const std::function<void(const CWalletTx&, const CWalletTxStatus&)>& visit,
    CBalanceKey& keyRet) const
{
    keyRet = CurrentBalanceKey();
    const uint64_t nGeneration = CurrentStatusGeneration();
    const uint64_t nUnkeptBefore = nStatusUnkept;
    for (const auto& entry : mapWallet)
        visit(entry.second, TxStatusLocked(entry.second, nGeneration));
    return nStatusUnkept == nUnkeptBefore && CurrentBalanceKey() == keyRet;
}

bool CWallet::IsUnconfirmedTx(const CWalletTxStatus& st)
{
    return !st.fFinal || (!st.fTrusted && st.nDepth == 0);
}

bool CWallet::CountsAsTrustedCredit(const CWalletTxStatus& st)
{
    return st.nBlocksToMaturity <= 0 && st.fTrusted;
}

bool CWallet::IsImmatureInChain(const CWalletTxStatus& st)
{
    return st.nBlocksToMaturity > 0 && st.nDepth > 0;
}

// Each transaction adds to the sums it counts in: the available credit of coins that count to the
// trusted or the unconfirmed ones (never both: trust needs finality); maturing generated coins,
// by the depth in the main chain alone, to the immature ones, and by the depth that counts
// instant locks to the stake and the newly minted amount.
CWalletBalances CWallet::GetBalances() const
{
    LOCK2(cs_main, cs_wallet);
    if (CurrentBalanceKey() == keyBalances) {
        // Published again: the tip may have come back to the block the sums were made at.
        PublishBalances(keyBalances, balancesKept);
        return balancesKept;
    }
    const bool fLite = fLiteMode;
    // Without watch-only scripts no output is watch-only.
    const bool fWatch = HasAnyWatchScript();
    CWalletBalances b;
    const auto visit = [&](const CWalletTx& wtx, const CWalletTxStatus& st) {
        if (st.nBlocksToMaturity <= 0) {
            if (CountsAsTrustedCredit(st)) {
                b.nTrusted += wtx.CountingAvailableCredit();
                if (fWatch)
                    b.nWatchOnly += wtx.CountingAvailableWatchOnlyCredit();
                if (!fLite)
                    b.nMixed += wtx.CountingAnonymizedCredit();
            } else if (IsUnconfirmedTx(st)) {
                b.nUnconfirmed += wtx.CountingAvailableCredit();
                if (fWatch)
                    b.nUnconfirmedWatchOnly += wtx.CountingAvailableWatchOnlyCredit();
            }
            return;
        }
        if (st.nBranchDepth > 0) {
            if (wtx.IsCoinbaseTx())
                b.nImmature += wtx.GetImmatureCredit();
            b.nImmatureWatchOnly += wtx.GetImmatureWatchOnlyCredit();
        }
        if (!IsImmatureInChain(st))
            return;
        if (wtx.IsCoinstakeTx()) {
            b.nStake += GetCredit(wtx, OWNERSHIP_ALL);
            b.nWatchOnlyStake += GetCredit(wtx, OWNERSHIP_WATCH_ONLY);
        } else {
            b.nNewlyMinted += GetCredit(wtx, OWNERSHIP_ALL);
        }
    };
    CBalanceKey key;
    if (VisitStatuses(visit, key)) {
        keyBalances = key;
        balancesKept = b;
        PublishBalances(key, b);
    }
    return b;
}

CMixingBalances CWallet::GetMixingBalances() const
{
    if (fLiteMode)
        return CMixingBalances();
    LOCK2(cs_main, cs_wallet);
    if (CurrentBalanceKey() == keyMixingBalances)
        return mixingBalancesKept;
    CMixingBalances m;
    const auto visit = [&](const CWalletTx& wtx, const CWalletTxStatus& st)
                           EXCLUSIVE_LOCKS_REQUIRED(cs_main) {
                               if (st.fTrusted)
                                   m.nMixable += wtx.GetAnonamizableCredit(true);
                               m.nDenominated += wtx.GetDenominatedCredit(false, true);
                               m.nDenominatedUnconfirmed += wtx.GetDenominatedCredit(true, true);
                           };
    CBalanceKey key;
    if (VisitStatuses(visit, key)) {
        keyMixingBalances = key;
        mixingBalancesKept = m;
    }
    return m;
}

// Alone after a change, the trusted sum is all a getbalance or a send check waits for: the kept
// shares brought up to date, kept under its own key, instead of all ten sums. A send changes a
// few transactions, so its funds check reads those rather than the whole wallet.
int64_t CWallet::GetBalance() const
{
    LOCK2(cs_main, cs_wallet);
    const CBalanceKey keyNow = CurrentBalanceKey();
    if (keyNow == keyBalances)
        return balancesKept.nTrusted;
    if (keyNow == keyTrustedBalance)
        return nTrustedBalanceKept;
    const uint64_t nUnkeptBefore = nStatusUnkept;
    const int64_t nTrusted = KeptTrustedSum();
    const CBalanceKey key = CurrentBalanceKey();
    if (nStatusUnkept == nUnkeptBefore && key == keyNow) {
        keyTrustedBalance = key;
        nTrustedBalanceKept = nTrusted;
        const CUnlockedKey keyUnlocked = UnlockedKeyOf(key);
        LOCK(cs_keptAnswers);
        keptAnswers.keyTrusted = keyUnlocked;
        keptAnswers.nTrusted = nTrusted;
    }
    return nTrusted;
}

int64_t CWallet::KeptTrustedSum() const
{
    const uint64_t nGeneration = CurrentStatusGeneration();
    const uint64_t nOwnership = nOwnershipChanges.load(std::memory_order_relaxed);
    std::set<uint256> setNoted;
    {
        LOCK(cs_ownUnspentNotes);
        setNoted.swap(setTrustedNoted);
    }
    try {
        if (!fTrustedSharesKept.load(std::memory_order_relaxed) ||
            nGeneration != nTrustedSharesGeneration || nOwnership != nTrustedSharesOwnership) {
            // Kept from before the walk: a change during it is noted.
            fTrustedSharesKept.store(true, std::memory_order_relaxed);
            mapTrustedShares.clear();
            setTrustedUnkept.clear();
            nTrustedSharesSum = 0;
            for (const auto& item : mapWallet)
                ReadTrustedShare(item.first, item.second, nGeneration);
        } else {
            setNoted.insert(setTrustedUnkept.begin(), setTrustedUnkept.end());
            for (const uint256& hash : setNoted) {
                const auto itShare = mapTrustedShares.find(hash);
                if (itShare != mapTrustedShares.end()) {
                    nTrustedSharesSum -= itShare->second;
                    mapTrustedShares.erase(itShare);
                }
                setTrustedUnkept.erase(hash);
                const auto it = mapWallet.find(hash);
                if (it != mapWallet.end())
                    ReadTrustedShare(hash, it->second, nGeneration);
            }
        }
    } catch (...) {
        // A credit out of range: the shares read so far are not the whole answer.
        fTrustedSharesKept.store(false, std::memory_order_relaxed);
        throw;
    }
    nTrustedSharesGeneration = nGeneration;
    nTrustedSharesOwnership = nOwnership;
    return nTrustedSharesSum;
}

void CWallet::ReadTrustedShare(const uint256& hash, const CWalletTx& wtx,
                               uint64_t nGeneration) const
{
    const CWalletTxStatus& st = TxStatusLocked(wtx, nGeneration);
    // A status not kept may change without a note: it is read again at every call.
    if (st.nGeneration != nGeneration)
        setTrustedUnkept.insert(hash);
    if (!CountsAsTrustedCredit(st))
        return;
    const int64_t nShare = wtx.CountingAvailableCredit();
    if (nShare == 0)
        return;
    mapTrustedShares[hash] = nShare;
    nTrustedSharesSum += nShare;
}

CWallet::CUnlockedKey CWallet::UnlockedKeyNow() const
{
    CUnlockedKey key;
    key.nTipChanges = Chain().BestBlockChanges();
    key.nChanges = nWalletChanges.load();
    key.nRounds = nVeilmixRounds.load();
    key.fLite = fLiteMode.load();
    key.fChangeConfirm = fRequireChangeConfirm.load();
    return key;
}

CWallet::CUnlockedKey CWallet::UnlockedKeyOf(const CBalanceKey& key) const
{
    CUnlockedKey keyRet;
    keyRet.nTipChanges = Chain().BestBlockChanges();
    keyRet.nChanges = key.nChanges;
    keyRet.nRounds = key.nRounds;
    keyRet.fLite = key.fLite;
    // As the statuses the sums read were computed.
    keyRet.fChangeConfirm = fStatusChangeConfirm;
    return keyRet;
}

void CWallet::PublishBalances(const CBalanceKey& key, const CWalletBalances& balances) const
{
    const CUnlockedKey keyUnlocked = UnlockedKeyOf(key);
    LOCK(cs_keptAnswers);
    keptAnswers.keyBalances = keyUnlocked;
    keptAnswers.balances = balances;
}

CWalletInfoFigures CWallet::ReadInfoFigures()
{
    LOCK2(cs_main, cs_wallet);
    CWalletInfoFigures figures;
    figures.balances = GetBalances();
    // After the sums, which may count a new best block as a change of the wallet.
    const uint64_t nChanges = nWalletChanges.load();
    const uint64_t nPool = nPoolChanges.load();
    figures.nVersion = nWalletVersion;
    figures.nOldestPoolTime = OldestPoolKeyTime();
    figures.nPoolSize = static_cast<int64_t>(setKeyPool.size());
    // An empty pool that a call could top up is not kept: the next call tries again.
    const bool fPoolEmpty = setKeyPool.empty();
    if (fPoolEmpty && fFileBacked && !IsLocked())
        return figures;
    LOCK(cs_keptAnswers);
    keptAnswers.nFactsChanges = nChanges;
    keptAnswers.nFactsPoolChanges = nPool;
    keptAnswers.nVersion = figures.nVersion;
    keptAnswers.nPoolSize = figures.nPoolSize;
    keptAnswers.nOldestPoolTime = figures.nOldestPoolTime;
    keptAnswers.fPoolEmpty = fPoolEmpty;
    return figures;
}

uint64_t CWallet::NewKeptInstance()
{
    static std::atomic<uint64_t> nLast{0};
    return nLast.fetch_add(1) + 1;
}

CWallet::CThreadKeptAnswers& CWallet::ThisThreadsKeptAnswers() const
{
    thread_local CThreadKeptAnswers mine;
    if (mine.nWallet != nKeptInstance) {
        mine = CThreadKeptAnswers();
        mine.nWallet = nKeptInstance;
    }
    return mine;
}

bool CWallet::ReadKeptInfoFigures(CWalletInfoFigures& figuresRet) const
{
    const CUnlockedKey keyNow = UnlockedKeyNow();
    if (keyNow.nTipChanges == 0)
        return false;
    const uint64_t nPool = nPoolChanges.load();
    CThreadKeptAnswers& mine = ThisThreadsKeptAnswers();
    if (!mine.fInfo || !(mine.keyInfo == keyNow) || mine.nInfoPoolChanges != nPool) {
        LOCK(cs_keptAnswers);
        const CKeptAnswers& k = keptAnswers;
        if (!(k.keyBalances == keyNow) || k.nFactsChanges != keyNow.nChanges ||
            k.nFactsPoolChanges != nPool)
            return false;
        mine.fInfo = true;
        mine.keyInfo = keyNow;
        mine.nInfoPoolChanges = nPool;
        mine.info.balances = k.balances;
        mine.info.nVersion = k.nVersion;
        mine.info.nPoolSize = k.nPoolSize;
        mine.info.nOldestPoolTime = k.nOldestPoolTime;
        mine.fPoolEmpty = k.fPoolEmpty;
    }
    figuresRet = mine.info;
    if (mine.fPoolEmpty)
        figuresRet.nOldestPoolTime = GetUnixTime();
    return true;
}

bool CWallet::ReadKeptBalance(int64_t& nBalanceRet) const
{
    const CUnlockedKey keyNow = UnlockedKeyNow();
    if (keyNow.nTipChanges == 0)
        return false;
    CThreadKeptAnswers& mine = ThisThreadsKeptAnswers();
    if (!mine.fBalance || !(mine.keyBalance == keyNow)) {
        LOCK(cs_keptAnswers);
        if (keptAnswers.keyBalances == keyNow)
            mine.nBalance = keptAnswers.balances.nTrusted;
        else if (keptAnswers.keyTrusted == keyNow)
            mine.nBalance = keptAnswers.nTrusted;
        else
            return false;
        mine.fBalance = true;
        mine.keyBalance = keyNow;
    }
    nBalanceRet = mine.nBalance;
    return true;
}
int64_t CWallet::GetUnconfirmedBalance() const
{
    return GetBalances().nUnconfirmed;
}
int64_t CWallet::GetImmatureBalance() const
{
    return GetBalances().nImmature;
}
int64_t CWallet::GetStake() const
{
    return GetBalances().nStake;
}
int64_t CWallet::GetNewlyMinted() const
{
    return GetBalances().nNewlyMinted;
}
int64_t CWallet::GetWatchOnlyBalance() const
{
    return GetBalances().nWatchOnly;
}
int64_t CWallet::GetUnconfirmedWatchOnlyBalance() const
{
    return GetBalances().nUnconfirmedWatchOnly;
}
int64_t CWallet::GetWatchOnlyStake() const
{
    return GetBalances().nWatchOnlyStake;
}
int64_t CWallet::GetImmatureWatchOnlyBalance() const
{
    return GetBalances().nImmatureWatchOnly;
}
