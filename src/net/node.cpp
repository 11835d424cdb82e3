// Peer node: construction, received-message framing, message assembly, gossip bookkeeping,
// request scheduling and the version message.
#include "net/node.h"

#include <cassert>
#include <cstring>

#include "crypto/hash.h"
#include "net/net.h"
#include "net/netbase.h"
#include "net/netsignals.h"
#include "util/options.h"
#include "util/random.h"
#include "util/time.h"
#include "util/timedata.h"

#include "chain/blockindex.h"
#include "testonly/testresets.h"

// Carries one peer's traffic in both directions. Received bytes are cut into header and payload in
// vRecvMsg, whatever the chunk boundaries. Outgoing messages are built in ssSend between
// StartMessage and FinishMessage, moved to vSendQueue and written to the socket until it takes no
// more. RequestLater, MarkRequestSent and ForgetRequest track which items are wanted from the
// peer, while a process-wide table spaces requests for the same item across peers. Shutting down
// has two steps: CloseAndDisconnect only raises a flag and wakes the socket thread, and
// CloseSocketNow or the destructor closes the handle.
std::atomic<uint64_t> nOwnVersionNonce{0};

namespace {

// Request spacing shared by all peers: for each item scheduled and not yet received, the time
// of its latest scheduled request. A leaf lock.
CMutex csRequestSpacing;
// The latest base time handed out by RequestLater. It rises by at least one microsecond per
// scheduled request, so base times never repeat across peers.
int64_t nLastRequestTime GUARDED_BY(csRequestSpacing) = 0;
// Bounded, so an entry can drop out; RequestLater then treats the item as never requested and
// applies no delay.
limitedmap<CInv, int64_t> mapLastRequestTime GUARDED_BY(csRequestSpacing)(50000);

// The best height we tell peers, read without cs_main: a node lock may be held here, and cs_main
// is never waited for under one. The load is atomic, the value possibly a block old.
int BestHeightForPeers()
{
    return BestHeightWithoutLock();
}

}  // namespace

// The two locks are taken one after the other, not nested, which keeps csRequestSpacing a leaf.
// The next node built gets id 0.
void ResetRequestSpacingForTests()
{
    {
        LOCK(csRequestSpacing);
        nLastRequestTime = 0;
        mapLastRequestTime = limitedmap<CInv, int64_t>(50000);
    }
    LOCK(cs_nLastNodeId);
    nLastNodeId = 0;
}

// The header buffer gets its full size at once because ReadHeaderBytes copies straight into it by
// offset; the payload buffer starts empty and grows as data arrives.
CReceivedMessage::CReceivedMessage(int nType, int nVersion)
    : fInPayload(false),
      ssHeader(nType, nVersion),
      nHeaderBytes(0),
      ssPayload(nType, nVersion),
      nPayloadBytes(0)
{
    ssHeader.resize(CMessageHeader::HEADER_SIZE);
}

// Returns how many bytes it took, or -1 when the header cannot be parsed or claims too large a
// payload. A header may arrive in several pieces; until the last one, fInPayload stays false and
// the next call continues at nHeaderBytes.
int CReceivedMessage::ReadHeaderBytes(const char* pch, unsigned int nBytes)
{
    const unsigned int nRemaining = CMessageHeader::HEADER_SIZE - nHeaderBytes;
    const unsigned int nCopy = std::min(nRemaining, nBytes);
    std::memcpy(&ssHeader[nHeaderBytes], pch, nCopy);
    nHeaderBytes += nCopy;
    if (nHeaderBytes < CMessageHeader::HEADER_SIZE)
        return static_cast<int>(nCopy);

    try {
        ssHeader >> header;
    } catch (const std::exception&) {
        return -1;
    }
    // Checked before any payload byte is accepted; a size of exactly MAX_MESSAGE_PAYLOAD passes.
    if (header.nMessageSize > MAX_MESSAGE_PAYLOAD)
        return -1;
    fInPayload = true;
    return static_cast<int>(nCopy);
}

