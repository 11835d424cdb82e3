// The general algorithm of coin selection, its subset search, and the candidate order that puts
// mixing denominations last. Pure functions over the caller's lists; the search draws from its
// own copy of the fast generator, freshly seeded on every call, so any thread may call them.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>
#include <utility>
#include <vector>

// A coin of the working list: its value and the coin.
typedef std::pair<int64_t, std::pair<const CWalletTx*, unsigned int>> CoinValue;

// What the general algorithm reads of a candidate coin, read once for all tiers.
struct CCoinFacts
{
    int64_t nValue = 0;
    uint32_t nTime = 0;
    int32_t nDepth = 0;
    bool fSpendable = false;
    // The wallet funded its transaction; asked of spendable coins only.
    bool fFromMe = false;
    bool fDenominated = false;
};

// A coin counts as larger than a target when it passes it by at least this much.
static constexpr int64_t MIN_CHANGE_MARGIN = 1000000;
// Repetitions of the randomised subset search.
static constexpr int SUBSET_SEARCH_ROUNDS = 1000;
// The tiers of (confirmations of own coins, confirmations of others' coins), most demanding
// first: each takes every coin the one before it takes.
static constexpr unsigned CONFIRMATION_TIER_COUNT = 3;
static constexpr int CONFIRMATION_TIERS[CONFIRMATION_TIER_COUNT][2] = {{1, 10}, {1, 1}, {0, 1}};

// The first tier whose demand a coin of that depth meets (CONFIRMATION_TIER_COUNT: none);
// fFromMe: the wallet funded its transaction.
[[nodiscard]] unsigned FirstConfirmationTier(int nDepth, bool fFromMe);

// The subset of vValue (sorted largest first, values summing to nTotalLower) whose sum reaches
// nTargetValue most closely: vfBest flags its members, nBest is its sum (all flagged, the total,
// when no smaller subset reaches the target).
void FindBestSubset(const std::vector<CoinValue>& vValue, int64_t nTotalLower, int64_t nTargetValue,
                    std::vector<char>& vfBest, int64_t& nBest);

// The general algorithm over one tier (exact match, lowest larger coin, closest subset) over the
// coins with their facts, vFacts[i] those of vCoins[i]; true with the chosen coins when it
// reaches the target.
[[nodiscard]] bool SelectCoinsByFacts(int64_t nTargetValue, uint32_t nSpendTime, int nConfMine,
                                      int nConfTheirs, const std::vector<CSpendableOutput>& vCoins,
                                      const std::vector<CCoinFacts>& vFacts, CoinSet& setCoinsRet,
                                      int64_t& nValueRet);

// a before b exactly when a's value is no mixing denomination and b's is one.
[[nodiscard]] bool DenominatedLast(const CSpendableOutput& a, const CSpendableOutput& b);
