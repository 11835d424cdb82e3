// One peer connection (CNode): its socket, the send queue of finished messages, the receive
// queue of messages being cut out of the byte stream, what the handshake taught us, and the
// per-peer gossip bookkeeping. cs_vSend guards the send side, cs_vRecvMsg the receive queue,
// cs_inventory the inventory set and queue; take cs_vNodes before any of them, never after.
// The gossip fields without a lock belong to the message thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/semaphore.h"
#include "platform/sockets.h"
#include "util/boundedfifoset.h"
#include "util/limitedmap.h"
#include "util/logging.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/uint256.h"

class CBlockIndexEntry;

// The connection list's lock (net.h): the statistics readers hold it while they copy a node.
extern CRecursiveMutex cs_vNodes;

// The version every new stream starts at, until the handshake tells the peer's.
static constexpr int INIT_PROTO_VERSION = 900;
// The largest payload a message header may announce.
static constexpr uint32_t MAX_MESSAGE_PAYLOAD = 0x02000000;
// A payload buffer grows with the bytes that arrive, by at most this much at a time, rather than
// to what the header claims.
static constexpr uint32_t RECEIVE_GROWTH_STEP = 262144;
// At most this many requests wait in a peer's schedule.
static constexpr size_t MAX_REQUESTS_SCHEDULED = 50000;
// A request sent this long ago (microseconds) without an answer is forgotten for the peer.
static constexpr int64_t REQUEST_TIMEOUT_US = 120000000;
static constexpr size_t MAX_ADDRESSES_TO_SEND = 1000;

// One message being cut out of a peer's byte stream; every message of a queue but the last is
// complete.
class CReceivedMessage
{
public:
    bool fInPayload;
    CDataStream ssHeader;
    CMessageHeader header;
    uint32_t nHeaderBytes;
    CDataStream ssPayload;
    uint32_t nPayloadBytes;

    CReceivedMessage(int nType, int nVersion);

    [[nodiscard]] bool IsComplete() const
    {
        return fInPayload && nPayloadBytes == header.nMessageSize;
    }
    void SetVersion(int nVersion)
    {
        ssHeader.SetVersion(nVersion);
        ssPayload.SetVersion(nVersion);
    }

    // The count of bytes taken, or -1 for a header that cannot be read or announces a payload
    // above MAX_MESSAGE_PAYLOAD. The message start and checksum are checked later.
    [[nodiscard]] int ReadHeaderBytes(const char* pch, unsigned int nBytes);
    [[nodiscard]] int ReadPayloadBytes(const char* pch, unsigned int nBytes);
};

// A snapshot of one peer for the peer table and "getpeerinfo".
struct CNodeStatistics
{
    int nodeid = 0;
    uint64_t nServices = 0;
    int64_t nLastSend = 0;
    int64_t nLastRecv = 0;
    int64_t nTimeConnected = 0;
    int64_t nTimeOffset = 0;
    std::string addrName;
    int nVersion = 0;
    std::string cleanSubVer;
    std::string strSubVer;
    bool fInbound = false;
    int nStartingHeight = 0;
    uint64_t nSendBytes = 0;
    uint64_t nRecvBytes = 0;
    bool fSyncNode = false;
    double dPingTime = 0;
    double dPingWait = 0;
    std::string addrLocal;
};

class CNode
{
public:
    uint64_t nServiceBits = 0;
    SOCKET hPeerSocket;
    CDataStream ssSend GUARDED_BY(cs_vSend);
    // Written under cs_vSend; the message thread reads it without the lock.
    std::atomic<size_t> nSendSize{0};
    size_t nSendOffset GUARDED_BY(cs_vSend) = 0;
    std::atomic<uint64_t> nBytesSent{0};
    std::deque<SerializeBuffer> vSendQueue GUARDED_BY(cs_vSend);
    CRecursiveMutex cs_vSend;
    // While set, a finished message waits in the queue instead of being written at once
    // (CHeldSends below).
    bool fHoldSends GUARDED_BY(cs_vSend) = false;

