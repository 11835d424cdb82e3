// Network addresses, services and subnets from arbitrary numeric text (no name is ever looked
// up) and from arbitrary raw bytes; the first byte picks. An address that reads prints to text
// that reads back to the same address; a subnet contains its own network; the byte forms write
// back to the bytes they took.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "net/netaddress.h"
#include "util/logging.h"
#include "util/streams.h"

namespace {

void Predicates(const CNetAddr& addr, const CNetAddr& partner)
{
    (void)addr.IsIPv4Mapped();
    (void)addr.IsOnionCat();
    (void)addr.IsGarliCat();
    (void)addr.IsPrivateIPv4();
    (void)addr.IsLinkLocalIPv4();
    (void)addr.IsDocumentationIPv6();
    (void)addr.Is6to4();
    (void)addr.IsNat64Prefix();
    (void)addr.IsTeredo();
    (void)addr.IsLinkLocalIPv6();
    (void)addr.IsUniqueLocalIPv6();
    (void)addr.IsTranslatedIPv4();
    (void)addr.IsOrchid();
    (void)addr.IsLocal();
    (void)addr.IsMulticastAddress();
    const bool fValid = addr.IsValid();
    if (addr.IsRoutable())
        FUZZ_CHECK(fValid);
    (void)addr.GetNetworkKind();
    (void)CNetAddr::GetExtendedKind(&addr);
    (void)addr.GetHash();
    (void)addr.GroupKey();
    (void)addr.ReachabilityFrom(&partner);
    (void)addr.ReachabilityFrom();
}

void CheckAddressText(const CNetAddr& addr)
{
    const std::string str = addr.IpText();
    const CNetAddr back(str, false);
    FUZZ_CHECK(back == addr);
}

void CheckServiceText(const CService& serv)
{
    const CService back(serv.IpPortText(), 12345, false);
    FUZZ_CHECK(back == serv || (serv.port == 0 && back.port == 12345 &&
                                static_cast<const CNetAddr&>(back) == serv));
}

void Text(const std::string& str, int portDefault)
{
    const CNetAddr addr(str, false);
    if (addr != CNetAddr())
        CheckAddressText(addr);

    const CService serv(str, portDefault, false);
    if (serv != CService()) {
        CheckAddressText(serv);
        CheckServiceText(serv);
    }

    const CSubnet subnet(str, false);
    if (subnet.IsValid()) {
        FUZZ_CHECK(subnet.Contains(subnet.network) == subnet.network.IsValid());
        const CSubnet back(subnet.ToString(), false);
        FUZZ_CHECK(back == subnet);
    } else {
        FUZZ_CHECK(!subnet.Contains(subnet.network));
    }
    (void)ParseNetworkKind(str);
}

void Raw(const uint8_t* data, size_t size)
{
    if (size < 34)
        return;
    CNetAddr addr;
    std::memcpy(addr.ip, data, 16);
    const CService serv(addr, static_cast<unsigned short>(data[16] << 8 | data[17]));
    CNetAddr partner;
    std::memcpy(partner.ip, data + 18, 16);
    Predicates(addr, partner);
    CheckAddressText(addr);
    CheckServiceText(serv);

    struct sockaddr_storage sockaddr;
    socklen_t socklen = sizeof(sockaddr);
    if (serv.ToSockAddr(reinterpret_cast<struct sockaddr*>(&sockaddr), &socklen)) {
        CService back;
        FUZZ_CHECK(back.FromSockAddr(reinterpret_cast<struct sockaddr*>(&sockaddr)));
        FUZZ_CHECK(back == serv);
    }

    CDataStream ss(data, data + 18, SerTypeNetwork, 0);
    CService read;
    ss >> read;
    FUZZ_CHECK(read == serv && ss.empty());
    CDataStream out(SerTypeNetwork, 0);
    out << read;
    FUZZ_CHECK(StreamHolds(out, data, 18));

    // A subnet read from bytes: valid ones have their host bits cleared, so they hold their
    // network.
    if (size >= 18 + 33) {
        CDataStream ssSubnet(data + 18, data + 18 + 33, SerTypeNetwork, 0);
        CSubnet subnet;
        ssSubnet >> subnet;
        if (subnet.IsValid())
            FUZZ_CHECK(subnet.Contains(subnet.network) == subnet.network.IsValid());
        (void)subnet.ToString();
    }
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    if (data[0] & 1)
        Raw(data + 1, size - 1);
    else
        Text(std::string(reinterpret_cast<const char*>(data + 2), size - 2), data[1] * 257);
    return 0;
}
