// The process-wide state of the peer-to-peer network: the registry of live connections (vNodes
// under cs_vNodes), our own addresses with their scores and the usable networks (cs_mapLocalHost),
// traffic totals, the socket and message threads' entry points and their limits.
// Lock order: cs_vNodes, then a node's locks (cs_vSend, cs_vRecvMsg, cs_inventory), then
// cs_mapLocalHost; the totals and queues below have leaf locks of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "net/netaddress.h"
#include "net/netsignals.h"
#include "net/node.h"
#include "net/protocol.h"
#include "net/semaphore.h"
#include "platform/sockets.h"
#include "util/sync.h"

// Connections that the connection threads open count against these slots.
static constexpr int MAX_OUTBOUND_PEERS = 12;

enum
{
    LOCALSCORE_INTERFACE = 1,  // an address of the host name, found at start
    LOCALSCORE_BIND = 2,       // an address we listen on
    LOCALSCORE_MANUAL = 5,     // given by "-externalip"
};

struct CLocalAddressScore
{
    int nScore = 0;
    int nPort = 0;
};

// The registry's list: a vector whose size is mirrored in an atomic, so that the count of
// connections can be read without cs_vNodes (getinfo's, between changes). Changed only under
// cs_vNodes; the mirror is written after each change.
class CNodeList
{
public:
    using iterator = std::vector<CNode*>::iterator;
    using const_iterator = std::vector<CNode*>::const_iterator;

    CNodeList() = default;
    CNodeList(const CNodeList&) = delete;
    CNodeList& operator=(const CNodeList&) = delete;
    CNodeList& operator=(std::initializer_list<CNode*> nodes)
    {
        v = nodes;
        Mirror();
        return *this;
    }
    // The list itself; callers copy it under cs_vNodes to walk it outside the lock.
    operator const std::vector<CNode*>&() const { return v; }

    iterator begin() { return v.begin(); }
    iterator end() { return v.end(); }
    const_iterator begin() const { return v.begin(); }
    const_iterator end() const { return v.end(); }
    [[nodiscard]] size_t size() const { return v.size(); }
    [[nodiscard]] bool empty() const { return v.empty(); }
    CNode* operator[](size_t i) const { return v[i]; }
    CNode* front() const { return v.front(); }
    CNode* back() const { return v.back(); }

    void push_back(CNode* pnode)
    {
        v.push_back(pnode);
        Mirror();
    }
    iterator erase(const_iterator it)
    {
        const iterator next = v.erase(it);
        Mirror();
        return next;
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        const iterator next = v.erase(first, last);
        Mirror();
        return next;
    }
    void clear()
    {
        v.clear();
        Mirror();
    }
    void swap(std::vector<CNode*>& other)
    {
        v.swap(other);
        Mirror();
    }

    // The size as of the last change; NodeCountWithoutLock reads it.
    [[nodiscard]] size_t SizeWithoutLock() const { return nSize.load(); }

private:
    void Mirror() { nSize.store(v.size()); }

    std::vector<CNode*> v;
    std::atomic<size_t> nSize{0};
};

extern CRecursiveMutex cs_vNodes;
// Every live connection, in order of addition.
extern CNodeList vNodes GUARDED_BY(cs_vNodes);
// vNodes.size() as of its last change, read without cs_vNodes.
[[nodiscard]] size_t NodeCountWithoutLock();
// Disconnected nodes waiting for their deletion; the socket thread's alone.
extern std::list<CNode*> lRetiredNodes;

extern CRecursiveMutex cs_mapLocalHost;
// Keyed by address only; the port lives in the value.
extern std::map<CNetAddr, CLocalAddressScore> mapLocalHost GUARDED_BY(cs_mapLocalHost);

// Filled by the start-up before the threads run, then read by the socket thread.
extern std::vector<SOCKET> vListenSockets;
// Set once by the start-up before any peer exists.
extern std::string strOwnSubVersion;

extern CRecursiveMutex cs_vOneShotTargets;
extern std::deque<std::string> vOneShotTargets GUARDED_BY(cs_vOneShotTargets);
extern CRecursiveMutex cs_vAddedNodes;
extern std::vector<std::string> vAddedNodes GUARDED_BY(cs_vAddedNodes);

