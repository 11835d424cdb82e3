// The masternode code's seam implementations: the chain's questions answered from the list and
// the payment winners the context was made with, and the inventory items of types 6 and 7 looked
// up and served from its sporks and winners, every other type left to others.
#include <gtest/gtest.h>

#include <cstring>

#include "masternode/masternodecontext.h"
#include "masternode/masternodepayments.h"
#include "mnfixture.h"
#include "mnwire.h"
#include "net/node.h"
#include "net/protocol.h"
#include "support/masternodetestpeer.h"

namespace {

using mntest::MakeEntry;

// Puts a CMasternodeContext over a list, winners and sporks that the fixture itself owns and asks
// it questions through its two interfaces. ChainServices answers from the list and the stored
// votes; PeerHooks says whether an inventory item is held and queues it on a peer that has no
// socket. The tests fill the stores first, then ask, and TakeSent reads the queued bytes back so
// that the served command and payload can be compared. SetUp builds the chain first, because
// picking a winner needs the hash of a known block.
class MasternodeContextTest : public mntest::MasternodeTest
{
protected:
    void SetUp() override
    {
        MasternodeTest::SetUp();
        BuildChain(20);
    }

    // A listed masternode whose collateral key is pubkeyCollateral.
    void ListWinner()
    {
        CMasternodeEntry entry = MakeEntry(uint256(0x500), 1);
        entry.pubkey = pubkeyCollateral;
        ASSERT_TRUE(list.Add(entry));
    }

    // A vote for height 10 paying payee, stored as the winners' own.
    CPaymentWinnerVote StoreVote()
    {
        CPaymentWinnerVote vote;
        vote.nBlockHeight = 10;
        // The same outpoint that ListWinner lists, so the input PayeeForBlock gives back can be
        // compared with the listed one.
        vote.vin = CTxIn(uint256(0x500), 1);
        vote.payee = payee;
        EXPECT_TRUE(CMasternodeTestPeer::AddWinner(winners, vote));
        return vote;
    }

    // The one message queued on the peer: its command and payload; empty when none was.
    std::pair<std::string, std::vector<unsigned char>> TakeSent()
    {
        // The queue may hold a message in several buffers, so they are joined before parsing. The
        // header takes 24 bytes, with the command at offset 4 and the payload size at 16: a
        // 10-byte payload makes 34 bytes in all.
        std::vector<unsigned char> vAll;
        {
            LOCK(peer.cs_vSend);
            for (const auto& buf : peer.vSendQueue)
                vAll.insert(vAll.end(), buf.begin(), buf.end());
            // The size and offset are reset along with the queue, so the next case starts from an
            // empty one.
            peer.vSendQueue.clear();
            peer.nSendSize = 0;
            peer.nSendOffset = 0;
        }
        // Too short for a header: both halves come back empty, which is what a refused item is
        // compared with.
        if (vAll.size() < 24)
            return {};
        uint32_t nSize;
        std::memcpy(&nSize, &vAll[16], 4);
        EXPECT_EQ(vAll.size(), 24u + nSize) << "one message";
        // Going through c_str() cuts the zero padding of the 12-byte command field, so "mnw" and
        // nine zeros become "mnw".
        return {std::string(reinterpret_cast<const char*>(&vAll[4]), 12).c_str(),
                std::vector<unsigned char>(vAll.begin() + 24, vAll.end())};
    }

    template <typename T>
    static std::vector<unsigned char> Bytes(const T& item)
    {
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        ss << item;
        return std::vector<unsigned char>(ss.begin(), ss.end());
    }

