// Our own addresses with their scores, the networks we may use, and the registry lookups.
#include "net/net.h"

#include <gtest/gtest.h>

#include "net/peer_test_util.h"
#include "testonly/testresets.h"

namespace {

// Checks how our own addresses are scored, chosen and advertised, without opening a socket.
// AddLocal fills mapLocalHost, from which the best address for a peer is picked and sent to
// connected nodes. Where nodes are needed, they are built on INVALID_SOCKET and put straight into
// vNodes. Network limits, reachability and the listen and discover flags are globals, so a test
// that changes a flag puts it back.
class LocalAddressTest : public peertest::NetworkStateTest
{
protected:
    // Gives -1 for an address that is not in the map. The lookup goes by address alone, without a
    // port.
    static int ScoreOf(const char* pszAddr)
    {
        LOCK(cs_mapLocalHost);
        auto it = mapLocalHost.find(CNetAddr(pszAddr));
        return it == mapLocalHost.end() ? -1 : it->second.nScore;
    }
};

}  // namespace

TEST_F(LocalAddressTest, AddLocalRules)
{
    struct Step
    {
        const char* addr;
        int nScore;
        bool fDiscover;
        bool fAccepted;
        // A value of -1 means the address must not be stored.
        int nStoredScore;
    };
    // Each table runs on a fresh map.
    const std::vector<std::vector<Step>> tables = {
        {{"192.168.1.5", 5, true, false, -1}},
        {{"127.0.0.1", 5, true, false, -1}},
        {{"8.8.8.8", 1, false, false, -1}},
        {{"8.8.8.8", 5, false, true, 5}},
        {{"8.8.8.8", 1, true, true, 1}, {"8.8.8.8", 1, true, true, 2}},
        {{"8.8.8.8", 5, true, true, 5}, {"8.8.8.8", 1, true, true, 5}},
        {{"8.8.8.8", 2, true, true, 2}, {"8.8.8.8", 3, true, true, 4}},
    };
    for (const auto& table : tables) {
        ResetNetworkStateForTests();
        for (const Step& s : table) {
            fDiscoverLocal = s.fDiscover;
            // A repeat with an equal or higher score stores that score plus one: 1 after 1 gives
            // 2, and 3 after 2 gives 4. A lower one, 1 after 5, is still accepted but leaves 5.
            // With discovery off, score 1 is refused while 5 passes.
            EXPECT_EQ(AddLocal(CService(s.addr, 20000), s.nScore), s.fAccepted) << s.addr;
            EXPECT_EQ(ScoreOf(s.addr), s.nStoredScore) << s.addr << " " << s.nScore;
        }
    }
    fDiscoverLocal = true;
}

TEST_F(LocalAddressTest, AnAddressOfALimitedNetworkIsRefused)
{
    SetNetworkLimited(NETKIND_IPV4, true);
    EXPECT_FALSE(AddLocal(CService("8.8.8.8", 20000), LOCALSCORE_MANUAL));
    SetNetworkLimited(NETKIND_IPV4, false);
    EXPECT_TRUE(AddLocal(CService("8.8.8.8", 20000), LOCALSCORE_MANUAL));
    // This address was never added: reachability goes by network, not by single address.
    EXPECT_TRUE(IsAddressReachable(CNetAddr("1.1.1.1")));
}

TEST_F(LocalAddressTest, BestLocalAddressAndItsDefault)
{
    // With no local address stored, the result is a usable default and not an error.
    CPeerAddress none = GetLocalAddress(nullptr);
    EXPECT_EQ(none.ToString(), "0.0.0.0:0");
    EXPECT_EQ(none.nServiceBits, 0u);
    EXPECT_EQ(none.nTime, CPeerAddress::DEFAULT_TIME);

    ASSERT_TRUE(AddLocal(CService("8.8.8.8", 20003), LOCALSCORE_MANUAL));
    ASSERT_TRUE(AddLocal(CService("8.8.4.4", 20004), LOCALSCORE_BIND));
    const CNetAddr peer("1.2.3.4");
    CPeerAddress best = GetLocalAddress(&peer);
    EXPECT_EQ(best.ToString(), "8.8.8.8:20003");
    EXPECT_EQ(best.nServiceBits, 1u);
    // Port 1 differs from the stored 20004, so the port plays no part in this lookup.
    EXPECT_TRUE(IsKnownLocalService(CService("8.8.4.4", 1)));
    EXPECT_TRUE(MarkLocalAddressSeen(CService("8.8.4.4", 20004)));
    EXPECT_FALSE(MarkLocalAddressSeen(CService("9.9.9.9", 20004)));

    // The map still holds both addresses; the flag alone brings back the default.
    fListenDisabled = true;
    EXPECT_EQ(GetLocalAddress(&peer).ToString(), "0.0.0.0:0");
    fListenDisabled = false;
}

