// The in-memory block index: one CBlockIndexEntry per known block, linked to its predecessor
// (and on the main chain to its successor), found by hash through mapBlockIndex; the stored form
// of an entry (CBlockIndexRecord); and the chain's global pointers. Everything here is guarded by
// cs_main, the chain's lock.
#pragma once

#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

// The chain's lock: the block index, the best chain and every global below.
extern CRecursiveMutex cs_main;

// Bits of CBlockIndexEntry::nEntryFlags.
enum : uint32_t
{
    ENTRY_PROOF_OF_STAKE = 1,
    ENTRY_STAKE_ENTROPY = 2,
    ENTRY_NEW_MODIFIER = 4,
};

class CBlockIndexEntry
{
public:
    // Points at the key of this entry's element in mapBlockIndex.
    const uint256* phashBlock = nullptr;
    CBlockIndexEntry* pprev = nullptr;
    // The next block on the main chain; null for the best block and off the main chain.
    CBlockIndexEntry* pnextMain = nullptr;
    uint32_t nFile = 0;
    // Offset of the block's first header byte in its file.
    uint32_t nBlockPos = 0;
    // Trust of this block and all its ancestors.
    uint256 nTrustSum;
    int32_t nHeight = 0;
    int64_t nMinted = 0;
    int64_t nSupplyTotal = 0;
    uint32_t nEntryFlags = 0;
    uint64_t nModifier64 = 0;
    uint256 hashModifierV2;
    // Proof-of-stake blocks: the output the coinstake stakes and the coinstake's time.
    COutPoint prevoutStake;
    uint32_t nStakeTime = 0;
    // The block's own hash for proof of work, the kernel hash for proof of stake.
    uint256 hashProof;

    // header
    int32_t nVersion = 0;
    uint256 hashMerkleRoot;
    uint32_t nTime = 0;
    uint32_t nBits = 0;
    uint32_t nNonce = 0;

    CBlockIndexEntry() = default;
    // An entry for a block at that file position: header fields and, for a proof-of-stake
    // block, the stake and its time.
    CBlockIndexEntry(uint32_t nFileIn, uint32_t nBlockPosIn, const CBlock& block);

    [[nodiscard]] uint256 GetBlockHash() const { return *phashBlock; }
    [[nodiscard]] int64_t GetBlockTime() const { return nTime; }
    // The header this entry describes, hashPrevBlock taken from the predecessor (0 without).
    [[nodiscard]] CBlock GetBlockHeader() const;

    [[nodiscard]] bool IsProofOfStake() const { return nEntryFlags & ENTRY_PROOF_OF_STAKE; }
    [[nodiscard]] unsigned int GetStakeEntropyBit() const
    {
        return (nEntryFlags & ENTRY_STAKE_ENTROPY) ? 1 : 0;
    }
    [[nodiscard]] bool GeneratedStakeModifier() const { return nEntryFlags & ENTRY_NEW_MODIFIER; }
    void SetStakeEntropyBit(unsigned int nEntropyBit)
    {
        if (nEntropyBit)
            nEntryFlags |= ENTRY_STAKE_ENTROPY;
        else
            nEntryFlags &= ~uint32_t(ENTRY_STAKE_ENTROPY);
    }
    void SetStakeModifier(uint64_t nModifier, bool fGeneratedStakeModifier)
    {
        nModifier64 = nModifier;
        if (fGeneratedStakeModifier)
            nEntryFlags |= ENTRY_NEW_MODIFIER;
    }

    // On the main chain: it has a successor there or is the best block.
    [[nodiscard]] bool IsOnMainChain() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    [[nodiscard]] std::string ToString() const;
};

