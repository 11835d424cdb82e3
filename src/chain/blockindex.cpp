/*
 * Builds the in-memory entry for each block, converts entries to their stored records and back to
 * headers, and publishes the best height to readers without the lock. An entry starts from a
 * block's header and file position; code that adds it to the map must fill in its links, height,
 * trust and hash pointer. A record replaces the neighbour pointers with hashes, so it can rebuild
 * the header without the map. SetBestHeight keeps the locked height, its atomic copy and the
 * change counter in step.
 */
#include "chain/blockindex.h"

#include "testonly/testresets.h"
#include "util/format.h"

#include <atomic>

CRecursiveMutex cs_main;

BlockMap mapBlockIndex;
CBlockIndexEntry* pentryGenesis = nullptr;
CBlockIndexEntry* pentryBest = nullptr;
int32_t nBestHeight = -1;
namespace {
std::atomic<int32_t> nBestHeightCopy{-1};
std::atomic<uint64_t> nBestBlockChanges{1};
}  // namespace
uint256 hashBestChain;
uint256 nTipTrust;
uint256 nInvalidTipTrust;
std::set<StakeProof> setStakeProofsSeen;

// phashBlock stays null here, so GetBlockHash must not be called until the entry is in
// mapBlockIndex and points at its key.
CBlockIndexEntry::CBlockIndexEntry(uint32_t nFileIn, uint32_t nBlockPosIn, const CBlock& block)
    : nFile(nFileIn),
      nBlockPos(nBlockPosIn),
      nVersion(block.nVersion),
      hashMerkleRoot(block.hashMerkleRoot),
      nTime(block.nTime),
      nBits(block.nBits),
      nNonce(block.nNonce)
{
    if (block.IsStakeBlock()) {
        nEntryFlags |= ENTRY_PROOF_OF_STAKE;
        prevoutStake = block.vtx[1].vin[0].prevout;
        nStakeTime = block.vtx[1].nTime;
    }
}

CBlock CBlockIndexEntry::GetBlockHeader() const
{
    // vtx stays empty, so the result serves for header fields and the hash, not as a full block.
    CBlock block;
    block.nVersion = nVersion;
    if (pprev) {
        block.hashPrevBlock = pprev->GetBlockHash();
    }
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    block.nBits = nBits;
    block.nNonce = nNonce;
    return block;
}

bool CBlockIndexEntry::IsOnMainChain() const
{
    return pnextMain || this == pentryBest;
}

// The entry's own hash may be unset, but linked neighbours need theirs, because GetBlockHash
// dereferences the pointer.
std::string CBlockIndexEntry::ToString() const
{
    return FormatString(
        "CBlockIndexEntry(nprev=%s, pnext=%s, nFile=%u, nBlockPos=%-6u nHeight=%d, nFlags=(%s)(%d)"
        "(%s), nModifier64=%016x, hashProof=%s, prevoutStake=(%s), nStakeTime=%d merkle=%s, "
        "hashBlock=%s)",
        pprev ? pprev->GetBlockHash().ToString() : std::string("null"),
        pnextMain ? pnextMain->GetBlockHash().ToString() : std::string("null"), nFile, nBlockPos,
        nHeight, IsProofOfStake() ? "PoS" : "PoW", GetStakeEntropyBit(),
        GeneratedStakeModifier() ? "MOD" : "-", nModifier64, hashProof.ToString(),
        prevoutStake.ToString(), nStakeTime, hashMerkleRoot.ToString(),
        phashBlock ? phashBlock->ToString() : std::string("null"));
}

CBlockIndexRecord::CBlockIndexRecord(const CBlockIndexEntry& entry)
    : nFile(entry.nFile),
      nBlockPos(entry.nBlockPos),
      nHeight(entry.nHeight),
      nMinted(entry.nMinted),
      nSupplyTotal(entry.nSupplyTotal),
      nEntryFlags(entry.nEntryFlags),
      nModifier64(entry.nModifier64),
      hashModifierV2(entry.hashModifierV2),
      prevoutStake(entry.prevoutStake),
      nStakeTime(entry.nStakeTime),
      hashProof(entry.hashProof),
      nVersion(entry.nVersion),
      hashMerkleRoot(entry.hashMerkleRoot),
      nTime(entry.nTime),
      nBits(entry.nBits),
      nNonce(entry.nNonce)
{
    // A newly added block has no main-chain successor yet, so its first record carries a zero
    // hashNext.
    if (entry.pnextMain) {
        hashNext = entry.pnextMain->GetBlockHash();
    }
    if (entry.pprev) {
        hashPrev = entry.pprev->GetBlockHash();
    }
}

CBlock CBlockIndexRecord::GetBlockHeader() const
{
    CBlock block;
    block.nVersion = nVersion;
    block.hashPrevBlock = hashPrev;
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    block.nBits = nBits;
    block.nNonce = nNonce;
    return block;
}

std::string CBlockIndexRecord::ToString() const
{
    return FormatString(
        "CBlockIndexRecord(hashPrev=%s, hashNext=%s, nFile=%u, nBlockPos=%u, nHeight=%d, "
        "nFlags=%u, nModifier64=%016x, hashBlock=%s)",
        hashPrev.ToString(), hashNext.ToString(), nFile, nBlockPos, nHeight, nEntryFlags,
        nModifier64, blockHash.ToString());
}

void SetBestHeight(int32_t nHeight)
{
    nBestHeight = nHeight;
    nBestHeightCopy.store(nHeight, std::memory_order_relaxed);
    // Comes after the store: this increment is sequentially consistent, so a reader that sees the
    // new count also sees this height or a later one.
    nBestBlockChanges.fetch_add(1);
}

int32_t BestHeightWithoutLock()
{
    return nBestHeightCopy.load(std::memory_order_relaxed);
}

uint64_t BestBlockChangesWithoutLock()
{
    return nBestBlockChanges.load();
}

void ClearBlockIndexForTests()
{
    LOCK(cs_main);
    for (auto& item : mapBlockIndex) {
        // The map holds plain pointers, so clearing it alone would leak the entries.
        delete item.second;
    }
    mapBlockIndex.clear();
    pentryGenesis = nullptr;
    pentryBest = nullptr;
    // Going through the setter also raises the change count, so answers remembered under the old
    // count stop being valid.
    SetBestHeight(-1);
    hashBestChain = uint256();
    nTipTrust = uint256();
    nInvalidTipTrust = uint256();
    setStakeProofsSeen.clear();
}
