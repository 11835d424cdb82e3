// Single passes of the socket and message threads: accepting within the inbound limit and the
// bans, retiring and deleting peers, the message thread's sync source (and when a stalled one
// gives way) and signals, and how long each thread waits before its next pass.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/thread/thread.hpp>

#include "chain/blockindex.h"
#include "net/bans.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/netbase.h"
#include "net/peer_test_util.h"
#include "support/busylock.h"
#include "testonly/testresets.h"
#include "util/time.h"
#include "util/uisignals.h"

namespace {

class SocketLoopTest : public peertest::NetworkStateTest
{
protected:
    void SetUp() override
    {
        NetworkStateTest::SetUp();
        ClearBanList();
        nMaxPeerConnections = 125;
    }
    void TearDown() override
    {
        CNetworkCleanup::Run();
        ClearBanList();
        NetworkStateTest::TearDown();
    }

    unsigned short Listen() { return peertest::ListenOnLocalPort(); }

    // A client connection to the listening port, from the test's side.
    static SOCKET Connect(unsigned short port)
    {
        SOCKET hSocket = INVALID_SOCKET;
        EXPECT_TRUE(ConnectDirect(CService("127.0.0.1", port), hSocket, 2000));
        return hSocket;
    }

    // Placeholder inbound peers, each held by a reference so no pass retires it.
    static void AddInboundPeers(int n)
    {
        LOCK(cs_vNodes);
        for (int i = 0; i < n; i++) {
            CNode* pnode =
                new CNode(INVALID_SOCKET, CPeerAddress(CService("10.0.0.1", 1000 + i)), "", true);
            pnode->AddRef();
            vNodes.push_back(pnode);
        }
    }

    static size_t Count()
    {
        LOCK(cs_vNodes);
        return vNodes.size();
    }

    // True when the peer closed our end (reads end of stream) within the time given.
    static bool ClosedByNode(SOCKET hSocket, int nMs)
    {
        if (WaitForSocket(hSocket, false, nMs) != 1)
            return false;
        char c;
        return ReceiveFromSocket(hSocket, &c, 1) == 0;
    }
};

}  // namespace

TEST_F(SocketLoopTest, InboundConnectionsStopAtTheInboundLimit)
{
    struct Case
    {
        int nInbound;
        bool fAccepted;
    };
    for (const Case& c : {Case{112, true}, Case{113, false}}) {
        CNetworkCleanup::Run();
        const unsigned short port = Listen();
        AddInboundPeers(c.nInbound);
        // Outbound peers do not count against it.
        CNode* pOut = new CNode(INVALID_SOCKET, CPeerAddress(CService("10.9.0.1", 1)), "", false);
        pOut->AddRef();
        {
            LOCK(cs_vNodes);
            vNodes.push_back(pOut);
        }
        SOCKET hClient = Connect(port);
        for (int i = 0; i < 10 && Count() == static_cast<size_t>(c.nInbound) + 1; i++)
            SocketServicePass();
        EXPECT_EQ(Count(), static_cast<size_t>(c.nInbound) + 1 + (c.fAccepted ? 1 : 0))
            << c.nInbound;
        EXPECT_EQ(ClosedByNode(hClient, c.fAccepted ? 200 : 2000), !c.fAccepted) << c.nInbound;
        CloseSocket(hClient);
        if (c.fAccepted) {
            LOCK(cs_vNodes);
            CNode* pnode = vNodes.back();
            EXPECT_TRUE(pnode->fIncoming);
            EXPECT_EQ(pnode->GetRefCount(), 1) << "the network's own reference";
            EXPECT_EQ(pnode->addr.ToString().substr(0, 10), "127.0.0.1:");
            // Counted without the node's lock, which is only tried under cs_vNodes.
            EXPECT_EQ(pnode->nSendSize, 0u) << "an inbound peer speaks first";
        }
    }
}

TEST_F(SocketLoopTest, ABannedAddressIsRefused)
{
    const unsigned short port = Listen();
    BanAddress(CNetAddr("127.0.0.1"), BAN_REASON_MANUAL, 3600);
    SOCKET hClient = Connect(port);
    for (int i = 0; i < 10; i++)
        SocketServicePass();
    EXPECT_EQ(Count(), 0u);
    EXPECT_TRUE(ClosedByNode(hClient, 2000));
    CloseSocket(hClient);
}

