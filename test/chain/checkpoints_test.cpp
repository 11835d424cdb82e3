// Checkpoints: the hardened tables of both networks and the synchronized checkpoint that
// follows the best block.
#include "chain/checkpoints.h"
#include "chainstore_fixture.h"

#include <gtest/gtest.h>

#include <vector>

class CheckpointsTest : public ChainStoreTest
{
protected:
    // A plain chain of nLength entries, without modifiers, the tip made best.
    std::vector<CBlockIndexEntry*> Chain(int nLength)
    {
        // Entries go in from genesis upward, so an index into this vector is also a height and the
        // cases can use one number for both.
        std::vector<CBlockIndexEntry*> vEntries;
        CBlockIndexEntry* pprev = nullptr;
        for (int i = 0; i < nLength; i++) {
            pprev = AddSynthetic(pprev, 1600000000 + 64 * i, false, uint256(100000 + i), 0x1f00ffff,
                                 false);
            vEntries.push_back(pprev);
        }
        MakeBest(pprev);
        return vEntries;
    }
};

TEST_F(CheckpointsTest, HardenedTablesPerNetwork)
{
    const uint256 hashGenesis(EXPECTED_GENESIS_HASH);
    SelectChainParams(NETWORK_MAIN);
    EXPECT_TRUE(CheckHardenedCheckpoint(0, hashGenesis));
    EXPECT_FALSE(CheckHardenedCheckpoint(0, uint256(1)));
    // Heights without an entry in the table accept any hash; uint256(1) stands for a hash that no
    // table lists.
    for (const int nHeight : {1, 2, 5000, 1000000})
        EXPECT_TRUE(CheckHardenedCheckpoint(nHeight, uint256(1))) << nHeight;
    EXPECT_EQ(CheckpointHeightEstimate(), 0);
    EXPECT_EQ(ActiveHardenedCheckpoints().size(), 1u);

    SelectChainParams(NETWORK_TEST);
    // Height 0 is included because the test network's table is empty: even a wrong genesis hash
    // passes here, unlike on the main network.
    for (const int nHeight : {0, 1, 5000})
        EXPECT_TRUE(CheckHardenedCheckpoint(nHeight, uint256(1))) << nHeight;
    EXPECT_EQ(CheckpointHeightEstimate(), 0);
    EXPECT_TRUE(ActiveHardenedCheckpoints().empty());
}

TEST_F(CheckpointsTest, SyncCheckpointLiesFiveThousandBelowTheBest)
{
    struct Case
    {
        int nBestHeight;
        int nExpected;
    };
    // 10001 entries give heights 0 to 10000, so the last case can index the tip.
    const std::vector<CBlockIndexEntry*> vEntries = Chain(10001);
    // The expected height is the best height less 5000, held at genesis: 5001 gives 1, while 4999
    // would give -1 and stays at 0.
    for (const Case& c :
         std::vector<Case>{{0, 0}, {4999, 0}, {5000, 0}, {5001, 1}, {7777, 2777}, {10000, 5000}}) {
        // Moving the best block moves the checkpoint: nothing is remembered.
        MakeBest(vEntries[c.nBestHeight]);
        LOCK(cs_main);
        EXPECT_EQ(PickSyncCheckpoint(), vEntries[c.nExpected]) << c.nBestHeight;
        // The checkpoint's own height does not count as above it; the next height is the first
        // that does.
        EXPECT_FALSE(IsAboveSyncCheckpoint(c.nExpected)) << c.nBestHeight;
        EXPECT_TRUE(IsAboveSyncCheckpoint(c.nExpected + 1)) << c.nBestHeight;
    }
}
