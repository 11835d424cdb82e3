// The mixing context's seam implementations forward to the pool, Swiftlock and broadcast store
// they were made with (not the node's globals): inventory of the three mixing types is found and
// served under its own command, other types are not the mixing code's; the chain's questions
// reach the store and the lock records; the peer commands reach the pool and the broadcast
// handler.
#include <gtest/gtest.h>

#include <ios>

#include "mixing/mixingcontext.h"
#include "mixing/veilmixbroadcast.h"
#include "net/protocol.h"
#include "swiftlockfixture.h"

namespace {

class MixingContextTest : public sltest::SwiftlockTest
{
protected:
    CVeilmixBroadcastMap broadcasts;
};

TEST_F(MixingContextTest, InventoryOfTheMixingTypesComesFromItsOwnObjects)
{
    CVeilmixBroadcastTx broadcast;
    broadcast.tx = Payment(1);
    broadcast.sigTime = 77;
    const uint256 hashBroadcast = broadcast.tx.GetHash();
    ASSERT_TRUE(broadcasts.Insert(hashBroadcast, broadcast, GetUnixTime()));
    const CTransaction txRequest = Payment(0);
    sl->EnterLockRequest(txRequest);
    const int32_t nHeight = BestHeightNow() - 5;
    const CConsensusVote vote = Vote(AtRank(1, nHeight), Payment(2).GetHash(), nHeight);
    (void)Send("txlvote", vote);

    CMixingContext context(*pool, *sl, broadcasts);
    const CVeilmixPeerHooks& hooks = context.PeerHooks();
    struct Case
    {
        CInv inv;
        bool fMixing;
        const char* pszServedAs;  // null when nothing is stored
    };
    const Case cases[] = {
        {CInv(MSG_MIXING_BROADCAST_TX, hashBroadcast), true, "vmtx"},
        {CInv(MSG_MIXING_BROADCAST_TX, txRequest.GetHash()), true, nullptr},
        {CInv(MSG_TXLOCK_REQUEST, txRequest.GetHash()), true, "txlreq"},
        {CInv(MSG_TXLOCK_REQUEST, hashBroadcast), true, nullptr},
        {CInv(MSG_TXLOCK_VOTE, vote.GetHash()), true, "txlvote"},
        {CInv(MSG_TXLOCK_VOTE, txRequest.GetHash()), true, nullptr},
        // Stored under that hash for another type: not the mixing code's to answer.
        {CInv(MSG_TX, hashBroadcast), false, nullptr},
        {CInv(MSG_SPORK, vote.GetHash()), false, nullptr},
    };
    CNode* pto = vParticipants[2].pnode;
    LOCK(cs_main);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inv.ToString());
        EXPECT_EQ(CVeilmixPeerHooks::IsMixingItem(c.inv), c.fMixing);
        EXPECT_EQ(hooks.HaveItem(c.inv), c.pszServedAs != nullptr);
        mixtest::SentList vSent;
        (void)SentOf(pto, "", &vSent);  // empties the queue
        EXPECT_EQ(hooks.ServeItem(pto, c.inv), c.pszServedAs != nullptr);
        (void)SentOf(pto, "", &vSent);
        ASSERT_EQ(vSent.size(), c.pszServedAs ? 1u : 0u);
        if (c.pszServedAs) {
            EXPECT_EQ(vSent[0].first, c.pszServedAs);
        }
    }
    // The served broadcast is the stored one, byte for byte.
    ASSERT_TRUE(hooks.ServeItem(pto, CInv(MSG_MIXING_BROADCAST_TX, hashBroadcast)));
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << broadcast;
    const auto vServed = SentOf(pto, "vmtx");
    ASSERT_EQ(vServed.size(), 1u);
    EXPECT_EQ(vServed[0], EncodeHex(std::vector<unsigned char>(ss.begin(), ss.end())));
}

TEST_F(MixingContextTest, ChainQuestionsAndCommandsReachItsOwnObjects)
{
    CMixingContext context(*pool, *sl, broadcasts);
    CMixingServices& services = context.Services();
    const CTransaction txRequest = Payment(0);
    CVeilmixBroadcastTx broadcast;
    ASSERT_TRUE(broadcasts.Insert(txRequest.GetHash(), broadcast, GetUnixTime()));
    EXPECT_TRUE(services.IsMixingBroadcast(txRequest.GetHash()));
    EXPECT_FALSE(mapVeilmixBroadcastTxes.Contains(txRequest.GetHash()));
    broadcasts.Erase(txRequest.GetHash());
    EXPECT_FALSE(services.IsMixingBroadcast(txRequest.GetHash()));

    int nVotes = 0;
    int64_t nTimeout = 0;
    EXPECT_FALSE(services.FindTransactionLock(txRequest.GetHash(), nVotes, nTimeout));
    services.EnterLockRequest(txRequest);
    EXPECT_TRUE(sl->HaveLockRequest(txRequest.GetHash()));
    // The record's answers are Swiftlock's own.
    int nVotesThere = 0;
    int64_t nTimeoutThere = 0;
    EXPECT_EQ(services.FindTransactionLock(txRequest.GetHash(), nVotes, nTimeout),
              sl->FindTransactionLock(txRequest.GetHash(), nVotesThere, nTimeoutThere));
    EXPECT_EQ(nVotes, nVotesThere);
    EXPECT_EQ(nTimeout, nTimeoutThere);
    uint256 txid;
    EXPECT_EQ(services.FindLockedInput(txRequest.vin[0].prevout, txid),
              Locked(txRequest.vin[0].prevout));
    EXPECT_EQ(services.CompletedLockCount(), sl->CompletedLockCount());

    // The pool's handler reads "vmq" (a short payload throws); others are left alone.
    CDataStream empty(SerTypeNetwork, ProtocolVersion);
    EXPECT_NO_THROW(context.HandlePoolMessages(pfrom, "vmr", empty));
    EXPECT_THROW(context.HandlePoolMessages(pfrom, "vmq", empty), std::ios_base::failure);
    EXPECT_THROW(context.HandleBroadcastMessage(pfrom, "vmtx", empty), std::ios_base::failure);
}

}  // namespace
