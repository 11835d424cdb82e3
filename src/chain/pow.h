// Targets and rewards: the compact target the next block of a kind must carry (each kind
// retargeted on its own toward one block per TARGET_SPACING seconds), the proof-of-work test of
// a block hash, the coins a block may create and the maturity of generated coins. The functions
// that read the block tree expect the caller to hold cs_main.
#pragma once

#include "chain/blockindex.h"
#include "util/uint256.h"

#include <cstdint>

static constexpr int64_t TARGET_SPACING = 64;
static constexpr int64_t RETARGET_INTERVAL = 10;
// The largest measured spacing a proof-of-stake retarget takes.
static constexpr int64_t MAX_STAKE_SPACING = 10 * TARGET_SPACING;

static constexpr int64_t COIN_UNITS = 100000000;
static constexpr int64_t WORK_REWARD = 820000 * COIN_UNITS;
static constexpr int WORK_REWARD_LAST_HEIGHT = 100;
static constexpr int64_t STAKE_REWARD_EARLY = 60000000;
static constexpr int64_t STAKE_REWARD_LATE = 40000000;
static constexpr int STAKE_REWARD_EARLY_LAST_HEIGHT = 44200;

// The compact target of the next block of the kind after plast (null: the limit). The product
// is kept whole and the result never exceeds the kind's limit, however long the gap.
[[nodiscard]] uint32_t NextTargetCompact(const CBlockIndexEntry* plast, bool fProofOfStake)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Whether the hash meets the compact target, which must lie within the work limit.
[[nodiscard]] bool CheckProofOfWork(const uint256& hash, uint32_t nBits);

[[nodiscard]] int64_t WorkRewardForHeight(int nHeight);
// Flat per height plus the fees; the coin age does not enter it.
[[nodiscard]] int64_t StakeRewardForHeight(int64_t nCoinAge, int64_t nFees, int nHeight);

// Confirmations before generated coins may be spent, by the best block's height now.
[[nodiscard]] int CoinbaseMaturityDepth() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
