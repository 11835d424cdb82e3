// The wallet model's nine balance sums, the mixing box's figures and the stake weight, read on a
// thread of their own so that the GUI thread never walks the wallet. A reading takes cs_main, then
// the wallet's cs_wallet, without waiting; a busy lock answers "not read" and the wallet model asks
// again at its next poll. The model keeps at most one request in flight and folds the requests
// made meanwhile into one.
#pragma once

#include "util/amount.h"

#include <QMetaType>
#include <QObject>

#include <cstdint>

class CBlockIndexEntry;
class CWallet;

struct WalletBalances
{
    CAmount balance = 0;
    CAmount stake = 0;
    CAmount unconfirmed = 0;
    CAmount immature = 0;
    CAmount anonymized = 0;
    CAmount watchOnly = 0;
    CAmount watchOnlyStake = 0;
    CAmount watchUnconfirmed = 0;
    CAmount watchImmature = 0;
    // The mixing box's figures (all 0 in lite mode).
    CAmount denominated = 0;
    CAmount denominatedUnconfirmed = 0;
    CAmount mixable = 0;
    CAmount mixedByRounds = 0;
    double averageRounds = 0.0;
    // Instant locks completed when the sums were read.
    int completedLocks = 0;
    // The best block the sums were read at. Not compared.
    const CBlockIndexEntry* pTip = nullptr;

    // The nine sums, the mixing figures and the completed locks.
    bool operator==(const WalletBalances& other) const;
    bool operator!=(const WalletBalances& other) const { return !(*this == other); }
};
Q_DECLARE_METATYPE(WalletBalances)

// Hands the nine sums in balanceChanged's order to a page's setBalance.
template <typename Page>
void ShowBalances(Page& page, const WalletBalances& b)
{
    page.setBalance(b.balance, b.stake, b.unconfirmed, b.immature, b.anonymized, b.watchOnly,
                    b.watchOnlyStake, b.watchUnconfirmed, b.watchImmature);
}

// Reads the nine sums in their order (the four watch-only ones only when fWatchOnly, 0 otherwise)
// and the mixing figures with cs_main and cs_wallet held; false, nothing read, when either is busy.
[[nodiscard]] bool TryReadWalletBalances(CWallet& wallet, bool fWatchOnly, WalletBalances& out);

// The staking icon's figures: the wallet's weight and the network's estimate (read only when the
// weight is not 0).
struct StakeWeights
{
    uint64_t wallet = 0;
    double network = 0.0;
};
Q_DECLARE_METATYPE(StakeWeights)

// The same, under the same try-locks; false, nothing read, when either is busy.
[[nodiscard]] bool TryReadStakeWeights(CWallet& wallet, StakeWeights& out);

// Lives on the wallet model's balance thread. Each request answers with exactly one computed()
// or stakeWeightsRead().
class BalanceWorker : public QObject
{
    Q_OBJECT

public:
    explicit BalanceWorker(CWallet* wallet);

public Q_SLOTS:
    void read(bool fWatchOnly);
    void readStakeWeights();

Q_SIGNALS:
    // fRead false: a lock was busy and the sums are not filled.
    void computed(WalletBalances balances, bool fRead);
    void stakeWeightsRead(StakeWeights weights, bool fRead);

private:
    CWallet* wallet;
};
