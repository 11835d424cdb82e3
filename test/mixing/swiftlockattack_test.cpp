// What peers can do to the instant locks: forge a vote ahead of the genuine one, send another
// wallet's coin as a lock request, flood votes and refused requests; and the lifetime of every
// entry under the override clock, before and after 2038.
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "support/masternodetestpeer.h"
#include "swiftlockfixture.h"
#include "validation/mempool.h"
#include "validation/txadmission.h"

namespace {

using sltest::SwiftlockTest;

class SwiftlockAttackTest : public SwiftlockTest
{
protected:
    // A request spending an output no node knows (it passes the form rules, the pool refuses it).
    static CTransaction UnknownSpend(uint32_t n)
    {
        return txbuild::Spend({COutPoint(uint256("ee" + std::string(62, '7')), n)},
                              {CTxOut(COIN, txbuild::PayToKeyHash(txbuild::Key(9)))}, 1700000000);
    }
    // The id of a transaction nobody requested. Ids of a hash's look: the identifier is a sum, so
    // neighbouring numbers would collide across collaterals of one transaction.
    static uint256 Unrequested(int n)
    {
        const std::string str = "unrequested" + std::to_string(n);
        return DoubleSha256(str.begin(), str.end());
    }
    // The list's records seen now, as after a clock jump.
    static void SeenNow()
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        for (CMasternodeEntry& entry : CMasternodeTestPeer::Entries(masternodeMan))
            entry.nLastSeen = GetUnixTime();
    }
};

TEST_F(SwiftlockAttackTest, ForgedVoteAheadOfTheGenuineOneDoesNotBlockIt)
{
    DeepenTo(9);
    const CTransaction tx = Payment(0);
    Send("txlreq", tx);
    const int32_t nHeight = BestHeightNow() - 5;
    const int nFirst = AtRank(1, nHeight);
    const CSecretKey keyForger = txbuild::Key(202);
    const CConsensusVote forged = Vote(nFirst, tx.GetHash(), nHeight, &keyForger);
    const CConsensusVote genuine = Vote(nFirst, tx.GetHash(), nHeight);
    ASSERT_EQ(forged.GetHash(), genuine.GetHash());

    const std::string strLog = Send("txlvote", forged);
    EXPECT_NE(strLog.find("Swiftlock::ProcessConsensusVote - Signature invalid"),
              std::string::npos);
    CConsensusVote stored;
    // Not stored, so the identifier can still be fetched from another peer.
    EXPECT_FALSE(sl->FindLockVote(genuine.GetHash(), stored));
    EXPECT_FALSE(slContext.Announced(MSG_TXLOCK_VOTE, genuine.GetHash()));
    // The same forgery again is not checked again.
    EXPECT_EQ(Send("txlvote", forged).find("Signature invalid"), std::string::npos);

    (void)Send("txlvote", genuine);
    ASSERT_TRUE(sl->FindLockVote(genuine.GetHash(), stored));
    EXPECT_EQ(stored.vchSig, genuine.vchSig);
    SendTopVotes(tx.GetHash(), nHeight, 19, 2);
    EXPECT_EQ(VoteCount(tx.GetHash()), 20);
    uint256 txid;
    EXPECT_TRUE(sl->FindLockedInput(vParticipants[0].vDenomCoins[0], txid));
}

