// The wallet's view of the node's chain against the anchored-transaction chain.
#include "wallet/walletchain.h"

#include <gtest/gtest.h>

#include "support/key_environment.h"
#include "validation/anchoredchain_fixture.h"

namespace {

// The node tests run without the key library's contexts for the whole program (start-up makes
// its own); this chain signs, so it brings them for each test.
class WalletChainViewTest : public AnchoredChainTest
{
protected:
    void SetUp() override
    {
        keys.SetUp();
        AnchoredChainTest::SetUp();
    }
    void TearDown() override
    {
        AnchoredChainTest::TearDown();
        keys.TearDown();
    }

private:
    testtools::KeyContextEnvironment keys;
};

// The wallet's view of the node's chain reads all depths of a transaction in one call; they are
// those of the single questions, in and out of the pool, with and without a complete instant
// lock, shallow and deep, generated or not. A generated coin's blocks to maturity count to the
// depth at which the pool takes its spend, one block past the maturity of 10 at this height, by
// its depth in the main chain alone.
TEST_F(WalletChainViewTest, OneReadGivesTheSingleQuestionsDepths)
{
    InstallLockStandIns();
    LOCK(cs_main);
    const CTransaction loose = SpendOfSpend(0, 10);
    const CTransaction pooled = SpendOfSpend(1, 11);
    ASSERT_TRUE(CAnchoredTx(pooled).AcceptToMemoryPool(false));
    CAnchoredTx tipCoinbase(block2.vtx[0]);
    ASSERT_EQ(tipCoinbase.SetMerkleBranch(&block2), 1);
    CAnchoredTx nine(BlockAt(pentryBest->nHeight - 8).vtx[0]);
    ASSERT_EQ(nine.SetMerkleBranch(nullptr), 9);
    CAnchoredTx ten(BlockAt(pentryBest->nHeight - 9).vtx[0]);
    ASSERT_EQ(ten.SetMerkleBranch(nullptr), 10);
    CAnchoredTx eleven(BlockAt(pentryBest->nHeight - 10).vtx[0]);
    ASSERT_EQ(eleven.SetMerkleBranch(nullptr), 11);
    CAnchoredTx spend(vSpends[2]);
    ASSERT_EQ(spend.SetMerkleBranch(&block2), 1);
    struct Case
    {
        const char* name;
        CAnchoredTx tx;
        bool fLocked;
        int nToMaturity;
    };
    const std::vector<Case> cases = {
        {"nowhere", CAnchoredTx(loose), false, 0},
        {"nowhere, a complete lock", CAnchoredTx(loose), true, 0},
        {"in the pool", CAnchoredTx(pooled), false, 0},
        {"in the pool, a complete lock", CAnchoredTx(pooled), true, 0},
        {"a maturing coinbase at the tip", tipCoinbase, false, 10},
        {"a maturing coinbase, a complete lock", tipCoinbase, true, 10},
        {"a coinbase nine deep, a complete lock", nine, true, 2},
        {"a coinbase ten deep, a complete lock", ten, true, 1},
        {"a coinbase eleven deep", eleven, false, 0},
        {"a spend at the tip", spend, false, 0},
    };
    CWalletChainView& view = NodeChainView();
    nSwiftlockDepth = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        locks.mapVotes.clear();
        if (c.fLocked)
            locks.mapVotes[c.tx.GetHash()] = SWIFTLOCK_SIGNATURES_REQUIRED;
        const CWalletChainView::CTxDepths d = view.ReadDepths(c.tx);
        EXPECT_EQ(d.nBranch, c.tx.GetDepthFromBranch());
        EXPECT_EQ(d.nNoLocks, c.tx.GetChainDepth(false));
        EXPECT_EQ(d.nWithLocks, c.tx.GetChainDepth(true));
        EXPECT_EQ(d.nToMaturity, c.nToMaturity);
        EXPECT_EQ(view.BlocksUntilMature(c.tx), c.nToMaturity);
    }
    // The lock moves the shallow depths only, never a generated coin's maturity.
    locks.mapVotes[tipCoinbase.GetHash()] = SWIFTLOCK_SIGNATURES_REQUIRED;
    EXPECT_EQ(view.ReadDepths(tipCoinbase).nWithLocks, 6);
    EXPECT_EQ(view.ReadDepths(tipCoinbase).nToMaturity, 10);
    nSwiftlockDepth = 10;
}

// The view counts a coinbase mature exactly when the memory pool takes a spend of it: ten deep
// the pool refuses the spend and the view still counts a block to go; eleven deep both agree.
TEST_F(WalletChainViewTest, ACoinbaseMaturesWhenThePoolTakesItsSpend)
{
    LOCK(cs_main);
    CWalletChainView& view = NodeChainView();
    for (const int nDepth : {10, 11}) {
        SCOPED_TRACE(nDepth);
        const CTransaction coinbase = BlockAt(pentryBest->nHeight - nDepth + 1).vtx[0];
        CAnchoredTx anchored(coinbase);
        ASSERT_EQ(anchored.SetMerkleBranch(nullptr), nDepth);
        CTransaction tx = Spend({COutPoint(coinbase.GetHash(), 0)},
                                {CTxOut(9 * COIN, PayToKeyHash(Key(4)))}, block2.nTime + 20);
        SignAll(tx, {&coinbase});
        const bool fMature = nDepth == 11;
        EXPECT_EQ(view.BlocksUntilMature(anchored), fMature ? 0 : 1);
        bool fAccepted = false;
        const std::string strLog =
            LoggedBy([&] { fAccepted = CAnchoredTx(tx).AcceptToMemoryPool(false); });
        EXPECT_EQ(fAccepted, fMature);
        if (!fMature) {
            EXPECT_NE(strLog.find("tried to spend coinbase at depth 9"), std::string::npos)
                << strLog;
        }
    }
}

}  // namespace
