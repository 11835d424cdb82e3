// Loading the block index: an empty store gets the genesis block, records without a best chain
// fail the load, a second load reads nothing, the check depth counts down to height 1 and never
// checks the genesis block, and the tree, trust and stake proofs come back as they were.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "blockfixture.h"
#include "testonly/testresets.h"

namespace {

class BlockLoadTest : public BlockChainTest
{
protected:
    std::string Reload(const std::vector<std::string>& vOptions, bool& fLoaded)
    {
        CloseIndex();
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        std::vector<std::string> vArgs{"-datadir=" + (home / "data").string()};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        Parse(vArgs);
        ClearDataDirCache();
        return txbuild::LoggedBy([&] { fLoaded = LoadBlockIndex(false); });
    }
};

TEST_F(BlockLoadTest, TreeTrustAndStakesComeBackAsTheyWere)
{
    AddWorkBlocks(20);
    const CTransaction txStaked = [&] {
        LOCK(cs_main);
        return ReadCoinbase(pentryGenesis->pnextMain);
    }();
    CBlock stake = StakeBlock(Tip(), txStaked, 0, txbuild::Key(1), STAKE_REWARD_EARLY);
    ASSERT_TRUE(Process(stake));
    struct Snapshot
    {
        uint256 hash;
        int nHeight;
        uint256 nTrustSum;
        int64_t nMinted;
        int64_t nSupplyTotal;
        bool fStake;
    };
    std::vector<Snapshot> vBefore;
    std::set<StakeProof> setStakesBefore;
    {
        LOCK(cs_main);
        for (const CBlockIndexEntry* p = pentryBest; p; p = p->pprev)
            vBefore.push_back({p->GetBlockHash(), p->nHeight, p->nTrustSum, p->nMinted,
                               p->nSupplyTotal, p->IsProofOfStake()});
        setStakesBefore = setStakeProofsSeen;
    }

    bool fLoaded = false;
    const std::string strLog = Reload({"-checkblocks=0"}, fLoaded);
    ASSERT_TRUE(fLoaded) << strLog;
    // Every block down to height 1 is checked, the genesis block never.
    EXPECT_NE(strLog.find("Verifying last 21 blocks at level 1"), std::string::npos) << strLog;
    LOCK(cs_main);
    size_t i = 0;
    for (const CBlockIndexEntry* p = pentryBest; p; p = p->pprev, i++) {
        ASSERT_LT(i, vBefore.size());
        EXPECT_EQ(p->GetBlockHash(), vBefore[i].hash);
        EXPECT_EQ(p->nHeight, vBefore[i].nHeight);
        EXPECT_EQ(p->nTrustSum, vBefore[i].nTrustSum);
        EXPECT_EQ(p->nMinted, vBefore[i].nMinted);
        EXPECT_EQ(p->nSupplyTotal, vBefore[i].nSupplyTotal);
        EXPECT_EQ(p->IsProofOfStake(), vBefore[i].fStake);
        if (p->pprev) {
            EXPECT_EQ(p->pprev->pnextMain, p);
        }
    }
    EXPECT_EQ(i, vBefore.size());
    EXPECT_EQ(pentryGenesis->GetBlockHash(), GetCurrentParams().HashGenesisBlock());
    EXPECT_EQ(setStakeProofsSeen, setStakesBefore);
    EXPECT_EQ(nTipTrust, vBefore[0].nTrustSum);
    // The stake block minted its reward; the supply grew by it.
    EXPECT_EQ(vBefore[0].nMinted, STAKE_REWARD_EARLY);
    EXPECT_EQ(vBefore[0].nSupplyTotal, vBefore[1].nSupplyTotal + STAKE_REWARD_EARLY);

    // A second load in the same process reads nothing.
    CTxDB txdb("r");
    const std::string strAgain = txbuild::LoggedBy([&] {
        AssertLockHeld(cs_main);
        EXPECT_TRUE(LoadBlockIndexFromDb(txdb));
    });
    EXPECT_EQ(strAgain, "");
}

TEST_F(BlockLoadTest, RecordsWithoutABestChainFailTheLoad)
{
    AddWorkBlocks(2);
    {
        LOCK(cs_main);
        CTxDB txdb("r+");
        ASSERT_TRUE(txdb.Erase(std::string("hashBestChain")));
    }
    bool fLoaded = true;
    const std::string strLog = Reload({}, fLoaded);
    EXPECT_FALSE(fLoaded);
    EXPECT_NE(strLog.find("ERROR: CTxDB::LoadBlockIndex() : hashBestChain not loaded"),
              std::string::npos)
        << strLog;
}

TEST_F(BlockLoadTest, UnreadableBlockThatWasNotCutShortFailsTheLoad)
{
    AddWorkBlocks(3);
    const CBlockIndexEntry* pentry = Tip()->pprev;
    const uint32_t nFile = pentry->nFile;
    const uint32_t nBlockPos = pentry->nBlockPos;
    CloseIndex();
    {
        // One header byte of a block in the middle of the file changes: the record is whole,
        // but the block no longer hashes to its entry.
        FILE* file = std::fopen(BlockFilePath(nFile).string().c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fseek(file, nBlockPos + 4 + 32 + 32, SEEK_SET), 0);
        const unsigned char ch = 0x55;
        ASSERT_EQ(std::fwrite(&ch, 1, 1, file), 1u);
        std::fclose(file);
    }
    bool fLoaded = true;
    const std::string strLog = Reload({}, fLoaded);
    EXPECT_FALSE(fLoaded);
    EXPECT_NE(strLog.find("ERROR: LoadBlockIndex() : block.ReadFromDisk failed"), std::string::npos)
        << strLog;
}

}  // namespace
