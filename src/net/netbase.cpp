#include "net/netbase.h"

#include <netdb.h>
#include <sys/socket.h>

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

    struct addrinfo aiHint = {};
    aiHint.ai_family = AF_UNSPEC;
    aiHint.ai_socktype = SOCK_STREAM;
    aiHint.ai_protocol = IPPROTO_TCP;
    aiHint.ai_flags = fAllowLookup ? 0 : AI_NUMERICHOST;
    struct addrinfo* aiRes = nullptr;
    if (getaddrinfo(strHost.c_str(), nullptr, &aiHint, &aiRes) != 0)
        return false;

    for (struct addrinfo* aiTrav = aiRes;
         aiTrav != nullptr && (nMaxCount == 0 || vAddr.size() < nMaxCount);
         aiTrav = aiTrav->ai_next) {
        if (aiTrav->ai_family == AF_INET) {
            vAddr.push_back(
                CNetAddr(reinterpret_cast<struct sockaddr_in*>(aiTrav->ai_addr)->sin_addr));
        } else if (aiTrav->ai_family == AF_INET6) {
            vAddr.push_back(
                CNetAddr(reinterpret_cast<struct sockaddr_in6*>(aiTrav->ai_addr)->sin6_addr));
        }
    }
    freeaddrinfo(aiRes);
    return !vAddr.empty();
}

bool LookupHostAddresses(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                         unsigned int nMaxCount, bool fAllowLookup)
{
    if (strHost.empty())
        return false;
    std::string strName = strHost;
    if (strName.size() >= 2 && strName.front() == '[' && strName.back() == ']')
        strName = strName.substr(1, strName.size() - 2);
    return ResolveHostInternal(strName, vAddr, nMaxCount, fAllowLookup);
}

bool LookupHostAddressesNumeric(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                                unsigned int nMaxCount)
{
    return LookupHostAddresses(strHost, vAddr, nMaxCount, false);
}

bool ResolveServices(const std::string& strText, std::vector<CService>& vAddr, int portDefault,
                     bool fAllowLookup, unsigned int nMaxCount)
{
    if (strText.empty())
        return false;
    int port = portDefault;
    std::string strHost;
    SplitHostPortText(strText, port, strHost);

    std::vector<CNetAddr> vIP;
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
    addr = vService[0];
    return true;
}

bool ResolveServiceNumeric(const std::string& strText, CService& addr, int portDefault)
{
    return ResolveService(strText, addr, portDefault, false);
}
