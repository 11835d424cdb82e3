// Loading the block index at start-up: the block tree rebuilt from the stored records, chain
// trust, the best chain, the verification of the newest blocks to the "-checkblocks" depth and
// "-checklevel" thoroughness, and the move of the best chain back below any damage found; the
// genesis block on an empty store. Runs once, before other threads use the chain, under cs_main.
#pragma once

#include "chain/blockindex.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

class CTxDB;

// Default depth and thoroughness of the start-up verification; level 7 and above also check
// block signatures.
static constexpr int64_t DEFAULT_CHECKBLOCKS = 500;
static constexpr int64_t DEFAULT_CHECKLEVEL = 1;

// Loads the tree and, on an empty store with fAllowNew, writes and adds the genesis block.
// Takes cs_main.
[[nodiscard]] bool LoadBlockIndex(bool fAllowNew = true);

// The loading and the checks, on an open handle; true at once when the tree is already loaded.
[[nodiscard]] bool LoadBlockIndexFromDb(CTxDB& txdb) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The entry of the hash, created empty when missing; null for a zero hash.
[[nodiscard]] CBlockIndexEntry* FindOrInsertBlockIndex(const uint256& hash)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
