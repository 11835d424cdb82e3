// The connection threads ("opencon", "addcon", "dnsseed", "dumpaddr"), opening one connection,
// the listening sockets, and StartNode/StopNode with the clean-up at exit.
#include "net/connections.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <set>

#include "chain/chainparams.h"
#include "net/addrdb.h"
#include "net/addrman.h"
#include "net/bans.h"
#include "net/netbase.h"
#include "net/seeds.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/random.h"
#include "util/thread.h"
#include "util/time.h"
#include "util/timedata.h"
#include "util/uisignals.h"

namespace {

constexpr int64_t CONNECT_PAUSE_MS = 500;
constexpr int64_t ADDED_NODE_INTERVAL_MS = 120000;
// In seconds, unlike the constants around it, because it is compared with a difference of
// GetUnixTime values.
constexpr int64_t FIXED_SEED_DELAY = 60;
constexpr int64_t DNS_SEED_DELAY_MS = 11000;
constexpr int64_t SAVE_INTERVAL_MS = 900000;

// Added once, by the first address-manager pass that finds the manager still empty a minute in.
std::atomic<bool> fFixedSeedsAdded{false};

}  // namespace

// Returns a node with one reference added for the caller, or nullptr. With pszDest null, a peer
// already connected to that service is returned instead of a second connection. A named
// destination skips this check and the local one, so its caller has to look for duplicates first,
// as OpenOutboundConnection does.
CNode* OpenPeerConnection(const CPeerAddress& addrConnect, const char* pszDest, bool fMixingMaster)
{
    if (pszDest == nullptr) {
        if (IsKnownLocalService(addrConnect))
            return nullptr;
        LOCK(cs_vNodes);
        CNode* pnode = FindNodeByService(addrConnect);
        if (pnode) {
            if (fMixingMaster)
                pnode->fMixingMaster = true;
            // Added while cs_vNodes is still held, so the node cannot leave the list between being
            // found and being referenced.
            pnode->AddRef();
            return pnode;
        }
    }

    // The age is in hours: an address last seen 5400 seconds ago prints 1.5. A named destination
    // prints 0.0.
    LogPrintWithCategory(
        "net", "trying connection %s lastseen=%.1fhrs\n",
        pszDest ? std::string(pszDest) : addrConnect.ToString(),
        pszDest ? 0.0 : static_cast<double>(GetPeerAdjustedTime() - addrConnect.nTime) / 3600.0);

    CPeerAddress addr(addrConnect);
    SOCKET hSocket = INVALID_SOCKET;
    const bool fConnected =
        pszDest ? ConnectToNamedHost(addr, hSocket, pszDest, GetCurrentParams().P2PPort(),
                                     nConnectTimeoutMs)
                : ConnectToService(addr, hSocket, nConnectTimeoutMs);
    if (!fConnected)
        return nullptr;

    addrman.MarkAttempt(addr, GetPeerAdjustedTime());
    LogPrintWithCategory("net", "connected %s\n", pszDest ? std::string(pszDest) : addr.ToString());
    if (!SetSocketNonBlocking(hSocket, true))
        LogFormatted("ConnectSocket() : ioctlsocket non-blocking setting failed, error %d\n",
                     GetLastSocketError());

    CNode* pnode = new CNode(hSocket, addr, pszDest ? pszDest : "", false);
    // The caller's reference, added before the node enters vNodes, where other threads can reach
    // it.
    pnode->AddRef();
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
    }
    WakeSocketThread();
    pnode->nConnectedSince = GetUnixTime();
    return pnode;
}

// Gives up a reference got from OpenPeerConnection. For a listed node that nobody has marked yet
// it is not released but turned, by setting fAutoConnected, into the one the network code drops
// later. The test and the marking share one hold of cs_vNodes.
void HandOverPeerReference(CNode* pnode)
{
    LOCK(cs_vNodes);
    const bool fListed = std::find(vNodes.begin(), vNodes.end(), pnode) != vNodes.end();
    // A node the network code already drops a reference for, or one retired meanwhile, needs
    // the caller's reference no more.
    if (!fListed || pnode->fAutoConnected || pnode->fIncoming) {
        pnode->Release();
        return;
    }
    pnode->fAutoConnected = true;
}

