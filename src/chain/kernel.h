// The stake kernel and the stake modifiers. A proof-of-stake block is valid when the hash of
// its kernel (the staked output, its transaction's time, the coinstake's time and the
// predecessor's version-2 modifier) lies at or below the block's target times the output's
// value. Every entry carries a 64-bit modifier (recomputed once per STAKE_MODIFIER_INTERVAL of
// block time from blocks picked out of the recent chain; stored and logged, deciding nothing)
// and a version-2 modifier chained block by block. Callers hold cs_main.
#pragma once

#include "chain/blockindex.h"
#include "primitives/transaction.h"
#include "util/uint256.h"

#include <cstdint>

// Seconds between regenerations of the 64-bit modifier.
extern int32_t nStakeModifierInterval;
// The staking wallet's minimum age of a stake, in seconds.
extern int32_t nStakeMinimumAge;

static constexpr int MODIFIER_SELECTION_ROUNDS = 64;

// Length of selection section nSection (0 to 63) in seconds; any other section stops the
// program.
[[nodiscard]] uint32_t SelectionIntervalSection(int nSection);
// The sum of the 64 sections.
[[nodiscard]] int64_t SelectionIntervalTotal();

// The 76 bytes hashed for a kernel.
[[nodiscard]] uint256 KernelHash(const uint256& hashModifierV2, uint32_t nTimeTxPrev,
                                 const COutPoint& prevout, uint32_t nTimeTx);

// Whether the kernel hits: hashProofOfStake gets the kernel hash and targetProofOfStake the
// weighted target (the value saturated at 2^256 - 1; the test itself uses the whole product).
[[nodiscard]] bool CheckStakeKernelHash(const CBlockIndexEntry* pentryPrev, uint32_t nBits,
                                        uint32_t nTimeBlockFrom, const CTransaction& txPrev,
                                        const COutPoint& prevout, uint32_t nTimeTx,
                                        uint256& hashProofOfStake, uint256& targetProofOfStake,
                                        bool fPrintProofOfStake) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The full check of a block's coinstake; raises tx.nDoSScore on the failures a peer answers
// for.
[[nodiscard]] bool CheckProofOfStake(const CBlockIndexEntry* pentryPrev, CTransaction& tx,
                                     uint32_t nBits, uint256& hashProofOfStake,
                                     uint256& targetProofOfStake) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The staking wallet's probe of one output: no script check, nothing logged.
[[nodiscard]] bool TestStakeKernel(const CBlockIndexEntry* pentryPrev, uint32_t nBits,
                                   int64_t nTimeTx, const COutPoint& prevout,
                                   int64_t* pBlockTime = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// A proof-of-stake block's time equals its coinstake's and is a multiple of 16 seconds.
[[nodiscard]] bool StakeTimestampValid(int nHeight, int64_t nTimeBlock, int64_t nTimeTx);

// The 64-bit modifier of the entry built on pentryPrev (null: the genesis block).
[[nodiscard]] bool ComputeNextStakeModifier(const CBlockIndexEntry* pentryPrev,
                                            uint64_t& nStakeModifier, bool& fGeneratedStakeModifier)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Double SHA-256 of the kernel hash source and the predecessor's modifier; 0 without one.
[[nodiscard]] uint256 NextStakeModifierV2(const CBlockIndexEntry* pentryPrev,
                                          const uint256& hashKernelSource);

[[nodiscard]] int64_t StakeWeightTime(int64_t nIntervalBeginning, int64_t nIntervalEnd);
