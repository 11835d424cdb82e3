#include "qt/balanceworker.h"

#include "chain/blockindex.h"
#include "qt/wallettxlistentry.h"
#include "wallet/wallet.h"
#include "wallet/walletmixing.h"

bool WalletBalances::operator==(const WalletBalances& other) const
{
    return balance == other.balance && stake == other.stake && unconfirmed == other.unconfirmed &&
           immature == other.immature && anonymized == other.anonymized &&
           watchOnly == other.watchOnly && watchOnlyStake == other.watchOnlyStake &&
           watchUnconfirmed == other.watchUnconfirmed && watchImmature == other.watchImmature &&
           completedLocks == other.completedLocks;
}

namespace {

// pTip descends from pBefore (or is it).
bool Descends(const CBlockIndexEntry* pTip, const CBlockIndexEntry* pBefore)
{
    if (pTip == nullptr || pBefore == nullptr)
        return false;
    while (pTip != nullptr && pTip->nHeight > pBefore->nHeight)
        pTip = pTip->pprev;
    return pTip == pBefore;
}

}  // namespace

bool TryReadWalletBalances(CWallet& wallet, bool fWatchOnly, WalletBalances& out,
                           const CBlockIndexEntry*& pLastTip)
{
    // Never wait: a block being connected or a rescan must not hold up the answer, nor the
    // thread's end when the model goes.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    TRY_LOCK(wallet.cs_wallet, lockWallet);
    if (!lockWallet)
        return false;
    WalletBalances read;
    read.balance = wallet.GetBalance();
    read.stake = wallet.GetStake();
    read.unconfirmed = wallet.GetUnconfirmedBalance();
    read.immature = wallet.GetImmatureBalance();
    read.anonymized = wallet.GetMixedBalance();
    if (fWatchOnly) {
        read.watchOnly = wallet.GetWatchOnlyBalance();
        read.watchOnlyStake = wallet.GetWatchOnlyStake();
        read.watchUnconfirmed = wallet.GetUnconfirmedWatchOnlyBalance();
        read.watchImmature = wallet.GetImmatureWatchOnlyBalance();
    }
    read.completedLocks = CompletedLockCount();
    const CBlockIndexEntry* pTip = wallet.Chain().BestEntry();
    read.fTipExtended = Descends(pTip, pLastTip);
    pLastTip = pTip;
    out = read;
    return true;
}

BalanceWorker::BalanceWorker(CWallet* walletIn) : wallet(walletIn) {}

void BalanceWorker::read(bool fWatchOnly)
{
    WalletBalances balances;
    const bool fRead = TryReadWalletBalances(*wallet, fWatchOnly, balances, pLastTip);
    Q_EMIT computed(balances, fRead);
}