// A close asked for by another thread (a failed write, a ban, the window) while a writer holds
// the peer's send lock leaves the socket open under that writer; the first pass that gets the
// lock closes it. Closed at once, the writer's next write could reach the descriptor number of
// the next connection.
TEST_F(SocketLoopTest, APeerClosedUnderAWriterKeepsItsSocketUntilTheWriterLetsGo)
{
    const unsigned short port = Listen();
    SOCKET hClient = Connect(port);
    for (int i = 0; i < 10 && Count() == 0; i++)
        SocketServicePass();
    ASSERT_EQ(Count(), 1u);
    CNode* pnode = nullptr;
    {
        LOCK(cs_vNodes);
        pnode = vNodes.front();
    }
    pnode->AddRef();  // kept, so that the retired node can be looked at
    const SOCKET hPeer = pnode->hPeerSocket;

    {
        testsupport::BusyLock<CRecursiveMutex> writer(pnode->cs_vSend);
        std::thread([pnode] { pnode->CloseAndDisconnect(); }).join();
        EXPECT_TRUE(pnode->fCloseRequested);
        for (int i = 0; i < 3; i++)
            SocketServicePass();
        EXPECT_FALSE(ClosedByNode(hClient, 100)) << "closed while the writer held the send lock";
        EXPECT_EQ(pnode->hPeerSocket, hPeer);
        EXPECT_EQ(Count(), 1u) << "retired only with the send lock";
        EXPECT_TRUE(writer.stillHeld());
    }
    SocketServicePass();
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(pnode->hPeerSocket, INVALID_SOCKET);
    EXPECT_TRUE(ClosedByNode(hClient, 2000));
    pnode->Release();
    CloseSocket(hClient);
}

TEST_F(SocketLoopTest, RetiredPeersAreDeletedOnceTheirLocksAreFree)
{
    CNode* pnode = new CNode(INVALID_SOCKET, CPeerAddress(CService("10.0.0.7", 1)), "", true);
    pnode->AddRef();
    CNode* pidle = new CNode(INVALID_SOCKET, CPeerAddress(CService("10.0.0.8", 1)), "", false);
    {
        LOCK(cs_vNodes);
        vNodes = {pnode, pidle};
    }
    pnodeSyncSource = pnode;
    // An unreferenced node with empty queues leaves at once; a referenced one stays.
    SocketServicePass();
    EXPECT_EQ(Count(), 1u);
    EXPECT_TRUE(lRetiredNodes.empty()) << "deleted in the same pass";

    pnode->CloseAndDisconnect();
    EXPECT_EQ(pnodeSyncSource.load(), nullptr);
    boost::mutex m;
    boost::condition_variable cv;
    bool fHeld = false, fRelease = false;
    boost::thread holder([&] {
        LOCK(pnode->cs_inventory);
        boost::unique_lock<boost::mutex> lock(m);
        fHeld = true;
        cv.notify_all();
        while (!fRelease)
            cv.wait(lock);
    });
    {
        boost::unique_lock<boost::mutex> lock(m);
        while (!fHeld)
            cv.wait(lock);
    }
    SocketServicePass();
    EXPECT_EQ(Count(), 0u);
    ASSERT_EQ(lRetiredNodes.size(), 1u) << "its lock is busy: it waits";
    EXPECT_EQ(pnode->GetRefCount(), 0) << "the network's reference went with it";
    {
        boost::unique_lock<boost::mutex> lock(m);
        fRelease = true;
        cv.notify_all();
    }
    holder.join();
    SocketServicePass();
    EXPECT_TRUE(lRetiredNodes.empty());
}

namespace {
int nProcessed = 0;
int nTrickled = 0;
bool ProcessCounting(CNode*)
{
    nProcessed++;
    return false;
}
bool SendCounting(CNode*, bool fTrickle)
{
    nTrickled += fTrickle ? 1 : 0;
    return true;
}
}  // namespace

