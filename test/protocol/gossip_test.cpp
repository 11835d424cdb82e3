// Address gossip at its limits: an "addr" of exactly the largest size is free and one entry more
// costs 20 points; an address dated up to ten minutes ahead is relayed with its time, one a
// second later is set back (and so not relayed); "getaddr" is answered for inbound peers only.
#include "net/addrman.h"
#include "net/net.h"
#include "protocol_fixture.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/time.h"
#include "util/timedata.h"

namespace {

class GossipTest : public ProtocolTest
{
protected:
    CNode* ReadyPeer(bool fInbound, const char* pszAddr)
    {
        CNode* pnode = NewPeer(fInbound, pszAddr);
        Receive(pnode, Frames({Version()}));
        (void)Sent(pnode);
        pnode->vAddressesToSend.clear();
        return pnode;
    }

    static bool SendAddr(CNode* pnode, const std::vector<CPeerAddress>& vAddr)
    {
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        ss << vAddr;
        LOCK(pnode->cs_vRecvMsg);
        return ProcessMessage(pnode, "addr", ss);
    }

    static CPeerAddress Address(const std::string& strIp, int64_t nTime)
    {
        CPeerAddress addr(CService(strIp, 20000));
        addr.nTime = static_cast<uint32_t>(nTime);
        return addr;
    }
};

}  // namespace

TEST_F(GossipTest, AnAddrOfTheLargestSizeIsFreeAndOneEntryMoreCostsTwenty)
{
    const struct
    {
        size_t nCount;
        const char* pszPeer;
        bool fResult;
        int nScore;
    } cases[] = {
        {MAX_ADDR_PER_MESSAGE, "127.0.0.1:30000", true, 0},
        {MAX_ADDR_PER_MESSAGE + 1, "127.0.0.1:30001", false, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nCount);
        CNode* pnode = ReadyPeer(true, c.pszPeer);
        std::vector<CPeerAddress> vAddr;
        for (size_t i = 0; i < c.nCount; i++)
            vAddr.push_back(Address(FormatString("10.0.%d.%d", int(i / 250), int(i % 250) + 1),
                                    GetPeerAdjustedTime()));
        bool fResult = !c.fResult;
        const std::string strLog = txbuild::LoggedBy([&] { fResult = SendAddr(pnode, vAddr); });
        EXPECT_EQ(fResult, c.fResult);
        EXPECT_EQ(Score(pnode), c.nScore);
        EXPECT_EQ(strLog.find("message addr size() = "),
                  c.fResult ? std::string::npos : strLog.find("message addr size() = 1001"));
    }
}

TEST_F(GossipTest, AddressesUpToTenMinutesAheadKeepTheirTimeAndLaterOnesAreSetBack)
{
    CNode* pfrom = ReadyPeer(true, "127.0.0.1:30000");
    CNode* pto = ReadyPeer(true, "127.0.0.1:30001");
    // A reachable address goes to the first two peers of the relay order, so to both of these
    // whatever that order is (the fixture's reset makes every network unreachable again).
    SetNetworkReachable(NETKIND_IPV4, true);
    SetNetworkLimited(NETKIND_IPV4, false);
    // The clock must not pass a second between the times made here and the handler's own.
    for (int nTry = 0; nTry < 5; nTry++) {
        pto->vAddressesToSend.clear();
        const int64_t nNow = GetPeerAdjustedTime();
        const CPeerAddress inTime = Address(FormatString("1.2.3.%d", 2 * nTry + 1), nNow + 600);
        const CPeerAddress late = Address(FormatString("1.2.3.%d", 2 * nTry + 2), nNow + 601);
        EXPECT_TRUE(SendAddr(pfrom, {inTime, late}));
        if (GetPeerAdjustedTime() != nNow)
            continue;
        ASSERT_EQ(pto->vAddressesToSend.size(), 1u);
        EXPECT_EQ(pto->vAddressesToSend[0].ToString(), inTime.ToString());
        EXPECT_EQ(pto->vAddressesToSend[0].nTime, inTime.nTime);
        return;
    }
    FAIL() << "the clock kept passing a second";
}

TEST_F(GossipTest, GetaddrIsAnsweredForInboundPeersOnly)
{
    const int64_t nNow = GetUnixTime();
    for (int i = 1; i <= 100; i++)
        (void)addrman.AddOne(Address(FormatString("1.2.4.%d", i), nNow - 60), CNetAddr("1.2.5.1"));
    for (const bool fInbound : {true, false}) {
        SCOPED_TRACE(fInbound);
        CNode* pnode = ReadyPeer(fInbound, fInbound ? "127.0.0.1:30000" : "127.0.0.1:30001");
        const CPeerAddress queued = Address("1.2.6.1", nNow);
        pnode->vAddressesToSend = {queued};
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        EXPECT_TRUE(WITH_LOCK(pnode->cs_vRecvMsg, ProcessMessage(pnode, "getaddr", ss)));
        if (fInbound) {
            EXPECT_FALSE(pnode->vAddressesToSend.empty());
            // The queue was replaced by a sample of the address manager.
            for (const CPeerAddress& addr : pnode->vAddressesToSend)
                EXPECT_NE(addr.ToString(), queued.ToString());
        } else {
            ASSERT_EQ(pnode->vAddressesToSend.size(), 1u);
            EXPECT_EQ(pnode->vAddressesToSend[0].ToString(), queued.ToString());
        }
    }
}
