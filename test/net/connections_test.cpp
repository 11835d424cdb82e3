// Opening connections: reuse of a connected service, the refusals of the connection threads'
// form, the one-shot queue and the outbound slots.
#include "net/connections.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/bans.h"
#include "net/netbase.h"
#include "net/peer_test_util.h"

namespace {

class ConnectionsTest : public peertest::NetworkStateTest
{
protected:
    void SetUp() override
    {
        NetworkStateTest::SetUp();
        ClearBanList();
        nMaxPeerConnections = 125;
        // A listening socket nobody accepts on: connects complete in the kernel's backlog.
        port = peertest::ListenOnLocalPort();
        ASSERT_NE(port, 0);
        // A port with no listener: a connect there is refused at once.
        SOCKET hSpare = OpenStreamSocket(AF_INET);
        struct sockaddr_storage addr;
        socklen_t len = sizeof(addr);
        CService bound;
        // The port stays zero, so the system picks a free one, read back below. The socket is
        // bound but never listens.
        struct sockaddr_in sin = {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(BindSocket(hSpare, reinterpret_cast<struct sockaddr*>(&sin), sizeof(sin)), 0);
        ASSERT_TRUE(GetSocketLocalAddress(hSpare, reinterpret_cast<struct sockaddr*>(&addr), &len));
        ASSERT_TRUE(bound.FromSockAddr(reinterpret_cast<struct sockaddr*>(&addr)));
        closedPort = bound.GetPort();
        CloseSocket(hSpare);
    }
    void TearDown() override
    {
        CNetworkCleanup::Run();
        ClearBanList();
        {
            // The queue outlives the fixture, so a destination left here would be tried by the
            // next test.
            LOCK(cs_vOneShotTargets);
            vOneShotTargets.clear();
        }
        NetworkStateTest::TearDown();
    }

    std::string Dest(unsigned short p) const { return "127.0.0.1:" + std::to_string(p); }
    // Takes cs_vNodes itself and counts incoming nodes as well as outbound ones.
    static size_t Count()
    {
        LOCK(cs_vNodes);
        return vNodes.size();
    }

    unsigned short port = 0;
    unsigned short closedPort = 0;
};

}  // namespace

TEST_F(ConnectionsTest, AConnectedServiceIsReusedWithAReference)
{
    const CPeerAddress addr(CService("127.0.0.1", port));
    CNode* pnode = OpenPeerConnection(addr);
    ASSERT_NE(pnode, nullptr);
    EXPECT_EQ(pnode->GetRefCount(), 1);
    EXPECT_FALSE(pnode->fIncoming);
    EXPECT_EQ(pnode->strAddressName, Dest(port));
    EXPECT_GT(pnode->nBytesSent, 0u) << "our version went out at once";
    // The second call finds the node by its service and adds a reference, 1 to 2, instead of
    // connecting again. The last argument still takes effect on the reused node, which becomes
    // fMixingMaster.
    CNode* pagain = OpenPeerConnection(addr, nullptr, true);
    EXPECT_EQ(pagain, pnode);
    EXPECT_EQ(pnode->GetRefCount(), 2);
    EXPECT_TRUE(pnode->fMixingMaster);
    EXPECT_EQ(Count(), 1u);
    // A refused connect returns null and leaves no node behind, so the count stays at 1.
    EXPECT_EQ(OpenPeerConnection(CPeerAddress(CService("127.0.0.1", closedPort))), nullptr);
    EXPECT_EQ(Count(), 1u);
}

TEST_F(ConnectionsTest, TheConnectionThreadsRefuseWhatIsKnownOrBanned)
{
    const CPeerAddress addr(CService("127.0.0.1", port));
    const std::string strDest = Dest(port);
    ASSERT_TRUE(OpenOutboundConnection(CPeerAddress(), nullptr, strDest.c_str()));
    {
        LOCK(cs_vNodes);
        ASSERT_EQ(vNodes.size(), 1u);
        EXPECT_TRUE(vNodes[0]->fAutoConnected);
        EXPECT_FALSE(vNodes[0]->fOneShotOnly);
    }
    EXPECT_FALSE(OpenOutboundConnection(CPeerAddress(), nullptr, strDest.c_str())) << "same name";
    EXPECT_FALSE(OpenOutboundConnection(CPeerAddress(CService("127.0.0.1", closedPort))))
        << "same address on another port";
    // The node list is emptied first, so that the refusal below comes from the ban and not from a
    // node already connected to this address.
    ClearNodes();
    BanAddress(CNetAddr("127.0.0.1"), BAN_REASON_MANUAL, 3600);
    EXPECT_FALSE(OpenOutboundConnection(addr)) << "banned";
    EXPECT_TRUE(OpenOutboundConnection(CPeerAddress(), nullptr, strDest.c_str()))
        << "a destination text passes no ban check";
}

// A connection opened for a caller that keeps no hold on it (the "addnode ... onetry" command)
// stays up past the socket passes until it closes, and only then gives its reference back.
TEST_F(ConnectionsTest, AHandedOverConnectionLivesUntilItCloses)
{
    // Compares pointers without reading the node, so it can also be asked about one already taken
    // off the list.
    const auto listed = [](const CNode* pnode) {
        LOCK(cs_vNodes);
        return std::find(vNodes.begin(), vNodes.end(), pnode) != vNodes.end();
    };
    CNode* pnode = OpenPeerConnection(CPeerAddress(), Dest(port).c_str());
    ASSERT_NE(pnode, nullptr);
    // The single reference passes from the caller to the network code: the count stays 1, and
    // fAutoConnected marks who must drop it.
    HandOverPeerReference(pnode);
    EXPECT_EQ(pnode->GetRefCount(), 1);
    EXPECT_TRUE(pnode->fAutoConnected);
    for (int i = 0; i < 3; i++)
        SocketServicePass();  // an unreferenced node with empty queues is retired here
    EXPECT_TRUE(listed(pnode)) << "the connection is still up";
    // The count goes 1 to 2 here, back to 1 when the pass retires the node, and to 0 with the
    // Release below.
    pnode->AddRef();  // kept, so that the retired node can be looked at
    pnode->CloseAndDisconnect();
    SocketServicePass();
    EXPECT_FALSE(listed(pnode));
    EXPECT_EQ(pnode->GetRefCount(), 1) << "the network code dropped its reference";
    pnode->Release();

    // A caller's extra reference to a node the network code owns already, or to one retired
    // before the hand-over, is simply dropped.
    ASSERT_TRUE(OpenOutboundConnection(CPeerAddress(), nullptr, Dest(port).c_str()));
    CNode* pagain = nullptr;
    {
        LOCK(cs_vNodes);
        // Incoming nodes are skipped because a socket pass also accepts the far ends of our own
        // connections into this list.
        for (CNode* pn : vNodes)
            if (!pn->fIncoming && pn->fAutoConnected)
                pagain = pn;
    }
    ASSERT_NE(pagain, nullptr);
    // The count goes 1 to 2 here. The hand-over sees fAutoConnected already set and takes it back
    // to 1, leaving the network code's own reference.
    pagain->AddRef();
    HandOverPeerReference(pagain);
    EXPECT_EQ(pagain->GetRefCount(), 1);

    CNode* pclosed = OpenPeerConnection(CPeerAddress(), Dest(port).c_str());
    ASSERT_NE(pclosed, nullptr);
    pclosed->CloseAndDisconnect();
    // The pass takes the closed node off the list but leaves its reference, since fAutoConnected
    // is not set.
    SocketServicePass();
    ASSERT_FALSE(listed(pclosed));
    EXPECT_EQ(pclosed->GetRefCount(), 1) << "nobody but the caller drops a manual reference";
    // No later pass will meet this node, so the hand-over drops the reference itself, 1 to 0, and
    // leaves fAutoConnected unset.
    HandOverPeerReference(pclosed);
    EXPECT_EQ(pclosed->GetRefCount(), 0);
    EXPECT_FALSE(pclosed->fAutoConnected);
}

TEST_F(ConnectionsTest, OneShotDestinationsTakeASlotOrWait)
{
    // With no slot free, the processing call has to return without waiting, or this test would
    // hang.
    semOutboundSlots = new CCountingSemaphore(0);
    QueueOneShotConnection(Dest(port));
    ProcessOneShotConnection();
    EXPECT_EQ(Count(), 0u);
    {
        LOCK(cs_vOneShotTargets);
        EXPECT_TRUE(vOneShotTargets.empty()) << "no free slot: the destination is dropped";
    }

    semOutboundSlots->post();
    // The refused destination is queued first so that the first call fails. That call takes the
    // only slot, 1 to 0, gives it back, 0 to 1, and moves the destination behind the good one.
    QueueOneShotConnection(Dest(closedPort));
    QueueOneShotConnection(Dest(port));
    ProcessOneShotConnection();
    EXPECT_EQ(semOutboundSlots->GetValue(), 1) << "a failed attempt gives its slot back";
    {
        LOCK(cs_vOneShotTargets);
        EXPECT_EQ(vOneShotTargets, (std::deque<std::string>{Dest(port), Dest(closedPort)}))
            << "and its destination goes to the back";
    }
    // The good destination is now at the front. Its connect succeeds, and the slot moves into the
    // node's outboundSlot.
    ProcessOneShotConnection();
    EXPECT_EQ(semOutboundSlots->GetValue(), 0) << "the node holds the slot";
    {
        LOCK(cs_vNodes);
        ASSERT_EQ(vNodes.size(), 1u);
        EXPECT_TRUE(vNodes[0]->fOneShotOnly);
        EXPECT_TRUE(vNodes[0]->fAutoConnected);
        EXPECT_TRUE(vNodes[0]->outboundSlot.IsHeld());
        // Closing does not yet retire the node; the slot comes back with the pass below, which
        // runs after cs_vNodes is released.
        vNodes[0]->CloseAndDisconnect();
    }
    SocketServicePass();  // it also accepts the connection, our listener being the far end
    {
        LOCK(cs_vNodes);
        // The list need not be empty here, so the check is on direction and not on the count.
        for (const CNode* pnode : vNodes)
            EXPECT_TRUE(pnode->fIncoming) << "the outbound node is gone";
    }
    EXPECT_EQ(semOutboundSlots->GetValue(), 1) << "retiring the node gave the slot back";
}

TEST_F(ConnectionsTest, BindingAPortInUseSaysSo)
{
    std::string strError;
    // The fixture's listener still holds this port, which makes the bind fail.
    EXPECT_FALSE(BindListenSocket(CService("127.0.0.1", port), strError));
    EXPECT_EQ(strError, "Unable to bind to 127.0.0.1:" + std::to_string(port) +
                            " on this computer. Pelmora is probably already running.");
}