// Takes at most what the current message still lacks and leaves the rest to the caller. While data
// is arriving the buffer may be longer than nPayloadBytes, but growth is capped at the announced
// size, so a complete message has a buffer of exactly nMessageSize.
int CReceivedMessage::ReadPayloadBytes(const char* pch, unsigned int nBytes)
{
    const unsigned int nRemaining = header.nMessageSize - nPayloadBytes;
    const unsigned int nCopy = std::min(nRemaining, nBytes);
    if (ssPayload.size() < nPayloadBytes + nCopy) {
        // Grow with the data, never to what the header merely claims.
        ssPayload.resize(std::min<uint64_t>(header.nMessageSize,
                                            uint64_t(nPayloadBytes) + nCopy + RECEIVE_GROWTH_STEP));
    }
    // An empty payload leaves an empty buffer, which must not be indexed.
    if (nCopy > 0)
        std::memcpy(&ssPayload[nPayloadBytes], pch, nCopy);
    nPayloadBytes += nCopy;
    return static_cast<int>(nCopy);
}

CNode::CNode(SOCKET hSocketIn, const CPeerAddress& addrIn, const std::string& strNameIn,
             bool fIncomingIn)
    : hPeerSocket(hSocketIn),
      ssSend(SerTypeNetwork, INIT_PROTO_VERSION),
      nLastSendDrainedTime(GetUnixTime()),
      nConnectedSince(GetUnixTime()),
      addr(addrIn),
      strAddressName(strNameIn.empty() ? addrIn.IpPortText() : strNameIn),
      fIncoming(fIncomingIn),
      id([] {
          // Ids are handed out in rising order under the lock, so two nodes built at the same time
          // on different threads cannot share one.
          LOCK(cs_nLastNodeId);
          return nLastNodeId++;
      }()),
      setAddressesKnown(5000),
      setInventorySeen(SendBufferLimit() / 1000)
{
    // An outgoing connection speaks first, so its version message is queued before the chain code
    // hears of the node. A node without a socket sends nothing.
    if (hPeerSocket != INVALID_SOCKET && !fIncoming)
        SendVersion();
    GetNodeSignals().InitNodeChainState(id, this);
}

CNode::~CNode()
{
    if (hPeerSocket != INVALID_SOCKET)
        CloseSocket(hPeerSocket);
    GetNodeSignals().DropNodeChainState(id);
}

int CNode::GetRefCount() const
{
    // Read once, so the value checked is the value returned even if the count changes meanwhile.
    const int n = nRefCount;
    assert(n >= 0);
    return n;
}

// Counts buffer sizes rather than bytes received, so the spare room of a message still arriving is
// included, plus one header for each message.
unsigned int CNode::TotalReceiveSize() const
{
    unsigned int nTotal = 0;
    for (const CReceivedMessage& msg : vRecvMsg)
        nTotal += msg.ssPayload.size() + CMessageHeader::HEADER_SIZE;
    return nTotal;
}

// The total without a last message that is still arriving, so only complete messages count. Just
// the last entry can be incomplete, because AppendReceivedBytes starts a new one only after the
// previous is complete.
unsigned int CNode::FloodReceiveSize() const
{
    unsigned int nTotal = TotalReceiveSize();
    if (!vRecvMsg.empty() && !vRecvMsg.back().IsComplete())
        nTotal -= vRecvMsg.back().ssPayload.size() + CMessageHeader::HEADER_SIZE;
    return nTotal;
}

// Splits a chunk of the stream into messages. For example, 15 bytes holding the last 10 of a
// payload and the first 5 of the next header take two passes: the first completes the old message,
// the second opens a new entry. False means a header was rejected, and the position of the next
// message is then unknown.
bool CNode::AppendReceivedBytes(const char* pch, unsigned int nBytes)
{
    while (nBytes > 0) {
        if (vRecvMsg.empty() || vRecvMsg.back().IsComplete())
            vRecvMsg.emplace_back(SerTypeNetwork, nReceiveVersion);
        CReceivedMessage& msg = vRecvMsg.back();
        const int nTaken =
            msg.fInPayload ? msg.ReadPayloadBytes(pch, nBytes) : msg.ReadHeaderBytes(pch, nBytes);
        if (nTaken < 0)
            return false;
        pch += nTaken;
        nBytes -= static_cast<unsigned int>(nTaken);
    }
    return true;
}

