// Lock requests and votes on the in-process harness: the lock height from the inputs' depth, the
// 20th vote at that height completing a lock, the ranks that may vote, unknown voters, votes that
// came before their request (locking its inputs when it arrives), a complete lock never shown on
// free inputs, conflicting complete locks, and the local masternode's own vote.
#include <gtest/gtest.h>

#include "swiftlockfixture.h"
#include "validation/mempool.h"
#include "validation/txadmission.h"
#include "validation/txcheck.h"

namespace {

using sltest::SwiftlockTest;

using SwiftlockLockTest = SwiftlockTest;

TEST_F(SwiftlockLockTest, DepthNineGivesBestLessFiveAndDepthEightNoRecord)
{
    DeepenTo(8);
    const CTransaction tx = Payment(0);
    std::string strLog = txbuild::LoggedBy([&] { EXPECT_EQ(sl->CreateNewLock(tx), 0); });
    EXPECT_NE(strLog.find("CreateNewLock - Transaction not found / too new: 8 / " +
                          tx.GetHash().ToString()),
              std::string::npos);
    EXPECT_EQ(VoteCount(tx.GetHash()), -100);

    AddWorkBlocks(1);
    strLog = txbuild::LoggedBy([&] { EXPECT_EQ(sl->CreateNewLock(tx), BestHeightNow() - 5); });
    EXPECT_NE(strLog.find("CreateNewLock - New Transaction Lock " + tx.GetHash().ToString()),
              std::string::npos);
    CTransactionLock lock;
    ASSERT_TRUE(sl->FindLockRecord(tx.GetHash(), lock));
    EXPECT_EQ(lock.nExpireTime, GetUnixTime() + 1200);
    EXPECT_EQ(lock.nTimeoutTime, GetUnixTime() + 300);
    EXPECT_EQ(lock.VoteCount(), 0);
    // Any shallow input, not only the first, stops it.
    CTransaction txMixed = tx;
    txMixed.vin.push_back(CTxIn(COutPoint(txPurse.GetHash(), nPurseIndex)));
    EXPECT_EQ(sl->CreateNewLock(txMixed), 0);
}

TEST_F(SwiftlockLockTest, TwentiethVoteAtTheLockHeightCompletesIt)
{
    DeepenTo(9);
    const CTransaction tx = Payment(0);
    const uint256 hash = tx.GetHash();
    Send("txlreq", tx);
    ASSERT_TRUE(mempool.Contains(hash));
    const int32_t nHeight = BestHeightNow() - 5;
    ASSERT_EQ(VoteCount(hash), 0);
    EXPECT_TRUE(slContext.Announced(MSG_TXLOCK_REQUEST, hash));

    // Votes for other heights (of the masternodes that do not vote at the lock's) stay in the
    // record and never count.
    SendTopVotes(hash, nHeight, 19);
    for (int i = 0; i < sltest::MASTERNODES; i++) {
        if (masternodeMan.RankOf(Voter(i), nHeight, SWIFTLOCK_MIN_PROTOCOL, true) > 20)
            (void)Send("txlvote", Vote(i, hash, nHeight - 1));
    }
    EXPECT_EQ(VoteCount(hash), 19);
    CTransactionLock lock;
    ASSERT_TRUE(sl->FindLockRecord(hash, lock));
    EXPECT_EQ(lock.VoteCount(), 19);
    EXPECT_GT(lock.vVotes.size(), 19u);
    EXPECT_FALSE(Locked(vParticipants[0].vDenomCoins[0]));

    // A second vote of the same masternode, even for another height, is the same identifier.
    const int nFirst = AtRank(1, nHeight);
    CConsensusVote again = Vote(nFirst, hash, nHeight - 1);
    EXPECT_EQ(again.GetHash(), Vote(nFirst, hash, nHeight).GetHash());
    (void)Send("txlvote", again);
    EXPECT_EQ(VoteCount(hash), 19);

    const std::string strLog = Send("txlvote", Vote(AtRank(20, nHeight), hash, nHeight));
    EXPECT_EQ(VoteCount(hash), 20);
    uint256 txidLocked;
    EXPECT_TRUE(Locked(vParticipants[0].vDenomCoins[0], &txidLocked));
    EXPECT_EQ(txidLocked, hash);
    EXPECT_TRUE(
        slContext.Announced(MSG_TXLOCK_VOTE, Vote(AtRank(20, nHeight), hash, nHeight).GetHash()));
    EXPECT_EQ(strLog.find("conflicting"), std::string::npos);
}

TEST_F(SwiftlockLockTest, OnlyListedVotersOfTheTopThirtyCount)
{
    DeepenTo(9);
    const CTransaction tx = Payment(0);
    Send("txlreq", tx);
    const int32_t nHeight = BestHeightNow() - 5;

    // Rank 31 is refused, kept nowhere, and not asked for.
    const CConsensusVote vote31 = Vote(AtRank(31, nHeight), tx.GetHash(), nHeight);
    (void)Sent(pfrom);
    (void)Send("txlvote", vote31);
    CConsensusVote stored;
    EXPECT_FALSE(sl->FindLockVote(vote31.GetHash(), stored));
    EXPECT_EQ(sl->Sizes().nRefusedVotes, 1u);
    EXPECT_TRUE(SentOf(pfrom, "vmeg").empty());
    // Rank 30 counts.
    (void)Send("txlvote", Vote(AtRank(30, nHeight), tx.GetHash(), nHeight));
    EXPECT_EQ(VoteCount(tx.GetHash()), 1);

    // An unlisted voter is asked for, once, and its vote is not kept.
    const CSecretKey keyStranger = txbuild::Key(200);
    CConsensusVote stranger = Vote(0, tx.GetHash(), nHeight, &keyStranger);
    stranger.vinVoter = CTxIn(uint256("99" + std::string(62, '0')), 3);
    (void)Send("txlvote", stranger);
    const auto vAsked = SentOf(pfrom, "vmeg");
    ASSERT_EQ(vAsked.size(), 1u);
    EXPECT_EQ(vAsked[0], mixwire::HexOf(stranger.vinVoter));
    EXPECT_FALSE(sl->FindLockVote(stranger.GetHash(), stored));
    EXPECT_EQ(VoteCount(tx.GetHash()), 1);
}

TEST_F(SwiftlockLockTest, VotesBeforeTheRequestCountOnceItSetsTheHeight)
{
    DeepenTo(9);
    const CTransaction tx = Payment(0);
    const uint256 hash = tx.GetHash();
    const int32_t nHeight = BestHeightNow() - 5;
    std::string strLog = Send("txlvote", Vote(AtRank(1, nHeight), hash, nHeight));
    EXPECT_NE(
        strLog.find("Swiftlock::ProcessConsensusVote - New Transaction Lock " + hash.ToString()),
        std::string::npos);
    EXPECT_EQ(VoteCount(hash), -1);
    SendTopVotes(hash, nHeight, 19, 2);
    // A vote two blocks down, of a masternode in that height's top twenty that is none of the
    // 21 voting at the lock's: a vote's identifier leaves out the height, so any of those would
    // make this vote or the last one below a repeat, and the ranks move with the block hashes.
    int nOther = -1;
    for (int i = 0; i < sltest::MASTERNODES && nOther < 0; i++) {
        if (masternodeMan.RankOf(Voter(i), nHeight - 2, SWIFTLOCK_MIN_PROTOCOL, true) <= 20 &&
            masternodeMan.RankOf(Voter(i), nHeight, SWIFTLOCK_MIN_PROTOCOL, true) > 21)
            nOther = i;
    }
    ASSERT_GE(nOther, 0);
    const CConsensusVote voteOther = Vote(nOther, hash, nHeight - 2);
    (void)Send("txlvote", voteOther);
    CConsensusVote stored;
    EXPECT_TRUE(sl->FindLockVote(voteOther.GetHash(), stored));
    EXPECT_EQ(VoteCount(hash), -1);
    // The first vote of a masternode for an unknown transaction was announced.
    EXPECT_TRUE(
        slContext.Announced(MSG_TXLOCK_VOTE, Vote(AtRank(1, nHeight), hash, nHeight).GetHash()));

    // Nothing is shown locked before the request.
    EXPECT_EQ(GetSwiftlockDepth(hash), 0);
    EXPECT_FALSE(Locked(vParticipants[0].vDenomCoins[0]));

    // The request completes the voted lock: its inputs are locked on arrival, as by a 20th vote.
    strLog = Send("txlreq", tx);
    ASSERT_TRUE(mempool.Contains(hash));
    EXPECT_NE(strLog.find("request completes the voted lock " + hash.ToString()), std::string::npos)
        << strLog;
    EXPECT_EQ(VoteCount(hash), 20);
    EXPECT_EQ(GetSwiftlockDepth(hash), 10);
    uint256 txidLocked;
    ASSERT_TRUE(Locked(vParticipants[0].vDenomCoins[0], &txidLocked));
    EXPECT_EQ(txidLocked, hash);
    (void)Send("txlvote", Vote(AtRank(21, nHeight), hash, nHeight));
    EXPECT_EQ(VoteCount(hash), 21);

    // Another spend of the coin is refused by the pool and in a block.
    const CTransaction txOther = Payment(0, SWIFTLOCK_MIN_REQUEST_FEE, 31);
    mempool.Clear();
    {
        LOCK(cs_main);
        EXPECT_FALSE(AcceptToMemoryPool(mempool, txOther, true, nullptr));
    }
    CBlock block = WorkBlock(Tip(), {txOther});
    Seal(block);
    const CBlockIndexEntry* pentryTip = Tip();
    strLog = txbuild::LoggedBy([&] { EXPECT_FALSE(Process(block)); });
    EXPECT_NE(strLog.find("CheckBlock() : found conflicting transaction with transaction lock"),
              std::string::npos)
        << strLog;
    EXPECT_EQ(Tip(), pentryTip);
}

// A request the pool refuses keeps its inputs free, so its lock is never shown complete, whatever
// its votes: the votes came first and the request after, when the pool already held the
// transaction from a plain relay.
TEST_F(SwiftlockLockTest, VotedLockOfARefusedRequestIsNotShownComplete)
{
    DeepenTo(9);
    const CTransaction tx = Payment(0);
    const uint256 hash = tx.GetHash();
    const int32_t nHeight = BestHeightNow() - 5;
    {
        LOCK(cs_main);
        ASSERT_TRUE(AcceptToMemoryPool(mempool, tx, true, nullptr));
    }
    SendTopVotes(hash, nHeight, 20);
    EXPECT_EQ(VoteCount(hash), -1);
    const std::string strLog = Send("txlreq", tx);
    EXPECT_NE(strLog.find(": rejected " + hash.ToString()), std::string::npos) << strLog;
    CTransactionLock lock;
    ASSERT_TRUE(sl->FindLockRecord(hash, lock));
    EXPECT_EQ(lock.VoteCount(), 20);
    // Shown one short of complete: no locked depth for the wallet or the chain.
    EXPECT_EQ(VoteCount(hash), SWIFTLOCK_SIGNATURES_REQUIRED - 1);
    EXPECT_EQ(GetSwiftlockDepth(hash), 0);
    const CAnchoredTx wtx(tx);
    {
        LOCK(cs_main);
        EXPECT_EQ(wtx.GetChainDepth(true), 0);
    }
    EXPECT_FALSE(Locked(vParticipants[0].vDenomCoins[0]));
}

TEST_F(SwiftlockLockTest, LockForARequestNeverSeenAddsNoOutpoints)
{
    DeepenTo(9);
    const CTransaction tx = Payment(1);
    const int32_t nHeight = BestHeightNow() - 5;
    ASSERT_EQ(sl->CreateNewLock(tx), nHeight);  // a height, but no request
    SendTopVotes(tx.GetHash(), nHeight, 25);
    CTransactionLock lock;
    ASSERT_TRUE(sl->FindLockRecord(tx.GetHash(), lock));
    EXPECT_EQ(lock.VoteCount(), 25);
    // Its inputs are free, so it is not shown complete.
    EXPECT_EQ(VoteCount(tx.GetHash()), SWIFTLOCK_SIGNATURES_REQUIRED - 1);
    const CSwiftlockSizes sizes = sl->Sizes();
    EXPECT_EQ(sizes.nLockedOutpoints, 0u);
    EXPECT_EQ(sizes.nRequests, 0u);
}

TEST_F(SwiftlockLockTest, ConflictingCompleteLocksAreBothRemovedAtTheNextExpiry)
{
    DeepenTo(9);
    const CTransaction txA = Payment(0, SWIFTLOCK_MIN_REQUEST_FEE, 30);
    const CTransaction txB = Payment(0, SWIFTLOCK_MIN_REQUEST_FEE, 31);  // the same coin
    const int32_t nHeight = BestHeightNow() - 5;
    Send("txlreq", txA);
    SendTopVotes(txA.GetHash(), nHeight, 20);
    ASSERT_TRUE(Locked(vParticipants[0].vDenomCoins[0]));

    // The wallet's own request enters without the memory pool.
    sl->EnterLockRequest(txB);
    std::string strLog;
    for (int r = 1; r <= 20; r++)
        strLog += Send("txlvote", Vote(AtRank(r, nHeight), txB.GetHash(), nHeight));
    EXPECT_NE(strLog.find("Swiftlock::CheckForConflictingLocks - found two complete conflicting "
                          "locks - removing both. " +
                          txB.GetHash().ToString() + " " + txA.GetHash().ToString()),
              std::string::npos);
    uint256 txid;
    ASSERT_TRUE(Locked(vParticipants[0].vDenomCoins[0], &txid));
    EXPECT_EQ(txid, txA.GetHash());

    // Not in the same second; at the next run both go with their requests and votes.
    sl->ExpireTransactionLocks();
    EXPECT_EQ(sl->Sizes().nLocks, 2u);
    OverrideClockTime(GetUnixTime() + 60);
    strLog = txbuild::LoggedBy([&] { sl->ExpireTransactionLocks(); });
    EXPECT_NE(strLog.find("Removing old transaction lock " + txA.GetHash().ToString()),
              std::string::npos);
    const CSwiftlockSizes sizes = sl->Sizes();
    EXPECT_EQ(sizes.nLocks, 0u);
    EXPECT_EQ(sizes.nLockedOutpoints, 0u);
    EXPECT_EQ(sizes.nRequests, 0u);
    EXPECT_EQ(sizes.nVotes, 0u);
}

TEST_F(SwiftlockLockTest, LocalMasternodeVotesOnceWhenInTheTop)
{
    DeepenTo(9);
    const CTransaction tx = Payment(0);
    const int32_t nHeight = BestHeightNow() - 5;
    const int nLocal = AtRank(3, nHeight);
    slContext.fMasternode = true;
    slContext.vinLocal = Voter(nLocal);
    slContext.keyLocal = MasternodeKey(nLocal);
    Send("txlreq", tx);
    const uint256 id = Vote(nLocal, tx.GetHash(), nHeight).GetHash();
    CConsensusVote vote;
    ASSERT_TRUE(sl->FindLockVote(id, vote));
    EXPECT_EQ(vote.nBlockHeight, nHeight);
    EXPECT_TRUE(vote.SignatureValid());
    EXPECT_TRUE(slContext.Announced(MSG_TXLOCK_VOTE, id));
    // The own vote is not in the own record.
    EXPECT_EQ(VoteCount(tx.GetHash()), 0);

    // Ranked 31st it does not vote; a wrong key makes no vote either.
    const CTransaction tx2 = Payment(1);
    slContext.vinLocal = Voter(AtRank(31, nHeight));
    slContext.keyLocal = MasternodeKey(AtRank(31, nHeight));
    Send("txlreq", tx2);
    slContext.vinLocal = Voter(AtRank(1, nHeight));
    slContext.keyLocal = txbuild::Key(201);
    const std::string strLog = txbuild::LoggedBy([&] { sl->DoConsensusVote(tx2, nHeight); });
    EXPECT_NE(strLog.find("Swiftlock::DoConsensusVote - Signature invalid"), std::string::npos);
    EXPECT_EQ(sl->Sizes().nVotes, 1u);
}

}  // namespace
