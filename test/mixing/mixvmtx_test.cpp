// "vmtx" from a peer: a listed masternode's signed joint transaction enters the memory pool
// without fees, once per accepted queue announcement; an unlisted one's is an ordinary
// transaction; a bad signature is logged and dropped; a known one is not looked at again; one
// that scores its sender is passed on to nobody.
#include <gtest/gtest.h>

#include "mixfixture.h"
#include "support/masternodetestpeer.h"
#include "util/options.h"
#include "validation/mempool.h"

namespace {

using mixtest::MixingPoolTest;
using mixwire::Quoted;

class MixingBroadcastTest : public MixingPoolTest
{
protected:
    // Participant i's first coin to a fresh output, less nFee, signed.
    CTransaction Payment(size_t i, int64_t nFee) const
    {
        const mixtest::Participant& p = vParticipants[i];
        CTransaction tx =
            txbuild::Spend({p.vDenomCoins[0]}, {CTxOut(ONE - nFee, EntryOutput(i).scriptPubKey)},
                           static_cast<uint32_t>(GetUnixTime()));
        txbuild::SignAll(tx, {&p.txFunding});
        return tx;
    }

    std::string BroadcastHex(const CTransaction& tx, const CTxIn& vin,
                             const std::string& strSecret = mixtest::MASTERNODE_SECRET) const
    {
        return mixwire::Reference("{\"kind\": \"vmtx\", \"tx\": " + mixwire::TxJson(tx) +
                                  ", \"vin\": " + mixwire::InJson(vin) +
                                  ", \"sigtime\": " + std::to_string(GetUnixTime()) +
                                  ", \"secret\": " + Quoted(strSecret) + "}")
            .at("payload");
    }

    std::string Receive(const std::string& strHex)
    {
        CDataStream ss = mnwire::StreamOf(strHex);
        return txbuild::LoggedBy([&] { ProcessMixingBroadcast(vParticipants[0].pnode, ss); });
    }

    void SetAllowed(bool fAllowed)
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::Lookup(masternodeMan, context.vinLocal)->fAllowFreeTx = fAllowed;
    }
    bool Allowed() const
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        return CMasternodeTestPeer::Lookup(masternodeMan, context.vinLocal)->fAllowFreeTx;
    }

    static bool Announced(CNode* pnode, const uint256& hash)
    {
        LOCK(pnode->cs_inventory);
        const CInv inv(MSG_MIXING_BROADCAST_TX, hash);
        return std::find(pnode->vInventoryQueue.begin(), pnode->vInventoryQueue.end(), inv) !=
               pnode->vInventoryQueue.end();
    }
};

TEST_F(MixingBroadcastTest, ListedAllowedSignedOnceWithoutFees)
{
    const CTransaction txFree = Payment(0, 0);
    const uint256 hash = txFree.GetHash();
    const std::string strOtherSecret =
        "2222222222222222222222222222222222222222222222222222222222222222";

    // A listed masternode that no queue announcement allowed a free transaction.
    SetAllowed(false);
    fDebugLogging = true;
    std::string strLog = Receive(BroadcastHex(txFree, context.vinLocal));
    fDebugLogging = false;
    EXPECT_NE(
        strLog.find("vmtx: Masternode sending too many transactions " + hash.ToString() + "\n"),
        std::string::npos)
        << strLog;
    EXPECT_FALSE(mempool.Contains(hash));

    // Allowed, but signed by another key.
    SetAllowed(true);
    strLog = Receive(BroadcastHex(txFree, context.vinLocal, strOtherSecret));
    EXPECT_NE(strLog.find("vmtx: Got bad masternode address signature " +
                          context.vinLocal.ToString() + " \n"),
              std::string::npos)
        << strLog;
    EXPECT_TRUE(Allowed());
    EXPECT_FALSE(mempool.Contains(hash));
    EXPECT_FALSE(Announced(vParticipants[1].pnode, hash));

    // Allowed and signed: taken without its fee, the allowance used, the item announced.
    strLog = Receive(BroadcastHex(txFree, context.vinLocal));
    EXPECT_NE(strLog.find("vmtx: Got Masternode transaction " + hash.ToString() + "\n"),
              std::string::npos)
        << strLog;
    EXPECT_TRUE(mempool.Contains(hash));
    EXPECT_FALSE(Allowed());
    EXPECT_TRUE(mapVeilmixBroadcastTxes.Contains(hash));
    EXPECT_TRUE(Announced(vParticipants[1].pnode, hash));

    // The same one again is known: nothing is looked at.
    EXPECT_EQ(Receive(BroadcastHex(txFree, context.vinLocal)), "");

    // A second transaction of that masternode: refused until its next announcement.
    const CTransaction txSecond = Payment(1, 0);
    SetAllowed(false);
    (void)Receive(BroadcastHex(txSecond, context.vinLocal));
    EXPECT_FALSE(mempool.Contains(txSecond.GetHash()));
    EXPECT_FALSE(mapVeilmixBroadcastTxes.Contains(txSecond.GetHash()));
}