// Applies to messages already in the queue, including a partly received one, as well as to those
// created later from nReceiveVersion.
void CNode::SetReceiveVersion(int nVersionIn)
{
    nReceiveVersion = nVersionIn;
    for (CReceivedMessage& msg : vRecvMsg)
        msg.SetVersion(nVersionIn);
}

// Takes cs_vSend and returns still holding it, so no other thread can mix its bytes into ssSend.
// Exactly one FinishMessage or CancelMessage must follow on the same thread to release it. The
// header goes in with size 0 and is patched by FinishMessage.
void CNode::StartMessage(const char* pszCommand)
{
    ENTER_CRITICAL_SECTION(cs_vSend);
    assert(ssSend.size() == 0);
    ssSend << CMessageHeader(pszCommand, 0);
    LogPrintWithCategory("net", "sending: %s ", pszCommand);
}

// Empties ssSend before releasing the lock, since the next StartMessage asserts that it is empty.
void CNode::CancelMessage()
{
    ssSend.clear();
    LEAVE_CRITICAL_SECTION(cs_vSend);
    LogPrintWithCategory("net", "(aborted)\n");
}

void CNode::FinishMessage()
{
    // With the test option set, a message is dropped at random, by default one in two.
    // CancelMessage releases the lock here, hence the early return.
    if (HasOption("-dropmessagestest") &&
        GetRandBelow(static_cast<uint64_t>(GetOptionInt64("-dropmessagestest", 2))) == 0) {
        LogPrintWithCategory("net", "dropmessages DROPPING SEND MESSAGE\n");
        CancelMessage();
        return;
    }

    assert(ssSend.size() >= CMessageHeader::CHECKSUM_OFFSET + sizeof(uint32_t));
    const uint32_t nSize = static_cast<uint32_t>(ssSend.size() - CMessageHeader::HEADER_SIZE);
    // The size is written low byte first whatever the machine's byte order: 300 (0x12c) becomes 2c
    // 01 00 00.
    for (int i = 0; i < 4; i++)
        ssSend[CMessageHeader::MESSAGE_SIZE_OFFSET + i] =
            static_cast<char>((nSize >> (8 * i)) & 0xff);

    const unsigned char* pPayload =
        reinterpret_cast<const unsigned char*>(&ssSend[0]) + CMessageHeader::HEADER_SIZE;
    // The checksum is the first four bytes of the double hash and covers the payload only, so
    // patching the header does not affect it. Without a payload, the pointer would lie past the
    // end of the buffer, so null is passed.
    const uint256 hash = DoubleSha256Bytes(nSize > 0 ? pPayload : nullptr, nSize);
    std::memcpy(&ssSend[CMessageHeader::CHECKSUM_OFFSET], hash.begin(), sizeof(uint32_t));

    LogPrintWithCategory("net", "(%d bytes)\n", nSize);

    vSendQueue.emplace_back();
    ssSend.TakeBytes(vSendQueue.back());
    nSendSize += vSendQueue.back().size();

    // If older messages were already waiting, the socket was not taking data or sends are held,
    // and this one just waits its turn behind them.
    if (vSendQueue.size() == 1)
        FlushSendQueueNow();

    LEAVE_CRITICAL_SECTION(cs_vSend);
}

// Needs cs_vSend held, as both FinishMessage and ~CHeldSends do.
void CNode::FlushSendQueueNow()
{
    if (fHoldSends || vSendQueue.empty())
        return;
    FlushNodeSendQueue(this);
    // The socket thread may be waiting on this socket for reading only.
    if (!vSendQueue.empty())
        WakeSocketThread();
}