TEST_F(SwiftlockAttackTest, RefusedDoubleSpendOfAnotherWalletsCoinLocksNothing)
{
    DeepenTo(9);
    // The attacker's spend of participant 0's coin, signed with the attacker's key.
    const mixtest::Participant& owner = vParticipants[0];
    CTransaction txTheft = txbuild::Spend(
        {owner.vDenomCoins[0]},
        {CTxOut(ONE - SWIFTLOCK_MIN_REQUEST_FEE, txbuild::PayToKeyHash(txbuild::Key(203)))},
        static_cast<uint32_t>(GetUnixTime()));
    txTheft.vin[0].scriptSig = CScript() << std::vector<unsigned char>(71, 0x30)
                                         << txbuild::Key(203).GetPubKey();
    std::string strLog = Send("txlreq", txTheft);
    EXPECT_NE(strLog.find(": rejected " + txTheft.GetHash().ToString()), std::string::npos);
    EXPECT_FALSE(mempool.Contains(txTheft.GetHash()));
    EXPECT_FALSE(slContext.Announced(MSG_TXLOCK_REQUEST, txTheft.GetHash()));
    EXPECT_TRUE(sl->HaveLockRequest(txTheft.GetHash()));
    EXPECT_EQ(sl->Sizes().nLockedOutpoints, 0u);

    // Even a complete lock for it locks nothing.
    const int32_t nHeight = BestHeightNow() - 5;
    strLog.clear();
    for (int r = 1; r <= 20; r++)
        strLog += Send("txlvote", Vote(AtRank(r, nHeight), txTheft.GetHash(), nHeight));
    CTransactionLock lock;
    ASSERT_TRUE(sl->FindLockRecord(txTheft.GetHash(), lock));
    EXPECT_EQ(lock.VoteCount(), 20);
    // On free inputs it is not shown complete either.
    EXPECT_EQ(VoteCount(txTheft.GetHash()), SWIFTLOCK_SIGNATURES_REQUIRED - 1);
    EXPECT_NE(strLog.find("lock complete for a refused request " + txTheft.GetHash().ToString()),
              std::string::npos);
    EXPECT_EQ(sl->Sizes().nLockedOutpoints, 0u);

    // The owner's real spend enters the pool and a block.
    const CTransaction txOwner = Payment(0);
    {
        LOCK(cs_main);
        ASSERT_TRUE(AcceptToMemoryPool(mempool, txOwner, true, nullptr));
    }
    const CBlockIndexEntry* pentry = AddWorkBlock({txOwner});
    ASSERT_NE(pentry, nullptr);
    EXPECT_EQ(Tip(), pentry);
    EXPECT_EQ(InputConfirmationDepth(CTxIn(COutPoint(txOwner.GetHash(), 0))), 0);
}

TEST_F(SwiftlockAttackTest, FloodsOfRefusedRequestsAndUnknownVotesStayWithinTheCaps)
{
    DeepenTo(9);
    const uint32_t nRequests = SWIFTLOCK_MAX_REJECTED_REQUESTS + 50;
    for (uint32_t n = 0; n < nRequests; n++)
        (void)Send("txlreq", UnknownSpend(n));
    CSwiftlockSizes sizes = sl->Sizes();
    EXPECT_EQ(sizes.nRejectedRequests, SWIFTLOCK_MAX_REJECTED_REQUESTS);
    EXPECT_EQ(sizes.nLocks, 0u);  // unknown inputs have no depth
    EXPECT_FALSE(sl->HaveLockRequest(UnknownSpend(0).GetHash()));
    EXPECT_TRUE(sl->HaveLockRequest(UnknownSpend(nRequests - 1).GetHash()));

    // 100,000 valid votes of the top 30 for transactions nobody requested.
    const int32_t nHeight = BestHeightNow() - 5;
    std::vector<int> vTop;
    for (int r = 1; r <= 30; r++)
        vTop.push_back(AtRank(r, nHeight));
    for (int n = 0; n < 100000; n++) {
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        ss << Vote(vTop[n % 30], Unrequested(n / 30), nHeight);
        sl->ProcessMessage(pfrom, "txlvote", ss);
    }
    sizes = sl->Sizes();
    EXPECT_LE(sizes.nVotes, SWIFTLOCK_MAX_VOTES);
    EXPECT_GE(sizes.nVotes, SWIFTLOCK_MAX_VOTES - 30);
    EXPECT_LE(sizes.nLocks, SWIFTLOCK_MAX_LOCKS);
    EXPECT_LE(sizes.nUnknownVoteTimes, 30u);
    // The newest are kept, the oldest went with their records.
    EXPECT_EQ(VoteCount(Unrequested(99999 / 30)), -1);
    EXPECT_EQ(VoteCount(Unrequested(0)), -100);

    // A real request still locks at the cap.
    const CTransaction tx = Payment(0);
    Send("txlreq", tx);
    SendTopVotes(tx.GetHash(), nHeight, 20);
    EXPECT_EQ(VoteCount(tx.GetHash()), 20);
    uint256 txid;
    EXPECT_TRUE(sl->FindLockedInput(vParticipants[0].vDenomCoins[0], txid));
    EXPECT_LE(sl->Sizes().nVotes, SWIFTLOCK_MAX_VOTES);

    // Lock records: requests take the place of vote-only records, then find none.
    const CTransaction txBase = Payment(1);
    size_t nMade = 0;
    for (uint32_t n = 0; n < SWIFTLOCK_MAX_LOCKS + 10; n++) {
        CTransaction txMore = txBase;
        txMore.nTime = n;
        nMade += sl->CreateNewLock(txMore) != 0 ? 1 : 0;
    }
    sizes = sl->Sizes();
    EXPECT_EQ(sizes.nLocks, SWIFTLOCK_MAX_LOCKS);
    EXPECT_EQ(nMade, SWIFTLOCK_MAX_LOCKS - 1);  // the real lock keeps its place
    EXPECT_EQ(VoteCount(tx.GetHash()), 20);
}