    // The message thread's, filled and answered while it holds cs_vRecvMsg.
    std::deque<CInv> vPendingGetData GUARDED_BY(cs_vRecvMsg);
    std::deque<CReceivedMessage> vRecvMsg GUARDED_BY(cs_vRecvMsg);
    CRecursiveMutex cs_vRecvMsg;
    std::atomic<uint64_t> nBytesReceived{0};
    int nReceiveVersion GUARDED_BY(cs_vRecvMsg) = INIT_PROTO_VERSION;

    std::atomic<int64_t> nLastSendTime{0};
    std::atomic<int64_t> nLastReceiveTime{0};
    std::atomic<int64_t> nLastSendDrainedTime;
    std::atomic<int64_t> nConnectedSince;
    int64_t nTimeOffset = 0;
    const CPeerAddress addr;
    const std::string strAddressName;
    CService addrSeenByPeer;
    std::atomic<int> nVersion{0};
    // Written by the message thread on "version", read by the statistics.
    std::string strPeerSubVersion GUARDED_BY(cs_subVersion);
    std::string strPeerSubVersionSafe GUARDED_BY(cs_subVersion);
    CRecursiveMutex cs_subVersion;
    std::atomic<bool> fOneShotOnly{false};
    std::atomic<bool> fLightClient{false};
    const bool fIncoming;
    std::atomic<bool> fAutoConnected{false};
    std::atomic<bool> fHandshakeDone{false};
    std::atomic<bool> fCloseRequested{false};
    std::atomic<bool> fWantsTxRelay{false};
    std::atomic<bool> fMixingMaster{false};
    CSemaphoreSlot outboundSlot;

protected:
    std::atomic<int> nRefCount{0};

public:
    const int id;
    std::vector<std::string> vFulfilledRequests;
    uint256 hashContinueAt;
    CBlockIndexEntry* pentryLastGetBlocksStart = nullptr;
    uint256 hashLastGetBlocksStop;
    std::atomic<int> nPeerStartHeight{-1};
    std::atomic<bool> fSyncCandidate{false};
    // Set by a periodic send pass that found cs_main busy and did nothing: the message thread
    // tries again after a short wait rather than the whole idle one.
    std::atomic<bool> fPeriodicSendDeferred{false};
    // Set by the socket thread when it could not read this peer for its held receive queue:
    // the holder, letting go, ends the socket thread's wait.
    std::atomic<bool> fReceiveWanted{false};

    std::vector<CPeerAddress> vAddressesToSend;
    BoundedFifoSet<CPeerAddress> setAddressesKnown;
    bool fAskedForAddresses = false;
    std::set<uint256> setAlertsKnown;

    BoundedFifoSet<CInv> setInventorySeen;
    std::vector<CInv> vInventoryQueue;
    CRecursiveMutex cs_inventory;
    // Hash scheduled or requested from this peer, with the time (microseconds) the request went
    // out, 0 while it is still waiting in mapRequestSchedule.
    std::map<uint256, int64_t> setRequestScheduled;
    // The requests of setRequestScheduled that went out, by that time, so the oldest are
    // forgotten first without a walk over the whole set: one entry for each sent one.
    std::set<std::pair<int64_t, uint256>> setRequestsSentByTime;
    std::multimap<int64_t, CInv> mapRequestSchedule;

    std::atomic<uint64_t> nPingNonce{0};
    std::atomic<int64_t> nPingStartUs{0};
    std::atomic<int64_t> nPingRoundTripUs{0};
    std::atomic<bool> fPingRequested{false};

    CNode(SOCKET hSocketIn, const CPeerAddress& addrIn, const std::string& strNameIn = "",
          bool fIncomingIn = false);
    virtual ~CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    [[nodiscard]] int GetRefCount() const;
    CNode* AddRef()
    {
        nRefCount++;
        return this;
    }
    void Release() { nRefCount--; }

