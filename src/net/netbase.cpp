/*
 * Turns host and service text into addresses, keeps the process-wide proxy table, and opens TCP
 * connections directly or through SOCKS4 and SOCKS5 proxies. The connect functions copy the proxy
 * setting they need under cs_proxySettings and do their network work after the lock is released.
 * ConnectDirect makes the TCP connection in either case, and the proxy exchange then runs on that
 * socket before the caller gets it. The exchange functions close the socket themselves on failure,
 * so their callers just return false.
 */
#include "net/netbase.h"

#include <sys/socket.h>

#include <cassert>
#include <chrono>
#include <cstring>

#include "util/logging.h"

// Shared by the host and service lookups. It expects a bare host, with brackets and port already
// removed, and an nMaxCount of 0 means no limit. The result list is emptied first, so after a
// failure it holds nothing from an earlier call.
bool ResolveHostInternal(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                         unsigned int nMaxCount, bool fAllowLookup)
{
    vAddr.clear();
    {
        // Overlay names never go to the resolver, so they are never leaked to DNS.
        CNetAddr addr;
        if (addr.SetFromOverlayName(strHost)) {
            vAddr.push_back(addr);
            return true;
        }
    }

    std::vector<struct sockaddr_storage> vSockAddr;
    // The second argument is the inverse of fAllowLookup: true restricts the call to numeric text,
    // so no name query is made.
    if (!ResolveHostAddresses(strHost, !fAllowLookup, vSockAddr))
        return false;
    for (const struct sockaddr_storage& sockaddr : vSockAddr) {
        if (nMaxCount != 0 && vAddr.size() >= nMaxCount)
            break;
        // Families other than AF_INET are read as IPv6, so ResolveHostAddresses must deliver just
        // these two.
        if (sockaddr.ss_family == AF_INET) {
            vAddr.push_back(
                CNetAddr(reinterpret_cast<const struct sockaddr_in*>(&sockaddr)->sin_addr));
        } else {
            vAddr.push_back(
                CNetAddr(reinterpret_cast<const struct sockaddr_in6*>(&sockaddr)->sin6_addr));
        }
    }
    // Success promises at least one address; ResolveService relies on this when it takes element
    // 0.
    return !vAddr.empty();
}

bool LookupHostAddresses(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                         unsigned int nMaxCount, bool fAllowLookup)
{
    if (strHost.empty())
        return false;
    std::string strName = strHost;
    // Brackets are removed here because the resolver step wants the bare address: "[::1]" becomes
    // "::1". No port is split off, so "host:80" would be looked up as a whole.
    if (strName.size() >= 2 && strName.front() == '[' && strName.back() == ']')
        strName = strName.substr(1, strName.size() - 2);
    return ResolveHostInternal(strName, vAddr, nMaxCount, fAllowLookup);
}

bool LookupHostAddressesNumeric(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                                unsigned int nMaxCount)
{
    return LookupHostAddresses(strHost, vAddr, nMaxCount, false);
}

// Gives every address of the host the same port, the one in the text or else portDefault. With
// portDefault 80, "[::1]:443" yields ::1 with port 443 and "::1" in brackets alone yields port 80.
// On failure vAddr keeps its old content, unlike in ResolveHostInternal.
bool ResolveServices(const std::string& strText, std::vector<CService>& vAddr, int portDefault,
                     bool fAllowLookup, unsigned int nMaxCount)
{
    if (strText.empty())
        return false;
    int port = portDefault;
    std::string strHost;
    SplitHostPortText(strText, port, strHost);

    std::vector<CNetAddr> vIP;
    // Called directly rather than through LookupHostAddresses, since SplitHostPortText has already
    // taken the brackets off.
    if (!ResolveHostInternal(strHost, vIP, nMaxCount, fAllowLookup))
        return false;
    vAddr.clear();
    vAddr.reserve(vIP.size());
    for (const CNetAddr& ip : vIP)
        vAddr.push_back(CService(ip, static_cast<unsigned short>(port)));
    return true;
}

