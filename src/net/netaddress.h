// Network addresses: a host of any supported network (CNetAddr), a host and TCP port (CService)
// and an address range (CSubnet), with their byte forms, classification and text forms.
// Plain values without locks; a value shared between threads is guarded by whoever holds it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

enum NetworkKind
{
    NETKIND_UNROUTABLE = 0,
    NETKIND_IPV4 = 1,
    NETKIND_IPV6 = 2,
    NETKIND_TOR = 3,
    NETKIND_I2P = 4,
    NET_MAX = 5,
    // Only results of CNetAddr::GetExtendedKind, for the reachability score.
    NETKIND_UNKNOWN = 5,
    NETKIND_TEREDO = 6,
};

// How well a peer can reach one of our local addresses; higher is better.
enum ReachScore
{
    REACH_NONE = 0,
    REACH_DEFAULT = 1,
    REACH_TEREDO = 2,
    REACH_IPV6_WEAK = 3,
    REACH_IPV4 = 4,
    REACH_IPV6_STRONG = 5,
    REACH_PRIVATE = 6,
};

// "ipv4", "ipv6", "tor", "i2p" in any letter case; anything else gives NETKIND_UNROUTABLE.
[[nodiscard]] NetworkKind ParseNetworkKind(std::string strName);

// Splits "host", "host:port", "[v6]" or "[v6]:port". The port is replaced only by a number in
// 1-65535; a trailing ":0" is cut off but keeps the caller's port.
void SplitHostPortText(const std::string& strIn, int& portOut, std::string& hostOut);

// A host address, held in the 16-byte IPv6 form (IPv4 as ::ffff:a.b.c.d, Tor and I2P under their
// OnionCat and GarliCat prefixes). Ordered and compared as an unsigned byte string.
class CNetAddr
{
public:
    unsigned char ip[16];

    CNetAddr();
    explicit CNetAddr(const struct in_addr& ipv4Addr);
    explicit CNetAddr(const struct in6_addr& ipv6Addr);
    // Numeric text, or a host name when fAllowLookup; the address stays all zero on failure.
    explicit CNetAddr(const char* pszIp, bool fAllowLookup = false);
    explicit CNetAddr(const std::string& strIp, bool fAllowLookup = false);

    // kind NETKIND_IPV4 reads 4 bytes, NETKIND_IPV6 16; any other kind is a programming error.
    void SetRawBytes(NetworkKind kind, const uint8_t* pbytes);
    // "<16 Base32 characters>.onion" or "<...>.oc.b32.i2p"; unchanged when false is returned.
    [[nodiscard]] bool SetFromOverlayName(const std::string& strName);

    bool IsIPv4Mapped() const;
    bool IsOnionCat() const;
    bool IsGarliCat() const;
    bool IsPlainIPv6() const;
    bool IsPrivateIPv4() const;
    bool IsLinkLocalIPv4() const;
    bool IsDocumentationIPv6() const;
    bool Is6to4() const;
    bool IsNat64Prefix() const;
    bool IsTeredo() const;
    bool IsLinkLocalIPv6() const;
    bool IsUniqueLocalIPv6() const;
    bool IsTranslatedIPv4() const;
    bool IsOrchid() const;
    bool IsLocal() const;
    bool IsMulticastAddress() const;
    bool IsValid() const;
    bool IsRoutable() const;

    NetworkKind GetNetworkKind() const;
    // NETKIND_UNKNOWN for a null pointer, NETKIND_TEREDO for Teredo, else GetNetworkKind.
    static NetworkKind GetExtendedKind(const CNetAddr* paddr);
    // Position n counts from the end: byte 15 - n of ip.
    unsigned int ByteAt(int n) const { return ip[15 - n]; }
    uint64_t GetHash() const;
    // Network neighbourhood of the address, for spreading addresses over buckets.
    std::vector<unsigned char> GroupKey() const;
    // Score of this local address as seen from the partner (null when unknown).
    ReachScore ReachabilityFrom(const CNetAddr* paddrPartner = nullptr) const;

    [[nodiscard]] bool ToInAddr(struct in_addr* pipv4Addr) const;
    [[nodiscard]] bool ToIn6Addr(struct in6_addr* pipv6Addr) const;

    std::string IpText() const;
    std::string ToString() const { return IpText(); }
    void DebugPrint() const;

