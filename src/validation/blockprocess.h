// The one entry for a new block, from a peer, the import thread or the node's own staking:
// duplicates and duplicate stakes dropped, blocks before the synchronized checkpoint and badly
// encoded signatures refused, the checks, then either a stored orphan (and a request to the
// sender for what it lacks) or acceptance, followed by every stored orphan that waited on it and
// the masternode and mixing hooks. The orphan store is bounded by count and by bytes, and refuses
// blocks that claim a height far above the best. Everything is guarded by cs_main, which callers
// hold.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "chain/blockindex.h"
#include "primitives/block.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

class CBlockPeer;

// "-maxorphanblocks": the count above which one orphan is evicted before another is stored.
static constexpr int64_t DEFAULT_MAX_ORPHAN_BLOCKS = 10000;
// The bytes all stored orphans may take together.
static constexpr uint64_t MAX_ORPHAN_BLOCK_BYTES = 64 * 1024 * 1024;
// An orphan whose coinbase claims a height more than this above the best is not stored.
static constexpr int MAX_ORPHAN_BLOCK_HEIGHT_AHEAD = 5000;

struct COrphanBlockEntry
{
    uint256 hashBlock;
    uint256 hashParent;
    StakeProof stake;
    std::vector<unsigned char> vchBlockBytes;
};

extern std::map<uint256, COrphanBlockEntry*> mapOrphanBlocksByHash GUARDED_BY(cs_main);
extern std::multimap<uint256, COrphanBlockEntry*> mapOrphanBlocksByParent GUARDED_BY(cs_main);
extern std::set<StakeProof> setOrphanStakesSeen GUARDED_BY(cs_main);

// pfrom is null for imported and locally produced blocks. True also for a stored orphan and for
// an orphan from no peer, which is not stored.
[[nodiscard]] bool ProcessBlock(CBlockPeer* pfrom, CBlock& block) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The oldest stored orphan on the chain of stored orphans that leads to hash (hash itself when
// it is not stored). pmapRootsSeen (may be null) keeps the roots found for a caller that asks for
// many orphans of one chain, so that each orphan is walked once: one inv can name the orphans of
// a long chain tens of thousands of times.
[[nodiscard]] uint256 OrphanChainRoot(const uint256& hash,
                                      std::map<uint256, uint256>* pmapRootsSeen = nullptr)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// The block that the entry's chain of stored orphans waits for.
[[nodiscard]] uint256 MissingAncestorOfOrphan(const COrphanBlockEntry* pentry)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// Frees one stored orphan that no stored orphan names as its parent.
void EvictOneOrphanBlock() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// The bytes the stored orphans take.
[[nodiscard]] uint64_t OrphanBlockBytes() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
