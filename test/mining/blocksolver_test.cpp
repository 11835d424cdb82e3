// The tests' block solver: the lowest solving nonce whatever the thread count, checked against
// a hashlib search, and the refusal of unusable compact targets.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mining/blockhash.h"
#include "primitives/block.h"
#include "support/blocksolver.h"
#include "support/command.h"
#include "support/hex.h"

namespace {

// Headers built from a seed and a compact target take two routes: as 80-byte hex lines to a Python
// script, and as CBlock copies to SolveBlock. The script's answers return as decimal strings in
// input order, so results are paired by index. Both tests rely on the fixed starting nonce: one
// puts it back to compare hashes, the other expects it untouched after a refusal.
CBlock MakeHeader(uint32_t seed, uint32_t nBits)
{
    CBlock block;
    block.nVersion = 7;
    for (int i = 0; i < 32; i++) {
        block.hashPrevBlock.begin()[i] = static_cast<unsigned char>(seed * 53 + i * 3);
        block.hashMerkleRoot.begin()[i] = static_cast<unsigned char>(seed * 11 + i * 19 + 1);
    }
    block.nTime = 1790000000u + seed * 64u;
    block.nBits = nBits;
    block.nNonce = 0xdeadbeefu;
    return block;
}

std::vector<std::string> ReferenceNonces(const std::vector<CBlock>& blocks)
{
    std::string input;
    for (const CBlock& b : blocks) {
        unsigned char header[80];
        SerializeHeader80(b, header);
        input += testsupport::ToHex(header, 80) + "\n";
    }
    bool ok = false;
    const std::string out = testtools::RunCommandWithInput(
        "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/lowest_nonce_ref.py", input, ok);
    // Not fatal here: after a failed run the caller's size check stops the test before it indexes
    // missing rows.
    EXPECT_TRUE(ok);
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string row; lines >> row;)
        rows.push_back(row);
    return rows;
}

TEST(BlockSolver, FindsTheLowestSolvingNonceWithAnyThreadCount)
{
    // About 2^8 and 2^16 hashes a solution: cheap for the Python search.
    std::vector<CBlock> blocks;
    // Even seeds get a target near 2^248, odd ones near 2^240.
    for (uint32_t seed = 0; seed < 6; seed++)
        blocks.push_back(MakeHeader(seed, seed % 2 ? 0x1f00ffffu : 0x2000ffffu));
    const std::vector<std::string> expected = ReferenceNonces(blocks);
    ASSERT_EQ(expected.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); i++) {
        for (unsigned nThreads : {1u, 3u, 0u}) {
            // A fresh copy for each thread count, so no run starts from a nonce already solved.
            CBlock block = blocks[i];
            ASSERT_TRUE(testsupport::SolveBlock(block, nThreads)) << i;
            EXPECT_EQ(std::to_string(block.nNonce), expected[i]) << i << " " << nThreads;
            uint256 target;
            target.DecodeCompact(block.nBits);
            EXPECT_LE(block.GetHash(), target);
            // With the starting nonce back, the hashes agree only if the solver left the other
            // header fields alone.
            block.nNonce = blocks[i].nNonce;
            EXPECT_EQ(block.GetHash(), blocks[i].GetHash()) << "only the nonce changes";
        }
    }
}

TEST(BlockSolver, RefusesUnusableTargetsAndLeavesTheBlock)
{
    struct Case
    {
        uint32_t nBits;
        const char* why;
    };
    // The first is 0x1dffffff, with sign bit 0x00800000 set. Size 0x23 shifts 0x010000 left by 8 *
    // (35 - 3) = 256 bits; size 1 shifts 0x3456 right by 16, leaving 0.
    for (const Case& c :
         {Case{0x1d800000u | 0x7fffffu, "negative"}, Case{0x23010000u, "overflows 256 bits"},
          Case{0x1d000000u, "zero mantissa"}, Case{0x01003456u, "shifted to zero"}}) {
        EXPECT_FALSE(testsupport::TargetOfBits(c.nBits)) << c.why;
        CBlock block = MakeHeader(9, c.nBits);
        EXPECT_FALSE(testsupport::SolveBlock(block, 2)) << c.why;
        EXPECT_EQ(block.nNonce, 0xdeadbeefu) << c.why;
    }
    // A usable target must pass, or refusing everything would satisfy the loop above.
    EXPECT_TRUE(testsupport::TargetOfBits(0x1e00ffffu));
}

}  // namespace
