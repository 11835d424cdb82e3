// The periodic sending routine on peers without sockets: pings by version, nothing before
// "version" or while cs_main is busy (the pass then marked to be tried again soon), the ban a
// misbehaving peer asked for (a local peer is disconnected without entering the ban list), the
// 128-block request window and the stall check; a peer announcing without end, the ping
// interval and the announcements that wait for a trickle turn.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <openssl/sha.h>

#include "net/bans.h"
#include "protocol_fixture.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/time.h"
#include "validation/blockpeers.h"

namespace {

class SendingTest : public ProtocolTest
{
protected:
    void TearDown() override
    {
        ClearBanList();
        ProtocolTest::TearDown();
    }

    // A peer past the handshake whose queue holds nothing yet.
    CNode* ReadyPeer(const char* pszAddr = "127.0.0.1:30000")
    {
        CNode* pnode = NewPeer(true, pszAddr);
        Receive(pnode, Frames({Version()}));
        (void)Sent(pnode);
        return pnode;
    }

    static void Pass(CNode* pnode, bool fTrickle = false)
    {
        LOCK(pnode->cs_vSend);
        EXPECT_TRUE(SendPeriodicMessages(pnode, fTrickle));
    }

    static std::string BlockHash(int n) { return FormatString("%064x", 0xb10c0000 + n); }

