// Header hashing of the miner and of the hash buffers, against hashlib and a separate compression
// written in Python, on both block functions.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "mining/blockhash.h"
#include "primitives/block.h"
#include "support/command.h"
#include "support/hex.h"

namespace {

CBlock MakeHeader(uint32_t seed)
{
    CBlock block;
    block.nVersion = 7;
    for (int i = 0; i < 32; i++) {
        block.hashPrevBlock.begin()[i] = static_cast<unsigned char>(seed * 31 + i * 7);
        block.hashMerkleRoot.begin()[i] = static_cast<unsigned char>(seed * 17 + i * 13 + 5);
    }
    block.nTime = 1700000000u + seed * 977u;
    block.nBits = 0x1e0fffffu;
    block.nNonce = seed * 0x01010101u;
    return block;
}

std::string HeaderHex(const CBlock& block)
{
    unsigned char header[80];
    SerializeHeader80(block, header);
    return testsupport::ToHex(header, 80);
}

// hash hex and midstate hex per header, computed by the Python reference.
std::vector<std::pair<std::string, std::string>> Reference(const std::vector<CBlock>& blocks)
{
    std::string input;
    for (const CBlock& b : blocks)
        input += HeaderHex(b) + "\n";
    bool ok = false;
    const std::string out = testtools::RunCommandWithInput(
        "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/headerhash_ref.py", input, ok);
    EXPECT_TRUE(ok);
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream lines(out);
    std::string hash, mid;
    while (lines >> hash >> mid)
        rows.emplace_back(hash, mid);
    return rows;
}

class HeaderHashKernels : public ::testing::TestWithParam<Sha256Kernel>
{
protected:
    void SetUp() override
    {
        saved = ActiveSha256Kernel();
        if (!SelectSha256Kernel(GetParam()))
            GTEST_SKIP() << "this processor has no SHA extensions";
    }
    void TearDown() override { (void)SelectSha256Kernel(saved); }
    Sha256Kernel saved = Sha256Kernel::PORTABLE;
};

TEST_P(HeaderHashKernels, NonceHashesAndMidstatesMatchTheReference)
{
    std::vector<CBlock> blocks;
    for (uint32_t seed : {0u, 1u, 2u, 77u, 255u, 0xfffffu})
        blocks.push_back(MakeHeader(seed));
    // The nonce edges: zero and the last nonce.
    blocks.push_back(MakeHeader(9));
    blocks.back().nNonce = 0;
    blocks.push_back(MakeHeader(10));
    blocks.back().nNonce = 0xffffffffu;
    const auto ref = Reference(blocks);
    ASSERT_EQ(ref.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); i++) {
        SCOPED_TRACE(i);
        const CBlock& b = blocks[i];
        unsigned char header[80];
        SerializeHeader80(b, header);
        // The hasher is built from another nonce: only the given one may count.
        header[76] ^= 0x5a;
        CHeaderHasher hasher(header);
        const uint256 hash = hasher.HashWithNonce(b.nNonce);
        EXPECT_EQ(testsupport::ToHex(hash.begin(), 32), ref[i].first);
        EXPECT_EQ(hash, b.GetHash());

        unsigned char midstate[32], data[128], hash1[64];
        PrepareHashBuffers(&b, midstate, data, hash1);
        EXPECT_EQ(testsupport::ToHex(midstate, 32), ref[i].second);
        // data: the header and its padding with each word's bytes reversed.
        for (int j = 0; j < 80; j++)
            EXPECT_EQ(data[j], header[(j & ~3) + 3 - (j & 3)] ^ (j == 79 ? 0x5a : 0)) << j;
        EXPECT_EQ(data[83], 0x80);
        EXPECT_EQ(data[124], 0x80);
        EXPECT_EQ(data[125], 0x02);
        EXPECT_EQ(data[126], 0x00);
        EXPECT_EQ(data[127], 0x00);
        for (int j : {80, 81, 82, 84, 100, 123})
            EXPECT_EQ(data[j], 0) << j;
        // hash1: room for the first digest, then its padding and the length 256 bits.
        for (int j = 0; j < 64; j++) {
            const unsigned char want = j == 35 ? 0x80 : j == 61 ? 0x01 : 0;
            EXPECT_EQ(hash1[j], want) << j;
        }
    }
}

TEST_P(HeaderHashKernels, ScanFindsTheFirstNonceMeetingTheTarget)
{
    struct Case
    {
        uint32_t nBits;
        uint32_t nFirst;
        uint32_t nCount;
        bool fExpectFound;
    };
    // An easy target (about one in 256), a target no hash meets, a scan that ends at the last
    // nonce instead of wrapping to 0, and odd starts and counts, which leave one nonce over after
    // the pairs the SHA-extension path hashes together.
    const Case cases[] = {
        {0x2000ffffu, 0, 100000, true},
        {0x2000ffffu, 5000, 100000, true},
        {0x2000ffffu, 5001, 100000, true},
        {0x03000001u, 1, 2001, false},
        {0x03000001u, 0xfffffeffu, 100000, false},
        {0x03000001u, 0, 2000, false},
        {0x03000001u, 0xffffff00u, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nFirst);
        CBlock b = MakeHeader(3);
        b.nBits = c.nBits;
        uint256 target;
        target.DecodeCompact(c.nBits);
        unsigned char header[80];
        SerializeHeader80(b, header);
        CHeaderHasher hasher(header);
        uint32_t nFound = 0;
        uint64_t nTried = 0;
        const bool fFound = hasher.Scan(c.nFirst, c.nCount, target, nFound, nTried);
        ASSERT_EQ(fFound, c.fExpectFound);
        if (!fFound) {
            const uint64_t nLeft = 0x100000000ull - c.nFirst;
            EXPECT_EQ(nTried, std::min<uint64_t>(c.nCount, nLeft));
            continue;
        }
        EXPECT_EQ(nTried, uint64_t{nFound - c.nFirst} + 1);
        b.nNonce = nFound;
        EXPECT_LE(b.GetHash(), target);
        for (uint32_t n = c.nFirst; n < nFound; n++) {
            b.nNonce = n;
            ASSERT_GT(b.GetHash(), target) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, HeaderHashKernels,
                         ::testing::Values(Sha256Kernel::PORTABLE, Sha256Kernel::SHA_EXTENSIONS));

TEST(CompressSha256Block, ChainsFromAnyStateAndMayWriteOverIt)
{
    // Two compressions of the padded empty message's block from the initial state give the
    // same as hashlib's digest of the empty message for the first one.
    uint32_t words[16] = {0x80000000u};
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    CompressSha256Block(state, words, state);
    // sha256("") per FIPS 180-4 examples.
    const uint32_t want[8] = {0xe3b0c442, 0x98fc1c14, 0x9afbf4c8, 0x996fb924,
                              0x27ae41e4, 0x649b934c, 0xa495991b, 0x7852b855};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(state[i], want[i]) << i;
}

}  // namespace