// Opens a connection on behalf of the connection threads and leaves its reference to the network
// code by setting fAutoConnected. An address is refused when it is local, banned or already
// connected; a named destination only when a node of that name exists. After false, whether from a
// refusal or a failed connect, the slot is still the caller's.
bool OpenOutboundConnection(const CPeerAddress& addrConnect, CSemaphoreSlot* pSlot,
                            const char* pszDest, bool fOneShot)
{
    boost::this_thread::interruption_point();
    if (pszDest == nullptr) {
        if (IsKnownLocalService(addrConnect) || FindNodeByAddress(addrConnect) ||
            IsBannedAddress(addrConnect) || FindNodeByName(addrConnect.IpPortText()))
            return false;
    } else if (FindNodeByName(pszDest)) {
        return false;
    }

    CNode* pnode = OpenPeerConnection(addrConnect, pszDest, false);
    boost::this_thread::interruption_point();
    if (!pnode)
        return false;
    // The node takes the slot over, so it stays in use after the caller's own slot object goes out
    // of scope.
    if (pSlot)
        pnode->outboundSlot.MoveFrom(*pSlot);
    pnode->fAutoConnected = true;
    if (fOneShot)
        pnode->fOneShotOnly = true;
    return true;
}

void QueueOneShotConnection(const std::string& strDest)
{
    LOCK(cs_vOneShotTargets);
    vOneShotTargets.push_back(strDest);
}

void ProcessOneShotConnection()
{
    std::string strDest;
    {
        // Held only to take one entry off the queue, so a slow connect below does not block
        // threads that add to it.
        LOCK(cs_vOneShotTargets);
        if (vOneShotTargets.empty())
            return;
        strDest = vOneShotTargets.front();
        vOneShotTargets.pop_front();
    }
    if (semOutboundSlots == nullptr)
        return;
    CSemaphoreSlot slot(*semOutboundSlots, true);
    if (!slot.IsHeld())
        return;
    // A failed target goes to the back of the queue, so the others get their turn before it is
    // tried again.
    if (!OpenOutboundConnection(CPeerAddress(), &slot, strDest.c_str(), true))
        QueueOneShotConnection(strDest);
}