TEST_F(SocketLoopTest, MessageThreadChoosesTheSyncSourceAndCallsTheSignals)
{
    struct Peer
    {
        const char* addr;
        int nVersion;
        bool fLight;
        int64_t nLastReceive;
    };
    const std::vector<Peer> peers = {
        {"10.0.0.1", 95605, false, 100}, {"10.0.0.2", 95049, false, 900},  // too old a version
        {"10.0.0.3", 95605, true, 800},                                    // a light client
        {"10.0.0.4", 95050, false, 300},  // the latest of the candidates
        {"10.0.0.5", 95605, false, 300},  // as late, met later
    };
    std::vector<CNode*> vCreated;
    {
        LOCK(cs_vNodes);
        for (const Peer& p : peers) {
            CNode* pnode = new CNode(INVALID_SOCKET, CPeerAddress(CService(p.addr, 1)), "", true);
            pnode->nVersion = p.nVersion;
            pnode->fLightClient = p.fLight;
            pnode->fHandshakeDone = true;
            pnode->nPeerStartHeight = 0;
            pnode->nLastReceiveTime = p.nLastReceive;
            pnode->AddRef();
            vNodes.push_back(pnode);
            vCreated.push_back(pnode);
        }
    }
    // Without handlers every peer is let go.
    MessageServicePass();
    for (CNode* pnode : vCreated)
        EXPECT_TRUE(pnode->fCloseRequested);
    EXPECT_EQ(pnodeSyncSource.load(), nullptr) << "the chosen one was let go too";
    EXPECT_TRUE(vCreated[3]->fSyncCandidate);

    nProcessed = 0;
    nTrickled = 0;
    GetNodeSignals().ProcessMessages.connect(&ProcessCounting);
    GetNodeSignals().SendPeriodicMessages.connect(&SendCounting);
    for (CNode* pnode : vCreated) {
        pnode->fCloseRequested = false;
        pnode->fSyncCandidate = false;
    }
    MessageServicePass();
    EXPECT_EQ(pnodeSyncSource.load(), vCreated[3]);
    EXPECT_TRUE(vCreated[3]->fSyncCandidate);
    EXPECT_EQ(nProcessed, 5);
    EXPECT_EQ(nTrickled, 1);
    for (CNode* pnode : vCreated)
        EXPECT_FALSE(pnode->fCloseRequested) << "a false answer does not end the connection";

    // A kept sync source is not replaced.
    vCreated[0]->nLastReceiveTime = 5000;
    MessageServicePass();
    EXPECT_EQ(pnodeSyncSource.load(), vCreated[3]);
}

namespace {
std::vector<int> vReportedCounts;
void RecordCount(int n)
{
    vReportedCounts.push_back(n);
}
}  // namespace

TEST_F(SocketLoopTest, TheUserInterfaceHearsOfEachNewPeerCount)
{
    SocketServicePass();  // whatever an earlier pass reported, the count is now 0
    vReportedCounts.clear();
    boost::signals2::scoped_connection connection =
        uiSignals.NotifyConnectionCountChanged.connect(&RecordCount);
    AddInboundPeers(2);
    SocketServicePass();
    SocketServicePass();
    EXPECT_EQ(vReportedCounts, std::vector<int>{2}) << "once per change";
    {
        LOCK(cs_vNodes);
        vNodes.front()->CloseAndDisconnect();
    }
    SocketServicePass();
    EXPECT_EQ(vReportedCounts, (std::vector<int>{2, 1}));
}

namespace {
bool ProcessKeeping(CNode*)
{
    return true;
}
bool SendNothing(CNode*, bool)
{
    return true;
}
}  // namespace