extern CRecursiveMutex cs_nLastNodeId;
extern int nLastNodeId GUARDED_BY(cs_nLastNodeId);

// Bit 0: a full network node.
extern const uint64_t nOwnServices;
extern std::atomic<bool> fDiscoverLocal;
extern std::atomic<bool> fListenDisabled;
extern std::atomic<int> nMaxPeerConnections;
// Chosen by the message thread; cleared when that node disconnects, and given up for a peer that
// reported a greater height than ours when the best height has not moved for this long while it
// was the source (it has no more blocks to give, or does not give them).
extern std::atomic<CNode*> pnodeSyncSource;
static constexpr int64_t SYNC_SOURCE_STALL_SECONDS = 30;
// Created by StartNode.
extern CCountingSemaphore* semOutboundSlots;

// Registry lookups: the first match from the front, or null. The pointer carries no reference:
// hold cs_vNodes until the last use, or add a reference before releasing it.
CNode* FindNodeByAddress(const CNetAddr& ip);
CNode* FindNodeBySubnet(const CSubnet& subNet);
CNode* FindNodeByName(const std::string& strName);
CNode* FindNodeByService(const CService& addr);

bool AddLocal(const CService& addr, int nScore);
bool AddLocal(const CNetAddr& addr, int nScore);
bool MarkLocalAddressSeen(const CService& addr);
[[nodiscard]] bool IsKnownLocalService(const CService& addr);
[[nodiscard]] bool GetBestLocalService(CService& addr, const CNetAddr* paddrPeer = nullptr);
[[nodiscard]] CPeerAddress GetLocalAddress(const CNetAddr* paddrPeer = nullptr);
// Raised by every change of mapLocalHost, read without its lock: what was read of our own
// addresses under one count holds while it stays.
[[nodiscard]] uint64_t LocalAddressChanges();
[[nodiscard]] bool IsPeerLocalAddressUsable(const CNode* pnode);
void AdvertiseLocalAddresses();
void SetNetworkLimited(NetworkKind net, bool fLimited = true);
[[nodiscard]] bool IsNetworkLimited(NetworkKind net);
[[nodiscard]] bool IsAddressLimited(const CNetAddr& addr);
void SetNetworkReachable(NetworkKind net, bool fReachable = true);
[[nodiscard]] bool IsAddressReachable(const CNetAddr& addr);

// "-port", by default the chain's port.
[[nodiscard]] int ListenPort();
// The system maps no ports; the request is accepted and ignored.
void SetUPnPPortMapping(bool fMapPort);

// A peer that talks to us: its address manager entry is seen now.
void MarkAddressConnected(const CService& addr);

void RecordBytesReceived(uint64_t nBytes);
void RecordBytesSent(uint64_t nBytes);
[[nodiscard]] uint64_t TotalBytesReceived();
[[nodiscard]] uint64_t TotalBytesSent();

// 1000 x "-maxsendbuffer" (default 1000) and 1000 x "-maxreceivebuffer" (default 5000).
[[nodiscard]] unsigned int SendBufferLimit();
[[nodiscard]] unsigned int ReceiveFloodLimit();

// Writes what the socket takes at once of the node's send queue.
void FlushNodeSendQueue(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vSend);

// The bodies of the "net" and "msghand" threads; they end only by interruption.
void SocketServiceLoop();
void MessageServiceLoop();
// One pass of each, as the loops run them (tests drive single passes).
void SocketServicePass();
// Ends the socket thread's current wait, for a node another thread added or bytes it left
// queued; safe from any thread and under any lock.
void WakeSocketThread();
// The longest the message loop waits for a new message before its next pass: the whole idle
// wait, a short one when a pass was put off for a busy lock, none when work is waiting.
constexpr int MESSAGE_IDLE_MS = 100;
constexpr int MESSAGE_RETRY_MS = 1;
int MessageServicePass();

// At process exit, after the threads have stopped: closes every socket and frees every node.
class CNetworkCleanup
{
public:
    // Builds the node signal set first, so it outlives this clean-up (nodes freed here emit).
    CNetworkCleanup();
    ~CNetworkCleanup();
    // Runs the clean-up now (tests stop the network more than once per process).
    static void Run();
};