// With -connect set, the thread stays in the first loop and never asks the address manager.
// Otherwise each pass waits for an outbound slot, looks for one suitable candidate and tries it; a
// pass that finds none just starts over.
void OutboundConnectLoop()
{
    if (!GetOptionValues("-connect").empty()) {
        for (int64_t nPass = 0;; nPass++) {
            ProcessOneShotConnection();
            for (const std::string& strAddr : GetOptionValues("-connect")) {
                OpenOutboundConnection(CPeerAddress(), nullptr, strAddr.c_str());
                // The pause after each address grows with the passes: none in pass 0, 1.5 seconds
                // in pass 3, and 5 seconds from pass 10 on.
                for (int64_t i = 0; i < nPass && i < 10; i++)
                    SleepMilliseconds(CONNECT_PAUSE_MS);
            }
            SleepMilliseconds(CONNECT_PAUSE_MS);
        }
    }

    const int64_t nStart = GetUnixTime();
    while (true) {
        ProcessOneShotConnection();
        SleepMilliseconds(CONNECT_PAUSE_MS);

        // Waiting here is what limits the outbound connections. The slot is given back at the end
        // of the pass unless a new node took it over.
        CSemaphoreSlot slot(*semOutboundSlots);
        boost::this_thread::interruption_point();

        if (addrman.Size() == 0 && GetUnixTime() - nStart > FIXED_SEED_DELAY && !fFixedSeedsAdded) {
            LogFormatted("Adding fixed seed nodes as DNS doesn't seem to be available.\n");
            std::vector<CPeerAddress> vSeeds;
            LoadFixedSeeds(GetCurrentParams(), vSeeds);
            addrman.AddMany(vSeeds, CNetAddr("127.0.0.1"), 0);
            fFixedSeedsAdded = true;
        }

        // Groups that already have an outbound peer; a candidate from one of them is refused
        // below, which spreads the connections over different networks. Incoming peers do not
        // count.
        std::set<std::vector<unsigned char>> setConnectedGroups;
        int nOutbound = 0;
        {
            LOCK(cs_vNodes);
            for (const CNode* pnode : vNodes) {
                if (pnode->fIncoming)
                    continue;
                setConnectedGroups.insert(pnode->addr.GroupKey());
                nOutbound++;
            }
        }

        const int64_t nAdjustedNow = GetPeerAdjustedTime();
        CPeerAddress addrConnect;
        int nTries = 0;
        while (true) {
            // The bias towards the new table grows with the outbound peers: 10 with none, 50 with
            // four, 90 from eight on. A node without peers thus leans on addresses that have
            // worked before.
            const CPeerAddress addr = addrman.SelectAddress(10 + std::min(nOutbound, 8) * 10);
            // These cases end the whole search, not just this try: addrConnect stays invalid, and
            // the next pass picks again with freshly collected groups.
            if (!addr.IsValid() || setConnectedGroups.count(addr.GroupKey()) ||
                IsKnownLocalService(addr))
                break;
            nTries++;
            // At most 100 candidates are examined in a pass.
            if (nTries > 100)
                break;
            if (IsAddressLimited(addr))
                continue;
            // The demands relax as tries mount up. Candidates 1 to 29 must not have been attempted
            // within the last 600 seconds, and candidates 1 to 49 must use the default port; the
            // 30th may be a recently attempted one, the 50th may have another port.
            if (nAdjustedNow - addr.nLastAttemptTime < 600 && nTries < 30)
                continue;
            if (addr.GetPort() != GetCurrentParams().P2PPort() && nTries < 50)
                continue;
            addrConnect = addr;
            break;
        }
        if (addrConnect.IsValid())
            OpenOutboundConnection(addrConnect, &slot);
    }
}

// Keeps trying the added nodes, with a two-minute pause between passes. With a name proxy the
// names are handed on unresolved; otherwise they are resolved here, so that hosts already
// connected can be recognised by their services and left out.
void AddedNodeConnectLoop()
{
    {
        LOCK(cs_vAddedNodes);
        vAddedNodes = GetOptionValues("-addnode");
    }

    if (HasNameProxy()) {
        while (true) {
            std::vector<std::string> vCopy;
            {
                LOCK(cs_vAddedNodes);
                vCopy = vAddedNodes;
            }
            for (const std::string& strAdd : vCopy) {
                CSemaphoreSlot slot(*semOutboundSlots);
                OpenOutboundConnection(CPeerAddress(), &slot, strAdd.c_str());
                SleepMilliseconds(CONNECT_PAUSE_MS);
            }
            SleepMilliseconds(ADDED_NODE_INTERVAL_MS);
        }
    }

    for (unsigned int i = 0; true; i++) {
        std::vector<std::string> vCopy;
        {
            // The pass works on a copy, since it resolves, connects and sleeps, which must not
            // happen under the lock. Changes to vAddedNodes take effect in the next pass.
            LOCK(cs_vAddedNodes);
            vCopy = vAddedNodes;
        }
        std::list<std::vector<CService>> lServices;
        for (const std::string& strAdd : vCopy) {
            std::vector<CService> vServices;
            if (ResolveServices(strAdd, vServices, GetCurrentParams().P2PPort(), fAllowDnsLookup,
                                0))
                lServices.push_back(vServices);
        }
        {
            LOCK(cs_vNodes);
            for (const CNode* pnode : vNodes) {
                // One matching service is enough to drop the whole host from the list, so a host
                // with several addresses is not connected twice.
                for (auto it = lServices.begin(); it != lServices.end();) {
                    bool fConnected = false;
                    for (const CService& service : *it)
                        if (service == static_cast<const CService&>(pnode->addr))
                            fConnected = true;
                    it = fConnected ? lServices.erase(it) : std::next(it);
                }
            }
        }
        for (const std::vector<CService>& vServices : lServices) {
            CSemaphoreSlot slot(*semOutboundSlots);
            // i counts passes, so a host with three services is tried at index 0, 1, 2 and then 0
            // again, one per pass.
            OpenOutboundConnection(CPeerAddress(vServices[i % vServices.size()], 1), &slot);
            SleepMilliseconds(CONNECT_PAUSE_MS);
        }
        SleepMilliseconds(ADDED_NODE_INTERVAL_MS);
    }
}

