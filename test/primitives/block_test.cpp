// Blocks: header and full byte forms in every stream kind, block hashes and merkle roots against
// an independent reference (test/support/txvectors.py), branches, shapes and the text form.
#include "primitives/block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hash.h"
#include "primitives/streamhelpers.h"
#include "support/txvectors.h"
#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/streams.h"

namespace {

using streamhelpers::FromHex;
using streamhelpers::ThroughFile;
using streamhelpers::ToHex;

// Each name must exist in the reference data, since the lookups use at(), which throws on an
// unknown key.
const char* const BLOCK_NAMES[] = {"b0", "b1", "b2", "b3", "b4", "b5", "b7"};

// Returns a copy with the merkle root filled in from its transactions. The root is part of the
// header, so the block's hash and bytes match the reference only after this step.
CBlock ReferenceBlock(const txvectors::BlockRecord& rec)
{
    CBlock block = rec.block;
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

TEST(BlockReferenceTest, MerkleRootsHashesAndBytes)
{
    const txvectors::Vectors& ref = txvectors::Reference();
    for (const char* name : BLOCK_NAMES) {
        const txvectors::BlockRecord& rec = ref.blocks.at(name);
        CBlock block = rec.block;
        // Besides returning the root, the call fills vMerkleTree, so the size check below has to
        // come after it.
        const uint256 root = block.ComputeMerkleTree();
        EXPECT_EQ(root.ToString(), rec.merkleRootHex) << name;
        EXPECT_EQ(block.vMerkleTree.size(), rec.treeSize) << name;
        // Must precede the hash and byte checks, which both cover the header and so the root.
        block.hashMerkleRoot = root;

        EXPECT_EQ(block.GetHash().ToString(), rec.blockHashHex) << name;
        // Full form for the network and the disk, the header alone for hashing.
        EXPECT_EQ(ToHex(block, SerTypeNetwork), rec.fullHex) << name;
        EXPECT_EQ(ToHex(block, SerTypeDisk, CLIENT_VERSION), rec.fullHex) << name;
        // The type flags alone choose the form: a hash stream carries just the header, and so does
        // a disk stream with the header-only flag.
        EXPECT_EQ(ToHex(block, SerTypeHash), rec.headerHex) << name;
        EXPECT_EQ(ToHex(block, SerTypeDisk | SerTypeHeaderOnly), rec.headerHex) << name;
        // 160 hex digits are 80 bytes: version 4, two hashes of 32 each, then time, bits and nonce
        // at 4 each.
        EXPECT_EQ(rec.headerHex.size(), 160u);

        std::string fileHex;
        // A round trip through a real file; fileHex receives the bytes written, so the writing and
        // the reading are checked separately.
        const CBlock fromFile = ThroughFile(block, SerTypeDisk, &fileHex);
        EXPECT_EQ(fileHex, rec.fullHex) << name;
        EXPECT_EQ(fromFile.GetHash(), block.GetHash()) << name;
        // Fatal on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(fromFile.vtx.size(), block.vtx.size()) << name;
        for (size_t i = 0; i < block.vtx.size(); ++i) {
            EXPECT_TRUE(fromFile.vtx[i] == block.vtx[i]) << name << " tx " << i;
        }
        EXPECT_EQ(fromFile.vchBlockSig, block.vchBlockSig) << name;
    }
}

TEST(BlockReferenceTest, ReadingTheFullFormAndTheHeaderAlone)
{
    const txvectors::Vectors& ref = txvectors::Reference();
    for (const char* name : BLOCK_NAMES) {
        const txvectors::BlockRecord& rec = ref.blocks.at(name);
        const CBlock block = ReferenceBlock(rec);

        // Starts at 1 so that the check for 0 fails if FromHex never sets it.
        size_t leftover = 1;
        const CBlock full = FromHex<CBlock>(rec.fullHex, SerTypeNetwork, &leftover);
        EXPECT_EQ(leftover, 0u) << name;
        EXPECT_EQ(full.vtx.size(), block.vtx.size()) << name;
        EXPECT_EQ(full.vchBlockSig, block.vchBlockSig) << name;
        // The root is computed afresh from the transactions just read, so a damaged transaction
        // shows up even though the header is intact.
        EXPECT_EQ(full.ComputeMerkleTree(), block.hashMerkleRoot) << name;

        // The header-only reader takes 80 bytes and leaves the rest of the stream.
        const CBlock header =
            FromHex<CBlock>(rec.fullHex, SerTypeDisk | SerTypeHeaderOnly, &leftover);
        // Two hex digits make one byte, so size / 2 is the full length; a record of 400 digits
        // would leave 200 - 80 = 120 bytes.
        EXPECT_EQ(leftover, rec.fullHex.size() / 2 - 80) << name;
        EXPECT_TRUE(header.vtx.empty()) << name;
        EXPECT_TRUE(header.vchBlockSig.empty()) << name;
        // The hash covers the header alone, so a block without its transactions still has the same
        // identity.
        EXPECT_EQ(header.GetHash(), block.GetHash()) << name;
        EXPECT_EQ(header.GetHash().ToString(), rec.blockHashHex) << name;
    }
}

TEST(BlockReferenceTest, HeaderOnlyReadEmptiesWhatTheBlockHeld)
{
    const txvectors::BlockRecord& rec = txvectors::Reference().blocks.at("b3");
    CBlock target = ReferenceBlock(rec);
    // Without transactions to begin with, the emptiness checks at the end would prove nothing.
    ASSERT_FALSE(target.vtx.empty());
    const std::vector<unsigned char> bytes = DecodeHex(rec.fullHex);
    // The buffer holds the full form, but the hash type makes the reader stop after the header.
    // What it does not read it must clear, or the old transactions would sit under a new header.
    CDataStream ss(bytes.begin(), bytes.end(), SerTypeHash, ProtocolVersion);
    ss >> target;
    EXPECT_TRUE(target.vtx.empty());
    EXPECT_TRUE(target.vchBlockSig.empty());
}

TEST(BlockMerkleTest, TreeShapeAndBranches)
{
    const txvectors::Vectors& ref = txvectors::Reference();
    // 0 transactions: root 0 and no tree; 1: the id itself.
    CBlock none = ref.blocks.at("b0").block;
    EXPECT_EQ(none.ComputeMerkleTree(), uint256());
    EXPECT_TRUE(none.vMerkleTree.empty());
    CBlock one = ref.blocks.at("b1").block;
    EXPECT_EQ(one.ComputeMerkleTree(), one.vtx[0].GetHash());
    EXPECT_EQ(one.vMerkleTree.size(), 1u);
    // A lone transaction is its own root, so there is no sibling to list.
    EXPECT_TRUE(one.GetMerkleBranch(0).empty());

    // Three: 3 + 2 + 1 entries; the second node of level two pairs the third id with itself.
    CBlock three = ref.blocks.at("b3").block;
    three.ComputeMerkleTree();
    ASSERT_EQ(three.vMerkleTree.size(), 6u);
    const uint256 id2 = three.vtx[2].GetHash();
    // Entries 0 to 2 are the ids, 3 joins the first two, 4 joins the third with itself and 5 is
    // the root.
    EXPECT_EQ(three.vMerkleTree[4], DoubleSha256(id2.begin(), id2.end(), id2.begin(), id2.end()));

    for (const char* name : BLOCK_NAMES) {
        CBlock block = ref.blocks.at(name).block;
        // An empty tree forces GetMerkleBranch to build it on the first pass; later passes can use
        // what is there.
        block.vMerkleTree.clear();
        const std::string root = ref.blocks.at(name).merkleRootHex;
        // A block without transactions skips this loop, so no branch is asked for at a position
        // that does not exist.
        for (size_t i = 0; i < block.vtx.size(); ++i) {
            // The branch builds the tree when it is missing.
            const std::vector<uint256> branch = block.GetMerkleBranch(static_cast<int>(i));
            // The position says on which side each sibling goes, one bit per level from the
            // lowest. For i = 2 of three, bit 0 is clear, so the id goes left of its copy; bit 1
            // is set, so that result goes right of entry 3.
            EXPECT_EQ(CBlock::CheckMerkleBranch(block.vtx[i].GetHash(), branch, static_cast<int>(i))
                          .ToString(),
                      root)
                << name << " " << i;
            // i ^ 1 is the sibling's position. For the last of three, 2 ^ 1 = 3 is out of range
            // and the check is skipped; for 0 it is 1 and the check runs.
            if ((i ^ 1) < block.vtx.size()) {
                // A wrong position does not lead to the root (a lone last node pairs with
                // itself, so only positions with a real sibling are told apart).
                const int wrong = static_cast<int>(i ^ 1);
                EXPECT_NE(
                    CBlock::CheckMerkleBranch(block.vtx[i].GetHash(), branch, wrong).ToString(),
                    root)
                    << name << " " << i;
            }
        }
    }
}

TEST(BlockTest, DefaultsShapesAndScore)
{
    CBlock block;
    EXPECT_EQ(block.nVersion, 7);
    EXPECT_EQ(block.hashPrevBlock, uint256());
    EXPECT_EQ(block.nTime, 0u);
    EXPECT_EQ(block.nDoSScore, 0);
    EXPECT_FALSE(block.IsStakeBlock());
    // A block that is not a stake block gives a null outpoint and time 0 rather than an error.
    EXPECT_TRUE(block.GetStakeProof().first.IsNull());
    EXPECT_EQ(block.GetStakeProof().second, 0u);
    EXPECT_EQ(block.MaxTxTime(), 0u);

    CTransaction coinbase;
    coinbase.nTime = 100;
    coinbase.vin.emplace_back(COutPoint(), CScript() << OP_1);
    coinbase.vout.emplace_back(0, CScript());
    CTransaction coinstake;
    // Above the signed 32-bit range: read as signed it would be -268435456 and lose to the
    // coinbase's 100 in MaxTxTime.
    coinstake.nTime = 0xF0000000u;
    coinstake.vin.emplace_back(COutPoint(uint256(3), 2));
    // An empty first output ahead of a real one, together with an input that spends a real
    // outpoint, is the shape IsStakeBlock accepts in the second transaction.
    coinstake.vout.emplace_back(0, CScript());
    coinstake.vout.emplace_back(5, CScript() << OP_1);

    block.vtx.push_back(coinbase);
    EXPECT_FALSE(block.IsStakeBlock()) << "one transaction is a proof-of-work block";
    EXPECT_EQ(block.MaxTxTime(), 100u);
    block.vtx.push_back(coinstake);
    EXPECT_TRUE(block.IsStakeBlock());
    // The proof is the outpoint of the stake transaction's first input, paired with that
    // transaction's time.
    EXPECT_EQ(block.GetStakeProof().first, COutPoint(uint256(3), 2));
    EXPECT_EQ(block.GetStakeProof().second, 0xF0000000u);
    EXPECT_EQ(block.MaxTxTime(), 0xF0000000u) << "compared as unsigned";

    // The score is neither written nor read.
    block.nDoSScore = 50;
    // The copy starts from the default score of 0, so finding 0 instead of 50 shows that the score
    // is not in the bytes.
    const CBlock read = FromHex<CBlock>(ToHex(block, SerTypeNetwork), SerTypeNetwork);
    EXPECT_EQ(read.nDoSScore, 0);
    EXPECT_EQ(read.GetHash(), block.GetHash());

    block.SetNull();
    EXPECT_TRUE(block.vtx.empty());
    EXPECT_EQ(block.nDoSScore, 0);
    // SetNull goes back to the default version 7, not to zero.
    EXPECT_EQ(block.nVersion, 7);
}

TEST(BlockTest, TextForm)
{
    CBlock block = txvectors::Reference().blocks.at("b1").block;
    block.nBits = 0x1e0fffff;
    // Bits and root belong to the header, so both are set before the expected text takes the
    // block's hash.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    block.vchBlockSig = {0x30, 0x0a};
    // A reference into vtx, so the list must not change while it is in use.
    const CTransaction& tx = block.vtx[0];
    const std::string expected = "CBlock(hash=" + block.GetHash().ToString() +
                                 ", ver=7, hashPrevBlock=" + block.hashPrevBlock.ToString() +
                                 ", hashMerkleRoot=" + block.hashMerkleRoot.ToString() +
                                 ", nTime=" + std::to_string(block.nTime) +
                                 ", nBits=1e0fffff, nNonce=" + std::to_string(block.nNonce) +
                                 ", vtx=1, vchBlockSig=300a)\n  " + tx.ToString() +
                                 "\n  vMerkleTree:  " + tx.GetHash().ToString() + "\n";
    EXPECT_EQ(block.ToString(), expected);

    CBlock small;
    small.nBits = 0x1d;
    // The bits are padded to eight hex digits: 0x1d prints as 0000001d.
    EXPECT_NE(small.ToString().find("nBits=0000001d"), std::string::npos);
    // With no transactions the tree line is still printed, with nothing after its label, and an
    // empty signature leaves nothing after the equals sign.
    EXPECT_NE(small.ToString().find("vtx=0, vchBlockSig=)\n  vMerkleTree: \n"), std::string::npos);
}

}  // namespace