// The sync source is kept while the download moves on, and while no peer reported more blocks
// than we hold; once the best height has stood still for the whole wait and a peer reported
// more, that peer is asked, and the wait starts again for it.
TEST_F(SocketLoopTest, AStalledSyncSourceGivesWayToATallerPeerAfterTheWait)
{
    // The clock and the best height go back to what they were, however the test ends.
    struct CRestore
    {
        int32_t nHeight = BestHeightWithoutLock();
        ~CRestore()
        {
            LOCK(cs_main);
            SetBestHeight(nHeight);
            OverrideClockTime(0);
        }
    } restore;
    const int64_t T = 1700000000;
    OverrideClockTime(T);
    {
        LOCK(cs_main);
        SetBestHeight(5);
    }
    struct Peer
    {
        const char* addr;
        int nStartHeight;
        int64_t nLastReceive;
    };
    const std::vector<Peer> peers = {
        {"10.0.0.1", 5, 300},   // chosen first: the latest heard from
        {"10.0.0.2", 5, 200},   // no more blocks than ours
        {"10.0.0.3", 40, 100},  // more blocks than ours
    };
    std::vector<CNode*> vCreated;
    {
        LOCK(cs_vNodes);
        for (const Peer& p : peers) {
            CNode* pnode = new CNode(INVALID_SOCKET, CPeerAddress(CService(p.addr, 1)), "", true);
            pnode->nVersion = 95605;
            pnode->fHandshakeDone = true;
            pnode->nPeerStartHeight = p.nStartHeight;
            pnode->nLastReceiveTime = p.nLastReceive;
            pnode->AddRef();
            vNodes.push_back(pnode);
            vCreated.push_back(pnode);
        }
    }
    boost::signals2::scoped_connection process =
        GetNodeSignals().ProcessMessages.connect(&ProcessKeeping);
    boost::signals2::scoped_connection send =
        GetNodeSignals().SendPeriodicMessages.connect(&SendNothing);
    const auto passAt = [&](int64_t nTime) {
        OverrideClockTime(nTime);
        for (CNode* pnode : vCreated)
            pnode->fSyncCandidate = false;
        MessageServicePass();
    };

    passAt(T);
    ASSERT_EQ(pnodeSyncSource.load(), vCreated[0]);
    passAt(T + SYNC_SOURCE_STALL_SECONDS - 1);
    EXPECT_EQ(pnodeSyncSource.load(), vCreated[0]);
    EXPECT_FALSE(vCreated[2]->fSyncCandidate);
    // A block arrived: the wait starts again.
    {
        LOCK(cs_main);
        SetBestHeight(6);
    }
    passAt(T + SYNC_SOURCE_STALL_SECONDS);
    EXPECT_EQ(pnodeSyncSource.load(), vCreated[0]);
    passAt(T + 2 * SYNC_SOURCE_STALL_SECONDS - 1);
    EXPECT_EQ(pnodeSyncSource.load(), vCreated[0]);
    passAt(T + 2 * SYNC_SOURCE_STALL_SECONDS);
    EXPECT_EQ(pnodeSyncSource.load(), vCreated[2]);
    EXPECT_TRUE(vCreated[2]->fSyncCandidate);
    for (CNode* pnode : vCreated)
        EXPECT_FALSE(pnode->fCloseRequested) << "the old source stays connected";

    // Stalled again, with no one else reporting more: the source is kept.
    passAt(T + 4 * SYNC_SOURCE_STALL_SECONDS);
    EXPECT_EQ(pnodeSyncSource.load(), vCreated[2]);
    EXPECT_FALSE(vCreated[2]->fSyncCandidate);
}

namespace {
// What the handlers of the next pass do: finish the peer's handshake while its messages are
// processed, mark its periodic send put off.
std::atomic<bool> fFinishHandshake{false};
std::atomic<bool> fDeferSend{false};
bool ProcessFinishingHandshake(CNode* pnode)
{
    if (fFinishHandshake)
        pnode->fHandshakeDone = true;
    return true;
}
bool SendDeferring(CNode* pnode, bool)
{
    if (fDeferSend)
        pnode->fPeriodicSendDeferred = true;
    return true;
}
}  // namespace

