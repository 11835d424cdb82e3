// Blocks: the 80-byte header, the transactions, the block signature, the merkle tree and its
// branches, the shape tests and the text form. Plain values with no lock; the holder guards them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "primitives/transaction.h"
#include "util/serialize.h"
#include "util/uint256.h"

class CBlock
{
public:
    static constexpr int CURRENT_VERSION = 7;

    // header
    int32_t nVersion;
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime;
    uint32_t nBits;
    uint32_t nNonce;

    std::vector<CTransaction> vtx;
    // Empty in a proof-of-work block; a DER signature of the block hash in a proof-of-stake one.
    std::vector<unsigned char> vchBlockSig;

    // memory only
    mutable std::vector<uint256> vMerkleTree;
    mutable int32_t nDoSScore;

    CBlock() { SetNull(); }

    void SetNull();

    // Double SHA-256 of the 80 header bytes.
    uint256 GetHash() const;

    // Fills vMerkleTree level by level and returns the root (0 for no transactions).
    uint256 ComputeMerkleTree() const;
    // The sibling hashes from transaction nIndex up to the root; builds the tree when needed.
    std::vector<uint256> GetMerkleBranch(int nIndex) const;
    // The root that hash and branch lead to from position nIndex; 0 for nIndex -1.
    static uint256 CheckMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch,
                                     int nIndex);

    bool IsStakeBlock() const { return vtx.size() > 1 && vtx[1].IsCoinstakeTx(); }
    // (coinstake's first prevout, coinstake's nTime) of a proof-of-stake block, else (null, 0).
    std::pair<COutPoint, uint32_t> GetStakeProof() const;
    uint32_t MaxTxTime() const;

    std::string ToString() const;

    // The header alone under SerTypeHash or SerTypeHeaderOnly; reading it so empties vtx and
    // vchBlockSig.
    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        s << nVersion << hashPrevBlock << hashMerkleRoot << nTime << nBits << nNonce;
        if (!(s.GetType() & (SerTypeHash | SerTypeHeaderOnly))) {
            s << vtx << vchBlockSig;
        }
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        s >> nVersion >> hashPrevBlock >> hashMerkleRoot >> nTime >> nBits >> nNonce;
        if (!(s.GetType() & (SerTypeHash | SerTypeHeaderOnly))) {
            s >> vtx >> vchBlockSig;
        } else {
            vtx.clear();
            vchBlockSig.clear();
        }
    }
};