    friend bool operator==(const CNetAddr& a, const CNetAddr& b)
    {
        return std::memcmp(a.ip, b.ip, 16) == 0;
    }
    friend bool operator!=(const CNetAddr& a, const CNetAddr& b) { return !(a == b); }
    friend bool operator<(const CNetAddr& a, const CNetAddr& b)
    {
        return std::memcmp(a.ip, b.ip, 16) < 0;
    }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write(reinterpret_cast<const char*>(ip), sizeof(ip));
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s.read(reinterpret_cast<char*>(ip), sizeof(ip));
    }

protected:
    bool HasPrefix(const unsigned char* prefix, size_t len) const
    {
        return std::memcmp(ip, prefix, len) == 0;
    }
};

// An address and a TCP port (host byte order); ordered by address, then port.
class CService : public CNetAddr
{
public:
    unsigned short port;

    CService();
    CService(const CNetAddr& addr, unsigned short portIn);
    CService(const struct in_addr& ipv4Addr, unsigned short portIn);
    CService(const struct in6_addr& ipv6Addr, unsigned short portIn);
    explicit CService(const struct sockaddr_in& addr);
    explicit CService(const struct sockaddr_in6& addr);
    // "host", "host:port" or "[v6]:port"; the service stays default on failure.
    explicit CService(const char* pszIpPort, bool fAllowLookup = false);
    CService(const char* pszIpPort, int portDefault, bool fAllowLookup = false);
    explicit CService(const std::string& strIpPort, bool fAllowLookup = false);
    CService(const std::string& strIpPort, int portDefault, bool fAllowLookup = false);

    unsigned short GetPort() const { return port; }
    void SetPort(unsigned short portIn) { port = portIn; }
    // Takes an IPv4 or IPv6 socket address; false (service unchanged) for any other family.
    [[nodiscard]] bool FromSockAddr(const struct sockaddr* paddr);
    // Fills an IPv4 (16 bytes) or IPv6 (28 bytes) socket address; false for Tor, I2P or a buffer
    // too small.
    [[nodiscard]] bool ToSockAddr(struct sockaddr* paddr, socklen_t* paddrlen) const;
    // The 18 bytes of the serialized form: address, then the port big-endian.
    std::vector<unsigned char> KeyBytes() const;

    std::string PortText() const;
    std::string IpPortText() const;
    std::string ToString() const { return IpPortText(); }
    void DebugPrint() const;

    friend bool operator==(const CService& a, const CService& b)
    {
        return static_cast<const CNetAddr&>(a) == static_cast<const CNetAddr&>(b) &&
               a.port == b.port;
    }
    friend bool operator!=(const CService& a, const CService& b) { return !(a == b); }
    friend bool operator<(const CService& a, const CService& b)
    {
        int cmp = std::memcmp(a.ip, b.ip, 16);
        return cmp < 0 || (cmp == 0 && a.port < b.port);
    }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        CNetAddr::Serialize(s);
        const char portBytes[2] = {static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
        s.write(portBytes, 2);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        CNetAddr::Unserialize(s);
        unsigned char portBytes[2];
        s.read(reinterpret_cast<char*>(portBytes), 2);
        port = static_cast<unsigned short>((portBytes[0] << 8) | portBytes[1]);
    }
};

// An address range for bans: a base address and a byte mask.
class CSubnet
{
public:
    CNetAddr network;
    unsigned char netmask[16];
    bool valid;

    CSubnet();
    // "address", "address/bits" or "address/mask"; IsValid() is false when it does not parse.
    explicit CSubnet(const std::string& strSubnet, bool fAllowLookup = false);

    bool IsValid() const { return valid; }
    bool Contains(const CNetAddr& addr) const;
    std::string ToString() const;

    friend bool operator==(const CSubnet& a, const CSubnet& b)
    {
        return a.valid == b.valid && a.network == b.network &&
               std::memcmp(a.netmask, b.netmask, 16) == 0;
    }
    friend bool operator!=(const CSubnet& a, const CSubnet& b) { return !(a == b); }
    friend bool operator<(const CSubnet& a, const CSubnet& b)
    {
        return a.network < b.network ||
               (a.network == b.network && std::memcmp(a.netmask, b.netmask, 16) < 0);
    }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        network.Serialize(s);
        s.write(reinterpret_cast<const char*>(netmask), sizeof(netmask));
        const char flag = valid ? 1 : 0;
        s.write(&flag, 1);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        network.Unserialize(s);
        s.read(reinterpret_cast<char*>(netmask), sizeof(netmask));
        char flag = 0;
        s.read(&flag, 1);
        valid = flag != 0;
        if (valid)
            ClearHostBits();
    }

private:
    // A range that keeps host bits in its base would match no address at all.
    void ClearHostBits();
};
