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
// lock, shallow and deep, generated or not.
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
    CAnchoredTx spend(vSpends[2]);
    ASSERT_EQ(spend.SetMerkleBranch(&block2), 1);
    struct Case
    {
        const char* name;
        CAnchoredTx tx;
        bool fLocked;
    };
    const std::vector<Case> cases = {
        {"nowhere", CAnchoredTx(loose), false},
        {"nowhere, a complete lock", CAnchoredTx(loose), true},
        {"in the pool", CAnchoredTx(pooled), false},
        {"in the pool, a complete lock", CAnchoredTx(pooled), true},
        {"a maturing coinbase at the tip", tipCoinbase, false},
        {"a maturing coinbase, a complete lock", tipCoinbase, true},
        {"a coinbase nine deep, a complete lock", nine, true},
        {"a coinbase ten deep, a complete lock", ten, true},
        {"a spend at the tip", spend, false},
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
        EXPECT_EQ(d.nToMaturity, c.tx.BlocksUntilMature());
    }
    // The lock moves the shallow depths only.
    locks.mapVotes[tipCoinbase.GetHash()] = SWIFTLOCK_SIGNATURES_REQUIRED;
    EXPECT_EQ(view.ReadDepths(tipCoinbase).nWithLocks, 6);
    EXPECT_EQ(view.ReadDepths(tipCoinbase).nToMaturity, 4);
    nSwiftlockDepth = 10;
}

}  // namespace