bool ResolveService(const std::string& strText, CService& addr, int portDefault, bool fAllowLookup)
{
    std::vector<CService> vService;
    if (!ResolveServices(strText, vService, portDefault, fAllowLookup, 1))
        return false;
    // addr is assigned just on success, so a caller's earlier value survives a failed lookup.
    addr = vService[0];
    return true;
}

bool ResolveServiceNumeric(const std::string& strText, CService& addr, int portDefault)
{
    return ResolveService(strText, addr, portDefault, false);
}

// ---- Proxy settings -------------------------------------------------------------------------

CRecursiveMutex cs_proxySettings;
// Off until set elsewhere. ConnectToNamedHost reads it without the proxy lock, which is why it is
// atomic.
std::atomic<bool> fAllowDnsLookup{false};
std::atomic<int> nConnectTimeoutMs{DEFAULT_CONNECT_TIMEOUT_MS};

namespace {
// Indexed by NetworkKind. An entry with nSocksVersion 0 means that network is reached without a
// proxy.
CProxySetting proxyInfo[NET_MAX] GUARDED_BY(cs_proxySettings);
// Used for destinations given as names, so that the proxy resolves them instead of this host. It
// is independent of the per-network entries.
CProxySetting nameProxy GUARDED_BY(cs_proxySettings);
// Goes up by one with each accepted ConfigureProxy call, even one that stores the same values
// again. A caller can compare two readings to learn whether it must look at the table again.
std::atomic<uint64_t> nProxyChanges{1};
}  // namespace

// Version 0 removes the proxy and ignores addrProxy; 4 and 5 need a valid address. Refused input
// leaves both the table and the change counter as they were.
bool ConfigureProxy(NetworkKind net, const CService& addrProxy, int nSocksVersion)
{
    // NETKIND_UNKNOWN (5) and NETKIND_TEREDO (6) lie outside the table, so results of
    // GetExtendedKind must not be passed here.
    assert(net >= 0 && net < NET_MAX);
    if (nSocksVersion != 0 && nSocksVersion != 4 && nSocksVersion != 5)
        return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid())
        return false;
    LOCK(cs_proxySettings);
    proxyInfo[net] = nSocksVersion == 0 ? CProxySetting() : CProxySetting(addrProxy, nSocksVersion);
    nProxyChanges.fetch_add(1);
    return true;
}

uint64_t ProxyChanges()
{
    return nProxyChanges.load();
}

bool LookupProxy(NetworkKind net, CProxySetting& proxyOut)
{
    assert(net >= 0 && net < NET_MAX);
    LOCK(cs_proxySettings);
    if (proxyInfo[net].nSocksVersion == 0)
        return false;
    // Hands out a copy, so the caller can go on to slow network calls without holding the lock.
    // When no proxy is set, proxyOut is left alone.
    proxyOut = proxyInfo[net];
    return true;
}

bool ConfigureNameProxy(const CService& addrProxy, int nSocksVersion)
{
    // Version 4 is refused because the SOCKS4 request built below carries just an IPv4 address and
    // has no place for a name.
    if (nSocksVersion != 0 && nSocksVersion != 5)
        return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid())
        return false;
    LOCK(cs_proxySettings);
    nameProxy = nSocksVersion == 0 ? CProxySetting() : CProxySetting(addrProxy, nSocksVersion);
    return true;
}

bool LookupNameProxy(CProxySetting& proxyOut)
{
    LOCK(cs_proxySettings);
    if (nameProxy.nSocksVersion == 0)
        return false;
    proxyOut = nameProxy;
    return true;
}

bool HasNameProxy()
{
    LOCK(cs_proxySettings);
    return nameProxy.nSocksVersion != 0;
}

// Compares the host alone, so any port on a proxy's address matches. The per-network table is
// searched; the name proxy is not.
bool IsProxyAddress(const CNetAddr& addr)
{
    LOCK(cs_proxySettings);
    for (const CProxySetting& setting : proxyInfo) {
        // Unset entries are skipped first, otherwise the address of a default setting could count
        // as a proxy.
        if (setting.nSocksVersion != 0 && static_cast<const CNetAddr&>(setting.proxy) == addr)
            return true;
    }
    return false;
}

