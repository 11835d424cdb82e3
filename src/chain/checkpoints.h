// Checkpoints: the fixed per-network table of (height, hash) pairs, and the synchronized
// checkpoint, the newest main-chain block at least SYNC_CHECKPOINT_DEPTH below the best block,
// recomputed on every use. The tables never change after start-up; the functions that read the
// block tree expect the caller to hold cs_main.
#pragma once

#include "chain/blockindex.h"
#include "util/uint256.h"

#include <map>

static constexpr int SYNC_CHECKPOINT_DEPTH = 5000;

using CheckpointMap = std::map<int, uint256>;

// The active network's hardened table.
[[nodiscard]] const CheckpointMap& ActiveHardenedCheckpoints();

// False only when the table lists the height with another hash.
[[nodiscard]] bool CheckHardenedCheckpoint(int nHeight, const uint256& hash);
// The highest listed height, 0 for an empty table.
[[nodiscard]] int CheckpointHeightEstimate();
// Null only before the best block exists.
[[nodiscard]] CBlockIndexEntry* PickSyncCheckpoint() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
[[nodiscard]] bool IsAboveSyncCheckpoint(int nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
