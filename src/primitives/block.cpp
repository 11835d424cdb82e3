/*
 * Hashes blocks and builds and checks their merkle proofs. ComputeMerkleTree leaves all levels in
 * vMerkleTree, GetMerkleBranch picks the siblings from there, and CheckMerkleBranch folds them
 * back into a root with the same pairing order. The tree is a cache that const methods write, so
 * the holder must guard those calls like writes.
 */
#include "primitives/block.h"

#include <algorithm>
#include <cstring>

#include "crypto/common.h"
#include "crypto/hash.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/streams.h"
#include "util/strencodings.h"

namespace {

uint256 HashPair(const uint256& a, const uint256& b)
{
    return DoubleSha256(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

void CBlock::SetNull()
{
    // The constructor relies on this for the first value of each plain field. The version becomes
    // CURRENT_VERSION, not 0.
    nVersion = CURRENT_VERSION;
    hashPrevBlock = uint256();
    hashMerkleRoot = uint256();
    nTime = 0;
    nBits = 0;
    nNonce = 0;
    vtx.clear();
    vchBlockSig.clear();
    vMerkleTree.clear();
    nDoSScore = 0;
}

uint256 CBlock::GetHash() const
{
    // The header's 80 bytes as Serialize writes them, laid out directly: the hash of every
    // block and header seen is worth skipping the stream for.
    unsigned char header[80];
    // The offsets 0, 4, 36, 68, 72 and 76 must follow the field order of Serialize, or the hash
    // would differ from that of the serialized header.
    crypto_detail::WriteLE32(header, static_cast<uint32_t>(nVersion));
    std::memcpy(header + 4, hashPrevBlock.begin(), 32);
    std::memcpy(header + 36, hashMerkleRoot.begin(), 32);
    crypto_detail::WriteLE32(header + 68, nTime);
    crypto_detail::WriteLE32(header + 72, nBits);
    crypto_detail::WriteLE32(header + 76, nNonce);
    return DoubleSha256Bytes(header, sizeof(header));
}

uint256 CBlock::ComputeMerkleTree() const
{
    vMerkleTree.clear();
    vMerkleTree.reserve(vtx.size() * 2 + 16);
    for (const CTransaction& tx : vtx) {
        vMerkleTree.push_back(tx.GetHash());
    }
    // j is where the current level starts. With 3 transactions the leaves are 0..2, the next level
    // 3..4 and the root 5.
    size_t j = 0;
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        for (size_t i = 0; i < nSize; i += 2) {
            // An odd last node is paired with itself: of 3 leaves, leaf 2 gives HashPair(2, 2).
            const size_t i2 = std::min(i + 1, nSize - 1);
            vMerkleTree.push_back(HashPair(vMerkleTree[j + i], vMerkleTree[j + i2]));
        }
        j += nSize;
    }
    return vMerkleTree.empty() ? uint256() : vMerkleTree.back();
}

std::vector<uint256> CBlock::GetMerkleBranch(int nIndex) const
{
    // A tree that exists is used as it is, so after a change to vtx ComputeMerkleTree must run
    // first.
    if (vMerkleTree.empty()) {
        ComputeMerkleTree();
    }
    std::vector<uint256> vMerkleBranch;
    size_t j = 0;
    size_t i = static_cast<size_t>(nIndex);
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        // The sibling differs in the lowest bit. For index 2 of 3, min(3, 2) picks leaf 2 itself,
        // then node 3 follows.
        const size_t i2 = std::min(i ^ 1, nSize - 1);
        vMerkleBranch.push_back(vMerkleTree[j + i2]);
        i >>= 1;
        j += nSize;
    }
    return vMerkleBranch;
}

uint256 CBlock::CheckMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch,
                                  int nIndex)
{
    if (nIndex == -1) {
        return uint256();
    }
    unsigned int index = static_cast<unsigned int>(nIndex);
    for (const uint256& otherside : vMerkleBranch) {
        // An odd position is a right child, so the sibling goes on the left.
        hash = (index & 1) ? HashPair(otherside, hash) : HashPair(hash, otherside);
        index >>= 1;
    }
    return hash;
}

std::pair<COutPoint, uint32_t> CBlock::GetStakeProof() const
{
    if (IsStakeBlock()) {
        return {vtx[1].vin[0].prevout, vtx[1].nTime};
    }
    return {COutPoint(), 0};
}

uint32_t CBlock::MaxTxTime() const
{
    uint32_t maxTime = 0;
    for (const CTransaction& tx : vtx) {
        maxTime = std::max(maxTime, tx.nTime);
    }
    return maxTime;
}

std::string CBlock::ToString() const
{
    std::string str = FormatString(
        "CBlock(hash=%s, ver=%d, hashPrevBlock=%s, hashMerkleRoot=%s, nTime=%u, nBits=%08x, "
        "nNonce=%u, vtx=%u, vchBlockSig=%s)\n",
        GetHash().ToString(), nVersion, hashPrevBlock.ToString(), hashMerkleRoot.ToString(), nTime,
        nBits, nNonce, vtx.size(), EncodeHex(vchBlockSig.begin(), vchBlockSig.end()));
    for (const CTransaction& tx : vtx) {
        str += "  " + tx.ToString() + "\n";
    }
    str += "  vMerkleTree: ";
    // Prints the tree as it stands; it is empty until something has built it.
    for (const uint256& node : vMerkleTree) {
        str += " " + node.ToString();
    }
    str += "\n";
    return str;
}
