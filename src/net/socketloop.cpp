// The "net" thread (accept, read, write, time-outs, flood limits, retiring peers) and the
// "msghand" thread (message processing and periodic sending through the node signals).
#include <algorithm>
#include <cassert>
#include <vector>

#include <boost/thread/thread.hpp>

#include "net/bans.h"
#include "net/net.h"
#include "net/netsignals.h"
#include "platform/threadname.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/time.h"
#include "util/uisignals.h"

#include "chain/blockindex.h"
#include "chain/importing.h"
#include "testonly/testresets.h"

namespace {

constexpr int SOCKET_WAIT_MS = 50;
constexpr unsigned int RECEIVE_CHUNK = 65536;
constexpr int64_t FIRST_MESSAGE_WINDOW = 60;
constexpr int64_t SILENCE_LIMIT = 5400;
// Each readiness set holds at most this many sockets; a socket beyond that waits a pass.
constexpr size_t SOCKET_SET_CAPACITY = 1024;
constexpr int SYNC_SOURCE_MIN_VERSION = 95050;
constexpr int SYNC_SOURCE_HEIGHT_MARGIN = 143;

// The node count last reported to the user interface; the socket thread's alone.
size_t nLastReportedNodeCount = 0;

// The socket thread cuts the message thread's idle wait short when a message has come in
// complete, so a peer's request or block waits for no fixed sleep. A leaf lock.
CMutex csMessageWake;
CInterruptibleCondition cvMessageWake;
bool fMessageWake GUARDED_BY(csMessageWake) = false;

// Other threads end the socket thread's wait when they add a node or leave bytes queued, so a
// new connection's first bytes are read, and a backed-up queue is written, at once rather than
// after a whole SOCKET_WAIT_MS. Made on first use and kept for the process's life.
struct SocketWake
{
    SOCKET hRead = INVALID_SOCKET;
    SOCKET hWrite = INVALID_SOCKET;
    SocketWake()
    {
        if (!OpenWakePipe(hRead, hWrite))
            LogFormatted("socket wake pipe failed: %d\n", GetLastSocketError());
    }
};

const SocketWake& GetSocketWake()
{
    static const SocketWake wake;
    return wake;
}

void WakeMessageThread()
{
    {
        LOCK(csMessageWake);
        fMessageWake = true;
    }
    cvMessageWake.NotifyOne();
}

// The idle wait: at most nMs, ended early by a wake; an interruption point.
void WaitForMessages(int nMs)
{
    LOCK(csMessageWake);
    if (!fMessageWake)
        (void)cvMessageWake.WaitForMs(csMessageWake, nMs);
    fMessageWake = false;
}

// Read without cs_main, which the message thread never waits for.
int BestHeightNow()
{
    return BestHeightWithoutLock();
}

std::atomic<uint64_t> nSocketWakes{0};

// The candidate for sync source last heard from: a full node past the handshake, of a version
// that serves blocks, reporting at least nMinHeight, other than pnodeExcluded.
CNode* LatestSyncCandidate(const std::vector<CNode*>& vNodesCopy, int nMinHeight,
                           const CNode* pnodeExcluded)
{
    CNode* pnodeBest = nullptr;
    for (CNode* pnode : vNodesCopy) {
        if (pnode == pnodeExcluded || pnode->fLightClient || pnode->fOneShotOnly ||
            pnode->fCloseRequested || !pnode->fHandshakeDone)
            continue;
        if (pnode->nPeerStartHeight < nMinHeight || pnode->nVersion < SYNC_SOURCE_MIN_VERSION)
            continue;
        if (!pnodeBest || pnode->nLastReceiveTime > pnodeBest->nLastReceiveTime)
            pnodeBest = pnode;
    }
    return pnodeBest;
}

// A source for a node that has none.
CNode* FirstSyncCandidate(const std::vector<CNode*>& vNodesCopy, int nHeight)
{
    return LatestSyncCandidate(vNodesCopy, nHeight - SYNC_SOURCE_HEIGHT_MARGIN, nullptr);
}

// The best height the message thread saw last, and since when (seconds); only that thread
// (or a test in its place) runs the passes that read and write them.
std::atomic<int> nSyncHeightSeen{-1};
std::atomic<int64_t> nSyncHeightSeenSince{0};

// Chooses a sync source when there is none. One the download has not moved on from for
// SYNC_SOURCE_STALL_SECONDS gives way to a peer that reported more blocks than we hold, so a
// source that has nothing more to give does not stop the download.
void UpdateSyncSource(const std::vector<CNode*>& vNodesCopy, bool fSyncSourceInCopy)
{
    const int nHeight = BestHeightNow();
    const int64_t nNow = GetUnixTime();
    if (nHeight != nSyncHeightSeen) {
        nSyncHeightSeen = nHeight;
        nSyncHeightSeenSince = nNow;
    }
    CNode* pnodeCurrent = fSyncSourceInCopy ? pnodeSyncSource.load() : nullptr;
    CNode* pnodeNew = nullptr;
    if (!pnodeCurrent) {
        pnodeNew = FirstSyncCandidate(vNodesCopy, nHeight);
    } else if (nNow - nSyncHeightSeenSince >= SYNC_SOURCE_STALL_SECONDS) {
        pnodeNew = LatestSyncCandidate(vNodesCopy, nHeight + 1, pnodeCurrent);
        if (pnodeNew)
            LogPrintWithCategory("net",
                                 "no block from sync source %s for %d s; asking %s (height %d)\n",
                                 pnodeCurrent->addr.ToString(), int(nNow - nSyncHeightSeenSince),
                                 pnodeNew->addr.ToString(), pnodeNew->nPeerStartHeight.load());
    }
    if (pnodeNew) {
        // A new source has the whole wait before it is given up in turn.
        nSyncHeightSeenSince = nNow;
        pnodeNew->fSyncCandidate = true;
        pnodeSyncSource = pnodeNew;
    }
}

void RetirePeers()
{
    LOCK(cs_vNodes);
    const std::vector<CNode*> vNodesCopy = vNodes;
    for (CNode* pnode : vNodesCopy) {
        bool fQueuesEmpty = false;
        if (!pnode->fCloseRequested && pnode->GetRefCount() <= 0) {
            TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
            TRY_LOCK(pnode->cs_vSend, lockSend);
            fQueuesEmpty = lockRecv && lockSend && pnode->vRecvMsg.empty() &&
                           pnode->nSendSize == 0 && pnode->ssSend.empty();
        }
        if (!pnode->fCloseRequested && !fQueuesEmpty)
            continue;
        // A thread that writes to the node's socket holds its send lock, also after another
        // asked for the close: the socket is closed only while that lock is ours, or a send
        // could go to the next socket given the same descriptor.
        TRY_LOCK(pnode->cs_vSend, lockSend);
        if (!lockSend)
            continue;
        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        pnode->outboundSlot.Release();
        pnode->CloseAndDisconnect();
        pnode->CloseSocketNow();
        if (pnode->fAutoConnected)
            pnode->Release();
        else if (pnode->fIncoming)
            pnode->Release();
        lRetiredNodes.push_back(pnode);
    }
}

void DeleteRetiredPeers()
{
    const std::list<CNode*> lRetiredCopy = lRetiredNodes;
    for (CNode* pnode : lRetiredCopy) {
        if (pnode->GetRefCount() > 0)
            continue;
        bool fDelete = false;
        {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend) {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                if (lockRecv) {
                    TRY_LOCK(pnode->cs_inventory, lockInv);
                    fDelete = lockInv.OwnsLock();
                }
            }
        }
        if (fDelete) {
            lRetiredNodes.remove(pnode);
            delete pnode;
        }
    }
}

