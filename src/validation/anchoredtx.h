// A transaction tied to the block that holds it: the block's hash, the position in the block and
// the merkle branch that proves it, so its depth can be told without reading the block again.
// Plain value; the depth operations read the block tree and expect cs_main to be held.
#pragma once

#include <cstdint>
#include <vector>

#include "chain/blockindex.h"
#include "chain/diskpos.h"
#include "primitives/transaction.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

class CBlock;

class CAnchoredTx : public CTransaction
{
public:
    // Zero while the containing block is unknown.
    uint256 hashBlock;
    std::vector<uint256> vMerkleBranch;
    // Position in the block; -1 while not set.
    int32_t nIndex;

    // memory only: the branch has been checked against the block's merkle root. Once set it
    // stays set for the life of the object.
    mutable bool fMerkleVerified;

    CAnchoredTx() { InitAnchor(); }
    explicit CAnchoredTx(const CTransaction& txIn) : CTransaction(txIn) { InitAnchor(); }

    void InitAnchor()
    {
        hashBlock = uint256();
        vMerkleBranch.clear();
        nIndex = -1;
        fMerkleVerified = false;
    }

    // Anchors the transaction in the given block (null: the block the transaction index names)
    // and returns its depth in the main chain, 0 when it is not there.
    int32_t SetMerkleBranch(const CBlock* pblock = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Depth of the anchoring block in the main chain (1 for the best block), checking the branch
    // against that block's merkle root once; 0 when unanchored, off the main chain or not proven.
    int32_t GetDepthFromBranch(const CBlockIndexEntry*& pentryRet) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    int32_t GetDepthFromBranch() const EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        const CBlockIndexEntry* pentry = nullptr;
        return GetDepthFromBranch(pentry);
    }
    // As above, but -1 when the transaction is neither in the main chain nor in the memory pool;
    // with fEnableSL a well-voted instant lock adds the instant-lock depth to shallow depths.
    int32_t GetChainDepth(const CBlockIndexEntry*& pentryRet, bool fEnableSL = true) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    int32_t GetChainDepth(bool fEnableSL = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        const CBlockIndexEntry* pentry = nullptr;
        return GetChainDepth(pentry, fEnableSL);
    }
    bool IsInMainChain() const EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return GetDepthFromBranch() > 0;
    }
    // Blocks still to wait before a coinbase or coinstake may be spent; 0 for other transactions.
    int32_t BlocksUntilMature() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    int32_t GetSwiftlockSignatures() const;
    bool IsSwiftlockTimedOut() const;

    // Offers this transaction to the node's memory pool.
    bool AcceptToMemoryPool(bool fLimitFree = true, bool fRejectInsaneFee = true,
                            bool fIgnoreFees = false);

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion... tv) const
    {
        CTransaction::Serialize(s, tv...);
        s << hashBlock << vMerkleBranch << nIndex;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion... tv)
    {
        CTransaction::Unserialize(s, tv...);
        s >> hashBlock >> vMerkleBranch >> nIndex;
        fMerkleVerified = false;
    }
};

// The transaction with that id from the memory pool, the transaction index (with the hash of its
// block) or, last, the blocks off the main chain (a disconnected block's coinbase or coinstake;
// no block hash then). Takes cs_main.
[[nodiscard]] bool LookupTransaction(const uint256& txid, CTransaction& txOut,
                                     uint256& hashBlockOut);
// As above; txindexOut gets the transaction's index record when it was read through the index,
// and is null otherwise.
[[nodiscard]] bool LookupTransaction(const uint256& txid, CTransaction& txOut,
                                     uint256& hashBlockOut, CTxIndexRecord& txindexOut);
// Blocks above the one holding the input's previous transaction (0 in the best block, and for a
// transaction in no main-chain block). Takes cs_main.
[[nodiscard]] int32_t InputConfirmationDepth(const CTxIn& txin);
// The confirmation depth of a shallow input plus the instant-lock depth when txid holds a
// complete lock; -1 otherwise.
[[nodiscard]] int32_t InputDepthWithSwiftlock(const uint256& txid, const CTxIn& txin);
