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
#include "util/uisignals.h"

namespace {

using txbuild::Key;

// Records what the chain tells a wallet.
class RecordingWallet : public CWalletInterface
{
public:
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override
    {
        vSynced.emplace_back(tx.GetHash(), fConnect);
        EXPECT_NE(pblock, nullptr);
    }
    void EraseFromWallet(const uint256&) override {}
    void SetBestChain(const CBlockLocator& locator) override
    {
        vLocatorTips.push_back(locator.vHashes.front());
    }
    bool UpdatedTransaction(const uint256&) override { return true; }
    void Inventory(const uint256&) override {}
    void ResendWalletTransactions(bool) override {}

    std::vector<std::pair<uint256, bool>> vSynced;
    std::vector<uint256> vLocatorTips;
};

class BestChainTest : public BlockChainTest
{
protected:
    // Adds the block to the tree without moving the best chain.
    static CBlockIndexEntry* AddAside(const CBlock& block)
    {
        g_blockTreeListener.Install(nullptr);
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

// Blocks above this program's version reach the chain only through a newer program, which this
// one's acceptance refuses; their entries are marked so here. Fifty of the last hundred are only
// logged; fifty-one set the upgrade warning.
TEST_F(BestChainTest, MoreThanHalfOfTheLastHundredBlocksNewerSetTheUpgradeWarning)
{
    // Up to height 92, where proof of work still earns a reward.
    AddWorkBlocks(90);
    const auto markNewer = [](int nBlocks) {
        LOCK(cs_main);
        CBlockIndexEntry* pentry = pentryBest;
        for (int i = 0; i < nBlocks; i++, pentry = pentry->pprev)
            pentry->nVersion = CBlock::CURRENT_VERSION + 1;
    };
    markNewer(50);
    std::string strLog = txbuild::LoggedBy([&] { AddWorkBlock(); });
    EXPECT_NE(strLog.find("SetBestChain: 50 of last 100 blocks above version 7\n"),
              std::string::npos)
        << strLog;
    EXPECT_EQ(strGeneralWarning.Get(), "");

    // The block just added joins them: 51 in the window of the next one.
    markNewer(1);
    strLog = txbuild::LoggedBy([&] { AddWorkBlock(); });
    EXPECT_NE(strLog.find("SetBestChain: 51 of last 100 blocks above version 7\n"),
              std::string::npos)
        << strLog;
    EXPECT_EQ(strGeneralWarning.Get(), "Warning: This version is obsolete, upgrade required!");
}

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

TEST_F(BestChainTest, WalletsHearConnectedAndDisconnectedTransactionsInChainOrder)
{
    AddWorkBlocks(2);
    CBlockIndexEntry* pentryFork = Tip()->pprev;
    RecordingWallet wallet;
    ConnectWallet(&wallet);

    const CBlockIndexEntry* pentryOld = AddWorkBlock();
    const CTransaction coinbaseOld = ReadCoinbase(pentryOld);
    // The branch's first block only joins the tree; its second overtakes.
    CBlock b1 = WorkBlock(pentryFork->pnextMain, {}, {CTxOut(COIN, txbuild::PayToKey(Key(2)))});
    Seal(b1);
    ASSERT_TRUE(Process(b1));
    EXPECT_EQ(Tip(), pentryOld);
    CBlockIndexEntry* pentryB1 = nullptr;
    {
        LOCK(cs_main);
        pentryB1 = mapBlockIndex.at(b1.GetHash());
    }
    CBlock b2 = WorkBlock(pentryB1, {}, {CTxOut(COIN, txbuild::PayToKey(Key(2)))});
    Seal(b2);
    ASSERT_TRUE(Process(b2));
    EXPECT_EQ(Tip()->GetBlockHash(), b2.GetHash());
    DisconnectWallet(&wallet);

    const std::vector<std::pair<uint256, bool>> vExpected = {
        {coinbaseOld.GetHash(), true},
        {coinbaseOld.GetHash(), false},
        {b1.vtx[0].GetHash(), true},
        {b2.vtx[0].GetHash(), true},
    };
    EXPECT_EQ(wallet.vSynced, vExpected);
    // Heights 3 and 4 are no multiple of 144: no locator.
    EXPECT_TRUE(wallet.vLocatorTips.empty());
}

TEST_F(BestChainTest, LowDiskSpaceStopsTheNodeWithAWarning)
{
    const boost::filesystem::space_info space = boost::filesystem::space(DataDir());
    ASSERT_GT(space.available, MIN_FREE_DISK_SPACE + (64u << 20));
    // A margin for what other programs write meanwhile.
    EXPECT_TRUE(HasFreeDiskSpace(space.available - MIN_FREE_DISK_SPACE - (32u << 20)));
    EXPECT_FALSE(ShutdownRequested());

    std::vector<std::pair<std::string, uint32_t>> vBoxes;
    boost::signals2::scoped_connection connection = uiSignals.NotifyMessageBox.connect(
        [&](const std::string& strMessage, const std::string& strCaption, uint32_t nStyle) {
            vBoxes.emplace_back(strMessage + "|" + strCaption, nStyle);
        });
    const std::string strLog =
        txbuild::LoggedBy([&] { EXPECT_FALSE(HasFreeDiskSpace(space.available + (1ull << 30))); });
    EXPECT_NE(strLog.find("*** Error: Disk space is low!\n"), std::string::npos) << strLog;
    EXPECT_EQ(strGeneralWarning.Get(), "Error: Disk space is low!");
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(vBoxes[0].first, "Error: Disk space is low!|");
    EXPECT_EQ(vBoxes[0].second, 0x10000402u);
    EXPECT_TRUE(ShutdownRequested());
}

TEST_F(BestChainTest, BlockNotifyRunsWithTheHashUnlessCatchingUp)
{
    const boost::filesystem::path pathOut = home / "notified";
    Parse(
        {"-datadir=" + (home / "data").string(), "-blocknotify=echo %s-%s >> " + pathOut.string()});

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

// A payment confirmed on a branch that loses comes back to the pool with the pool transaction
// spending it; when the winning branch spent its coin instead, the payment stays out, and so
// does that child, whose input no longer exists anywhere.
class ReorganizedPoolTest : public BestChainTest
{
protected:
    void LoseBranchWithPayment(bool fDoubleSpent)
    {
        AddWorkBlocks(11);  // the first coinbase is mature on top of these
        CBlockIndexEntry* pentryFork = Tip();
        const CBlockIndexEntry* pentryFirst = pentryFork;
        while (pentryFirst->nHeight > 1)
            pentryFirst = pentryFirst->pprev;
        const CTransaction fund = ReadCoinbase(pentryFirst);
        const uint32_t nTime = pentryFork->nTime;

        CTransaction pay = txbuild::Spend({COutPoint(fund.GetHash(), 0)},
                                          {CTxOut(9 * COIN, txbuild::PayToKey(Key(2)))}, nTime);
        txbuild::SignAll(pay, {&fund});
        AddWorkBlock({pay});
        CTransaction child = txbuild::Spend({COutPoint(pay.GetHash(), 0)},
                                            {CTxOut(8 * COIN, txbuild::PayToKey(Key(3)))}, nTime);
        txbuild::SignAll(child, {&pay});
        {
            LOCK(cs_main);
            ASSERT_TRUE(AcceptToMemoryPool(mempool, child, false, nullptr));
        }

        std::vector<CTransaction> vBranch;
        if (fDoubleSpent) {
            CTransaction other =
                txbuild::Spend({COutPoint(fund.GetHash(), 0)},
                               {CTxOut(5 * COIN, txbuild::PayToKey(Key(4)))}, nTime);
            txbuild::SignAll(other, {&fund});
            vBranch.push_back(other);
        }
        CBlock b1 = WorkBlock(pentryFork, vBranch, {CTxOut(COIN, txbuild::PayToKey(Key(5)))});
        Seal(b1);
        ASSERT_TRUE(Process(b1));
        CBlockIndexEntry* pentryB1 = nullptr;
        {
            LOCK(cs_main);
            pentryB1 = mapBlockIndex.at(b1.GetHash());
        }
        CBlock b2 = WorkBlock(pentryB1, {}, {CTxOut(COIN, txbuild::PayToKey(Key(5)))});
        Seal(b2);
        ASSERT_TRUE(Process(b2));
        ASSERT_EQ(Tip()->GetBlockHash(), b2.GetHash());

        EXPECT_EQ(mempool.Contains(pay.GetHash()), !fDoubleSpent);
        EXPECT_EQ(mempool.Contains(child.GetHash()), !fDoubleSpent);
        EXPECT_EQ(mempool.TransactionCount(), fDoubleSpent ? 0u : 2u);
    }
};

TEST_F(ReorganizedPoolTest, AReturnedPaymentKeepsItsPoolSpender)
{
    LoseBranchWithPayment(false);
}

TEST_F(ReorganizedPoolTest, ADoubleSpentPaymentTakesItsPoolSpenderAlong)
{
    LoseBranchWithPayment(true);
}