std::string SocketErrorText(int nErr)
{
    std::string str = GetSystemErrorText(nErr);
    // glibc answers an unassigned number with its own "Unknown error N": the system has no text.
    if (str.empty() || str.compare(0, 13, "Unknown error") == 0)
        return FormatString("Unknown error (%d)", nErr);
    // Shortened before the number is appended, so the error code is kept however long the system
    // text is.
    if (str.size() > 255)
        str.resize(255);
    return FormatString("%s (%d)", str, nErr);
}

// ---- Connecting -----------------------------------------------------------------------------

namespace {

using SteadyClock = std::chrono::steady_clock;

// A negative time-out counts as zero. The steady clock keeps the deadline unaffected by changes to
// the system time.
SteadyClock::time_point DeadlineAfter(int nTimeoutMs)
{
    return SteadyClock::now() + std::chrono::milliseconds(nTimeoutMs < 0 ? 0 : nTimeoutMs);
}

// Never negative, so a passed deadline reaches WaitForSocket as a zero wait. Fractions of a
// millisecond are dropped: 0.9 ms left gives 0.
int64_t MillisecondsLeft(SteadyClock::time_point deadline)
{
    const int64_t nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
            .count();
    return nLeft < 0 ? 0 : nLeft;
}

// Sends all of the bytes before the deadline, however the kernel splits the writes.
bool SendAllBefore(SOCKET hSocket, const unsigned char* pdata, size_t len,
                   SteadyClock::time_point deadline)
{
    size_t nSent = 0;
    while (nSent < len) {
        // Each round waits just for what is left of the shared deadline, so a peer that accepts a
        // few bytes at a time cannot stretch the total.
        if (WaitForSocket(hSocket, true, MillisecondsLeft(deadline)) != 1)
            return false;
        const ssize_t n = SendOnSocket(hSocket, pdata + nSent, len - nSent, true);
        if (n == SOCKET_ERROR) {
            // A transient error is not a failure: the loop goes back to the wait, which still ends
            // at the deadline.
            if (IsSocketErrorTransient(GetLastSocketError()))
                continue;
            return false;
        }
        nSent += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly len bytes before the deadline: a reply split over several reads is read to its
// end; a close, an error or the deadline fails.
bool ReceiveExactlyBefore(SOCKET hSocket, unsigned char* pbuf, size_t len,
                          SteadyClock::time_point deadline)
{
    size_t nRead = 0;
    while (nRead < len) {
        if (WaitForSocket(hSocket, false, MillisecondsLeft(deadline)) != 1)
            return false;
        // Asks for no more than the missing bytes. Anything beyond them belongs to the next reply
        // part or to the peer's own data, and must stay in the socket.
        const ssize_t n = ReceiveFromSocket(hSocket, pbuf + nRead, len - nRead, true);
        if (n == 0)
            return false;
        if (n == SOCKET_ERROR) {
            if (IsSocketErrorTransient(GetLastSocketError()))
                continue;
            return false;
        }
        nRead += static_cast<size_t>(n);
    }
    return true;
}

// Callers return this result as their own failure, so it relies on ReportError yielding false.
bool CloseAndFail(SOCKET& hSocket, const char* pszMessage)
{
    CloseSocket(hSocket);
    return ReportError(pszMessage);
}

// Runs on a socket already connected to the proxy: greeting, choice of method, request, reply. The
// destination goes out as text for the proxy to resolve. On success the socket stands at the first
// byte of the peer's stream; on failure it has been closed.
bool Socks5HandshakeBefore(const std::string& strDest, int port, SOCKET& hSocket,
                           SteadyClock::time_point deadline)
{
    LogFormatted("SOCKS5 connecting %s\n", strDest);
    // The request stores the length in a single byte, so 256 would wrap to 0.
    if (strDest.size() > 255)
        return CloseAndFail(hSocket, "Hostname too long");

    // Version 5, one method offered, and that method is 0, no authentication. The proxy must
    // choose exactly this one, as no login exchange follows.
    const unsigned char greeting[3] = {0x05, 0x01, 0x00};
    if (!SendAllBefore(hSocket, greeting, sizeof(greeting), deadline))
        return CloseAndFail(hSocket, "Error sending to proxy");
    unsigned char choice[2];
    if (!ReceiveExactlyBefore(hSocket, choice, sizeof(choice), deadline))
        return CloseAndFail(hSocket, "Error reading proxy response");
    if (choice[0] != 0x05 || choice[1] != 0x00)
        return CloseAndFail(hSocket, "Proxy failed to initialize");

    // Version 5, command 1 (connect), a reserved zero, address type 3 (host name), then the length
    // of the name.
    std::vector<unsigned char> request = {0x05, 0x01, 0x00, 0x03,
                                          static_cast<unsigned char>(strDest.size())};
    request.insert(request.end(), strDest.begin(), strDest.end());
    // The port goes high byte first: 443 is sent as 0x01 0xbb.
    request.push_back(static_cast<unsigned char>((port >> 8) & 0xff));
    request.push_back(static_cast<unsigned char>(port & 0xff));
    if (!SendAllBefore(hSocket, request.data(), request.size(), deadline))
        return CloseAndFail(hSocket, "Error sending to proxy");

    // Just the fixed head of the reply is read here; the length of the rest depends on the address
    // type in its last byte.
    unsigned char reply[4];
    if (!ReceiveExactlyBefore(hSocket, reply, sizeof(reply), deadline))
        return CloseAndFail(hSocket, "Error reading proxy response");
    if (reply[0] != 0x05)
        return CloseAndFail(hSocket, "Proxy failed to accept request");
    if (reply[1] != 0x00) {
        static const char* const pszReplyMessages[] = {
            "Proxy error: general failure",     "Proxy error: connection not allowed",
            "Proxy error: network unreachable", "Proxy error: host unreachable",
            "Proxy error: connection refused",  "Proxy error: TTL expired",
            "Proxy error: protocol error",      "Proxy error: address type not supported",
        };
        const unsigned int nCode = reply[1];
        // Codes start at 1 and the table at 0: code 5 picks entry 4, "connection refused". Codes
        // above 8 have no entry.
        return CloseAndFail(hSocket, nCode >= 1 && nCode <= 8 ? pszReplyMessages[nCode - 1]
                                                              : "Proxy error: unknown");
    }
    if (reply[2] != 0x00)
        return CloseAndFail(hSocket, "Error: malformed proxy response");

    // The bound address is not used, but it must be read off the socket, or its bytes would appear
    // at the start of the peer's data. The largest form is a name of 255 bytes, which fits.
    unsigned char bound[256];
    bool fRead = false;
    switch (reply[3]) {
        case 0x01:
            fRead = ReceiveExactlyBefore(hSocket, bound, 4, deadline);
            break;
        case 0x04:
            fRead = ReceiveExactlyBefore(hSocket, bound, 16, deadline);
            break;
        case 0x03: {
            unsigned char nLen = 0;
            fRead = ReceiveExactlyBefore(hSocket, &nLen, 1, deadline) &&
                    ReceiveExactlyBefore(hSocket, bound, nLen, deadline);
            break;
        }
        default:
            return CloseAndFail(hSocket, "Error: malformed proxy response");
    }
    // The two bytes of the bound port end the reply and overwrite the address, which is no longer
    // needed.
    if (!fRead || !ReceiveExactlyBefore(hSocket, bound, 2, deadline))
        return CloseAndFail(hSocket, "Error reading from proxy");
    LogFormatted("SOCKS5 connected %s\n", strDest);
    return true;
}

// SOCKS4 counterpart of Socks5HandshakeBefore, with the same socket rules: connected on entry,
// closed on failure. It can reach IPv4 destinations only.
bool Socks4ExchangeBefore(const CService& addrDest, SOCKET& hSocket,
                          SteadyClock::time_point deadline)
{
    LogFormatted("SOCKS4 connecting %s\n", addrDest.ToString());
    if (!addrDest.IsIPv4Mapped())
        return CloseAndFail(hSocket, "Proxy destination is not IPv4");
    struct sockaddr_in addrIn = {};
    socklen_t len = sizeof(addrIn);
    if (!addrDest.ToSockAddr(reinterpret_cast<struct sockaddr*>(&addrIn), &len) ||
        addrIn.sin_family != AF_INET)
        return CloseAndFail(hSocket, "Cannot get proxy destination address");

    // Thirteen bytes: version and command (2), port (2), address (4) and the user id with its
    // closing zero (5). Port and address are copied as they stand because sockaddr_in already
    // holds them in network byte order.
    unsigned char request[13] = {0x04, 0x01};
    std::memcpy(request + 2, &addrIn.sin_port, 2);
    std::memcpy(request + 4, &addrIn.sin_addr, 4);
    std::memcpy(request + 8, "user", 5);
    if (!SendAllBefore(hSocket, request, sizeof(request), deadline))
        return CloseAndFail(hSocket, "Error sending to proxy");
    unsigned char reply[8];
    if (!ReceiveExactlyBefore(hSocket, reply, sizeof(reply), deadline))
        return CloseAndFail(hSocket, "Error reading proxy response");
    // 0x5a means granted. The plain refusal 0x5b fails without an error report; other codes are
    // reported with their number.
    if (reply[1] != 0x5a) {
        CloseSocket(hSocket);
        if (reply[1] != 0x5b)
            ReportError("Proxy returned error %d", static_cast<int>(reply[1]));
        return false;
    }
    LogFormatted("SOCKS4 connected %s\n", addrDest.ToString());
    return true;
}

}  // namespace

// Connects without consulting the proxy table, which is why it also serves to reach the proxy
// itself. The socket is non-blocking just during the connect, so that the time-out can apply.
// hSocketRet is set at the very end and stays INVALID_SOCKET on every failure.
bool ConnectDirect(const CService& addrDest, SOCKET& hSocketRet, int nTimeoutMs)
{
    hSocketRet = INVALID_SOCKET;
    struct sockaddr_storage sockaddr = {};
    socklen_t len = sizeof(sockaddr);
    // Tor and I2P addresses have no socket address form and stop here; they need a proxy. len goes
    // in as the buffer size and comes back as the length to pass to the connect call.
    if (!addrDest.ToSockAddr(reinterpret_cast<struct sockaddr*>(&sockaddr), &len)) {
        LogFormatted("Cannot connect to %s: unsupported network\n", addrDest.ToString());
        return false;
    }
    SOCKET hSocket = OpenStreamSocket(sockaddr.ss_family);
    if (hSocket == INVALID_SOCKET)
        return false;
    (void)SetSocketNoDelay(hSocket);
    if (!SetSocketNonBlocking(hSocket, true)) {
        CloseSocket(hSocket);
        return false;
    }

    // A connect that succeeds at once skips the wait entirely.
    if (ConnectSocket(hSocket, reinterpret_cast<struct sockaddr*>(&sockaddr), len) ==
        SOCKET_ERROR) {
        const int nErr = GetLastSocketError();
        // EINVAL is a real error on this platform, not a connect still in progress.
        if (nErr == SOCKET_EINPROGRESS || nErr == SOCKET_EWOULDBLOCK || nErr == SOCKET_EINTR) {
            const int nRet = WaitForSocket(hSocket, true, nTimeoutMs < 0 ? 0 : nTimeoutMs);
            if (nRet == 0) {
                LogPrintWithCategory("net", "connection to %s timeout\n", addrDest.ToString());
                CloseSocket(hSocket);
                return false;
            }
            if (nRet == SOCKET_ERROR) {
                LogFormatted("select() for %s failed: %i\n", addrDest.ToString(),
                             GetLastSocketError());
                CloseSocket(hSocket);
                return false;
            }
            // A socket becomes writable when the connect has failed as well as when it has
            // succeeded. The pending error tells the two apart, for example on a refused
            // connection.
            int nPending = 0;
            if (!GetSocketPendingError(hSocket, nPending)) {
                LogFormatted("getsockopt() for %s failed: %i\n", addrDest.ToString(),
                             GetLastSocketError());
                CloseSocket(hSocket);
                return false;
            }
            if (nPending != 0) {
                LogFormatted("connect() to %s failed after select(): %s\n", addrDest.ToString(),
                             GetSystemErrorText(nPending));
                CloseSocket(hSocket);
                return false;
            }
        } else if (nErr != SOCKET_EISCONN) {
            LogFormatted("connect() to %s failed: %i\n", addrDest.ToString(), nErr);
            CloseSocket(hSocket);
            return false;
        }
    }

    // Callers receive a blocking socket, whichever way the connect finished.
    if (!SetSocketNonBlocking(hSocket, false)) {
        CloseSocket(hSocket);
        return false;
    }
    hSocketRet = hSocket;
    return true;
}

bool Socks5Handshake(const std::string& strDest, int port, SOCKET& hSocket, int nTimeoutMs)
{
    return Socks5HandshakeBefore(strDest, port, hSocket, DeadlineAfter(nTimeoutMs));
}

// Picks the route by the network of the destination: direct when that network has no proxy,
// otherwise through it. hSocketRet is set just after the proxy has confirmed the connection.
bool ConnectToService(const CService& addrDest, SOCKET& hSocketRet, int nTimeoutMs)
{
    hSocketRet = INVALID_SOCKET;
    CProxySetting proxy;
    if (!LookupProxy(addrDest.GetNetworkKind(), proxy))
        return ConnectDirect(addrDest, hSocketRet, nTimeoutMs);

    // The connect to the proxy and the exchange after it share the one time-out.
    const SteadyClock::time_point deadline = DeadlineAfter(nTimeoutMs);
    SOCKET hSocket = INVALID_SOCKET;
    // With a time-out of 5000 ms, a proxy connect that takes 2000 leaves 3000 for the exchange,
    // because the deadline was fixed before this call.
    if (!ConnectDirect(proxy.proxy, hSocket, nTimeoutMs))
        return false;
    switch (proxy.nSocksVersion) {
        case 4:
            if (!Socks4ExchangeBefore(addrDest, hSocket, deadline))
                return false;
            break;
        case 5:
            // The address is passed as text, so destinations without a socket address form can go
            // through the proxy too.
            if (!Socks5HandshakeBefore(addrDest.IpText(), addrDest.GetPort(), hSocket, deadline))
                return false;
            break;
        default:
            CloseSocket(hSocket);
            return false;
    }
    hSocketRet = hSocket;
    return true;
}

// Connects to a destination given as text. A usable address goes through ConnectToService and its
// per-network proxy; otherwise the name is handed to the name proxy, if one is set.
bool ConnectToNamedHost(CService& addr, SOCKET& hSocketRet, const std::string& strDest,
                        int portDefault, int nTimeoutMs)
{
    hSocketRet = INVALID_SOCKET;
    int port = portDefault;
    std::string strHost;
    SplitHostPortText(strDest, port, strHost);

    CProxySetting proxy;
    const bool fNameProxy = LookupNameProxy(proxy);
    // With a name proxy set, local lookup is turned off even if fAllowDnsLookup is on, so the name
    // is resolved at the proxy and not by this host's DNS. Numeric text is still recognised.
    CService addrResolved(CNetAddr(strHost, fAllowDnsLookup && !fNameProxy),
                          static_cast<unsigned short>(port));
    if (addrResolved.IsValid()) {
        addr = addrResolved;
        return ConnectToService(addr, hSocketRet, nTimeoutMs);
    }

    // From here on the peer's address is not known. Even after a successful connection through the
    // name proxy, addr holds this placeholder and not the destination.
    addr = CService("0.0.0.0:0");
    if (!fNameProxy)
        return false;
    const SteadyClock::time_point deadline = DeadlineAfter(nTimeoutMs);
    SOCKET hSocket = INVALID_SOCKET;
    if (!ConnectDirect(proxy.proxy, hSocket, nTimeoutMs))
        return false;
    if (proxy.nSocksVersion != 5) {
        CloseSocket(hSocket);
        return false;
    }
    if (!Socks5HandshakeBefore(strHost, port, hSocket, deadline))
        return false;
    hSocketRet = hSocket;
    return true;
}