TEST_F(LocalAddressTest, EqualScoresKeepTheSmallestAddress)
{
    // The larger address goes in first, so the result cannot come from insertion order. The winner
    // brings its own port, 2.
    ASSERT_TRUE(AddLocal(CService("8.8.8.8", 1), LOCALSCORE_MANUAL));
    ASSERT_TRUE(AddLocal(CService("8.8.4.4", 2), LOCALSCORE_MANUAL));
    CService best;
    ASSERT_TRUE(GetBestLocalService(best, nullptr));
    EXPECT_EQ(best.ToString(), "8.8.4.4:2");
}

TEST_F(LocalAddressTest, Reachability)
{
    SetNetworkReachable(NETKIND_IPV6, true);
    EXPECT_TRUE(IsAddressReachable(CNetAddr("1.2.3.4")));
    EXPECT_TRUE(IsAddressReachable(CNetAddr("2001:4860::1")));
    SetNetworkReachable(NETKIND_IPV6, false);
    EXPECT_TRUE(IsAddressReachable(CNetAddr("1.2.3.4"))) << "clearing IPv6 leaves IPv4";
    EXPECT_FALSE(IsAddressReachable(CNetAddr("2001:4860::1")));
    // Starts over to check the other direction: making IPv4 reachable does not bring IPv6 with it.
    ResetNetworkStateForTests();
    SetNetworkReachable(NETKIND_IPV4, true);
    EXPECT_FALSE(IsAddressReachable(CNetAddr("2001:4860::1")));

    // A limit on this kind is ignored, unlike the one on NETKIND_TOR below.
    SetNetworkLimited(NETKIND_UNROUTABLE, true);
    EXPECT_FALSE(IsNetworkLimited(NETKIND_UNROUTABLE));
    SetNetworkLimited(NETKIND_TOR, true);
    EXPECT_TRUE(IsNetworkLimited(NETKIND_TOR));
    EXPECT_FALSE(IsAddressLimited(CNetAddr("1.2.3.4")));
}

TEST_F(LocalAddressTest, RegistryLookups)
{
    CNode* a =
        new CNode(INVALID_SOCKET, CPeerAddress(CService("10.0.0.1", 20000)), "alpha.example", true);
    // Shares its address with the first node and differs only in port. Its name is empty, so a
    // lookup by name finds it under its address text.
    CNode* b = new CNode(INVALID_SOCKET, CPeerAddress(CService("10.0.0.1", 20001)), "", true);
    CNode* c = new CNode(INVALID_SOCKET, CPeerAddress(CService("10.1.0.9", 20000)), "", true);
    {
        LOCK(cs_vNodes);
        vNodes = {a, b, c};
    }
    // Two nodes have this address; the first in list order is returned.
    EXPECT_EQ(FindNodeByAddress(CNetAddr("10.0.0.1")), a);
    EXPECT_EQ(FindNodeByService(CService("10.0.0.1", 20001)), b);
    EXPECT_EQ(FindNodeByService(CService("10.0.0.1", 20002)), nullptr);
    EXPECT_EQ(FindNodeByName("alpha.example"), a);
    EXPECT_EQ(FindNodeByName("alpha.exampl"), nullptr) << "a prefix is not the name";
    EXPECT_EQ(FindNodeByName("10.0.0.1:20001"), b);
    EXPECT_EQ(FindNodeBySubnet(CSubnet("10.1.0.0/16")), c);
    EXPECT_EQ(FindNodeBySubnet(CSubnet("10.2.0.0/16")), nullptr);
}

TEST_F(LocalAddressTest, AdvertisesToHandshakenPeersOnly)
{
    CNode* done = new CNode(INVALID_SOCKET, CPeerAddress(CService("1.2.3.4", 20000)), "", true);
    CNode* fresh = new CNode(INVALID_SOCKET, CPeerAddress(CService("1.2.3.5", 20000)), "", true);
    // The flag and the node list must be set before AddLocal, which advertises to the connected
    // nodes itself.
    done->fHandshakeDone = true;
    {
        LOCK(cs_vNodes);
        vNodes = {done, fresh};
    }
    ASSERT_TRUE(AddLocal(CService("8.8.8.8", 20000), LOCALSCORE_MANUAL));
    ASSERT_EQ(done->vAddressesToSend.size(), 1u);
    EXPECT_EQ(done->vAddressesToSend[0].ToString(), "8.8.8.8:20000");
    EXPECT_EQ(done->addrSeenByPeer.ToString(), "8.8.8.8:20000");
    EXPECT_TRUE(fresh->vAddressesToSend.empty());
    // The address equals addrSeenByPeer from the first round, so nothing is queued a second time.
    AdvertiseLocalAddresses();
    EXPECT_EQ(done->vAddressesToSend.size(), 1u) << "already advertised";
}

TEST_F(LocalAddressTest, TrafficTotals)
{
    RecordBytesReceived(10);
    RecordBytesReceived(5);
    RecordBytesSent(7);
    // Received bytes add up to 10 + 5 = 15, apart from the sent ones; the exact values need
    // counters that start at zero.
    EXPECT_EQ(TotalBytesReceived(), 15u);
    EXPECT_EQ(TotalBytesSent(), 7u);
}