// A listed masternode's transaction that the pool scores its sender for is kept and announced
// by nobody: every peer fetching it would score this node the same.
TEST_F(MixingBroadcastTest, AScoredTransactionIsNeitherKeptNorAnnounced)
{
    {
        LOCK(cs_main);
        InitNodeChainState(vParticipants[0].pnode->id, "p0");
    }
    SetAllowed(true);
    const CTransaction tx =
        txbuild::Spend({vParticipants[0].vDenomCoins[0]}, {CTxOut(-1, EntryOutput(0).scriptPubKey)},
                       static_cast<uint32_t>(GetUnixTime()));
    const uint256 hash = tx.GetHash();
    (void)Receive(BroadcastHex(tx, context.vinLocal));
    EXPECT_EQ(Score(vParticipants[0].pnode), 100);
    EXPECT_FALSE(mempool.Contains(hash));
    EXPECT_FALSE(mapVeilmixBroadcastTxes.Contains(hash));
    EXPECT_FALSE(Announced(vParticipants[1].pnode, hash));
}

TEST_F(MixingBroadcastTest, UnlistedMasternodeMeansAnOrdinaryTransaction)
{
    // The free-relay limiter lets one free transaction through, then refuses.
    SetOption("-limitfreerelay", "0");
    const CTxIn vinUnlisted(COutPoint(uint256(std::string(64, '9')), 3));
    const CTransaction txFirst = Payment(0, 0);
    (void)Receive(BroadcastHex(txFirst, vinUnlisted));
    EXPECT_TRUE(mempool.Contains(txFirst.GetHash()));
    EXPECT_FALSE(mapVeilmixBroadcastTxes.Contains(txFirst.GetHash()));
    // An unlisted one is held to the fee rules and refused; its item is announced all the same.
    const CTransaction txSecond = Payment(1, 0);
    (void)Receive(BroadcastHex(txSecond, vinUnlisted));
    EXPECT_FALSE(mempool.Contains(txSecond.GetHash()));
    EXPECT_TRUE(Announced(vParticipants[1].pnode, txSecond.GetHash()));
    // The listed masternode's passes the limiter: its fees are not looked at.
    SetAllowed(true);
    const CTransaction txListed = Payment(2, 0);
    (void)Receive(BroadcastHex(txListed, context.vinLocal));
    EXPECT_TRUE(mempool.Contains(txListed.GetHash()));
    // An unlisted one that pays its fee is admitted like any transaction.
    const mixtest::Participant& p1 = vParticipants[1];
    CTransaction txPaid =
        txbuild::Spend({p1.vDenomCoins[1]}, {CTxOut(ONE - COIN / 100, EntryOutput(1).scriptPubKey)},
                       static_cast<uint32_t>(GetUnixTime()));
    txbuild::SignAll(txPaid, {&p1.txFunding});
    (void)Receive(BroadcastHex(txPaid, vinUnlisted));
    EXPECT_TRUE(mempool.Contains(txPaid.GetHash()));
    SetOption("-limitfreerelay", "15");
}

}  // namespace
