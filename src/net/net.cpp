// The node registry, our own addresses and the networks we may use, traffic totals.
#include "net/net.h"

#include "chain/chainparams.h"
#include "net/addrman.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/timedata.h"

CRecursiveMutex cs_vNodes;
CNodeList vNodes;
std::list<CNode*> lRetiredNodes;

CRecursiveMutex cs_mapLocalHost;
std::map<CNetAddr, CLocalAddressScore> mapLocalHost;
namespace {
// Both tables are indexed by NetworkKind and share the lock of mapLocalHost, so AddLocal can
// register an address and mark its network reachable in one locked step. Callers must check the
// index range before they touch them.
bool vfNetworkLimited[NET_MAX] GUARDED_BY(cs_mapLocalHost) = {};
bool vfNetworkReachable[NET_MAX] GUARDED_BY(cs_mapLocalHost) = {};
std::atomic<uint64_t> nLocalHostChanges{1};

CRecursiveMutex cs_nBytesReceivedTotal;
uint64_t nBytesReceivedTotal GUARDED_BY(cs_nBytesReceivedTotal) = 0;
CRecursiveMutex cs_nBytesSentTotal;
uint64_t nBytesSentTotal GUARDED_BY(cs_nBytesSentTotal) = 0;
}  // namespace

std::vector<SOCKET> vListenSockets;
std::string strOwnSubVersion;

CRecursiveMutex cs_vOneShotTargets;
std::deque<std::string> vOneShotTargets;
CRecursiveMutex cs_vAddedNodes;
std::vector<std::string> vAddedNodes;

CRecursiveMutex cs_nLastNodeId;
int nLastNodeId = 0;

const uint64_t nOwnServices = 1;
std::atomic<bool> fDiscoverLocal{true};
std::atomic<bool> fListenDisabled{false};
std::atomic<int> nMaxPeerConnections{0};
std::atomic<CNode*> pnodeSyncSource{nullptr};
CCountingSemaphore* semOutboundSlots = nullptr;

namespace {
// Defined after the state it frees, so it runs at exit before that state is destroyed.
CNetworkCleanup networkCleanupAtExit;
}  // namespace

// Compares addresses without their ports, because the cast drops the service part. With several
// connections to one host, the earliest in vNodes is returned.
CNode* FindNodeByAddress(const CNetAddr& ip)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (static_cast<const CNetAddr&>(pnode->addr) == ip)
            return pnode;
    return nullptr;
}

CNode* FindNodeBySubnet(const CSubnet& subNet)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (subNet.Contains(pnode->addr))
            return pnode;
    return nullptr;
}

// Matches the stored text exactly and resolves nothing, so a peer added by host name is not found
// by its numeric address.
CNode* FindNodeByName(const std::string& strName)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (pnode->strAddressName == strName)
            return pnode;
    return nullptr;
}

// Unlike FindNodeByAddress this compares the port too, so two peers behind one address are told
// apart.
CNode* FindNodeByService(const CService& addr)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (static_cast<const CService&>(pnode->addr) == addr)
            return pnode;
    return nullptr;
}

// Registers one of our own addresses after three refusals: unroutable, discovered while discovery
// is off, or on a limited network. A successful call then tells the connected peers through
// AdvertiseLocalAddresses.
bool AddLocal(const CService& addr, int nScore)
{
    if (!addr.IsRoutable())
        return false;
    // With discovery off, the interface (1) and bind (2) scores are refused, while a manual score
    // (5) still passes.
    if (!fDiscoverLocal && nScore < LOCALSCORE_MANUAL)
        return false;
    if (IsAddressLimited(addr))
        return false;

    LogFormatted("AddLocal(%s,%i)\n", addr.ToString(), nScore);

    {
        LOCK(cs_mapLocalHost);
        auto it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end()) {
            CLocalAddressScore& info = mapLocalHost[addr];
            info.nScore = nScore;
            info.nPort = addr.GetPort();
        } else if (nScore >= it->second.nScore) {
            // An address reported again with an equal or higher score ends one above the new
            // score: stored 2, added with 2, becomes 3. A lower score changes neither score nor
            // port, so a stored 5 survives an add with 2.
            it->second.nScore = nScore + 1;
            it->second.nPort = addr.GetPort();
        }
        nLocalHostChanges.fetch_add(1);
        // Takes cs_mapLocalHost a second time on this thread, which works because the mutex is
        // recursive.
        SetNetworkReachable(addr.GetNetworkKind());
    }

    // Must stay outside the block above: it takes cs_vNodes, which comes before cs_mapLocalHost in
    // the lock order.
    AdvertiseLocalAddresses();
    return true;
}