// Holds back the node's sends for the lifetime of the object, so that several messages queue up
// and go out together. The lock is taken only to set the flag, so other threads can still queue
// messages, which are held too. When holders nest, only the one that found the flag clear releases
// it.
CHeldSends::CHeldSends(CNode* pnodeIn) : pnode(pnodeIn)
{
    LOCK(pnode->cs_vSend);
    fOuter = !pnode->fHoldSends;
    pnode->fHoldSends = true;
}

CHeldSends::~CHeldSends()
{
    if (!fOuter)
        return;
    LOCK(pnode->cs_vSend);
    pnode->fHoldSends = false;
    pnode->FlushSendQueueNow();
}

// Once the list is full, a new address overwrites a random entry, so the list stays bounded and
// later addresses still get a chance.
void CNode::QueueAddress(const CPeerAddress& addrIn)
{
    if (!addrIn.IsValid() || setAddressesKnown.count(addrIn))
        return;
    if (vAddressesToSend.size() >= MAX_ADDRESSES_TO_SEND)
        vAddressesToSend[FastRandom32() % vAddressesToSend.size()] = addrIn;
    else
        vAddressesToSend.push_back(addrIn);
}

// Once marked, an item is skipped by QueueInventory for as long as setInventorySeen remembers it.
void CNode::MarkInventoryKnown(const CInv& inv)
{
    LOCK(cs_inventory);
    setInventorySeen.insert(inv);
}

void CNode::QueueInventory(const CInv& inv)
{
    LOCK(cs_inventory);
    if (!setInventorySeen.count(inv))
        vInventoryQueue.push_back(inv);
}

// Schedules a request for an item unless one is already pending with this peer.
// setRequestScheduled maps a hash to the time its request was sent, 0 meaning not sent yet;
// setRequestsSentByTime must hold exactly the entries with a nonzero time, in time order. When the
// limits are reached the item is silently not scheduled.
void CNode::RequestLater(const CInv& inv, bool fImmediateRetry)
{
    if (mapRequestSchedule.size() > MAX_REQUESTS_SCHEDULED)
        return;

    const int64_t nNowUs = GetTimeMicroseconds();
    auto itScheduled = setRequestScheduled.find(inv.hash);
    if (itScheduled != setRequestScheduled.end()) {
        // Scheduled, or asked for and still awaited: once. An unanswered request is forgotten.
        if (itScheduled->second == 0 || nNowUs - itScheduled->second <= REQUEST_TIMEOUT_US)
            return;
        setRequestsSentByTime.erase(std::make_pair(itScheduled->second, inv.hash));
        itScheduled->second = 0;
    } else {
        if (setRequestScheduled.size() >= MAX_REQUESTS_SCHEDULED) {
            ForgetTimedOutRequests(nNowUs);
            if (setRequestScheduled.size() >= MAX_REQUESTS_SCHEDULED)
                return;
        }
        setRequestScheduled.emplace(inv.hash, 0);
    }

    LOCK(csRequestSpacing);
    auto itLast = mapLastRequestTime.find(inv);
    const int64_t nPreviousUs = itLast != mapLastRequestTime.end() ? itLast->second : 0;
    if (IsLogCategoryEnabled("net")) {
        const std::string strItem =
            inv.HasKnownType() ? inv.ToString()
                               : FormatString("unknown(%d) %s", inv.type, inv.hash.ToString());
        LogPrintWithCategory("net", "askfor %s   %d (%s)\n", strItem, nPreviousUs,
                             FormatTimestamp("%H:%M:%S", nPreviousUs / 1000000));
    }

    // The base time lies one second back, so a first request is normally due at once. If the item
    // was last scheduled for second 100 and it is now 130, the base is 129, but the request waits
    // until 220, two minutes after the previous one; with fImmediateRetry it stays at 129. The
    // postponed time is not stored in nLastRequestTime, so it does not delay other items.
    int64_t nRequestUs = nNowUs - 1000000;
    nLastRequestTime = std::max(nRequestUs, nLastRequestTime + 1);
    nRequestUs = nLastRequestTime;
    if (!fImmediateRetry)
        nRequestUs = std::max(nPreviousUs + 120000000, nRequestUs);

    mapLastRequestTime.update(inv, nRequestUs);
    mapRequestSchedule.emplace(nRequestUs, inv);
}