// Runs once. If addresses are already known, it gives them 11 seconds to produce connections and
// skips the seeds when at least two nodes are listed by then. An empty address manager or
// -forcednsseed goes straight to the seeds.
void DnsSeedQuery()
{
    if (addrman.Size() > 0 && !GetOptionBool("-forcednsseed", false)) {
        SleepMilliseconds(DNS_SEED_DELAY_MS);
        LOCK(cs_vNodes);
        if (vNodes.size() >= 2) {
            LogFormatted("P2P peers available. Skipped DNS seeding.\n");
            return;
        }
    }

    LogFormatted("Loading addresses from DNS seeds (could take a while)\n");
    int nFound = 0;
    for (const CDnsSeedEntry& seed : GetCurrentParams().DnsSeeds()) {
        // No local lookup is made behind a name proxy: the seed itself becomes a one-shot target
        // for the opencon thread, and nothing is added to nFound.
        if (HasNameProxy()) {
            QueueOneShotConnection(seed.host);
            continue;
        }
        std::vector<CNetAddr> vIPs;
        std::vector<CPeerAddress> vAdd;
        if (LookupHostAddresses(seed.host, vIPs, 0, true)) {
            for (const CNetAddr& ip : vIPs) {
                CPeerAddress addr(
                    CService(ip, static_cast<unsigned short>(GetCurrentParams().P2PPort())), 1);
                // Dated back 3 days plus a random part of less than 4 days, so the addresses count
                // as 3 to 7 days old and not as just seen.
                addr.nTime = static_cast<uint32_t>(GetUnixTime() - 259200 - GetRandBelow(345600));
                vAdd.push_back(addr);
                nFound++;
            }
        }
        addrman.AddMany(vAdd, CNetAddr(seed.name, true), 0);
    }
    LogFormatted("%d addresses found from DNS seeds\n", nFound);
}

// On success the listening socket is added to vListenSockets. On failure strError holds the text
// that was also logged, and a socket already opened is closed before returning.
bool BindListenSocket(const CService& addrBind, std::string& strError)
{
    strError = "";
    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    if (!addrBind.ToSockAddr(reinterpret_cast<struct sockaddr*>(&sockaddr), &len)) {
        strError =
            FormatString("Error: bind address family for %s not supported", addrBind.ToString());
        LogFormatted("%s\n", strError);
        return false;
    }

    SOCKET hListenSocket =
        OpenStreamSocket(reinterpret_cast<struct sockaddr*>(&sockaddr)->sa_family);
    if (hListenSocket == INVALID_SOCKET) {
        strError = FormatString(
            "Error: Couldn't open socket for incoming connections (socket returned error %d)",
            GetLastSocketError());
        LogFormatted("%s\n", strError);
        return false;
    }

    SetSocketReuseAddress(hListenSocket);
    SetSocketNoDelay(hListenSocket);
    if (!SetSocketNonBlocking(hListenSocket, true)) {
        strError = FormatString(
            "Error: Couldn't set properties on socket for incoming connections (error %d)",
            GetLastSocketError());
        LogFormatted("%s\n", strError);
        CloseSocket(hListenSocket);
        return false;
    }
    // Has to come before the bind: an IPv6 socket that also serves IPv4 could collide with a
    // separate IPv4 socket on the same port.
    if (addrBind.IsPlainIPv6())
        SetSocketIPv6Only(hListenSocket);

    if (BindSocket(hListenSocket, reinterpret_cast<struct sockaddr*>(&sockaddr), len) ==
        SOCKET_ERROR) {
        // Read at once, because later calls may overwrite the last error before the message is
        // built.
        const int nErr = GetLastSocketError();
        if (nErr == SOCKET_EADDRINUSE)
            strError = FormatString(
                TranslateString(
                    "Unable to bind to %s on this computer. Pelmora is probably already running.")
                    .c_str(),
                addrBind.ToString());
        else
            strError = FormatString(
                TranslateString(
                    "Unable to bind to %s on this computer (bind returned error %d, %s)")
                    .c_str(),
                addrBind.ToString(), nErr, GetSystemErrorText(nErr));
        LogFormatted("%s\n", strError);
        CloseSocket(hListenSocket);
        return false;
    }
    LogFormatted("Bound to %s\n", addrBind.ToString());

    if (ListenOnSocket(hListenSocket, SOMAXCONN) == SOCKET_ERROR) {
        strError = FormatString(
            "Error: Listening for incoming connections failed (listen returned error %d)",
            GetLastSocketError());
        LogFormatted("%s\n", strError);
        CloseSocket(hListenSocket);
        return false;
    }

    vListenSockets.push_back(hListenSocket);
    if (addrBind.IsRoutable() && fDiscoverLocal)
        AddLocal(addrBind, LOCALSCORE_BIND);
    return true;
}