bool AddLocal(const CNetAddr& addr, int nScore)
{
    return AddLocal(CService(addr, static_cast<unsigned short>(ListenPort())), nScore);
}

// Each call adds one to the score of an address we already know, which makes GetBestLocalService
// prefer it among equally reachable ones. The port is not compared, and unknown addresses are not
// added.
bool MarkLocalAddressSeen(const CService& addr)
{
    {
        LOCK(cs_mapLocalHost);
        auto it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end())
            return false;
        it->second.nScore++;
        nLocalHostChanges.fetch_add(1);
    }
    AdvertiseLocalAddresses();
    return true;
}

// The map key has no port, so another port on one of our addresses also counts as known.
bool IsKnownLocalService(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    return mapLocalHost.count(addr) > 0;
}

// Picks the address that the peer can reach best and uses the score only to break ties. On a
// complete tie the first in map order stays. When the map is empty or listening is disabled it
// returns false and leaves addr as it was.
bool GetBestLocalService(CService& addr, const CNetAddr* paddrPeer)
{
    if (fListenDisabled)
        return false;
    int nBestScore = -1;
    int nBestReachability = -1;
    {
        LOCK(cs_mapLocalHost);
        for (const auto& entry : mapLocalHost) {
            const int nScore = entry.second.nScore;
            const int nReachability = entry.first.ReachabilityFrom(paddrPeer);
            if (nReachability > nBestReachability ||
                (nReachability == nBestReachability && nScore > nBestScore)) {
                addr = CService(entry.first, static_cast<unsigned short>(entry.second.nPort));
                nBestReachability = nReachability;
                nBestScore = nScore;
            }
        }
    }
    return nBestScore >= 0;
}

CPeerAddress GetLocalAddress(const CNetAddr* paddrPeer)
{
    CPeerAddress ret(CService("0.0.0.0", 0), 0);
    CService addr;
    if (GetBestLocalService(addr, paddrPeer)) {
        ret = CPeerAddress(addr, nOwnServices);
        ret.nTime = static_cast<uint32_t>(GetPeerAdjustedTime());
    }
    return ret;
}

size_t NodeCountWithoutLock() NO_THREAD_SAFETY_ANALYSIS
{
    // Only the atomic mirror is read.
    return vNodes.SizeWithoutLock();
}

uint64_t LocalAddressChanges()
{
    return nLocalHostChanges.load();
}

bool IsPeerLocalAddressUsable(const CNode* pnode)
{
    return fDiscoverLocal && pnode->addr.IsRoutable() && pnode->addrSeenByPeer.IsRoutable() &&
           !IsAddressLimited(pnode->addrSeenByPeer);
}

// Chooses an address for each peer separately, since the best one depends on the peer's network.
// Peers still in the handshake are skipped.
void AdvertiseLocalAddresses()
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (!pnode->fHandshakeDone)
            continue;
        CPeerAddress addrLocal = GetLocalAddress(&pnode->addr);
        if (!addrLocal.IsRoutable() ||
            static_cast<const CService&>(addrLocal) == pnode->addrSeenByPeer)
            continue;
        if (addrLocal.IsValid())
            pnode->QueueAddress(addrLocal);
        // Remembering what was queued keeps the next call from sending the same address and port
        // to this peer again.
        pnode->addrSeenByPeer = addrLocal;
    }
}

// The unroutable kind cannot be limited, so a network name that ParseNetworkKind does not know has
// no effect here.
void SetNetworkLimited(NetworkKind net, bool fLimited)
{
    if (net == NETKIND_UNROUTABLE || net < 0 || net >= NET_MAX)
        return;
    LOCK(cs_mapLocalHost);
    vfNetworkLimited[net] = fLimited;
}

bool IsNetworkLimited(NetworkKind net)
{
    if (net < 0 || net >= NET_MAX)
        return false;
    LOCK(cs_mapLocalHost);
    return vfNetworkLimited[net];
}

bool IsAddressLimited(const CNetAddr& addr)
{
    return IsNetworkLimited(addr.GetNetworkKind());
}