// Starts the time-out clock for a scheduled item and does nothing for an unknown one. On a repeat,
// the old time entry is removed first, or it would later expire the newer request.
void CNode::MarkRequestSent(const uint256& hash, int64_t nNowUs)
{
    auto it = setRequestScheduled.find(hash);
    if (it == setRequestScheduled.end())
        return;
    if (it->second != 0)
        setRequestsSentByTime.erase(std::make_pair(it->second, hash));
    it->second = nNowUs;
    setRequestsSentByTime.emplace(nNowUs, hash);
}

void CNode::ForgetTimedOutRequests(int64_t nNowUs)
{
    // A full set of fresh requests is looked at once per call, not walked: a peer announcing
    // without end must not cost a walk for every further item.
    while (!setRequestsSentByTime.empty() &&
           nNowUs - setRequestsSentByTime.begin()->first > REQUEST_TIMEOUT_US) {
        // The hash is read from the oldest entry, so that entry must be erased second.
        setRequestScheduled.erase(setRequestsSentByTime.begin()->second);
        setRequestsSentByTime.erase(setRequestsSentByTime.begin());
    }
}

// Removes the item from both containers. Its entry in mapLastRequestTime stays, so another request
// for it soon after is still spaced.
void CNode::ForgetRequest(const uint256& hash)
{
    auto it = setRequestScheduled.find(hash);
    if (it == setRequestScheduled.end())
        return;
    if (it->second != 0)
        setRequestsSentByTime.erase(std::make_pair(it->second, hash));
    setRequestScheduled.erase(it);
}

void CNode::SendVersion()
{
    const int64_t nTime = fIncoming ? GetPeerAdjustedTime() : GetUnixTime();
    const CPeerAddress addrYou = (addr.IsRoutable() && !IsProxyAddress(addr))
                                     ? addr
                                     : CPeerAddress(CService("0.0.0.0", 0), 1);
    const CPeerAddress addrMe = GetLocalAddress(&addr);
    uint64_t nNonce = 0;
    // A logged failure leaves 0: only the detection of a connection to ourselves weakens.
    (void)GetRandBytes(reinterpret_cast<unsigned char*>(&nNonce), sizeof(nNonce));
    nOwnVersionNonce = nNonce;
    const int32_t nHeight = BestHeightForPeers();
    LogPrintWithCategory(
        "net", "send version message: version %d, blocks=%d, us=%s, them=%s, peer=%s\n",
        ProtocolVersion, nHeight, addrMe.ToString(), addrYou.ToString(), addr.ToString());
    QueueMessage("version", int32_t(ProtocolVersion), nOwnServices, nTime, addrYou, addrMe, nNonce,
                 strOwnSubVersion, nHeight);
}

void CNode::FillStatistics(CNodeStatistics& stats)
{
    stats.nodeid = id;
    stats.nServices = nServiceBits;
    stats.nLastSend = nLastSendTime;
    stats.nLastRecv = nLastReceiveTime;
    stats.nTimeConnected = nConnectedSince;
    stats.nTimeOffset = nTimeOffset;
    stats.addrName = strAddressName;
    stats.nVersion = nVersion;
    {
        // The two strings are copied under their lock, because another thread may be assigning
        // them.
        LOCK(cs_subVersion);
        stats.cleanSubVer = strPeerSubVersionSafe;
        stats.strSubVer = strPeerSubVersion;
    }
    stats.fInbound = fIncoming;
    stats.nStartingHeight = nPeerStartHeight;
    stats.nSendBytes = nBytesSent;
    stats.nRecvBytes = nBytesReceived;
    stats.fSyncNode = (this == pnodeSyncSource.load());
    stats.dPingTime = static_cast<double>(nPingRoundTripUs) / 1e6;
    // Both values are copied first, so the test and the subtraction use the same start time. The
    // wait is in seconds, 250000 microseconds giving 0.25, and is 0 when no ping is outstanding.
    const uint64_t nNonce = nPingNonce;
    const int64_t nStart = nPingStartUs;
    stats.dPingWait = (nNonce != 0 && nStart != 0)
                          ? static_cast<double>(GetTimeMicroseconds() - nStart) / 1e6
                          : 0;
    stats.addrLocal = addrSeenByPeer.IsValid() ? addrSeenByPeer.ToString() : std::string();
}

