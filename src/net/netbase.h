// Name resolution, proxy settings and outgoing connections. Resolution is stateless: a lookup
// with DNS allowed may block for as long as the resolver takes; without DNS only numeric
// addresses and overlay names resolve. cs_proxySettings guards the proxy table and the name
// proxy; it is a leaf lock, never held across I/O.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "net/netaddress.h"
#include "platform/sockets.h"
#include "util/sync.h"

// Numeric text or overlay name (or a host name when fAllowLookup) to at most nMaxCount addresses
// (0 = unlimited). No brackets are removed here.
[[nodiscard]] bool ResolveHostInternal(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                                       unsigned int nMaxCount, bool fAllowLookup);
// As above, after removing one pair of enclosing brackets; false for an empty text.
[[nodiscard]] bool LookupHostAddresses(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                                       unsigned int nMaxCount, bool fAllowLookup);
[[nodiscard]] bool LookupHostAddressesNumeric(const std::string& strHost,
                                              std::vector<CNetAddr>& vAddr, unsigned int nMaxCount);
// "host[:port]" to services that all carry the same port (portDefault when none is given).
[[nodiscard]] bool ResolveServices(const std::string& strText, std::vector<CService>& vAddr,
                                   int portDefault, bool fAllowLookup, unsigned int nMaxCount);
[[nodiscard]] bool ResolveService(const std::string& strText, CService& addr, int portDefault,
                                  bool fAllowLookup);
[[nodiscard]] bool ResolveServiceNumeric(const std::string& strText, CService& addr,
                                         int portDefault);

// The connect operations below block their caller for at most about the time-out they are
// given: the connect itself and any proxy exchange after it share that one budget, so a stalled
// proxy cannot hold a connection thread.

// One proxy: where it listens and its SOCKS version (0 = none, 4 or 5).
struct CProxySetting
{
    CService proxy;
    int nSocksVersion = 0;

    CProxySetting() = default;
    CProxySetting(const CService& proxyIn, int nSocksVersionIn)
        : proxy(proxyIn), nSocksVersion(nSocksVersionIn)
    {
    }
};

extern CRecursiveMutex cs_proxySettings;
// Set by the start-up from "-dns": may a host name be looked up when connecting by name.
extern std::atomic<bool> fAllowDnsLookup;
// The connect time-out in milliseconds (5000, or "-timeout" when it lies in 1-599999).
extern std::atomic<int> nConnectTimeoutMs;
constexpr int DEFAULT_CONNECT_TIMEOUT_MS = 5000;

// The proxy for destinations of one network kind (0 to NET_MAX - 1). Version 0 clears the entry;
// a version other than 0, 4 or 5, or a proxy address that is not valid, is refused.
[[nodiscard]] bool ConfigureProxy(NetworkKind net, const CService& addrProxy, int nSocksVersion);
[[nodiscard]] bool LookupProxy(NetworkKind net, CProxySetting& proxyOut);
// Raised after every ConfigureProxy, read without the lock: a proxy looked up under one count
// holds while it stays.
[[nodiscard]] uint64_t ProxyChanges();
// The SOCKS5 proxy that is handed host names unresolved; version 0 clears it, 4 is refused.
[[nodiscard]] bool ConfigureNameProxy(const CService& addrProxy, int nSocksVersion);
[[nodiscard]] bool LookupNameProxy(CProxySetting& proxyOut);
[[nodiscard]] bool HasNameProxy();
// Some configured proxy has exactly this address (any port).
[[nodiscard]] bool IsProxyAddress(const CNetAddr& addr);

// "<system text> (<number>)", or "Unknown error (<number>)" when the system has no text.
[[nodiscard]] std::string SocketErrorText(int nErr);

// A TCP connection to the destination, waiting at most nTimeoutMs for it to open. On success the
// socket is connected, blocking and close-on-exec.
[[nodiscard]] bool ConnectDirect(const CService& addrDest, SOCKET& hSocketRet, int nTimeoutMs);
// Directly, or through the proxy configured for the destination's network kind.
[[nodiscard]] bool ConnectToService(const CService& addrDest, SOCKET& hSocketRet, int nTimeoutMs);
// "host[:port]": resolved here when it can be (DNS only when allowed and no name proxy is set),
// else handed to the name proxy unresolved. addr receives the resolved service, or 0.0.0.0:0.
[[nodiscard]] bool ConnectToNamedHost(CService& addr, SOCKET& hSocketRet,
                                      const std::string& strDest, int portDefault, int nTimeoutMs);
// The SOCKS5 exchange on a socket connected to the proxy, to end within nTimeoutMs. On failure
// the socket is closed (and set to INVALID_SOCKET).
[[nodiscard]] bool Socks5Handshake(const std::string& strDest, int port, SOCKET& hSocket,
                                   int nTimeoutMs);