// Votes in the name of a collateral nobody listed are refused without a ranking, which would
// test every listed collateral; a listed voter's vote is ranked once.
TEST_F(SwiftlockAttackTest, AnUnlistedVotersVotesAreNotRanked)
{
    DeepenTo(9);
    const int32_t nHeight = BestHeightNow() - 5;
    const CTxIn vinUnlisted(COutPoint(uint256("ab" + std::string(62, '3')), 0));
    slContext.nRankings = 0;
    for (int n = 0; n < 50; n++) {
        CConsensusVote vote = Vote(AtRank(1, nHeight), Unrequested(n), nHeight - n % 5);
        vote.vinVoter = vinUnlisted;
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        ss << vote;
        sl->ProcessMessage(pfrom, "txlvote", ss);
        EXPECT_EQ(VoteCount(Unrequested(n)), -100);
    }
    EXPECT_EQ(slContext.nRankings, 0);
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << Vote(AtRank(1, nHeight), Unrequested(50), nHeight);
    sl->ProcessMessage(pfrom, "txlvote", ss);
    EXPECT_EQ(slContext.nRankings, 1);
    EXPECT_EQ(VoteCount(Unrequested(50)), -1);
}

TEST_F(SwiftlockAttackTest, EverythingExpiresAfterItsLifetimeBeforeAndAfter2038)
{
    DeepenTo(9);
    const int64_t vStarts[] = {GetUnixTime(), int64_t(2200000000)};
    for (size_t i = 0; i < 2; i++) {
        const int64_t nStart = vStarts[i];
        OverrideClockTime(nStart);
        SeenNow();
        sl->Clear();
        const CTransaction tx = Payment(i);
        const int32_t nHeight = BestHeightNow() - 5;
        ASSERT_NE(Send("txlreq", tx).find(": accepted"), std::string::npos) << nStart;
        SendTopVotes(tx.GetHash(), nHeight, 20);
        (void)Send("txlreq", UnknownSpend(1));  // refused, no record
        (void)Send("txlvote", Vote(AtRank(1, nHeight), uint256(uint64_t(5)), nHeight));
        CSecretKey keyForger = txbuild::Key(204);
        (void)Send("txlvote", Vote(AtRank(25, nHeight), tx.GetHash(), nHeight - 1, &keyForger));
        int nVotes = 0;
        int64_t nTimeout = 0;
        ASSERT_TRUE(sl->FindTransactionLock(tx.GetHash(), nVotes, nTimeout));
        EXPECT_EQ(nTimeout, nStart + 300);

        OverrideClockTime(nStart + 1200);
        SeenNow();
        sl->ExpireTransactionLocks();
        CSwiftlockSizes sizes = sl->Sizes();
        EXPECT_EQ(sizes.nLocks, 2u) << nStart;
        EXPECT_EQ(sizes.nLockedOutpoints, 1u);
        EXPECT_EQ(sizes.nRejectedRequests, 1u);
        EXPECT_EQ(sizes.nRefusedVotes, 1u);
        // The unknown-vote entries are past by now.
        EXPECT_EQ(sizes.nUnknownVoteTimes, 0u);

        OverrideClockTime(nStart + 1201);
        sl->ExpireTransactionLocks();
        sizes = sl->Sizes();
        EXPECT_EQ(sizes.nLocks, 0u) << nStart;
        EXPECT_EQ(sizes.nLockedOutpoints, 0u);
        EXPECT_EQ(sizes.nRequests, 0u);
        EXPECT_EQ(sizes.nRejectedRequests, 0u);
        EXPECT_EQ(sizes.nVotes, 0u);
        EXPECT_EQ(sizes.nRefusedVotes, 0u);
        // The request is new again.
        Send("txlreq", tx);
        EXPECT_TRUE(sl->HaveLockRequest(tx.GetHash()));
    }
}

TEST_F(SwiftlockAttackTest, ExpiryWithoutABestBlockRemovesNothing)
{
    DeepenTo(9);
    const CTransaction tx = Payment(0);
    ASSERT_NE(sl->CreateNewLock(tx), 0);
    OverrideClockTime(GetUnixTime() + 5000);
    {
        LOCK(cs_main);
        CBlockIndexEntry* pentrySaved = pentryBest;
        pentryBest = nullptr;
        sl->ExpireTransactionLocks();
        pentryBest = pentrySaved;
    }
    EXPECT_EQ(sl->Sizes().nLocks, 1u);
}

}  // namespace