// Writes queued messages in order until the queue is empty or the socket takes no more.
// nSendOffset counts the bytes of the front message already sent. If 600 of 1000 bytes go out, it
// becomes 600, nSendSize still counts all 1000, and the next call resumes at byte 600.
void FlushNodeSendQueue(CNode* pnode)
{
    // A node without a socket (a placeholder) keeps its queue.
    if (pnode->hPeerSocket == INVALID_SOCKET)
        return;
    auto it = pnode->vSendQueue.begin();
    while (it != pnode->vSendQueue.end()) {
        const SerializeBuffer& data = *it;
        assert(data.size() > pnode->nSendOffset);
        const ssize_t nBytes = SendOnSocket(pnode->hPeerSocket, &data[pnode->nSendOffset],
                                            data.size() - pnode->nSendOffset, true);
        if (nBytes > 0) {
            pnode->nLastSendTime = GetUnixTime();
            pnode->nBytesSent += static_cast<uint64_t>(nBytes);
            pnode->nSendOffset += static_cast<size_t>(nBytes);
            RecordBytesSent(static_cast<uint64_t>(nBytes));
            if (pnode->nSendOffset == data.size()) {
                pnode->nSendOffset = 0;
                pnode->nSendSize -= data.size();
                ++it;
            } else {
                break;
            }
        } else {
            if (nBytes < 0) {
                const int nErr = GetLastSocketError();
                // These errors leave the queue as it is for a later attempt; any other one marks
                // the node for disconnection.
                if (!IsSocketErrorTransient(nErr) && nErr != SOCKET_EMSGSIZE &&
                    nErr != SOCKET_EINTR && nErr != SOCKET_EINPROGRESS) {
                    LogFormatted("socket send error %d\n", nErr);
                    pnode->CloseAndDisconnect();
                }
            }
            break;
        }
    }
    if (it == pnode->vSendQueue.end()) {
        assert(pnode->nSendOffset == 0);
        assert(pnode->nSendSize == 0);
    }
    // Finished messages are removed in one go; a partly sent one stays at the front, matching
    // nSendOffset.
    pnode->vSendQueue.erase(pnode->vSendQueue.begin(), it);
}

// May be called repeatedly and from any point in sending; only the first call wakes the socket
// thread.
void CNode::CloseAndDisconnect()
{
    const bool fFirst = !fCloseRequested.exchange(true);
    {
        // Only tried, never waited for, since FlushNodeSendQueue can call this with cs_vSend held.
        // If another thread has the lock, the received messages stay in place.
        TRY_LOCK(cs_vRecvMsg, lockRecv);
        if (lockRecv)
            vRecvMsg.clear();
    }
    // A failed exchange writes the current value into its first argument, so a local copy is
    // needed. The sync source is cleared only if it is this node.
    CNode* pthis = this;
    pnodeSyncSource.compare_exchange_strong(pthis, nullptr);
    // The socket thread retires the peer at once rather than after its poll's wait.
    if (fFirst)
        WakeSocketThread();
}

// Closes the handle itself, which CloseAndDisconnect leaves open; messages still in vSendQueue are
// not sent first.
void CNode::CloseSocketNow()
{
    if (hPeerSocket != INVALID_SOCKET) {
        LogPrintWithCategory("net", "disconnecting node %s\n", strAddressName);
        CloseSocket(hPeerSocket);
    }
}
