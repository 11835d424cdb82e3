// Block processing around the checks: known blocks and duplicate stakes, orphans (stored only
// from peers, bounded, accepted in parent order once the parent arrives), the requests sent to
// the peer, misbehaviour scores, the announcement of a new best block, and the reward limits
// that connecting enforces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blockfixture.h"

namespace {

using txbuild::Key;

// Every registered peer, visited in order.
class PeerList : public CBlockPeerList
{
public:
    void ForEachPeer(const std::function<void(CBlockPeer&)>& fn) override
    {
        for (CBlockPeer* ppeer : vPeers)
            fn(*ppeer);
    }
    std::vector<CBlockPeer*> vPeers;
};

class BlockProcessTest : public BlockChainTest
{
};

TEST_F(BlockProcessTest, OrphansFromAPeerWaitAndJoinInParentOrderOnceTheParentArrives)
{
    AddWorkBlocks(2);
    std::vector<CBlock> vChain = UnprocessedChain(4);
    RecordingPeer peer(7);
    {
        LOCK(cs_main);
        InitNodeChainState(peer.GetId(), "127.0.0.1:7");
    }

    // Newest first: each is stored, and the peer is asked for what lies before them.
    for (int i = 3; i >= 1; i--) {
        EXPECT_TRUE(Process(vChain[i], &peer));
        EXPECT_EQ(vChain[i].nDoSScore, 0);
    }
    {
        LOCK(cs_main);
        EXPECT_EQ(mapOrphanBlocksByHash.size(), 3u);
        EXPECT_EQ(OrphanChainRoot(vChain[3].GetHash()), vChain[1].GetHash());
        EXPECT_EQ(MissingAncestorOfOrphan(mapOrphanBlocksByHash.at(vChain[3].GetHash())),
                  vChain[0].GetHash());
    }
    ASSERT_FALSE(peer.vGetBlocks.empty());
    EXPECT_EQ(peer.vGetBlocks.back().first.vHashes.front(), Tip()->GetBlockHash());
    EXPECT_EQ(peer.vGetBlocks.back().second, vChain[1].GetHash());
    // Not catching up: the missing block itself is asked for.
    ASSERT_FALSE(peer.vRequested.empty());
    EXPECT_EQ(peer.vRequested.back(), vChain[0].GetHash());

    // Known orphans are refused before anything else and cost nothing.
    std::string strErrors = Errors([&] { EXPECT_FALSE(Process(vChain[2], &peer)); });
    EXPECT_NE(strErrors.find("already have block (orphan)"), std::string::npos);
    EXPECT_EQ(vChain[2].nDoSScore, 0);

    EXPECT_TRUE(Process(vChain[0], &peer));
    EXPECT_EQ(Tip()->GetBlockHash(), vChain[3].GetHash());
    {
        LOCK(cs_main);
        EXPECT_TRUE(mapOrphanBlocksByHash.empty());
        EXPECT_TRUE(mapOrphanBlocksByParent.empty());
        EXPECT_EQ(OrphanBlockBytes(), 0u);
    }

    strErrors = Errors([&] { EXPECT_FALSE(Process(vChain[1], &peer)); });
    EXPECT_NE(
        strErrors.find("ProcessBlock() : already have block " + std::to_string(Tip()->nHeight - 2)),
        std::string::npos)
        << strErrors;
    EXPECT_EQ(vChain[1].nDoSScore, 0);
}

TEST_F(BlockProcessTest, OrphanStoreIsBoundedAndTakesNothingFromNoPeerOrFarAhead)
{
    std::vector<CBlock> vChain = UnprocessedChain(5);
    RecordingPeer peer(3);

    // Without a peer nothing is stored, and the call still succeeds.
    EXPECT_TRUE(Process(vChain[4]));
    {
        LOCK(cs_main);
        EXPECT_TRUE(mapOrphanBlocksByHash.empty());
    }

    // With no room every new orphan first evicts one; the store stays one above the limit.
    Parse({"-datadir=" + (home / "data").string(), "-maxorphanblocks=0"});
    for (int i = 1; i <= 4; i++)
        EXPECT_TRUE(Process(vChain[i], &peer));
    {
        LOCK(cs_main);
        EXPECT_EQ(mapOrphanBlocksByHash.size(), 1u);
        EXPECT_EQ(mapOrphanBlocksByParent.size(), 1u);
    }

    // A block whose coinbase claims a height far above the best is not kept.
    CBlock far = vChain[1];
    far.vtx[0].vin[0].scriptSig =
        CScript() << static_cast<int64_t>(Tip()->nHeight + MAX_ORPHAN_BLOCK_HEIGHT_AHEAD + 2)
                  << OP_0;
    Seal(far);
    const std::string strErrors = Errors([&] { EXPECT_FALSE(Process(far, &peer)); });
    EXPECT_NE(strErrors.find("claims no height within"), std::string::npos) << strErrors;
    LOCK(cs_main);
    EXPECT_EQ(mapOrphanBlocksByHash.count(far.GetHash()), 0u);
}

TEST_F(BlockProcessTest, MisbehaviourReachesTheBanThresholdAtTheHundredthPoint)
{
    LOCK(cs_main);
    InitNodeChainState(4, "10.0.0.4:20000");
    std::string strLog = txbuild::LoggedBy([] {
        AssertLockHeld(cs_main);
        Misbehaving(4, 0);
    });
    EXPECT_EQ(strLog, "");
    strLog = txbuild::LoggedBy([] {
        AssertLockHeld(cs_main);
        Misbehaving(4, 99);
    });
    EXPECT_NE(strLog.find("Misbehaving: 10.0.0.4:20000 (0 -> 99)\n"), std::string::npos);
    EXPECT_FALSE(mapNodeChainState.at(4).fBanRequested);
    strLog = txbuild::LoggedBy([] {
        AssertLockHeld(cs_main);
        Misbehaving(4, 1);
    });
    EXPECT_NE(strLog.find("Misbehaving: 10.0.0.4:20000 (99 -> 100) BAN THRESHOLD EXCEEDED\n"),
              std::string::npos);
    EXPECT_TRUE(mapNodeChainState.at(4).fBanRequested);

    CNodeChainStats stats;
    EXPECT_TRUE(CopyPeerState(4, stats));
    EXPECT_EQ(stats.nMisbehaviourScore, 100);
    EXPECT_FALSE(CopyPeerState(5, stats));
    // No record: nothing happens.
    Misbehaving(5, 50);
    EXPECT_EQ(mapNodeChainState.count(5), 0u);
}

TEST_F(BlockProcessTest, TheSameGetblocksIsNotSentTwice)
{
    AddWorkBlocks(3);
    RecordingPeer peer(1);
    LOCK(cs_main);
    AskPeerForBlocks(peer, pentryBest, uint256(5));
    AskPeerForBlocks(peer, pentryBest, uint256(5));
    ASSERT_EQ(peer.vGetBlocks.size(), 1u);
    // The locator runs from the start entry down to the genesis block.
    EXPECT_EQ(peer.vGetBlocks[0].first.vHashes.front(), pentryBest->GetBlockHash());
    EXPECT_EQ(peer.vGetBlocks[0].first.vHashes.back(), GetCurrentParams().HashGenesisBlock());
    AskPeerForBlocks(peer, pentryBest, uint256(6));
    AskPeerForBlocks(peer, nullptr, uint256(6));
    ASSERT_EQ(peer.vGetBlocks.size(), 3u);
    EXPECT_EQ(peer.vGetBlocks[2].first.vHashes,
              std::vector<uint256>{GetCurrentParams().HashGenesisBlock()});
}

TEST_F(BlockProcessTest, NewBestBlockIsAnnouncedToPeersNotFarAhead)
{
    AddWorkBlocks(2);
    RecordingPeer peerNear(1, 10), peerFar(2, 2003), peerUnknown(3, -1);
    PeerList list;
    list.vPeers = {&peerNear, &peerFar, &peerUnknown};
    g_blockPeerList.Install(&list);
    const CBlockIndexEntry* pentry = AddWorkBlock();
    g_blockPeerList.Install(nullptr);
    // Best height 3: above 10 - 2000 and above the (empty) checkpoint estimate 0, not above
    // 2003 - 2000.
    EXPECT_EQ(peerNear.vQueued, std::vector<uint256>{pentry->GetBlockHash()});
    EXPECT_TRUE(peerFar.vQueued.empty());
    EXPECT_EQ(peerUnknown.vQueued, std::vector<uint256>{pentry->GetBlockHash()});
}

TEST_F(BlockProcessTest, ReusedStakeIsRefusedExceptWhileImporting)
{
    AddWorkBlocks(20);
    const CTransaction txStaked = [&] {
        LOCK(cs_main);
        return ReadCoinbase(pentryGenesis->pnextMain);
    }();
    CBlock first = StakeBlock(Tip(), txStaked, 0, Key(1), STAKE_REWARD_EARLY);
    ASSERT_TRUE(Process(first));
    HoldClockAtTip();

    // A second block on the same parent staking the same output at the same time.
    CBlockIndexEntry* pentryParent = Tip()->pprev;
    CBlock second = StakeBlock(pentryParent, txStaked, 0, Key(1), STAKE_REWARD_EARLY);
    second.vtx[0].vin[0].scriptSig << OP_1;
    SignBlock(second, Key(1));
    ASSERT_NE(second.GetHash(), first.GetHash());
    const std::string strErrors = Errors([&] { EXPECT_FALSE(Process(second)); });
    EXPECT_NE(strErrors.find("ProcessBlock() : duplicate proof-of-stake"), std::string::npos)
        << strErrors;
    EXPECT_EQ(second.nDoSScore, 0);

    // While importing the check is left to the chain: the block joins the tree as a side
    // branch of equal trust.
    fImporting = true;
    EXPECT_TRUE(Process(second));
    fImporting = false;
    LOCK(cs_main);
    EXPECT_EQ(mapBlockIndex.count(second.GetHash()), 1u);
    EXPECT_EQ(pentryBest->GetBlockHash(), first.GetHash());
}

TEST_F(BlockProcessTest, RewardLimitsHoldToTheUnit)
{
    AddWorkBlocks(20);
    const int nHeight = Tip()->nHeight + 1;
    struct Case
    {
        int64_t nExtra;
        bool fAccepted;
    };
    // Proof of work: exactly the height's reward, then one unit more.
    for (const Case& c : {Case{1, false}, Case{0, true}}) {
        CBlock block =
            WorkBlock(Tip(), {},
                      {CTxOut(WorkRewardForHeight(nHeight) + c.nExtra, txbuild::PayToKey(Key(1)))});
        Seal(block);
        const std::string strErrors = Errors([&] { EXPECT_EQ(Process(block), c.fAccepted); });
        EXPECT_EQ(block.nDoSScore, c.fAccepted ? 0 : 50);
        EXPECT_EQ(strErrors.find("ConnectBlock() : coinbase reward exceeded") != std::string::npos,
                  !c.fAccepted)
            << strErrors;
        EXPECT_EQ(Tip()->GetBlockHash() == block.GetHash(), c.fAccepted);
    }
    HoldClockAtTip();

    // Proof of stake: one unit above the fixed reward, then the fixed reward. The refused block
    // stays in the tree with its stake, so the second stakes another coin.
    const CBlockIndexEntry* pentryFirst = nullptr;
    {
        LOCK(cs_main);
        pentryFirst = pentryGenesis->pnextMain;
    }
    const CTransaction vStaked[2] = {ReadCoinbase(pentryFirst),
                                     ReadCoinbase(pentryFirst->pnextMain)};
    for (const Case& c : {Case{1, false}, Case{0, true}}) {
        CBlock block = StakeBlock(Tip(), vStaked[c.fAccepted ? 1 : 0], 0, Key(1),
                                  STAKE_REWARD_EARLY + c.nExtra);
        const std::string strErrors = Errors([&] { EXPECT_EQ(Process(block), c.fAccepted); });
        EXPECT_EQ(block.nDoSScore, c.fAccepted ? 0 : 100);
        EXPECT_EQ(strErrors.find("ConnectBlock() : coinstake pays too much") != std::string::npos,
                  !c.fAccepted)
            << strErrors;
        EXPECT_EQ(Tip()->GetBlockHash() == block.GetHash(), c.fAccepted) << strErrors;
    }
}

}  // namespace