void ReportNodeCount()
{
    size_t nCount;
    {
        LOCK(cs_vNodes);
        nCount = vNodes.size();
    }
    if (nCount != nLastReportedNodeCount) {
        nLastReportedNodeCount = nCount;
        uiSignals.NotifyConnectionCountChanged(static_cast<int>(nCount));
    }
}

void AcceptConnection(SOCKET hListenSocket)
{
    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    SOCKET hSocket =
        AcceptSocket(hListenSocket, reinterpret_cast<struct sockaddr*>(&sockaddr), &len, true);
    const int nErr = hSocket == INVALID_SOCKET ? GetLastSocketError() : 0;
    CService service;
    if (hSocket != INVALID_SOCKET &&
        !service.FromSockAddr(reinterpret_cast<const struct sockaddr*>(&sockaddr)))
        LogFormatted("Warning: Unknown socket family\n");
    const CPeerAddress addr(service);

    int nInbound = 0;
    {
        LOCK(cs_vNodes);
        for (const CNode* pnode : vNodes)
            if (pnode->fIncoming)
                nInbound++;
    }

    if (hSocket == INVALID_SOCKET) {
        if (!IsSocketErrorTransient(nErr))
            LogFormatted("socket error accept failed: %d\n", nErr);
    } else if (nInbound >= nMaxPeerConnections - MAX_OUTBOUND_PEERS) {
        CloseSocket(hSocket);
    } else if (IsBannedAddress(addr)) {
        LogFormatted("connection from %s dropped (banned)\n", addr.ToString());
        CloseSocket(hSocket);
    } else {
        SetSocketNoDelay(hSocket);
        LogPrintWithCategory("net", "accepted connection %s\n", addr.ToString());
        CNode* pnode = new CNode(hSocket, addr, "", true);
        pnode->AddRef();
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
    }
}