void SetNetworkReachable(NetworkKind net, bool fReachable)
{
    if (net < 0 || net >= NET_MAX)
        return;
    LOCK(cs_mapLocalHost);
    vfNetworkReachable[net] = fReachable;
    // The implication runs one way: marking IPv6 reachable marks IPv4 too, but marking IPv6
    // unreachable leaves IPv4 as it was.
    if (net == NETKIND_IPV6 && fReachable)
        vfNetworkReachable[NETKIND_IPV4] = true;
}

bool IsAddressReachable(const CNetAddr& addr)
{
    const NetworkKind net = addr.GetNetworkKind();
    LOCK(cs_mapLocalHost);
    return vfNetworkReachable[net] && !vfNetworkLimited[net];
}

int ListenPort()
{
    return static_cast<int>(GetOptionInt64("-port", GetCurrentParams().P2PPort()));
}

void SetUPnPPortMapping(bool fMapPort)
{
    (void)fMapPort;
}

void MarkAddressConnected(const CService& addr)
{
    addrman.MarkConnected(addr, GetPeerAdjustedTime());
}

void RecordBytesReceived(uint64_t nBytes)
{
    LOCK(cs_nBytesReceivedTotal);
    nBytesReceivedTotal += nBytes;
}

void RecordBytesSent(uint64_t nBytes)
{
    LOCK(cs_nBytesSentTotal);
    nBytesSentTotal += nBytes;
}

uint64_t TotalBytesReceived()
{
    LOCK(cs_nBytesReceivedTotal);
    return nBytesReceivedTotal;
}

uint64_t TotalBytesSent()
{
    LOCK(cs_nBytesSentTotal);
    return nBytesSentTotal;
}

unsigned int SendBufferLimit()
{
    return static_cast<unsigned int>(1000 * GetOptionInt64("-maxsendbuffer", 1000));
}

unsigned int ReceiveFloodLimit()
{
    return static_cast<unsigned int>(1000 * GetOptionInt64("-maxreceivebuffer", 5000));
}

// Forgets the node pointers without deleting nodes or closing sockets, unlike
// CNetworkCleanup::Run. Each lock is released before the next is taken, so no lock order applies.
void ResetNetworkStateForTests()
{
    {
        LOCK(cs_vNodes);
        vNodes.clear();
    }
    lRetiredNodes.clear();
    {
        LOCK(cs_mapLocalHost);
        mapLocalHost.clear();
        nLocalHostChanges.fetch_add(1);
        for (int i = 0; i < NET_MAX; i++) {
            vfNetworkLimited[i] = false;
            vfNetworkReachable[i] = false;
        }
    }
    {
        LOCK(cs_nBytesReceivedTotal);
        nBytesReceivedTotal = 0;
    }
    {
        LOCK(cs_nBytesSentTotal);
        nBytesSentTotal = 0;
    }
    {
        LOCK(cs_vOneShotTargets);
        vOneShotTargets.clear();
    }
    {
        LOCK(cs_vAddedNodes);
        vAddedNodes.clear();
    }
    pnodeSyncSource = nullptr;
    fDiscoverLocal = true;
    fListenDisabled = false;
}

// Closes the sockets first, then frees live and retired nodes. Everything freed is also emptied or
// set to null, so a second run, such as the one from the destructor at exit, finds nothing left to
// free.
void CNetworkCleanup::Run()
{
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            if (pnode->hPeerSocket != INVALID_SOCKET)
                CloseSocket(pnode->hPeerSocket);
    }
    for (SOCKET& hListenSocket : vListenSockets) {
        if (hListenSocket != INVALID_SOCKET && !CloseSocket(hListenSocket))
            LogFormatted("closesocket(hListenSocket) failed with error %d\n", GetLastSocketError());
    }
    vListenSockets.clear();
    // Deleted outside cs_vNodes: a node's destructor takes cs_main, which is taken before
    // cs_vNodes everywhere else.
    std::vector<CNode*> vNodesCopy;
    {
        LOCK(cs_vNodes);
        // The swap empties the registry under the lock, so lookups no longer find these nodes once
        // their deletion begins.
        vNodes.swap(vNodesCopy);
    }
    for (CNode* pnode : vNodesCopy)
        delete pnode;
    for (CNode* pnode : lRetiredNodes)
        delete pnode;
    lRetiredNodes.clear();
    // Comes after the nodes, because a node opened by the connection threads may still hold a slot
    // of this semaphore.
    delete semOutboundSlots;
    semOutboundSlots = nullptr;
}

CNetworkCleanup::CNetworkCleanup()
{
    (void)GetNodeSignals();
}

CNetworkCleanup::~CNetworkCleanup()
{
    Run();
}