// The message loop waits the whole idle time only when nothing is left to do: a handshake
// finished inside a pass gets its sync source (and "getblocks") on the very next pass, and a
// peer skipped for a busy lock (its queue being filled, its send pass put off) is looked at
// again after a moment.
TEST_F(SocketLoopTest, TheMessageLoopWaitsOnlyWhenNothingIsLeft)
{
    enum class Held
    {
        NONE,
        SEND,
        RECEIVE,
    };
    struct Case
    {
        const char* name;
        bool fHandshakeBefore;
        bool fLight;
        bool fHandshakeInPass;
        bool fDeferSend;
        Held held;
        int nWaitMs;
        bool fSourceNextPass;
    };
    const Case cases[] = {
        {"nothing to do, the source chosen", true, false, false, false, Held::NONE, MESSAGE_IDLE_MS,
         true},
        {"a handshake finished in the pass", false, false, true, false, Held::NONE, 0, true},
        {"a light client's handshake", false, true, true, false, Held::NONE, MESSAGE_IDLE_MS,
         false},
        {"the send pass put off", true, false, false, true, Held::NONE, MESSAGE_RETRY_MS, true},
        {"the send lock busy", true, false, false, false, Held::SEND, MESSAGE_RETRY_MS, true},
        {"the receive queue busy", true, false, false, false, Held::RECEIVE, MESSAGE_RETRY_MS,
         true},
    };
    boost::signals2::scoped_connection process =
        GetNodeSignals().ProcessMessages.connect(&ProcessFinishingHandshake);
    boost::signals2::scoped_connection send =
        GetNodeSignals().SendPeriodicMessages.connect(&SendDeferring);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearNodes();
        pnodeSyncSource = nullptr;
        CNode* pnode = new CNode(INVALID_SOCKET, CPeerAddress(CService("10.0.0.1", 1)), "", true);
        pnode->nVersion = 95605;
        pnode->fLightClient = c.fLight;
        pnode->fHandshakeDone = c.fHandshakeBefore;
        pnode->nPeerStartHeight = 0;
        pnode->AddRef();
        {
            LOCK(cs_vNodes);
            vNodes.push_back(pnode);
        }
        fFinishHandshake = c.fHandshakeInPass;
        fDeferSend = c.fDeferSend;
        {
            std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
            if (c.held != Held::NONE)
                busy.emplace(c.held == Held::SEND ? pnode->cs_vSend : pnode->cs_vRecvMsg);
            EXPECT_EQ(MessageServicePass(), c.nWaitMs);
        }
        fFinishHandshake = false;
        fDeferSend = false;
        pnode->fSyncCandidate = false;
        EXPECT_EQ(MessageServicePass(), MESSAGE_IDLE_MS) << "nothing left the second time";
        EXPECT_EQ(pnodeSyncSource.load() == pnode, c.fSourceNextPass);
        EXPECT_EQ(pnode->fSyncCandidate.load(), c.fSourceNextPass && !c.fHandshakeBefore)
            << "a new source is asked for blocks";
        EXPECT_FALSE(pnode->fCloseRequested);
    }
}

namespace {
// A ProcessMessages handler that, while fGate is set, holds the peer's receive queue (the
// caller holds it) until told to go on.
std::mutex csGate;
std::condition_variable cvGate;
bool fGate = false;
bool fInside = false;
bool fGo = false;
bool ProcessHolding(CNode*)
{
    std::unique_lock<std::mutex> lock(csGate);
    if (!fGate)
        return true;
    fInside = true;
    cvGate.notify_all();
    cvGate.wait(lock, [] { return fGo; });
    return true;
}
}  // namespace

// A peer the socket thread could not read because the message thread held its receive queue
// is looked at again as soon as the message thread lets go (its wait is ended), and a pass
// that skipped no read wakes nothing, so the socket thread never spins.
TEST_F(SocketLoopTest, AReadSkippedForAHeldQueueEndsTheSocketWaitOnRelease)
{
    const unsigned short port = Listen();
    SOCKET hClient = Connect(port);
    for (int i = 0; i < 50 && Count() == 0; i++)
        SocketServicePass();
    ASSERT_EQ(Count(), 1u);
    CNode* pnode = nullptr;
    {
        LOCK(cs_vNodes);
        pnode = vNodes.back();
    }
    boost::signals2::scoped_connection process =
        GetNodeSignals().ProcessMessages.connect(&ProcessHolding);
    for (bool fHeld : {false, true}) {
        SCOPED_TRACE(fHeld);
        {
            std::lock_guard<std::mutex> lock(csGate);
            fGate = fHeld;
            fInside = fGo = false;
        }
        std::thread messageThread;
        if (fHeld) {
            messageThread = std::thread([] { (void)MessageServicePass(); });
            std::unique_lock<std::mutex> lock(csGate);
            cvGate.wait(lock, [] { return fInside; });
        }
        SocketServicePass();
        EXPECT_EQ(pnode->fReceiveWanted.load(), fHeld);
        const uint64_t nWakesBefore = SocketWakesForTests();
        if (fHeld) {
            {
                std::lock_guard<std::mutex> lock(csGate);
                fGo = true;
            }
            cvGate.notify_all();
            messageThread.join();
        } else {
            (void)MessageServicePass();
        }
        EXPECT_EQ(SocketWakesForTests() - nWakesBefore, fHeld ? 1u : 0u);
        EXPECT_FALSE(pnode->fReceiveWanted);
        EXPECT_FALSE(pnode->fCloseRequested);
    }
    CloseSocket(hClient);
}
