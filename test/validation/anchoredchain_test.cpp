// Anchored transactions against a built chain of solved blocks: the merkle branch and the depth
// it proves, the check made once, the pool and instant-lock cases of the chain depth, maturity
// of generated coins, transaction lookup in the pool, the index and a side branch, and the
// confirmation depth of an input.
#include "validation/anchoredtx.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "anchoredchain_fixture.h"

namespace {

TEST_F(AnchoredChainTest, BranchProvesTheDepthOnce)
{
    LOCK(cs_main);
    const int nTipHeight = pentryBest->nHeight;
    for (size_t i = 0; i < block2.vtx.size(); i++) {
        CAnchoredTx anchored(block2.vtx[i]);
        EXPECT_EQ(anchored.SetMerkleBranch(&block2), 1) << i;
        EXPECT_EQ(anchored.nIndex, static_cast<int>(i));
        EXPECT_EQ(anchored.hashBlock, block2.GetHash());
        EXPECT_EQ(anchored.vMerkleBranch.size(), 2u);
        EXPECT_EQ(
            CBlock::CheckMerkleBranch(anchored.GetHash(), anchored.vMerkleBranch, anchored.nIndex),
            block2.hashMerkleRoot);
        const CBlockIndexEntry* pentry = nullptr;
        EXPECT_EQ(anchored.GetDepthFromBranch(pentry), 1);
        EXPECT_EQ(pentry, pentryBest);
        EXPECT_TRUE(anchored.fMerkleVerified);
        // An input spending it sits in the best block: confirmation depth 0.
        EXPECT_EQ(InputConfirmationDepth(CTxIn(anchored.GetHash(), 0)), 0);
    }

    // Without a block the transaction index names it; the funding sits 12 below the tip.
    CAnchoredTx fundingTx(funding);
    EXPECT_EQ(fundingTx.SetMerkleBranch(nullptr), nTipHeight);
    EXPECT_TRUE(fundingTx.vMerkleBranch.empty());  // a block of one transaction
    EXPECT_EQ(fundingTx.GetDepthFromBranch(), nTipHeight);
    EXPECT_EQ(InputConfirmationDepth(CTxIn(funding.GetHash(), 0)), nTipHeight - 1);

    // A branch that leads elsewhere proves nothing and is not marked.
    CAnchoredTx forged(block2.vtx[1]);
    ASSERT_EQ(forged.SetMerkleBranch(&block2), 1);
    forged.fMerkleVerified = false;
    forged.vMerkleBranch[0] = uint256(uint64_t{1});
    EXPECT_EQ(forged.GetDepthFromBranch(), 0);
    EXPECT_FALSE(forged.fMerkleVerified);
    // Once verified, the branch is not looked at again.
    CAnchoredTx verified(block2.vtx[1]);
    ASSERT_EQ(verified.SetMerkleBranch(&block2), 1);
    ASSERT_EQ(verified.GetDepthFromBranch(), 1);
    verified.vMerkleBranch[0] = uint256(uint64_t{1});
    EXPECT_EQ(verified.GetDepthFromBranch(), 1);

    // Not in the given block: no anchor.
    CAnchoredTx stranger(funding);
    std::string log = LoggedBy([&] {
        AssertLockHeld(cs_main);
        EXPECT_EQ(stranger.SetMerkleBranch(&block2), 0);
    });
    EXPECT_EQ(log, "ERROR: SetMerkleBranch() : couldn't find tx in block\n");
    EXPECT_EQ(stranger.nIndex, -1);
    EXPECT_TRUE(stranger.vMerkleBranch.empty());
    EXPECT_EQ(stranger.GetDepthFromBranch(), 0);
}

TEST_F(AnchoredChainTest, ChainDepthPoolAndInstantLocks)
{
    InstallLockStandIns();
    LOCK(cs_main);
    // Neither in a main-chain block nor in the pool.
    const CTransaction loose = SpendOfSpend(0, 10);
    CAnchoredTx anchored(loose);
    EXPECT_EQ(anchored.GetChainDepth(), -1);
    EXPECT_EQ(anchored.GetSwiftlockSignatures(), -1);
    EXPECT_FALSE(anchored.IsSwiftlockTimedOut());
    // In the pool: depth 0; a complete lock adds the lock depth.
    ASSERT_TRUE(anchored.AcceptToMemoryPool(false));
    EXPECT_EQ(anchored.GetChainDepth(), 0);
    locks.mapVotes[loose.GetHash()] = 19;
    EXPECT_EQ(anchored.GetSwiftlockSignatures(), 19);
    EXPECT_EQ(anchored.GetChainDepth(), 0);
    locks.mapVotes[loose.GetHash()] = 20;
    EXPECT_EQ(anchored.GetChainDepth(), 10);
    EXPECT_EQ(anchored.GetChainDepth(false), 0);
    nSwiftlockDepth = 7;
    EXPECT_EQ(anchored.GetChainDepth(), 7);
    nSwiftlockDepth = 10;
    EXPECT_EQ(InputDepthWithSwiftlock(loose.GetHash(), CTxIn(vSpends[0].GetHash(), 0)), 10);
    EXPECT_EQ(InputDepthWithSwiftlock(loose.GetHash(), CTxIn(funding.GetHash(), 0)), -1);

    // The spork off reads -3; the lock setting off reads -1 and times every lock out.
    sporks.fSporkOn = false;
    EXPECT_EQ(anchored.GetSwiftlockSignatures(), -3);
    EXPECT_EQ(anchored.GetChainDepth(), 0);
    sporks.fSporkOn = true;
    fEnableSwiftlock = false;
    EXPECT_EQ(anchored.GetSwiftlockSignatures(), -1);
    EXPECT_TRUE(anchored.IsSwiftlockTimedOut());
    fEnableSwiftlock = true;
    OverrideClockTime(1700000001);
    EXPECT_TRUE(anchored.IsSwiftlockTimedOut());
    OverrideClockTime(1700000000);
    EXPECT_FALSE(anchored.IsSwiftlockTimedOut());
    OverrideClockTime(0);

    // At depth 10 a lock adds nothing; at 9 it still does.
    CAnchoredTx deep(funding);
    locks.mapVotes[funding.GetHash()] = 25;
    ASSERT_EQ(deep.SetMerkleBranch(nullptr), 12);
    EXPECT_EQ(deep.GetChainDepth(), 12);
    CAnchoredTx nine(BlockAt(pentryBest->nHeight - 8).vtx[0]);
    locks.mapVotes[nine.GetHash()] = 25;
    ASSERT_EQ(nine.SetMerkleBranch(nullptr), 9);
    EXPECT_EQ(nine.GetChainDepth(), 19);
    CAnchoredTx ten(BlockAt(pentryBest->nHeight - 9).vtx[0]);
    locks.mapVotes[ten.GetHash()] = 25;
    ASSERT_EQ(ten.SetMerkleBranch(nullptr), 10);
    EXPECT_EQ(ten.GetChainDepth(), 10);
}

TEST_F(AnchoredChainTest, GeneratedCoinsMatureAfterTheirDepth)
{
    LOCK(cs_main);
    // At most height 100 the maturity depth is 10.
    ASSERT_LE(pentryBest->nHeight, 100);
    CAnchoredTx tipCoinbase(block2.vtx[0]);
    ASSERT_EQ(tipCoinbase.SetMerkleBranch(&block2), 1);
    EXPECT_EQ(tipCoinbase.BlocksUntilMature(), 9);
    CAnchoredTx old(funding);
    ASSERT_EQ(old.SetMerkleBranch(nullptr), 12);
    EXPECT_EQ(old.BlocksUntilMature(), 0);
    // An ordinary transaction has nothing to wait for.
    CAnchoredTx spend(vSpends[0]);
    ASSERT_EQ(spend.SetMerkleBranch(&block2), 1);
    EXPECT_EQ(spend.BlocksUntilMature(), 0);
}

TEST_F(AnchoredChainTest, AboveHeight100CoinbasesWait60)
{
    int nHeight;
    {
        LOCK(cs_main);
        nHeight = pentryBest->nHeight;
    }
    Extend(101 - nHeight);
    LOCK(cs_main);
    ASSERT_EQ(pentryBest->nHeight, 101);
    const CBlock tipBlock = BlockAt(101);
    CAnchoredTx tipCoinbase(tipBlock.vtx[0]);
    ASSERT_EQ(tipCoinbase.SetMerkleBranch(&tipBlock), 1);
    EXPECT_EQ(tipCoinbase.BlocksUntilMature(), 59);
}

TEST_F(AnchoredChainTest, LookupInPoolIndexAndSideBranch)
{
    const CTransaction loose = SpendOfSpend(1, 10);
    ASSERT_TRUE(AcceptToMemoryPool(mempool, loose, false, nullptr));

    // A sibling of the tip with equal trust stays off the main chain.
    CBlock side;
    {
        LOCK(cs_main);
        side = MakeBlock(pentryBest->pprev, block2.nTime + 1, 777);
    }
    Solve(side);
    ASSERT_NE(Accept(side), nullptr);

    struct Case
    {
        const char* name;
        uint256 txid;
        bool fFound;
        uint256 hashBlock;
    };
    uint256 hashFirstBlock;
    {
        LOCK(cs_main);
        hashFirstBlock = BlockAt(1).GetHash();
    }
    const std::vector<Case> cases = {
        {"pool", loose.GetHash(), true, uint256(uint64_t{5})},
        {"index", vSpends[2].GetHash(), true, block2.GetHash()},
        {"index, older block", funding.GetHash(), true, hashFirstBlock},
        {"side branch coinbase", side.vtx[0].GetHash(), true, uint256(uint64_t{5})},
        {"unknown", uint256(uint64_t{12345}), false, uint256(uint64_t{5})},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        uint256 hashBlock(uint64_t{5});  // left alone unless the index answers
        EXPECT_EQ(LookupTransaction(c.txid, tx, hashBlock), c.fFound) << c.name;
        EXPECT_EQ(hashBlock, c.hashBlock) << c.name;
        if (c.fFound) {
            EXPECT_EQ(tx.GetHash(), c.txid) << c.name;
        }
    }
    // An input whose transaction is only in the pool or a side block is not confirmed.
    EXPECT_EQ(InputConfirmationDepth(CTxIn(loose.GetHash(), 0)), 0);
    EXPECT_EQ(InputConfirmationDepth(CTxIn(side.vtx[0].GetHash(), 0)), 0);
}

TEST_F(AnchoredChainTest, TestNetworkAdmitsNonStandardTransactions)
{
    // A zero-value payment is dust under the relay policy, which this network does not apply.
    CTransaction dust =
        Spend({COutPoint(vSpends[2].GetHash(), 0)},
              {CTxOut(0, PayToKeyHash(Key(4))), CTxOut(8 * COIN, CScript() << OP_TRUE)},
              block2.nTime + 10);
    SignAll(dust, {&vSpends[2]});
    std::string strReason;
    ASSERT_FALSE(CheckRelayPolicy(dust, strReason));
    EXPECT_EQ(strReason, "dust");
    EXPECT_TRUE(AcceptToMemoryPool(mempool, dust, true, nullptr));
}

}  // namespace
