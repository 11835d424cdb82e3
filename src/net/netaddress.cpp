/*
 * Keeps each network address as 16 bytes, with IPv4, Tor and I2P addresses wrapped under fixed
 * prefixes, and answers questions about it by looking at those bytes. Text comes in through the
 * lookup functions or SetFromOverlayName, and failed parsing leaves a zero address that IsValid
 * refuses. IsRoutable rests on IsValid and the range tests, and in turn gates the network kind,
 * the group key and the reachability score. CService adds a port and converts to and from socket
 * addresses, while CSubnet matches addresses under a byte mask. The only shared data are constant
 * tables.
 */
#include "net/netaddress.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>

#include "crypto/hash.h"
#include "net/netbase.h"
#include "platform/sockets.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/strencodings.h"

namespace {

// These 12 bytes followed by the 4 address bytes fill the 16 of a CNetAddr. SetRawBytes writes
// this layout and IsIPv4Mapped recognises it.
const unsigned char pchIPv4Prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
// OnionCat (Tor) and GarliCat (I2P) prefixes; both lie inside fc00::/7.
const unsigned char pchOnionCat[6] = {0xfd, 0x87, 0xd8, 0x7e, 0xeb, 0x43};
const unsigned char pchGarliCat[6] = {0xfd, 0x60, 0xdb, 0x4d, 0xdd, 0xb5};

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool EndsWith(const std::string& str, const std::string& suffix)
{
    return str.size() >= suffix.size() &&
           str.compare(str.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Joins byte pairs high byte first and writes all eight groups, without shortening runs of zeros
// to "::". It serves as the fallback of IpText and prints IPv6 masks that are not prefixes.
std::string FormatIPv6Groups(const unsigned char* bytes)
{
    return FormatString(
        "%x:%x:%x:%x:%x:%x:%x:%x", bytes[0] << 8 | bytes[1], bytes[2] << 8 | bytes[3],
        bytes[4] << 8 | bytes[5], bytes[6] << 8 | bytes[7], bytes[8] << 8 | bytes[9],
        bytes[10] << 8 | bytes[11], bytes[12] << 8 | bytes[13], bytes[14] << 8 | bytes[15]);
}

}  // namespace

// Ignores case. The lambda takes unsigned char because std::tolower is undefined for negative
// values other than EOF. An unknown name gives NETKIND_UNROUTABLE, not an error.
NetworkKind ParseNetworkKind(std::string strName)
{
    std::transform(strName.begin(), strName.end(), strName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (strName == "ipv4")
        return NETKIND_IPV4;
    if (strName == "ipv6")
        return NETKIND_IPV6;
    if (strName == "tor")
        return NETKIND_TOR;
    if (strName == "i2p")
        return NETKIND_I2P;
    return NETKIND_UNROUTABLE;
}

void SplitHostPortText(const std::string& strIn, int& portOut, std::string& hostOut)
{
    std::string strHost = strIn;
    size_t colon = strIn.find_last_of(':');
    // A bare IPv6 address has several colons and no brackets: none of them is a port separator.
    bool fHaveBrackets = !strIn.empty() && strIn[0] == '[';
    // The test for colon 0 comes first so that colon - 1 cannot wrap around in the two tests after
    // it. For ":80" the host is empty and the port is 80.
    bool fSeparator =
        colon != std::string::npos && (colon == 0 || (fHaveBrackets && strIn[colon - 1] == ']') ||
                                       strIn.find_last_of(':', colon - 1) == std::string::npos);
    if (fSeparator) {
        std::string strPort = strIn.substr(colon + 1);
        const char* psz = strPort.c_str();
        char* endp = nullptr;
        long n = std::strtol(psz, &endp, 10);
        // Text after the colon that is not a number leaves the whole input as the host. An empty
        // port, as in "host:", reads as 0, so the colon is cut off and portOut stays unchanged.
        if (endp != nullptr && *endp == '\0' && n >= 0) {
            strHost = strIn.substr(0, colon);
            // A number beyond the range, as in "host:99999", is still removed from the host but
            // does not change portOut.
            if (n > 0 && n < 0x10000)
                portOut = static_cast<int>(n);
        }
    }
    if (strHost.size() >= 2 && strHost.front() == '[' && strHost.back() == ']')
        hostOut = strHost.substr(1, strHost.size() - 2);
    else
        hostOut = strHost;
}

// ---------------------------------------------------------------------------------------------
// CNetAddr

CNetAddr::CNetAddr()
{
    // All zeros means no address: IsValid refuses it, so a default object is never routable.
    std::memset(ip, 0, sizeof(ip));
}

CNetAddr::CNetAddr(const struct in_addr& ipv4Addr)
{
    SetRawBytes(NETKIND_IPV4, reinterpret_cast<const uint8_t*>(&ipv4Addr));
}

CNetAddr::CNetAddr(const struct in6_addr& ipv6Addr)
{
    SetRawBytes(NETKIND_IPV6, reinterpret_cast<const uint8_t*>(&ipv6Addr));
}

CNetAddr::CNetAddr(const char* pszIp, bool fAllowLookup)
    : CNetAddr(std::string(pszIp), fAllowLookup)
{
}

// The delegated constructor zeroes the bytes first, so a failed lookup leaves an invalid address
// that callers can detect with IsValid. At most one result is asked for.
CNetAddr::CNetAddr(const std::string& strIp, bool fAllowLookup) : CNetAddr()
{
    std::vector<CNetAddr> vResult;
    if (LookupHostAddresses(strIp, vResult, 1, fAllowLookup))
        *this = vResult[0];
}

// pbytes must hold 4 bytes for IPv4 or 16 for IPv6, in network order. Tor and I2P addresses do not
// come this way but through SetFromOverlayName, and other kinds trip the assertion.
void CNetAddr::SetRawBytes(NetworkKind kind, const uint8_t* pbytes)
{
    switch (kind) {
        case NETKIND_IPV4:
            std::memcpy(ip, pchIPv4Prefix, 12);
            std::memcpy(ip + 12, pbytes, 4);
            return;
        case NETKIND_IPV6:
            std::memcpy(ip, pbytes, 16);
            return;
        default:
            assert(!"invalid network");
    }
}

// Turns an overlay name into prefix plus 10 decoded bytes, 16 in all. Ten bytes are 80 bits, or 16
// base32 characters before the suffix. A name of any other decoded length is refused, and the
// object is unchanged on failure. IpText does the reverse.
bool CNetAddr::SetFromOverlayName(const std::string& strName)
{
    const unsigned char* prefix = nullptr;
    size_t suffixLen = 0;
    // The length tests demand at least one character in front of the suffix: 6 characters for
    // ".onion", 11 for ".oc.b32.i2p".
    if (strName.size() > 6 && EndsWith(strName, ".onion")) {
        prefix = pchOnionCat;
        suffixLen = 6;
    } else if (strName.size() >= 12 && EndsWith(strName, ".oc.b32.i2p")) {
        prefix = pchGarliCat;
        suffixLen = 11;
    } else {
        return false;
    }
    std::vector<unsigned char> vchName =
        DecodeBase32(strName.substr(0, strName.size() - suffixLen).c_str());
    if (vchName.size() != 10)
        return false;
    std::memcpy(ip, prefix, 6);
    std::memcpy(ip + 6, vchName.data(), 10);
    return true;
}

bool CNetAddr::IsIPv4Mapped() const
{
    return HasPrefix(pchIPv4Prefix, 12);
}
bool CNetAddr::IsOnionCat() const
{
    return HasPrefix(pchOnionCat, 6);
}
bool CNetAddr::IsGarliCat() const
{
    return HasPrefix(pchGarliCat, 6);
}
// Covers whatever carries none of the three wrapping prefixes, including tunnel addresses such as
// 6to4 and Teredo. ToSockAddr relies on this to pick the IPv6 form.
bool CNetAddr::IsPlainIPv6() const
{
    return !IsIPv4Mapped() && !IsOnionCat() && !IsGarliCat();
}

bool CNetAddr::IsPrivateIPv4() const
{
    return IsIPv4Mapped() &&
           (ByteAt(3) == 10 || (ByteAt(3) == 172 && ByteAt(2) >= 16 && ByteAt(2) <= 31) ||
            (ByteAt(3) == 192 && ByteAt(2) == 168));
}

bool CNetAddr::IsLinkLocalIPv4() const
{
    return IsIPv4Mapped() && ByteAt(3) == 169 && ByteAt(2) == 254;
}

bool CNetAddr::IsDocumentationIPv6() const
{
    static const unsigned char prefix[4] = {0x20, 0x01, 0x0d, 0xb8};
    return HasPrefix(prefix, 4);
}

// The embedded IPv4 address follows these two bytes, which is why GroupKey starts at byte 2 for
// this kind.
bool CNetAddr::Is6to4() const
{
    return ip[0] == 0x20 && ip[1] == 0x02;
}

bool CNetAddr::IsNat64Prefix() const
{
    static const unsigned char prefix[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    return HasPrefix(prefix, 12);
}

bool CNetAddr::IsTeredo() const
{
    static const unsigned char prefix[4] = {0x20, 0x01, 0x00, 0x00};
    return HasPrefix(prefix, 4);
}

bool CNetAddr::IsLinkLocalIPv6() const
{
    static const unsigned char prefix[8] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0};
    return HasPrefix(prefix, 8);
}

// Masking the lowest bit accepts both 0xfc and 0xfd as the first byte. The Tor and I2P prefixes
// match as well, so IsRoutable has to except them.
bool CNetAddr::IsUniqueLocalIPv6() const
{
    return (ip[0] & 0xfe) == 0xfc;
}

bool CNetAddr::IsTranslatedIPv4() const
{
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0};
    return HasPrefix(prefix, 12);
}

// The prefix is 28 bits long, so only the upper half of the fourth byte is compared: 0x10 to 0x1f
// match.
bool CNetAddr::IsOrchid() const
{
    return ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0x00 && (ip[3] & 0xf0) == 0x10;
}

// For IPv4 the whole ranges 0.x.x.x and 127.x.x.x count as local, for IPv6 the single address ::1.
bool CNetAddr::IsLocal() const
{
    if (IsIPv4Mapped() && (ByteAt(3) == 0 || ByteAt(3) == 127))
        return true;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return HasPrefix(loopback, 16);
}

// Keeping the upper four bits of the first IPv4 number matches 224 to 239.
bool CNetAddr::IsMulticastAddress() const
{
    return (IsIPv4Mapped() && (ByteAt(3) & 0xf0) == 0xe0) || ip[0] == 0xff;
}

bool CNetAddr::IsValid() const
{
    // The IPv4-mapped prefix shifted by three bytes: what a peer sends when it copied a 4-byte
    // address into the wrong place.
    static const unsigned char shiftedPrefix[9] = {0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (HasPrefix(shiftedPrefix, 9))
        return false;
    static const unsigned char zero[16] = {};
    if (HasPrefix(zero, 16))
        return false;
    if (IsDocumentationIPv6())
        return false;
    if (IsIPv4Mapped()) {
        uint32_t ipv4;
        std::memcpy(&ipv4, ip + 12, 4);
        if (ipv4 == 0xffffffffU || ipv4 == 0)
            return false;
    }
    return true;
}

bool CNetAddr::IsRoutable() const
{
    // Tor and I2P addresses lie in the unique local range but are reachable through their
    // overlays, so they are excepted. Without the exception GetNetworkKind could never return
    // either kind.
    return IsValid() &&
           !(IsPrivateIPv4() || IsLinkLocalIPv4() || IsLinkLocalIPv6() ||
             (IsUniqueLocalIPv6() && !IsOnionCat() && !IsGarliCat()) || IsOrchid() || IsLocal());
}

// Routability is tested first, so a private IPv4 address is reported as unroutable and not as
// IPv4. Routable tunnel addresses fall through to IPv6; GetExtendedKind separates Teredo from
// them.
NetworkKind CNetAddr::GetNetworkKind() const
{
    if (!IsRoutable())
        return NETKIND_UNROUTABLE;
    if (IsIPv4Mapped())
        return NETKIND_IPV4;
    if (IsOnionCat())
        return NETKIND_TOR;
    if (IsGarliCat())
        return NETKIND_I2P;
    return NETKIND_IPV6;
}

// Adds two kinds needed for scoring in ReachabilityFrom: unknown for a null pointer, and Teredo,
// tested before GetNetworkKind would call it IPv6.
NetworkKind CNetAddr::GetExtendedKind(const CNetAddr* paddr)
{
    if (paddr == nullptr)
        return NETKIND_UNKNOWN;
    if (paddr->IsTeredo())
        return NETKIND_TEREDO;
    return paddr->GetNetworkKind();
}

// Takes the first 8 bytes of the double SHA-256 over the 16 address bytes. The port of a CService
// is not included.
uint64_t CNetAddr::GetHash() const
{
    uint256 hash = DoubleSha256(ip, ip + sizeof(ip));
    uint64_t nResult = 0;
    const unsigned char* p = hash.begin();
    // Walks from byte 7 down, so byte 0 ends up lowest and the value is the same on any host byte
    // order.
    for (int i = 7; i >= 0; i--)
        nResult = (nResult << 8) | p[i];
    return nResult;
}

std::vector<unsigned char> CNetAddr::GroupKey() const
{
    std::vector<unsigned char> vchRet;
    int nClass = NETKIND_IPV6;
    int nStartByte = 0;
    int nBits = 16;

    if (!IsRoutable()) {
        // With no bits taken the key is the class byte alone, so all unroutable addresses share
        // one group.
        nClass = NETKIND_UNROUTABLE;
        nBits = 0;
    } else if (IsIPv4Mapped() || IsNat64Prefix() || IsTranslatedIPv4()) {
        nClass = NETKIND_IPV4;
        nStartByte = 12;
    } else if (Is6to4()) {
        nClass = NETKIND_IPV4;
        nStartByte = 2;
    } else if (IsTeredo()) {
        // The client's IPv4 address lies inverted in the last four bytes.
        vchRet.push_back(NETKIND_IPV4);
        // Inverting undoes the Teredo encoding: stored bytes 0xfe and 0xfd become 1 and 2, the
        // same group as a direct 1.2.x.x address.
        vchRet.push_back(static_cast<unsigned char>(ip[12] ^ 0xff));
        vchRet.push_back(static_cast<unsigned char>(ip[13] ^ 0xff));
        return vchRet;
    } else if (IsOnionCat()) {
        // The six prefix bytes are equal for all such addresses, so grouping starts behind them.
        // Four bits make at most 16 Tor groups, and I2P is treated likewise.
        nClass = NETKIND_TOR;
        nStartByte = 6;
        nBits = 4;
    } else if (IsGarliCat()) {
        nClass = NETKIND_I2P;
        nStartByte = 6;
        nBits = 4;
    } else if (ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0x04 && ip[3] == 0x70) {
        // One tunnel broker hands out /48s from a single /32; split it finer.
        nBits = 36;
    } else {
        nBits = 32;
    }

    vchRet.push_back(static_cast<unsigned char>(nClass));
    // Whole bytes go first; leftover bits share a last byte whose unused low bits are set to one.
    // With 36 bits, four bytes are copied and a fifth byte of 0x12 becomes 0x1f, so addresses that
    // differ only in unused bits get equal keys.
    while (nBits >= 8) {
        vchRet.push_back(ip[nStartByte]);
        nStartByte++;
        nBits -= 8;
    }
    if (nBits > 0)
        vchRet.push_back(static_cast<unsigned char>(ip[nStartByte] | ((1 << (8 - nBits)) - 1)));
    return vchRet;
}

// Scores this address, one of our own, for a peer at paddrPartner, which may be null.
// GetBestLocalService takes the highest score, so the order of the ReachScore values decides which
// address a peer is told.
ReachScore CNetAddr::ReachabilityFrom(const CNetAddr* paddrPartner) const
{
    if (!IsRoutable())
        return REACH_NONE;
    const NetworkKind ours = GetExtendedKind(this);
    const NetworkKind theirs = GetExtendedKind(paddrPartner);
    // These addresses have the kind IPv6 but carry IPv4 inside, so an IPv6 peer gets the weak
    // score for them. Teredo has a kind of its own and needs no flag.
    const bool fTunnel = Is6to4() || IsNat64Prefix() || IsTranslatedIPv4();

    switch (theirs) {
        case NETKIND_IPV4:
            return ours == NETKIND_IPV4 ? REACH_IPV4 : REACH_DEFAULT;
        case NETKIND_IPV6:
            switch (ours) {
                case NETKIND_IPV4:
                    return REACH_IPV4;
                case NETKIND_IPV6:
                    return fTunnel ? REACH_IPV6_WEAK : REACH_IPV6_STRONG;
                case NETKIND_TEREDO:
                    return REACH_TEREDO;
                default:
                    return REACH_DEFAULT;
            }
        case NETKIND_TOR:
            switch (ours) {
                case NETKIND_IPV4:
                    return REACH_IPV4;
                case NETKIND_TOR:
                    return REACH_PRIVATE;
                default:
                    return REACH_DEFAULT;
            }
        case NETKIND_I2P:
            // An IPv4 address gets just the default score here, whereas a Tor peer gives it the
            // IPv4 score.
            return ours == NETKIND_I2P ? REACH_PRIVATE : REACH_DEFAULT;
        case NETKIND_TEREDO:
            switch (ours) {
                case NETKIND_IPV4:
                    return REACH_IPV4;
                case NETKIND_IPV6:
                    return REACH_IPV6_WEAK;
                case NETKIND_TEREDO:
                    return REACH_TEREDO;
                default:
                    return REACH_DEFAULT;
            }
        // Without a usable partner kind the score depends on our own address alone. This branch
        // also serves a null partner, as when GetLocalAddress is called without a peer.
        default:  // unroutable or unknown partner
            switch (ours) {
                case NETKIND_IPV4:
                    return REACH_IPV4;
                case NETKIND_IPV6:
                    return REACH_IPV6_WEAK;
                case NETKIND_TOR:
                case NETKIND_I2P:
                    return REACH_PRIVATE;
                case NETKIND_TEREDO:
                    return REACH_TEREDO;
                default:
                    return REACH_DEFAULT;
            }
    }
}

// Leaves the output untouched and returns false unless the address is IPv4-mapped.
bool CNetAddr::ToInAddr(struct in_addr* pipv4Addr) const
{
    if (!IsIPv4Mapped())
        return false;
    std::memcpy(pipv4Addr, ip + 12, 4);
    return true;
}

// Cannot fail: an IPv4 address is copied in its mapped form, and an overlay address with its
// prefix.
bool CNetAddr::ToIn6Addr(struct in6_addr* pipv6Addr) const
{
    std::memcpy(pipv6Addr, ip, 16);
    return true;
}

// Overlay addresses are written as names first, because ToSockAddr has no form for them. Others go
// through the platform's formatter, and the code's own formatting follows if that fails.
std::string CNetAddr::IpText() const
{
    if (IsOnionCat())
        return EncodeBase32(&ip[6], 10) + ".onion";
    if (IsGarliCat())
        return EncodeBase32(&ip[6], 10) + ".oc.b32.i2p";

    CService serv(*this, 0);
    struct sockaddr_storage sockaddr;
    socklen_t socklen = sizeof(sockaddr);
    if (serv.ToSockAddr(reinterpret_cast<struct sockaddr*>(&sockaddr), &socklen)) {
        std::string strName;
        if (FormatNumericHost(reinterpret_cast<const struct sockaddr*>(&sockaddr), socklen,
                              strName))
            return strName;
    }
    if (IsIPv4Mapped())
        return FormatString("%u.%u.%u.%u", ByteAt(3), ByteAt(2), ByteAt(1), ByteAt(0));
    return FormatIPv6Groups(ip);
}

void CNetAddr::DebugPrint() const
{
    WriteToDebugLog(FormatString("CNetAddr(%s)\n", IpText()));
}

// ---------------------------------------------------------------------------------------------
// CService

CService::CService() : port(0) {}

CService::CService(const CNetAddr& addr, unsigned short portIn) : CNetAddr(addr), port(portIn) {}

CService::CService(const struct in_addr& ipv4Addr, unsigned short portIn)
    : CNetAddr(ipv4Addr), port(portIn)
{
}

CService::CService(const struct in6_addr& ipv6Addr, unsigned short portIn)
    : CNetAddr(ipv6Addr), port(portIn)
{
}

// The port is kept in host byte order and turned back by ToSockAddr. The structure must really be
// AF_INET, which FromSockAddr establishes before it converts.
CService::CService(const struct sockaddr_in& addr)
    : CNetAddr(addr.sin_addr), port(ntohs(addr.sin_port))
{
    assert(addr.sin_family == AF_INET);
}

CService::CService(const struct sockaddr_in6& addr)
    : CNetAddr(addr.sin6_addr), port(ntohs(addr.sin6_port))
{
    assert(addr.sin6_family == AF_INET6);
}

CService::CService(const char* pszIpPort, bool fAllowLookup)
    : CService(std::string(pszIpPort), 0, fAllowLookup)
{
}

CService::CService(const char* pszIpPort, int portDefault, bool fAllowLookup)
    : CService(std::string(pszIpPort), portDefault, fAllowLookup)
{
}

CService::CService(const std::string& strIpPort, bool fAllowLookup)
    : CService(strIpPort, 0, fAllowLookup)
{
}

// If resolving fails, the object keeps the zero address and port 0 from the default constructor,
// so success shows in IsValid.
CService::CService(const std::string& strIpPort, int portDefault, bool fAllowLookup) : CService()
{
    CService serv;
    if (ResolveService(strIpPort, serv, portDefault, fAllowLookup))
        *this = serv;
}

// The family field decides how much is read, so paddr must point to a full sockaddr_in or
// sockaddr_in6. Any other family returns false and leaves the object unchanged.
bool CService::FromSockAddr(const struct sockaddr* paddr)
{
    switch (paddr->sa_family) {
        case AF_INET:
            *this = CService(*reinterpret_cast<const struct sockaddr_in*>(paddr));
            return true;
        case AF_INET6:
            *this = CService(*reinterpret_cast<const struct sockaddr_in6*>(paddr));
            return true;
        default:
            return false;
    }
}

// On entry *paddrlen is the room in the buffer, on success the size used. The caller must
// therefore reset it before reusing it. A buffer that is too small returns false with the length
// unchanged.
bool CService::ToSockAddr(struct sockaddr* paddr, socklen_t* paddrlen) const
{
    if (IsIPv4Mapped()) {
        if (*paddrlen < static_cast<socklen_t>(sizeof(struct sockaddr_in)))
            return false;
        *paddrlen = sizeof(struct sockaddr_in);
        struct sockaddr_in* paddrin = reinterpret_cast<struct sockaddr_in*>(paddr);
        // Clears the padding and the fields that are not set below, so the caller's old buffer
        // contents do not reach the system.
        std::memset(paddrin, 0, *paddrlen);
        if (!ToInAddr(&paddrin->sin_addr))
            return false;
        paddrin->sin_family = AF_INET;
        paddrin->sin_port = htons(port);
        return true;
    }
    if (IsPlainIPv6()) {
        if (*paddrlen < static_cast<socklen_t>(sizeof(struct sockaddr_in6)))
            return false;
        *paddrlen = sizeof(struct sockaddr_in6);
        struct sockaddr_in6* paddrin6 = reinterpret_cast<struct sockaddr_in6*>(paddr);
        std::memset(paddrin6, 0, *paddrlen);
        if (!ToIn6Addr(&paddrin6->sin6_addr))
            return false;
        paddrin6->sin6_family = AF_INET6;
        paddrin6->sin6_port = htons(port);
        return true;
    }
    // Tor and I2P addresses end here, since no socket address can express them.
    return false;
}

// The 16 address bytes are followed by the port, high byte first: 8080 is 0x1f90 and gives 0x1f,
// 0x90. The key is thus the same on any host.
std::vector<unsigned char> CService::KeyBytes() const
{
    std::vector<unsigned char> vKey(18);
    std::memcpy(vKey.data(), ip, 16);
    vKey[16] = static_cast<unsigned char>(port >> 8);
    vKey[17] = static_cast<unsigned char>(port & 0xff);
    return vKey;
}

std::string CService::PortText() const
{
    return FormatString("%u", port);
}

// IPv6 text contains colons itself, so it is bracketed to mark where the port begins.
// SplitHostPortText can take both forms apart again.
std::string CService::IpPortText() const
{
    if (IsIPv4Mapped() || IsOnionCat() || IsGarliCat())
        return IpText() + ":" + PortText();
    return "[" + IpText() + "]:" + PortText();
}

void CService::DebugPrint() const
{
    WriteToDebugLog(FormatString("CService(%s)\n", IpPortText()));
}

// ---------------------------------------------------------------------------------------------
// CSubnet

CSubnet::CSubnet() : valid(false)
{
    // A zero mask over a zero network would match every valid address; the valid flag set to false
    // is what makes Contains refuse them.
    std::memset(netmask, 0, sizeof(netmask));
}

// Accepts a single address, an address with a prefix length, or an address with a mask written as
// an address. The mask starts full, so without a slash the subnet holds exactly one address.
CSubnet::CSubnet(const std::string& strSubnet, bool fAllowLookup) : CSubnet()
{
    valid = true;
    std::memset(netmask, 0xff, sizeof(netmask));

    size_t slash = strSubnet.find_last_of('/');
    std::string strAddress = strSubnet.substr(0, slash);
    std::vector<CNetAddr> vAddr;
    if (!LookupHostAddresses(strAddress, vAddr, 1, fAllowLookup)) {
        valid = false;
        return;
    }
    network = vAddr[0];
    if (slash == std::string::npos)
        return;

    std::string strMask = strSubnet.substr(slash + 1);
    int32_t nPrefix = 0;
    // An empty length would read as 0 and, with the base masked, cover a whole network.
    if (strMask.empty()) {
        valid = false;
        return;
    }
    if (ParseDecimalInt32(strMask, &nPrefix)) {
        const bool fIPv4 = network.IsIPv4Mapped();
        if (nPrefix < 0 || nPrefix > (fIPv4 ? 32 : 128)) {
            valid = false;
            return;
        }
        // The mapped prefix bytes always take part in an IPv4 mask.
        int nBit = fIPv4 ? nPrefix + 96 : nPrefix;
        for (; nBit < 128; nBit++)
            netmask[nBit / 8] &= static_cast<unsigned char>(~(0x80 >> (nBit % 8)));
    } else {
        std::vector<CNetAddr> vMask;
        // Name lookup is off here whatever the caller allowed, because a mask has to be a literal
        // address.
        if (!LookupHostAddresses(strMask, vMask, 1, false)) {
            valid = false;
            return;
        }
        // For IPv4 just the last four mask bytes are replaced, and the first 12 stay 0xff so the
        // mapped prefix is still compared.
        const int nFirst = network.IsIPv4Mapped() ? 12 : 0;
        std::memcpy(netmask + nFirst, vMask[0].ip + nFirst, 16 - nFirst);
    }
    ClearHostBits();
}

void CSubnet::ClearHostBits()
{
    for (int i = 0; i < 16; i++)
        network.ip[i] &= netmask[i];
}

// An IPv4 subnet does not match IPv6 addresses, because its mask covers the mapped prefix. An
// invalid subnet or address gives false.
bool CSubnet::Contains(const CNetAddr& addr) const
{
    if (!valid || !addr.IsValid())
        return false;
    for (int i = 0; i < 16; i++) {
        if ((addr.ip[i] & netmask[i]) != network.ip[i])
            return false;
    }
    return true;
}

// Writes a prefix length when the mask is a run of ones followed by zeros, and the full mask
// otherwise. The count starts at byte 12 for IPv4, so lengths run from 0 to 32.
std::string CSubnet::ToString() const
{
    const bool fIPv4 = network.IsIPv4Mapped();
    int i = fIPv4 ? 12 : 0;
    unsigned int nBits = 0;
    for (; i < 16 && netmask[i] == 0xff; i++)
        nBits += 8;
    bool fPrefix = true;
    if (i < 16) {
        static const unsigned char partial[8] = {0x00, 0x80, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe};
        const unsigned char* pos = std::find(partial, partial + 8, netmask[i]);
        if (pos == partial + 8) {
            fPrefix = false;
        } else {
            nBits += static_cast<unsigned int>(pos - partial);
            for (i++; i < 16; i++) {
                if (netmask[i] != 0)
                    fPrefix = false;
            }
        }
    }

    std::string strMask;
    if (fPrefix)
        strMask = FormatString("%u", nBits);
    else if (fIPv4)
        strMask = FormatString("%u.%u.%u.%u", netmask[12], netmask[13], netmask[14], netmask[15]);
    else
        strMask = FormatIPv6Groups(netmask);
    return network.ToString() + "/" + strMask;
}