// Reads what the socket holds; true when a complete message now waits for the message thread.
bool ReadFromPeer(CNode* pnode)
{
    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
    if (!lockRecv)
        return false;
    const unsigned int nFloodSize = pnode->FloodReceiveSize();
    if (nFloodSize > ReceiveFloodLimit()) {
        if (!pnode->fCloseRequested)
            LogFormatted("socket recv flood control disconnect (%u bytes)\n", nFloodSize);
        pnode->CloseAndDisconnect();
        return false;
    }
    bool fComplete = false;
    char pchBuf[RECEIVE_CHUNK];
    const ssize_t nBytes = ReceiveFromSocket(pnode->hPeerSocket, pchBuf, sizeof(pchBuf), true);
    if (nBytes > 0) {
        if (!pnode->AppendReceivedBytes(pchBuf, static_cast<unsigned int>(nBytes)))
            pnode->CloseAndDisconnect();
        else
            fComplete = !pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete();
        pnode->nLastReceiveTime = GetUnixTime();
        pnode->nBytesReceived += static_cast<uint64_t>(nBytes);
        RecordBytesReceived(static_cast<uint64_t>(nBytes));
    } else if (nBytes == 0) {
        if (!pnode->fCloseRequested)
            LogPrintWithCategory("net", "socket closed\n");
        pnode->CloseAndDisconnect();
    } else {
        const int nErr = GetLastSocketError();
        if (nErr != SOCKET_EINTR && !IsSocketErrorTransient(nErr) && nErr != SOCKET_EINPROGRESS &&
            nErr != SOCKET_EMSGSIZE) {
            if (!pnode->fCloseRequested)
                LogFormatted("socket recv error %d\n", nErr);
            pnode->CloseAndDisconnect();
        }
    }
    return fComplete;
}

// The message thread is woken only once the queue is let go: woken while it was still held,
// it would find the queue busy and skip the message it was woken for.
void ReceiveFromPeer(CNode* pnode)
{
    if (ReadFromPeer(pnode))
        WakeMessageThread();
}

void WatchForSilence(CNode* pnode)
{
    const int64_t nNow = GetUnixTime();
    {
        // The drain time is a hint: a node whose send lock is busy keeps its last one.
        TRY_LOCK(pnode->cs_vSend, lockSend);
        if (lockSend && pnode->vSendQueue.empty())
            pnode->nLastSendDrainedTime = nNow;
    }
    if (nNow - pnode->nConnectedSince <= FIRST_MESSAGE_WINDOW)
        return;
    const int64_t nLastReceive = pnode->nLastReceiveTime;
    const int64_t nLastSend = pnode->nLastSendTime;
    if (nLastReceive == 0 || nLastSend == 0) {
        LogPrintWithCategory("net", "socket no message in first 60 seconds, %d %d\n",
                             nLastReceive != 0 ? 1 : 0, nLastSend != 0 ? 1 : 0);
        pnode->fCloseRequested = true;
    } else if (nNow - nLastSend > SILENCE_LIMIT &&
               nNow - pnode->nLastSendDrainedTime > SILENCE_LIMIT) {
        LogFormatted("socket not sending\n");
        pnode->fCloseRequested = true;
    } else if (nNow - nLastReceive > SILENCE_LIMIT) {
        LogFormatted("socket inactivity timeout\n");
        pnode->fCloseRequested = true;
    }
}

