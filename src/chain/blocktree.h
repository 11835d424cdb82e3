// The block tree over mapBlockIndex: adding a block (trust, entropy bit, both stake modifiers,
// the index commit, the best-chain hand-off), block trust, lookups by height, kind and file
// position, the block locator, the initial-download test and the debug print of the tree.
// Everything expects the caller to hold cs_main, except IsCatchingUp, which takes it.
#pragma once

#include "chain/blockindex.h"
#include "chain/diskpos.h"
#include "primitives/block.h"
#include "util/installedservice.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <vector>

class CTxDB;

// What adding a block needs from the code above the tree: the best-chain switch and the wallet
// registry's updated-transaction signal. Registered once at start-up; without one a new entry
// joins the tree but the best chain does not move.
class CBlockTreeListener
{
public:
    virtual ~CBlockTreeListener() = default;
    // Makes the entry the best block through the handle; false when that fails.
    [[nodiscard]] virtual bool SetBestChain(CTxDB& txdb, CBlockIndexEntry* pentryNew)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    // The wallets' UpdatedTransaction signal.
    virtual void UpdatedTransaction(const uint256& hashTx) = 0;
};

// The installed listener; the default keeps the best chain where it is. Installed at start-up and
// removed at shutdown, before and after the chain is used.
extern CInstalledService<CBlockTreeListener> g_blockTreeListener;

// Adds a checked block that lies at (nFile, nBlockPos) to the tree and the index database, and
// hands it to the best-chain code when it carries more trust than the tip. When the index commit
// fails the entry is removed again, so memory and database agree.
[[nodiscard]] bool AddToBlockIndex(const CBlock& block, uint32_t nFile, uint32_t nBlockPos,
                                   const uint256& hashProof) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// floor(2^256 / (target + 1)) of the entry's nBits; 0 for a zero target.
[[nodiscard]] uint256 BlockTrustOf(const CBlockIndexEntry* pentry);

// The main-chain entry at that height, 0 <= nHeight <= nBestHeight.
[[nodiscard]] CBlockIndexEntry* BlockIndexAtHeight(int nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// The best-chain code calls this whenever the best block changes.
void ResetBlockIndexAtHeightCache() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The nearest entry at or before pentry of the kind, or the genesis entry; null for null.
[[nodiscard]] const CBlockIndexEntry* LastBlockOfKind(const CBlockIndexEntry* pentry,
                                                      bool fProofOfStake);

// The depth below pentry (0 for pentry itself) of the block that holds the indexed transaction,
// looking back fewer than nMaxDepth blocks.
[[nodiscard]] bool FindConfirmationDepth(const CTxIndexRecord& txindex,
                                         const CBlockIndexEntry* pentry, int nMaxDepth,
                                         int& nDepthRet);

// The block's time becomes the later of its own and the network-adjusted time.
void RefreshBlockTime(CBlock& block);

// A chain position as hashes: dense near the described block, sparser towards the genesis
// block, whose hash ends it.
class CBlockLocator
{
public:
    std::vector<uint256> vHashes;

    CBlockLocator() = default;
    explicit CBlockLocator(const CBlockIndexEntry* pentry) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        Set(pentry);
    }
    explicit CBlockLocator(const std::vector<uint256>& vHashesIn) : vHashes(vHashesIn) {}

    void Set(const CBlockIndexEntry* pentry) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    void SetNull() { vHashes.clear(); }
    [[nodiscard]] bool IsNull() const { return vHashes.empty(); }

    // The first hash on our main chain, else the genesis entry.
    [[nodiscard]] CBlockIndexEntry* FirstKnownEntry() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        if (!(s.GetType() & SerTypeHash)) {
            const int32_t nVersion = s.GetVersion();
            s << nVersion;
        }
        s << vHashes;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        if (!(s.GetType() & SerTypeHash)) {
            int32_t nVersion;
            s >> nVersion;
        }
        s >> vHashes;
    }
};

// True while the node is still fetching the chain: no tip, below the last checkpoint, or a tip
// more than 8 hours old that was first seen less than 15 seconds ago. Takes cs_main.
[[nodiscard]] bool IsCatchingUp();

// Logs the whole tree, side branches first (start-up's debug options only).
void LogBlockTree() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
