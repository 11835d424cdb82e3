/*
 * Applies the network options and prepares what the network threads will use. ApplyNetworkSettings
 * works from the general to the particular: network limits first, since the proxies and the
 * listening sockets depend on them, then the proxies, then listening, then the node's own external
 * addresses. It expects the option interactions to have run. Seed nodes are queued and the peer
 * addresses loaded in separate steps before the threads start.
 */
#include "node/initsteps.h"

#include "net/addrdb.h"
#include "net/addrman.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/netbase.h"
#include "node/nodestate.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "util/version.h"

#include <netinet/in.h>

namespace {

constexpr size_t MAX_SUBVERSION_LENGTH = 256;
// Completes a proxy address given without a port, for -proxy and -tor alike.
constexpr int DEFAULT_PROXY_PORT = 9050;

}  // namespace

// An address on a limited network returns false without a message, even when errors are to be
// reported. The caller must therefore notice for itself if nothing was bound.
bool BindListenAddress(const CService& addrBind, bool fReportErrors)
{
    if (IsAddressLimited(addrBind))
        return false;
    std::string strError;
    if (!BindListenSocket(addrBind, strError)) {
        if (fReportErrors)
            return ShowStartupError(strError);
        return false;
    }
    return true;
}

bool ApplyNetworkSettings()
{
    // The user agent.
    const std::vector<std::string> vComments = GetOptionValues("-uacomment");
    strOwnSubVersion = FormatUserAgent(strClientName, CLIENT_VERSION, vComments);
    // Measures the finished string, client name and version included, not the comments alone. 256
    // characters pass and 257 are refused.
    if (strOwnSubVersion.size() > MAX_SUBVERSION_LENGTH)
        return ShowStartupError(FormatString(
            "Total length of network version string %i exceeds maximum of %i characters. Reduce "
            "the number and/or size of uacomments.",
            strOwnSubVersion.size(), MAX_SUBVERSION_LENGTH));

    // The networks peers are reached on.
    if (HasOption("-onlynet")) {
        // Names are collected first and limits set afterwards, so an unknown name is refused
        // before any network has been limited.
        std::set<NetworkKind> nets;
        for (const std::string& snet : GetOptionValues("-onlynet")) {
            const NetworkKind net = ParseNetworkKind(snet);
            if (net == NETKIND_UNROUTABLE)
                return ShowStartupError(FormatString(
                    TranslateString("Unknown network specified in -onlynet: '%s'"), snet));
            nets.insert(net);
        }
        // Limits each network that was not named: -onlynet=ipv4 leaves IPv4 open and limits the
        // others.
        for (int n = 0; n < NET_MAX; n++) {
            const NetworkKind net = static_cast<NetworkKind>(n);
            if (!nets.count(net))
                SetNetworkLimited(net);
        }
    }

    CService addrProxy;
    bool fProxy = false;
    if (HasOption("-proxy")) {
        const std::string strProxy = GetOptionString("-proxy", "");
        // The last argument is the name-lookup flag, so the proxy has to be given as a numeric
        // address. fAllowDnsLookup has not been read from -dns yet at this point.
        addrProxy = CService(strProxy, DEFAULT_PROXY_PORT, false);
        if (!addrProxy.IsValid())
            return ShowStartupError(
                FormatString(TranslateString("Invalid -proxy address: '%s'"), strProxy));
        // A limited network gets no proxy, whereas the name proxy below is set in either case.
        if (!IsNetworkLimited(NETKIND_IPV4))
            (void)ConfigureProxy(NETKIND_IPV4, addrProxy, 5);
        if (!IsNetworkLimited(NETKIND_IPV6))
            (void)ConfigureProxy(NETKIND_IPV6, addrProxy, 5);
        (void)ConfigureNameProxy(addrProxy, 5);
        fProxy = true;
    }

    // The onion proxy: "-tor", else the general proxy; "-tor=0" leaves onion addresses unreachable.
    if (!(HasOption("-tor") && GetOptionString("-tor", "") == "0") &&
        (fProxy || HasOption("-tor"))) {
        CService addrOnion;
        const std::string strTor = GetOptionString("-tor", "");
        // An explicit -tor address takes precedence; the general proxy serves onion addresses just
        // when -tor is absent.
        if (HasOption("-tor"))
            addrOnion = CService(strTor, DEFAULT_PROXY_PORT, false);
        else
            addrOnion = addrProxy;
        if (!addrOnion.IsValid())
            return ShowStartupError(
                FormatString(TranslateString("Invalid -tor address: '%s'"), strTor));
        (void)ConfigureProxy(NETKIND_TOR, addrOnion, 5);
        SetNetworkReachable(NETKIND_TOR);
    }

    // Read after the interactions, so -proxy alone has already turned listening and discovery off.
    fListenDisabled = !GetOptionBool("-listen", true);
    fDiscoverLocal = GetOptionBool("-discover", true);
    // Used for -externalip below and again by StartupLocalMasternode.
    fAllowDnsLookup = GetOptionBool("-dns", true);

    if (!fListenDisabled) {
        bool fBound = false;
        if (HasOption("-bind")) {
            for (const std::string& strBind : GetOptionValues("-bind")) {
                CService addrBind;
                if (!ResolveService(strBind, addrBind, ListenPort(), false))
                    return ShowStartupError(FormatString(
                        TranslateString("Cannot resolve -bind address: '%s'"), strBind));
                // One successful bind is enough to go on. The call stands on the right of |=,
                // which does not short-circuit, so the remaining addresses are still tried after a
                // success.
                fBound |= BindListenAddress(addrBind, true);
            }
        } else {
            struct in6_addr inaddr6Any = IN6ADDR_ANY_INIT;
            struct in_addr inaddrAny;
            inaddrAny.s_addr = htonl(INADDR_ANY);
            if (!IsNetworkLimited(NETKIND_IPV6))
                fBound |= BindListenAddress(CService(inaddr6Any, ListenPort()), false);
            // The IPv6 attempt above fails silently; an IPv4 error is shown just when IPv6 was not
            // bound, since one of the two suffices.
            if (!IsNetworkLimited(NETKIND_IPV4))
                fBound |= BindListenAddress(CService(inaddrAny, ListenPort()), !fBound);
        }
        if (!fBound)
            return ShowStartupError(
                TranslateString("Failed to listen on any port. Use -listen=0 if you want this."));
    }

    if (HasOption("-externalip")) {
        for (const std::string& strAddr : GetOptionValues("-externalip")) {
            // Unlike -bind, a host name is allowed here if -dns permits lookups. A missing port
            // becomes the listening port.
            const CService addrLocal(strAddr, ListenPort(), fAllowDnsLookup);
            if (!addrLocal.IsValid())
                return ShowStartupError(FormatString(
                    TranslateString("Cannot resolve -externalip address: '%s'"), strAddr));
            AddLocal(addrLocal, LOCALSCORE_MANUAL);
        }
    }
    return true;
}

void QueueSeedNodes()
{
    for (const std::string& strDest : GetOptionValues("-seednode"))
        QueueOneShotConnection(strDest);
}

void LoadPeerAddresses()
{
    uiSignals.NotifyInitMessage(TranslateString("Loading addresses..."));
    const int64_t nStart = GetTimeMilliseconds();
    CAddrman adb;
    // A missing or damaged file does not stop start-up; it is logged and the node goes on with the
    // addresses addrman holds.
    if (!adb.Read(addrman))
        LogFormatted("Invalid or missing peers.dat; recreating\n");
    LogFormatted("Loaded %i addresses from peers.dat  %dms\n", addrman.Size(),
                 GetTimeMilliseconds() - nStart);
}