enum SocketWant : short
{
    WANT_NONE = 0,
    WANT_RECEIVE = 1,
    WANT_SEND = 2,
};

}  // namespace

void WakeSocketThread()
{
    nSocketWakes++;
    const SocketWake& wake = GetSocketWake();
    if (wake.hWrite != INVALID_SOCKET)
        SignalWakePipe(wake.hWrite);
}

namespace {

// The sockets one pass polls: the listening ones and the wake pipe first (their node is null),
// then one entry per peer.
struct SocketPollSet
{
    std::vector<struct pollfd> vPoll;
    std::vector<CNode*> vPolledNodes;
    size_t nWakeIndex = 0;
    size_t nReceiveSet = 0;
    size_t nSendSet = 0;
};

void AddListenAndWakeSockets(SocketPollSet& set, const SocketWake& wake)
{
    for (SOCKET hListen : vListenSockets) {
        if (set.nReceiveSet >= SOCKET_SET_CAPACITY)
            break;
        set.vPoll.push_back({hListen, POLLIN, 0});
        set.vPolledNodes.push_back(nullptr);
        set.nReceiveSet++;
    }
    set.nWakeIndex = set.vPoll.size();
    if (wake.hRead != INVALID_SOCKET) {
        set.vPoll.push_back({wake.hRead, POLLIN, 0});
        set.vPolledNodes.push_back(nullptr);
    }
}

// What a peer's socket is polled for: sending while it has queued bytes, else receiving while
// its received messages are under the flood limit.
short PeerPollEvents(SocketPollSet& set, CNode* pnode)
{
    {
        TRY_LOCK(pnode->cs_vSend, lockSend);
        if (lockSend && !pnode->vSendQueue.empty()) {
            if (set.nSendSet >= SOCKET_SET_CAPACITY)
                return 0;
            set.nSendSet++;
            return POLLOUT;
        }
    }
    // Marked before the try, so that the message thread, letting go after a failed try, sees
    // the mark and ends this pass's wait.
    pnode->fReceiveWanted = true;
    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
    if (!lockRecv)
        return 0;
    pnode->fReceiveWanted = false;
    if ((pnode->vRecvMsg.empty() || !pnode->vRecvMsg.front().IsComplete() ||
         pnode->FloodReceiveSize() <= ReceiveFloodLimit()) &&
        set.nReceiveSet < SOCKET_SET_CAPACITY) {
        set.nReceiveSet++;
        return POLLIN;
    }
    return 0;
}

void AddPeerSockets(SocketPollSet& set)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (pnode->hPeerSocket == INVALID_SOCKET)
            continue;
        // Errors and hang-ups are reported for every polled socket.
        set.vPoll.push_back({pnode->hPeerSocket, PeerPollEvents(set, pnode), 0});
        set.vPolledNodes.push_back(pnode);
    }
}

void PollSocketSet(SocketPollSet& set)
{
    // A peer skipped because the message thread held its queue is looked at again when the
    // message thread lets go of it, which ends this wait.
    const int nReady = PollSockets(set.vPoll.data(), set.vPoll.size(), SOCKET_WAIT_MS);
    boost::this_thread::interruption_point();
    if (nReady != SOCKET_ERROR)
        return;
    const int nErr = GetLastSocketError();
    if (!set.vPoll.empty() && nErr != SOCKET_EINTR)
        LogFormatted("socket select error %d\n", nErr);
    for (struct pollfd& pfd : set.vPoll)
        pfd.revents = (pfd.events & POLLIN) ? POLLIN : 0;
    SleepMilliseconds(SOCKET_WAIT_MS);
}

void ServiceListenAndWakeSockets(const SocketPollSet& set, const SocketWake& wake)
{
    for (size_t i = 0; i < set.vPoll.size(); i++) {
        if (set.vPolledNodes[i] != nullptr || !(set.vPoll[i].revents & POLLIN))
            continue;
        if (i == set.nWakeIndex && wake.hRead != INVALID_SOCKET)
            DrainWakePipe(wake.hRead);
        else
            AcceptConnection(set.vPoll[i].fd);
    }
}

