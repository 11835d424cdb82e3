// The best chain: a branch whose trust overtakes below its newest block connects in one
// transaction up to the lowest overtaking block and the rest one by one, and when one of those
// fails the tip is the last block the database committed; "-blocknotify" runs with the hash in
// every "%s", and not while catching up.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "blockfixture.h"

namespace {

using txbuild::Key;

class BestChainTest : public BlockChainTest
{
protected:
    // Adds the block to the tree without moving the best chain.
    static CBlockIndexEntry* AddAside(const CBlock& block)
    {
        RegisterBlockTreeListener(nullptr);
        CBlockIndexEntry* pentry = Accept(block);
        RegisterBestChainWithBlockTree();
        return pentry;
    }

    static uint256 StoredBestHash()
    {
        LOCK(cs_main);
        CTxDB txdb("r");
        uint256 hash;
        EXPECT_TRUE(txdb.ReadHashBestChain(hash));
        return hash;
    }
};

TEST_F(BestChainTest, PostponedReconnectThatFailsLeavesTheLastCommittedBlockAsTip)
{
    AddWorkBlocks(3);
    CBlockIndexEntry* pentryFork = Tip()->pprev->pprev;
    const CBlockIndexEntry* pentryOldTip = Tip();

    // Five branch blocks from the fork; the fifth pays more than a block may.
    std::vector<CBlockIndexEntry*> vBranch;
    CBlockIndexEntry* pprev = pentryFork;
    for (int i = 0; i < 5; i++) {
        const int64_t nPay = i == 4 ? WorkRewardForHeight(pprev->nHeight + 1) + 1 : 10 * COIN;
        CBlock block = WorkBlock(pprev, {}, {CTxOut(nPay, txbuild::PayToKey(Key(2)))});
        Seal(block);
        pprev = AddAside(block);
        ASSERT_NE(pprev, nullptr);
        vBranch.push_back(pprev);
    }

    CBlock blockTip;
    ASSERT_TRUE(ReadBlockFromDisk(blockTip, vBranch[4]));
    bool fSet = false;
    const std::string strLog = txbuild::LoggedBy([&] {
        LOCK(cs_main);
        CTxDB txdb("r+");
        fSet = SetBestChain(blockTip, txdb, vBranch[4]);
    });
    EXPECT_TRUE(fSet) << strLog;
    // Branch block 3 is the lowest whose trust beats the old tip: 4 and 5 wait.
    EXPECT_NE(strLog.find("Postponing 2 reconnects"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("REORGANIZE: Connect 3 blocks"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("ConnectBlock() : coinbase reward exceeded"), std::string::npos);

    // Block 4 committed on its own, block 5 failed: memory and database both name block 4.
    EXPECT_EQ(Tip(), vBranch[3]);
    EXPECT_EQ(StoredBestHash(), vBranch[3]->GetBlockHash());
    LOCK(cs_main);
    EXPECT_EQ(nBestHeight, vBranch[3]->nHeight);
    EXPECT_EQ(nTipTrust, vBranch[3]->nTrustSum);
    EXPECT_EQ(vBranch[3]->pnextMain, nullptr);
    EXPECT_EQ(vBranch[2]->pnextMain, vBranch[3]);
    EXPECT_FALSE(pentryOldTip->IsOnMainChain());
    EXPECT_EQ(nInvalidTipTrust, vBranch[4]->nTrustSum);
}

TEST_F(BestChainTest, BlockNotifyRunsWithTheHashUnlessCatchingUp)
{
    const boost::filesystem::path pathOut = home / "notified";
    Parse({"-datadir=" + (home / "data").string(),
           "-blocknotify=echo %s-%s >> " + pathOut.string()});

    // Nine hours after the tip the node is catching up: nothing runs.
    {
        LOCK(cs_main);
        OverrideClockTime(pentryBest->GetBlockTime() + 9 * 60 * 60);
    }
    CBlock early = WorkBlock(Tip());
    Seal(early);
    ASSERT_TRUE(Process(early));

    HoldClockAtTip();
    const CBlockIndexEntry* pentry = AddWorkBlock();
    const std::string strHash = pentry->GetBlockHash().ToString();
    std::string strLine;
    for (int i = 0; i < 100 && strLine.empty(); i++) {
        SleepMilliseconds(50);
        std::ifstream file(pathOut.string());
        std::getline(file, strLine);
    }
    EXPECT_EQ(strLine, strHash + "-" + strHash);
    SleepMilliseconds(200);
    std::ifstream file(pathOut.string());
    std::string strAll((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(strAll, strHash + "-" + strHash + "\n");
}

}  // namespace