// The stored form of an entry, the value under ("blockindex", hash): the neighbours' hashes in
// place of the pointers, and the block hash as computed when the record was written. The leading
// version is the writer's stream version, left out when hashing and ignored on reading.
class CBlockIndexRecord
{
public:
    uint256 hashNext;
    uint32_t nFile = 0;
    uint32_t nBlockPos = 0;
    int32_t nHeight = 0;
    int64_t nMinted = 0;
    int64_t nSupplyTotal = 0;
    uint32_t nEntryFlags = 0;
    uint64_t nModifier64 = 0;
    uint256 hashModifierV2;
    COutPoint prevoutStake;
    uint32_t nStakeTime = 0;
    uint256 hashProof;
    int32_t nVersion = 0;
    uint256 hashPrev;
    uint256 hashMerkleRoot;
    uint32_t nTime = 0;
    uint32_t nBits = 0;
    uint32_t nNonce = 0;
    uint256 blockHash;

    CBlockIndexRecord() = default;
    // From an entry: its neighbours' hashes (0 where there is none) and a zero blockHash.
    explicit CBlockIndexRecord(const CBlockIndexEntry& entry);

    // The header the record describes.
    [[nodiscard]] CBlock GetBlockHeader() const;
    // The hash of that header, computed now.
    [[nodiscard]] uint256 ComputeBlockHash() const { return GetBlockHeader().GetHash(); }

    [[nodiscard]] std::string ToString() const;

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        if (!(s.GetType() & SerTypeHash)) {
            const int32_t nStreamVersion = s.GetVersion();
            s << nStreamVersion;
        }
        s << hashNext << nFile << nBlockPos << nHeight << nMinted << nSupplyTotal << nEntryFlags
          << nModifier64 << hashModifierV2;
        if (nEntryFlags & ENTRY_PROOF_OF_STAKE) {
            s << prevoutStake << nStakeTime;
        }
        s << hashProof << nVersion << hashPrev << hashMerkleRoot << nTime << nBits << nNonce
          << blockHash;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        if (!(s.GetType() & SerTypeHash)) {
            int32_t nStreamVersion;
            s >> nStreamVersion;
        }
        s >> hashNext >> nFile >> nBlockPos >> nHeight >> nMinted >> nSupplyTotal >> nEntryFlags >>
            nModifier64 >> hashModifierV2;
        if (nEntryFlags & ENTRY_PROOF_OF_STAKE) {
            s >> prevoutStake >> nStakeTime;
        } else {
            prevoutStake.SetNull();
            nStakeTime = 0;
        }
        s >> hashProof >> nVersion >> hashPrev >> hashMerkleRoot >> nTime >> nBits >> nNonce >>
            blockHash;
    }
};

using BlockMap = std::map<uint256, CBlockIndexEntry*>;
// (staked output, coinstake time) of a proof-of-stake block.
using StakeProof = std::pair<COutPoint, uint32_t>;

// Every known block, by hash. Entries are never removed while the node runs.
extern BlockMap mapBlockIndex GUARDED_BY(cs_main);
extern CBlockIndexEntry* pentryGenesis GUARDED_BY(cs_main);
// The tip of the main chain.
extern CBlockIndexEntry* pentryBest GUARDED_BY(cs_main);
// -1 before any block. Written only through SetBestHeight.
extern int32_t nBestHeight GUARDED_BY(cs_main);
// nBestHeight and its copy for readers that hold no cs_main (a node lock held, where cs_main is
// never waited for): BestHeightWithoutLock, possibly a block old.
void SetBestHeight(int32_t nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
[[nodiscard]] int32_t BestHeightWithoutLock();
// Raised by SetBestHeight, so by every change of the best block (a reorganisation to the same
// height too), before the tip's entry changes: an answer kept under one count holds while the
// count stays, and is read without cs_main.
[[nodiscard]] uint64_t BestBlockChangesWithoutLock();
extern uint256 hashBestChain GUARDED_BY(cs_main);
// nTrustSum of the best block.
extern uint256 nTipTrust GUARDED_BY(cs_main);
// The highest chain trust seen on a chain found invalid.
extern uint256 nInvalidTipTrust GUARDED_BY(cs_main);
// The stake proofs of every proof-of-stake block in the tree.
extern std::set<StakeProof> setStakeProofsSeen GUARDED_BY(cs_main);