    // The items of every message of the command queued for the peer so far, in order; the
    // queue is emptied.
    static std::vector<CInv> ItemsSent(CNode* pnode, const std::string& strCommand)
    {
        std::vector<CInv> vItems;
        for (const auto& m : Sent(pnode)) {
            if (m.first != strCommand)
                continue;
            CDataStream ss(m.second, SerTypeNetwork, ProtocolVersion);
            std::vector<CInv> vInv;
            ss >> vInv;
            vItems.insert(vItems.end(), vInv.begin(), vInv.end());
        }
        return vItems;
    }
};

TEST_F(SendingTest, PingsCarryANonceAboveVersion95000AndWaitForTheirInterval)
{
    struct Case
    {
        int nVersion;
        bool fNonce;
    };
    for (const Case& c : {Case{95000, false}, Case{95001, true}, Case{95605, true}}) {
        SCOPED_TRACE(c.nVersion);
        CNode* pnode = ReadyPeer();
        pnode->nVersion = c.nVersion;
        Pass(pnode);
        auto vSent = Sent(pnode);
        ASSERT_EQ(vSent.size(), 1u);
        EXPECT_EQ(vSent[0].first, "ping");
        EXPECT_EQ(vSent[0].second.size(), c.fNonce ? 8u : 0u);
        if (c.fNonce) {
            uint64_t nNonce = 0;
            std::memcpy(&nNonce, vSent[0].second.data(), 8);
            EXPECT_NE(nNonce, 0u);
            EXPECT_EQ(pnode->nPingNonce.load(), nNonce);
        } else {
            EXPECT_EQ(pnode->nPingNonce.load(), 0u);
        }
        // Not due again within the interval, unless asked for.
        Pass(pnode);
        EXPECT_FALSE(SentCommand(Sent(pnode), "ping"));
        pnode->fPingRequested = true;
        Pass(pnode);
        EXPECT_TRUE(SentCommand(Sent(pnode), "ping"));
        EXPECT_FALSE(pnode->fPingRequested);
    }
}

TEST_F(SendingTest, NothingGoesBeforeVersionOrWhileTheChainLockIsBusy)
{
    CNode* pfresh = NewPeer();
    Pass(pfresh);
    EXPECT_TRUE(Sent(pfresh).empty());

    CNode* pnode = ReadyPeer();
    std::mutex cs;
    std::condition_variable cv;
    bool fHeld = false;
    bool fRelease = false;
    std::thread holder([&] {
        LOCK(cs_main);
        std::unique_lock<std::mutex> lock(cs);
        fHeld = true;
        cv.notify_all();
        cv.wait(lock, [&] { return fRelease; });
    });
    {
        std::unique_lock<std::mutex> lock(cs);
        cv.wait(lock, [&] { return fHeld; });
    }
    Pass(pnode);
    {
        std::lock_guard<std::mutex> lock(cs);
        fRelease = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_TRUE(Sent(pnode).empty());
    EXPECT_TRUE(pnode->fPeriodicSendDeferred) << "the message thread is told to try again soon";
    Pass(pnode);
    EXPECT_TRUE(SentCommand(Sent(pnode), "ping"));
    EXPECT_FALSE(pnode->fPeriodicSendDeferred);
}

TEST_F(SendingTest, ARequestedBanDisconnectsAndSparesOnlyTheBanListForLocalPeers)
{
    struct Case
    {
        const char* pszAddr;
        bool fLocal;
    };
    for (const Case& c : {Case{"127.0.0.1:30001", true}, Case{"10.1.2.3:20000", false}}) {
        SCOPED_TRACE(c.pszAddr);
        CNode* pnode = ReadyPeer(c.pszAddr);
        {
            LOCK(cs_main);
            Misbehaving(pnode->id, 99);
        }
        Pass(pnode);
        EXPECT_FALSE(pnode->fCloseRequested) << "below -banscore";
        {
            LOCK(cs_main);
            Misbehaving(pnode->id, 1);
        }
        const std::string strLog = txbuild::LoggedBy([&] { Pass(pnode); });
        EXPECT_TRUE(pnode->fCloseRequested);
        EXPECT_EQ(IsBannedAddress(pnode->addr), !c.fLocal);
        EXPECT_EQ(strLog.find("Warning: not banning local node") != std::string::npos, c.fLocal)
            << strLog;
        {
            LOCK(cs_main);
            EXPECT_FALSE(mapNodeChainState.at(pnode->id).fBanRequested);
        }
        // The request was cleared: a second pass neither logs nor bans again.
        ClearBanList();
        const std::string strAgain = txbuild::LoggedBy([&] { Pass(pnode); });
        EXPECT_EQ(strAgain.find("not banning"), std::string::npos);
        EXPECT_FALSE(IsBannedAddress(pnode->addr));
    }
}

TEST_F(SendingTest, At128BlocksInFlightRequestsWaitAndAStallingPeerIsDropped)
{
    CNode* pnode = ReadyPeer();
    std::string strInv = "@inv=";
    for (int i = 0; i < 200; i++)
        strInv += (i ? "," : "") + std::string("2/") + BlockHash(i);
    Receive(pnode, Frames({strInv}));
    // A second peer announcing the same blocks does not get them queued.
    CNode* pother = ReadyPeer("127.0.0.1:30002");
    Receive(pother, Frames({strInv}));
    {
        LOCK(cs_main);
        EXPECT_EQ(mapNodeDownloadState.at(pnode->id).nQueuedBlocks, 200);
        EXPECT_EQ(mapNodeDownloadState.at(pother->id).nQueuedBlocks, 0);
    }
    Pass(pnode);
    std::vector<std::vector<unsigned char>> vGetData;
    for (const auto& m : Sent(pnode))
        if (m.first == "getdata")
            vGetData.push_back(m.second);
    ASSERT_EQ(vGetData.size(), 1u);
    // Compact-size 128, then the first announced hash first.
    ASSERT_EQ(vGetData[0].size(), 1u + 128 * 36);
    EXPECT_EQ(vGetData[0][0], 128);
    EXPECT_EQ(vGetData[0][1], 2);
    {
        LOCK(cs_main);
        const CNodeDownloadState& state = mapNodeDownloadState.at(pnode->id);
        EXPECT_EQ(state.nRequestedBlocks, 128);
        EXPECT_EQ(state.nQueuedBlocks, 72);
        EXPECT_EQ(state.lRequestedBlocks.front().hash, uint256(BlockHash(0)));
    }
    Pass(pnode);
    EXPECT_FALSE(SentCommand(Sent(pnode), "getdata")) << "the window is full";

    // The stall check measures against the peer's latest message: oldest request 120 s or
    // less before it, or a block 60 s or less before it, keeps the peer.
    struct Case
    {
        int64_t nRequestAgeUs;
        int64_t nArrivalAgeUs;
        bool fDropped;
    };
    const Case cases[] = {
        {120000000, 61000000, false},
        {121000000, 60000000, false},
        {121000000, 61000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nRequestAgeUs);
        {
            LOCK(cs_main);
            CNodeDownloadState& state = mapNodeDownloadState.at(pnode->id);
            const int64_t nNow = GetTimeMicroseconds();
            state.nLastMessageHandledUs = nNow;
            state.nLastBlockArrivalUs = nNow - c.nArrivalAgeUs;
            state.lRequestedBlocks.front().nTime = nNow - c.nRequestAgeUs;
        }
        const std::string strLog = txbuild::LoggedBy([&] { Pass(pnode); });
        EXPECT_EQ(pnode->fCloseRequested.load(), c.fDropped);
        EXPECT_EQ(strLog.find("is stalling block download, disconnecting") != std::string::npos,
                  c.fDropped)
            << strLog;
    }
}

}  // namespace

// A peer announcing new transaction ids without end, and never delivering them, fills only its
// own share: its requests stop at the bound, later announcements are dropped without a request
// and without a charge, and another peer's announcement and ping are answered as ever.
TEST_F(SendingTest, AnEndlessFloodOfAnnouncementsStaysWithinThePeersOwnShare)
{
    CNode* pflooder = ReadyPeer("127.0.0.1:30000");
    CNode* phonest = ReadyPeer("127.0.0.1:30001");
    const auto announce = [](CNode* pnode, uint64_t nFirst, size_t nCount) {
        std::vector<CInv> vInv;
        for (uint64_t n = nFirst; n < nFirst + nCount; n++) {
            uint256 hash;
            std::memcpy(hash.begin() + 8, &n, sizeof(n));
            vInv.emplace_back(MSG_TX, hash);
        }
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        ss << vInv;
        EXPECT_TRUE(WITH_LOCK(pnode->cs_vRecvMsg, ProcessMessage(pnode, "inv", ss)));
    };
    const auto requested = [](CNode* pnode) { return ItemsSent(pnode, "getdata").size(); };

    size_t nRequested = 0;
    for (int nRound = 0; nRound < 3; nRound++) {
        announce(pflooder, 1 + nRound * MAX_INV_PER_MESSAGE, MAX_INV_PER_MESSAGE);
        Pass(pflooder);
        nRequested += requested(pflooder);
        EXPECT_LE(pflooder->setRequestScheduled.size(), MAX_REQUESTS_SCHEDULED);
    }
    EXPECT_EQ(nRequested, MAX_REQUESTS_SCHEDULED);
    EXPECT_EQ(pflooder->setRequestScheduled.size(), MAX_REQUESTS_SCHEDULED);
    EXPECT_EQ(pflooder->setRequestsSentByTime.size(), MAX_REQUESTS_SCHEDULED);
    EXPECT_TRUE(pflooder->mapRequestSchedule.empty());
    EXPECT_EQ(Score(pflooder), 0);

    announce(phonest, uint64_t(1) << 40, 1);
    Pass(phonest);
    EXPECT_EQ(requested(phonest), 1u);
    Receive(phonest, Frames({"ping:0102030405060708"}));
    const auto vSent = Sent(phonest);
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].first, "pong");
    EXPECT_EQ(EncodeHex(vSent[0].second), "0102030405060708");
}