    const CPubKey pubkeyCollateral{std::vector<unsigned char>(33, 0x02)};
    const CScript payee = CScript() << OP_TRUE;
    CMasternodeMan list;
    CMasternodePayments winners;
    CSporkManager sporks;
    // Declared after the three stores, since members are initialised in order of declaration and
    // this one is made from them.
    CMasternodeContext context{list, winners, sporks};
    CNode peer{INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true};
};

TEST_F(MasternodeContextTest, ChainQuestionsAreAnsweredFromItsListAndWinners)
{
    CMasternodeServices& services = context.ChainServices();
    ListWinner();
    const CTxIn vinListed(uint256(0x500), 1);
    LOCK(cs_main);

    CPubKey pubkey;
    // The arguments that matter here are height 10, which the chain has, and minimum protocol 0,
    // which lets the one listed record through.
    EXPECT_TRUE(services.CurrentWinnerKey(1, 10, 0, pubkey));
    EXPECT_EQ(pubkey, pubkeyCollateral);
    EXPECT_FALSE(services.CurrentWinnerKey(1, 10, 95606, pubkey)) << "none of that protocol";
    EXPECT_FALSE(services.CurrentWinnerKey(1, 30, 0, pubkey)) << "unknown block";

    EXPECT_TRUE(services.SetLastPaid(vinListed, NOW - 5));
    EXPECT_FALSE(services.SetLastPaid(CTxIn(uint256(0x501), 1), NOW - 5));
    {
        // A copy renews the time, so it is read in place.
        LOCK(CMasternodeTestPeer::ListLock(list));
        ASSERT_NE(CMasternodeTestPeer::Lookup(list, vinListed), nullptr);
        EXPECT_EQ(CMasternodeTestPeer::Lookup(list, vinListed)->nLastPaidTime, NOW - 5);
    }
    // The node's own list is not the one asked.
    EXPECT_EQ(masternodeMan.Size(), 0);
    // The same question put to a context over the empty global list finds no winner, so the answer
    // depends on the list passed in.
    CPubKey pubkeyNode;
    EXPECT_FALSE(CMasternodeContext(masternodeMan, winners, sporks)
                     .ChainServices()
                     .CurrentWinnerKey(1, 10, 0, pubkeyNode));

    CScript payeeFound;
    CTxIn vinFound;
    // Asked before a vote is stored, so the later success at height 10 comes from the vote and not
    // from the listed record.
    EXPECT_FALSE(services.PayeeForBlock(10, payeeFound, vinFound));
    (void)StoreVote();
    EXPECT_TRUE(services.PayeeForBlock(10, payeeFound, vinFound));
    EXPECT_EQ(payeeFound, payee);
    EXPECT_EQ(vinFound, vinListed);
    EXPECT_FALSE(services.PayeeForBlock(11, payeeFound, vinFound));
}

TEST_F(MasternodeContextTest, PeerHooksServeItsSporksAndVotesAndNoOtherType)
{
    const mnwire::TestKey key = mnwire::MakeTestKey(mnwire::SECRET_A);
    std::string strError;
    ASSERT_TRUE(sporks.SetPublicKeyText(key.strPubKeyHex, strError)) << strError;
    ASSERT_TRUE(sporks.SetPrivKey(key.strWif));
    ASSERT_TRUE(sporks.BroadcastSpork(10001, 5));
    CSignedSpork spork;
    ASSERT_TRUE(sporks.StoredSpork(10001, spork));
    const CPaymentWinnerVote vote = StoreVote();
    const uint256 hashSpork = spork.GetHash();
    const uint256 hashVote = vote.GetHash();
    // The cases below ask for each hash under the other's type, which would prove nothing if the
    // two were equal.
    ASSERT_NE(hashSpork, hashVote);

    // Both the type and the hash must match: a stored hash is still refused under the wrong type.
    const struct
    {
        const char* pszCase;
        CInv inv;
        const char* pszCommand;  // what it is served as; null when it is not stored here
        std::vector<unsigned char> vPayload;
    } cases[] = {
        {"stored spork", CInv(MSG_SPORK, hashSpork), "spork", Bytes(spork)},
        {"stored vote", CInv(MSG_MASTERNODE_WINNER, hashVote), "mnw", Bytes(vote)},
        {"a vote's hash as a spork", CInv(MSG_SPORK, hashVote), nullptr, {}},
        {"a spork's hash as a vote", CInv(MSG_MASTERNODE_WINNER, hashSpork), nullptr, {}},
        {"unknown vote", CInv(MSG_MASTERNODE_WINNER, uint256(7)), nullptr, {}},
        {"transaction", CInv(MSG_TX, hashSpork), nullptr, {}},
        {"lock vote", CInv(MSG_TXLOCK_VOTE, hashVote), nullptr, {}},
        {"mixing broadcast", CInv(MSG_MIXING_BROADCAST_TX, hashSpork), nullptr, {}},
    };
    const CPeerMessageHooks& hooks = context.PeerHooks();
    LOCK(cs_main);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // Handles looks at the type alone: the unknown vote is of a handled type, yet HaveItem and
        // ServeItem must refuse it.
        EXPECT_EQ(CMasternodePeerHooks::Handles(c.inv.type),
                  c.inv.type == MSG_SPORK || c.inv.type == MSG_MASTERNODE_WINNER);
        EXPECT_EQ(hooks.HaveItem(c.inv), c.pszCommand != nullptr);
        EXPECT_EQ(hooks.ServeItem(&peer, c.inv), c.pszCommand != nullptr);
        // Taken for refused items too, to show that nothing was queued for them.
        const auto sent = TakeSent();
        EXPECT_EQ(sent.first, c.pszCommand ? c.pszCommand : "");
        EXPECT_EQ(sent.second, c.vPayload);
    }
}

}  // namespace