    [[nodiscard]] unsigned int TotalReceiveSize() const EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvMsg);
    // What counts against the receive flood limit: the whole queue except the message still
    // being received, which may be as large as the protocol allows (a valid block can be bigger
    // than the receive buffer).
    [[nodiscard]] unsigned int FloodReceiveSize() const EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvMsg);
    // Cuts the bytes into messages; false when a header is malformed or announces an oversize
    // payload (the caller disconnects).
    [[nodiscard]] bool AppendReceivedBytes(const char* pch, unsigned int nBytes)
        EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvMsg);
    void SetReceiveVersion(int nVersionIn) EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvMsg);

    // Takes cs_vSend and keeps it until FinishMessage or CancelMessage.
    void StartMessage(const char* pszCommand) ACQUIRE(cs_vSend);
    void FinishMessage() RELEASE(cs_vSend);
    void CancelMessage() RELEASE(cs_vSend);

    // Every outgoing message with a payload of these values, in order; an error while writing
    // them cancels the message and passes on.
    template <typename... Args>
    void QueueMessage(const char* pszCommand, const Args&... args)
    {
        StartMessage(pszCommand);
        try {
            (WritePayload(args), ...);
        } catch (...) {
            CancelMessage();
            throw;
        }
        FinishMessage();
    }

    void QueueAddress(const CPeerAddress& addrIn);
    void MarkInventoryKnown(const CInv& inv);
    void QueueInventory(const CInv& inv);
    // Schedules a "getdata" request, spaced from the same item's request to another peer.
    void RequestLater(const CInv& inv, bool fImmediateRetry = false);
    // The send routine took the item out of the schedule and asked for it at nNowUs.
    void MarkRequestSent(const uint256& hash, int64_t nNowUs);
    // Forgets the items asked for more than REQUEST_TIMEOUT_US before nNowUs; costs a look-up
    // for each item forgotten, and one more.
    void ForgetTimedOutRequests(int64_t nNowUs);
    // The hash is neither scheduled nor awaited any more (it arrived, or is known already).
    void ForgetRequest(const uint256& hash);
    void SendVersion();

    // Writes the queue at once unless sends are held; wakes the socket thread for what the socket
    // did not take.
    void FlushSendQueueNow() EXCLUSIVE_LOCKS_REQUIRED(cs_vSend);

    // Ends the connection; any thread, any number of times (socket loop). The socket itself is
    // closed by the socket thread when it retires the peer, holding the send lock, so that no
    // thread can still be writing to a descriptor number the next connection may get.
    void CloseAndDisconnect();
    // The socket thread's part of the close.
    void CloseSocketNow() EXCLUSIVE_LOCKS_REQUIRED(cs_vSend);
    void FillStatistics(CNodeStatistics& stats) EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes);

private:
    template <typename T>
    void WritePayload(const T& value) EXCLUSIVE_LOCKS_REQUIRED(cs_vSend)
    {
        ssSend << value;
    }
    // A stream given as payload contributes its unread bytes as they are.
    void WritePayload(const CDataStream& ss) EXCLUSIVE_LOCKS_REQUIRED(cs_vSend)
    {
        if (!ss.empty())
            ssSend.write(&*ss.begin(), ss.size());
    }
};

// Holds a node's sends for a scope (nested holds keep the outer one) and writes what queued up
// in one go at its end. A message written at once wakes the peer, whose threads may then take
// the processor from the message thread (it runs below normal priority) before it queues the
// next: a burst of served blocks paid such a switch per block.
class CHeldSends
{
public:
    explicit CHeldSends(CNode* pnodeIn);
    ~CHeldSends();
    CHeldSends(const CHeldSends&) = delete;
    CHeldSends& operator=(const CHeldSends&) = delete;

private:
    CNode* pnode;
    bool fOuter;
};

// The nonce of the last "version" sent to any peer; a "version" carrying it is our own.
extern std::atomic<uint64_t> nOwnVersionNonce;