// A ping goes a minute after the last one was answered: a second short of the minute nothing
// goes, just past it one does.
TEST_F(SendingTest, APingIsDueAMinuteAfterTheLastOne)
{
    CNode* pnode = ReadyPeer();
    const struct
    {
        int64_t nAgoUs;
        bool fDue;
    } cases[] = {{60000000 - 1000000, false}, {60000000 + 1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nAgoUs);
        pnode->nPingNonce = 0;
        pnode->fPingRequested = false;
        pnode->nPingStartUs = GetTimeMicroseconds() - c.nAgoUs;
        Pass(pnode);
        EXPECT_EQ(SentCommand(Sent(pnode), "ping"), c.fDue);
    }
}

// Outside a trickle turn a transaction is announced at once when the first byte of the double
// SHA-256 of its id XOR the salt is a multiple of four (a quarter of them), computed here with
// OpenSSL alone; the others wait for the trickle turn. Blocks never wait.
TEST_F(SendingTest, AQuarterOfTransactionAnnouncementsGoAtOnceTheRestOnATrickleTurn)
{
    uint256 salt;
    for (unsigned int i = 0; i < 32; i++)
        salt.begin()[i] = static_cast<unsigned char>(0x5a + 7 * i);
    SetTrickleSaltForTests(salt);
    CNode* pnode = ReadyPeer();
    std::vector<CInv> vAtOnce, vLater;
    for (uint64_t n = 1; n <= 64; n++) {
        uint256 hash;
        std::memcpy(hash.begin(), &n, sizeof(n));
        const CInv inv(MSG_TX, hash);
        pnode->QueueInventory(inv);
        unsigned char mixed[32], once[32], twice[32];
        for (int i = 0; i < 32; i++)
            mixed[i] = hash.begin()[i] ^ salt.begin()[i];
        SHA256(mixed, sizeof(mixed), once);
        SHA256(once, sizeof(once), twice);
        ((twice[0] & 3) == 0 ? vAtOnce : vLater).push_back(inv);
    }
    const CInv block(MSG_BLOCK, uint256(uint64_t(99)));
    pnode->QueueInventory(block);
    vAtOnce.push_back(block);
    ASSERT_FALSE(vLater.empty());
    ASSERT_GT(vAtOnce.size(), 1u);

    Pass(pnode, false);
    EXPECT_EQ(ItemsSent(pnode, "inv"), vAtOnce);
    Pass(pnode, true);
    EXPECT_EQ(ItemsSent(pnode, "inv"), vLater);
}
