// Relay: inventory to every peer, instant-lock requests at once to those that want them.
#include "net/relay.h"

#include <gtest/gtest.h>

#include "net/net.h"
#include "net/peer_test_util.h"

namespace {

// Checks which peers a broadcast reaches and in which queue it lands. The fixture places peers
// without a socket in the shared vNodes list, and the tests call the relay functions and then read
// the queues of each peer. Announcements collect in vInventoryQueue, while lock requests go
// straight into vSendQueue as complete messages.
class RelayTest : public peertest::NetworkStateTest
{
protected:
    CNode* AddPeer(const char* pszAddr, bool fWantsTx, bool fHandshakeDone = true)
    {
        CNode* pnode = new CNode(INVALID_SOCKET, CPeerAddress(CService(pszAddr, 20000)), "", true);
        // Both flags are set before the peer enters the shared list, so code walking the list
        // finds them in their final state.
        pnode->fWantsTxRelay = fWantsTx;
        pnode->fHandshakeDone = fHandshakeDone;
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
        return pnode;
    }
};

std::vector<std::string> Commands(CNode* pnode)
{
    std::vector<std::string> out;
    LOCK(pnode->cs_vSend);
    // Skips the 4 start bytes and takes the 12 command bytes. Going through c_str() drops the NUL
    // padding, so the result compares equal to "txlreq".
    for (const SerializeBuffer& msg : pnode->vSendQueue)
        out.push_back(std::string(msg.begin() + 4, msg.begin() + 16).c_str());
    return out;
}

}  // namespace

TEST_F(RelayTest, NothingHappensWithoutPeers)
{
    BroadcastInventory(CInv(MSG_BLOCK, uint256(uint64_t(1))));
    BroadcastLockRequest(CTransaction(), true);
    LOCK(cs_vNodes);
    EXPECT_TRUE(vNodes.empty());
}

TEST_F(RelayTest, TransactionsAreAnnouncedToEveryPeerThatLacksThem)
{
    CNode* wants = AddPeer("1.1.1.1", true);
    CNode* quiet = AddPeer("1.1.1.2", false);
    CNode* knows = AddPeer("1.1.1.3", true);
    const uint256 hash(uint64_t(77));
    knows->MarkInventoryKnown(CInv(MSG_TX, hash));
    BroadcastTransaction(CTransaction(), hash);
    EXPECT_EQ(wants->vInventoryQueue, std::vector<CInv>{CInv(MSG_TX, hash)});
    // Not wanting transactions does not stop an announcement; having the item marked as known
    // does.
    EXPECT_EQ(quiet->vInventoryQueue, std::vector<CInv>{CInv(MSG_TX, hash)});
    EXPECT_TRUE(knows->vInventoryQueue.empty());
}

TEST_F(RelayTest, LockRequestsGoOutAtOnce)
{
    CNode* wants = AddPeer("1.1.1.1", true);
    CNode* quiet = AddPeer("1.1.1.2", false);
    // Still in its handshake: it would drop the request and charge a point for it.
    CNode* greeting = AddPeer("1.1.1.3", true, false);
    CTransaction tx;
    BroadcastLockRequest(tx, false);
    EXPECT_EQ(Commands(wants), std::vector<std::string>{"txlreq"});
    EXPECT_TRUE(Commands(quiet).empty());
    // The second argument extends the request to peers that do not want transactions, but not to
    // one still in its handshake. Repeating the same transaction queues it again for the first
    // peer.
    BroadcastLockRequest(tx, true);
    EXPECT_EQ(Commands(wants), (std::vector<std::string>{"txlreq", "txlreq"}));
    EXPECT_EQ(Commands(quiet), std::vector<std::string>{"txlreq"});
    EXPECT_TRUE(Commands(greeting).empty());
    // The payload is the transaction's network form.
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << tx;
    // 24 is the length of the message header in front of the payload.
    EXPECT_EQ(WITH_LOCK(quiet->cs_vSend, quiet->vSendQueue.front().size()), 24 + ss.size());
}
