/*
 * Takes one reading of the balances and mixing figures, or of the stake weights, under both locks
 * and sends it on as a signal. The two free functions do the locked reading; the worker's slots
 * wrap them and emit the outcome, whether or not the locks were free. A reading is built in a
 * local struct and copied out at the end, so the caller's struct is either replaced whole or left
 * as it was.
 */
#include "qt/balanceworker.h"

#include "chain/blockindex.h"
#include "qt/wallettxlistentry.h"
#include "rpc/rpcblockchain.h"
#include "wallet/wallet.h"
#include "wallet/walletmixing.h"

// Two readings taken at different blocks are equal when their figures are, so a new tip alone does
// not count as a change.
bool WalletBalances::operator==(const WalletBalances& other) const
{
    return balance == other.balance && stake == other.stake && unconfirmed == other.unconfirmed &&
           immature == other.immature && anonymized == other.anonymized &&
           watchOnly == other.watchOnly && watchOnlyStake == other.watchOnlyStake &&
           watchUnconfirmed == other.watchUnconfirmed && watchImmature == other.watchImmature &&
           denominated == other.denominated &&
           denominatedUnconfirmed == other.denominatedUnconfirmed && mixable == other.mixable &&
           mixedByRounds == other.mixedByRounds && averageRounds == other.averageRounds &&
           completedLocks == other.completedLocks;
}

bool TryReadWalletBalances(CWallet& wallet, bool fWatchOnly, WalletBalances& out)
{
    // Never wait: a block being connected or a rescan must not hold up the answer, nor the
    // thread's end when the model goes.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    TRY_LOCK(wallet.cs_wallet, lockWallet);
    if (!lockWallet)
        return false;
    const CWalletBalances sums = wallet.GetBalances();
    WalletBalances read;
    read.balance = sums.nTrusted;
    read.stake = sums.nStake;
    read.unconfirmed = sums.nUnconfirmed;
    read.immature = sums.nImmature;
    read.anonymized = sums.nMixed;
    if (fWatchOnly) {
        read.watchOnly = sums.nWatchOnly;
        read.watchOnlyStake = sums.nWatchOnlyStake;
        read.watchUnconfirmed = sums.nUnconfirmedWatchOnly;
        read.watchImmature = sums.nImmatureWatchOnly;
    }
    const CMixingBalances mixing = wallet.GetMixingBalances();
    read.denominated = mixing.nDenominated;
    read.denominatedUnconfirmed = mixing.nDenominatedUnconfirmed;
    read.mixable = mixing.nMixable;
    read.mixedByRounds = wallet.GetMixedBalanceByRounds();
    read.averageRounds = wallet.AverageMixingRounds();
    read.completedLocks = CompletedLockCount();
    // Read while cs_main is still held, so it is the tip the sums above belong to.
    read.pTip = wallet.Chain().BestEntry();
    out = read;
    return true;
}

bool TryReadStakeWeights(CWallet& wallet, StakeWeights& out)
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    TRY_LOCK(wallet.cs_wallet, lockWallet);
    if (!lockWallet)
        return false;
    StakeWeights read;
    const int64_t nWeight = wallet.ComputeStakeWeight();
    // A negative weight counts as 0; cast directly, -1 would become the largest uint64_t.
    read.wallet = nWeight > 0 ? uint64_t(nWeight) : 0;
    // The estimate walks the block index: only for a weight the icon shows it against.
    if (read.wallet != 0)
        read.network = EstimateNetworkStakeWeight();
    out = read;
    return true;
}

BalanceWorker::BalanceWorker(CWallet* walletIn) : wallet(walletIn) {}

void BalanceWorker::read(bool fWatchOnly)
{
    WalletBalances balances;
    const bool fRead = TryReadWalletBalances(*wallet, fWatchOnly, balances);
    // Emitted on failure too, with the sums still 0, so receivers must check fRead first. Both
    // locks have been released by now.
    Q_EMIT computed(balances, fRead);
}

void BalanceWorker::readStakeWeights()
{
    StakeWeights weights;
    const bool fRead = TryReadStakeWeights(*wallet, weights);
    Q_EMIT stakeWeightsRead(weights, fRead);
}