void ServicePeerSockets(const SocketPollSet& set)
{
    std::vector<CNode*> vNodesCopy;
    {
        LOCK(cs_vNodes);
        vNodesCopy = vNodes;
        for (CNode* pnode : vNodesCopy)
            pnode->AddRef();
    }
    for (CNode* pnode : vNodesCopy) {
        boost::this_thread::interruption_point();
        if (pnode->hPeerSocket == INVALID_SOCKET)
            continue;
        short revents = 0;
        for (size_t i = 0; i < set.vPoll.size(); i++)
            if (set.vPolledNodes[i] == pnode)
                revents = set.vPoll[i].revents;
        // A peer on its way out is not read from: what it sends is dropped anyway.
        if (!pnode->fCloseRequested && (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)))
            ReceiveFromPeer(pnode);
        if (pnode->hPeerSocket == INVALID_SOCKET)
            continue;
        if (revents & POLLOUT) {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend)
                FlushNodeSendQueue(pnode);
        }
        WatchForSilence(pnode);
    }
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodesCopy)
        pnode->Release();
}

}  // namespace

void SocketServicePass()
{
    RetirePeers();
    DeleteRetiredPeers();
    ReportNodeCount();

    const SocketWake& wake = GetSocketWake();
    SocketPollSet set;
    AddListenAndWakeSockets(set, wake);
    AddPeerSockets(set);
    PollSocketSet(set);
    ServiceListenAndWakeSockets(set, wake);
    ServicePeerSockets(set);
}

void SocketServiceLoop()
{
    while (true)
        SocketServicePass();
}

uint64_t SocketWakesForTests()
{
    return nSocketWakes;
}

int MessageServicePass()
{
    std::vector<CNode*> vNodesCopy;
    bool fSyncSourceInCopy = false;
    {
        LOCK(cs_vNodes);
        vNodesCopy = vNodes;
        for (CNode* pnode : vNodesCopy) {
            pnode->AddRef();
            if (pnode == pnodeSyncSource.load())
                fSyncSourceInCopy = true;
        }
    }

    if (!fImporting)
        UpdateSyncSource(vNodesCopy, fSyncSourceInCopy);

    CNode* pnodeTrickle = nullptr;
    if (!vNodesCopy.empty())
        pnodeTrickle = vNodesCopy[GetRandBelow(vNodesCopy.size())];

    int nWaitMs = MESSAGE_IDLE_MS;
    CNodeSignalSet& signals = GetNodeSignals();
    for (CNode* pnode : vNodesCopy) {
        if (pnode->fCloseRequested)
            continue;
        {
            TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
            if (lockRecv) {
                if (!signals.ProcessMessages(pnode))
                    pnode->CloseAndDisconnect();
                if (pnode->nSendSize < SendBufferLimit() &&
                    (!pnode->vPendingGetData.empty() ||
                     (!pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete())))
                    nWaitMs = 0;
            } else {
                // The socket thread is filling the queue: looked at again in a moment.
                nWaitMs = std::min(nWaitMs, MESSAGE_RETRY_MS);
            }
        }
        if (pnode->fReceiveWanted.exchange(false))
            WakeSocketThread();
        boost::this_thread::interruption_point();
        // A node whose send queue is busy is skipped, as before; the lock is not kept across
        // the pass, which takes cs_vNodes (address rebroadcast, wallet resends) while relays
        // take cs_vNodes before a node's send lock.
        bool fSendFree = false;
        {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend)
                fSendFree = true;
        }
        pnode->fPeriodicSendDeferred = false;
        if (fSendFree)
            signals.SendPeriodicMessages(pnode, pnode == pnodeTrickle);
        // Requests put off for a busy lock go out a moment later, not after the idle wait.
        if (!fSendFree || pnode->fPeriodicSendDeferred)
            nWaitMs = std::min(nWaitMs, MESSAGE_RETRY_MS);
        boost::this_thread::interruption_point();
    }
    // A handshake finished in this pass gives the next pass a sync source at once.
    if (nWaitMs > 0 && !fImporting && !pnodeSyncSource.load() &&
        FirstSyncCandidate(vNodesCopy, BestHeightNow()))
        nWaitMs = 0;

    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodesCopy)
            pnode->Release();
    }
    return nWaitMs;
}

void MessageServiceLoop()
{
    LowerCurrentThreadPriority();
    while (true) {
        const int nWaitMs = MessageServicePass();
        if (nWaitMs > 0)
            WaitForMessages(nWaitMs);
    }
}