// The order matters: the bans are loaded before the threads that open or accept connections start,
// and the semaphore exists before opencon and addcon, which use it without a null test.
void StartNode(boost::thread_group& threadGroup)
{
    LoadBanList();

    // The smaller of the two limits sets the number of slots, so a low connection limit also caps
    // outbound peers. A later call keeps the existing semaphore.
    if (semOutboundSlots == nullptr)
        semOutboundSlots = new CCountingSemaphore(
            std::min(static_cast<int>(nMaxPeerConnections), MAX_OUTBOUND_PEERS));

    if (fDiscoverLocal) {
        std::string strHost;
        if (GetLocalHostName(strHost)) {
            std::vector<CNetAddr> vAddr;
            if (LookupHostAddresses(strHost, vAddr, 0, true))
                for (const CNetAddr& addr : vAddr)
                    AddLocal(CService(addr, static_cast<unsigned short>(ListenPort())),
                             LOCALSCORE_INTERFACE);
        }
    }

    if (GetOptionBool("-dnsseed", true))
        threadGroup.create_thread([] { RunTracedThread("dnsseed", DnsSeedQuery); });
    else
        LogFormatted("DNS seeding disabled\n");

    threadGroup.create_thread([] { RunTracedThread("net", SocketServiceLoop); });
    threadGroup.create_thread([] { RunTracedThread("addcon", AddedNodeConnectLoop); });
    threadGroup.create_thread([] { RunTracedThread("opencon", OutboundConnectLoop); });
    threadGroup.create_thread([] { RunTracedThread("msghand", MessageServiceLoop); });
    threadGroup.create_thread(
        [] { RunRepeatingThread("dumpaddr", SaveNetworkFiles, SAVE_INTERVAL_MS); });
}

// Run every 15 minutes by the dumpaddr thread and once by StopNode. The addresses are written each
// time, the bans only when the dirty flag is set.
void SaveNetworkFiles()
{
    SavePeerAddresses();
    if (IsBanListDirty()) {
        SaveBanList();
        SetBanListDirty(false);
    }
}

bool StopNode()
{
    LogFormatted("StopNode()\n");
    // Wakes threads waiting for a slot, so that an interrupted opencon or addcon can reach its
    // next interruption point and end.
    if (semOutboundSlots)
        for (int i = 0; i < MAX_OUTBOUND_PEERS; i++)
            semOutboundSlots->post();
    SaveNetworkFiles();
    SleepMilliseconds(50);
    // A second write, so that address changes made during the pause are kept too.
    SavePeerAddresses();
    return true;
}
