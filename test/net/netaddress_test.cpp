// Classification, group keys, reachability and text forms of network addresses.
#include "net/netaddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/un.h>

#include "net/net_test_util.h"
#include "net/netbase.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/strencodings.h"

namespace {

// Pins how addresses, services and subnets are classified, grouped, scored, compared, parsed and
// printed, mostly through tables of input and expected result. Addresses enter either as numeric
// text or as sixteen raw bytes, and results are compared as text or hex so that a failure shows
// the whole value. IPv4 and overlay addresses share the sixteen-byte form with IPv6 and are told
// apart by prefix, which is why many rows sit just inside or outside a prefix. Two tests read
// their expected values from vector files, and the log test changes global logging state and puts
// the console flag back.
CNetAddr FromHex(const std::string& hex)
{
    std::vector<unsigned char> v = DecodeHex(hex);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one. A wrong length is reported, but the code below still runs.
    EXPECT_EQ(v.size(), 16u);
    CNetAddr addr;
    // The IPv6 kind takes the sixteen bytes as they stand, so this can also build mapped, overlay
    // or malformed forms that text would not give.
    addr.SetRawBytes(NETKIND_IPV6, v.data());
    return addr;
}

std::string Hex(const unsigned char* p, size_t n)
{
    return EncodeHex(p, p + n);
}

std::string Hex(const std::vector<unsigned char>& v)
{
    return EncodeHex(v);
}

// The classification tests that hold for an address, in a fixed order.
std::string Traits(const CNetAddr& a)
{
    std::string s;
    // Puts a space only between names, so the result has no leading or trailing blank and compares
    // exactly with the table, as in "IPv4 Local Valid".
    auto add = [&s](bool f, const char* name) {
        if (f)
            s += s.empty() ? name : std::string(" ") + name;
    };
    // The order of these calls is part of the expected strings: moving a line or adding a test
    // means changing the rows it affects in ClassificationTable.
    add(a.IsIPv4Mapped(), "IPv4");
    add(a.IsOnionCat(), "Onion");
    add(a.IsGarliCat(), "Garli");
    add(a.IsPlainIPv6(), "IPv6");
    add(a.IsPrivateIPv4(), "Private");
    add(a.IsLinkLocalIPv4(), "LinkLocal4");
    add(a.IsDocumentationIPv6(), "Doc");
    add(a.Is6to4(), "6to4");
    add(a.IsNat64Prefix(), "Nat64");
    add(a.IsTeredo(), "Teredo");
    add(a.IsLinkLocalIPv6(), "LinkLocal6");
    add(a.IsUniqueLocalIPv6(), "UniqueLocal");
    add(a.IsTranslatedIPv4(), "Translated");
    add(a.IsOrchid(), "Orchid");
    add(a.IsLocal(), "Local");
    add(a.IsMulticastAddress(), "Multicast");
    add(a.IsValid(), "Valid");
    add(a.IsRoutable(), "Routable");
    return s;
}

}  // namespace

// Traits overlap, so each row lists the full set and not just the one of interest. An onion
// address is also UniqueLocal yet Routable, while fd00::1 is UniqueLocal and not Routable. A
// missing trait is checked as strictly as a present one.
TEST(NetAddressTest, ClassificationTable)
{
    struct Case
    {
        const char* text;  // numeric text, or 32 hex digits of the raw bytes
        const char* traits;
        NetworkKind kind;
    };
    const Case cases[] = {
        {"0.0.0.0", "IPv4 Local", NETKIND_UNROUTABLE},
        {"255.255.255.255", "IPv4", NETKIND_UNROUTABLE},
        {"::", "IPv6", NETKIND_UNROUTABLE},
        {"2001:db8::1", "IPv6 Doc", NETKIND_UNROUTABLE},
        // The IPv4-mapped prefix shifted by three bytes.
        {"00000000000000ffff01020304000000", "IPv6", NETKIND_UNROUTABLE},
        {"::1", "IPv6 Local Valid", NETKIND_UNROUTABLE},
        {"127.0.0.1", "IPv4 Local Valid", NETKIND_UNROUTABLE},
        {"127.255.0.9", "IPv4 Local Valid", NETKIND_UNROUTABLE},
        {"1.2.3.4", "IPv4 Valid Routable", NETKIND_IPV4},
        {"::ffff:1.2.3.4", "IPv4 Valid Routable", NETKIND_IPV4},
        {"10.0.0.1", "IPv4 Private Valid", NETKIND_UNROUTABLE},
        {"172.15.255.255", "IPv4 Valid Routable", NETKIND_IPV4},
        {"172.16.0.0", "IPv4 Private Valid", NETKIND_UNROUTABLE},
        {"172.31.255.255", "IPv4 Private Valid", NETKIND_UNROUTABLE},
        {"172.32.0.0", "IPv4 Valid Routable", NETKIND_IPV4},
        {"192.168.0.1", "IPv4 Private Valid", NETKIND_UNROUTABLE},
        {"192.169.0.1", "IPv4 Valid Routable", NETKIND_IPV4},
        {"169.254.1.2", "IPv4 LinkLocal4 Valid", NETKIND_UNROUTABLE},
        {"224.0.0.1", "IPv4 Multicast Valid Routable", NETKIND_IPV4},
        {"239.255.255.255", "IPv4 Multicast Valid Routable", NETKIND_IPV4},
        {"240.0.0.1", "IPv4 Valid Routable", NETKIND_IPV4},
        {"fe80::1", "IPv6 LinkLocal6 Valid", NETKIND_UNROUTABLE},
        {"fd00::1", "IPv6 UniqueLocal Valid", NETKIND_UNROUTABLE},
        {"fc00::1", "IPv6 UniqueLocal Valid", NETKIND_UNROUTABLE},
        {"fd87:d87e:eb43::1", "Onion UniqueLocal Valid Routable", NETKIND_TOR},
        {"fd87:d87e:eb43:ffff:ffff:ffff:ffff:ffff", "Onion UniqueLocal Valid Routable",
         NETKIND_TOR},
        {"fd60:db4d:ddb5::1", "Garli UniqueLocal Valid Routable", NETKIND_I2P},
        {"fd87:d87e:eb44::1", "IPv6 UniqueLocal Valid", NETKIND_UNROUTABLE},
        {"2001:10::1", "IPv6 Orchid Valid", NETKIND_UNROUTABLE},
        {"2001:1f:ffff::1", "IPv6 Orchid Valid", NETKIND_UNROUTABLE},
        {"2001:20::1", "IPv6 Valid Routable", NETKIND_IPV6},
        {"2001::fefd:fcfb", "IPv6 Teredo Valid Routable", NETKIND_IPV6},
        {"2002:102:304::1", "IPv6 6to4 Valid Routable", NETKIND_IPV6},
        {"64:ff9b::102:304", "IPv6 Nat64 Valid Routable", NETKIND_IPV6},
        {"::ffff:0:1.2.3.4", "IPv6 Translated Valid Routable", NETKIND_IPV6},
        {"ff02::1", "IPv6 Multicast Valid Routable", NETKIND_IPV6},
        {"2a00:1450:4001::1", "IPv6 Valid Routable", NETKIND_IPV6},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // Length alone doesn't mark raw bytes, since IPv6 text can also have 32 characters. Only a
        // string without colon or dot is decoded as hex.
        CNetAddr addr = text.size() == 32 && text.find(':') == std::string::npos &&
                                text.find('.') == std::string::npos
                            ? FromHex(text)
                            : CNetAddr(text);
        EXPECT_EQ(Traits(addr), c.traits) << c.text;
        EXPECT_EQ(addr.GetNetworkKind(), c.kind) << c.text;
    }
}

TEST(NetAddressTest, ExtendedKindAndParseNetworkKind)
{
    // A null pointer is a permitted argument and gives the unknown kind, distinct from unroutable.
    EXPECT_EQ(CNetAddr::GetExtendedKind(nullptr), NETKIND_UNKNOWN);
    CNetAddr teredo("2001::fefd:fcfb");
    // The extended kind singles out Teredo, where GetNetworkKind reports the same address as plain
    // IPv6.
    EXPECT_EQ(CNetAddr::GetExtendedKind(&teredo), NETKIND_TEREDO);
    CNetAddr local("127.0.0.1");
    EXPECT_EQ(CNetAddr::GetExtendedKind(&local), NETKIND_UNROUTABLE);
    CNetAddr v4("8.8.4.4");
    EXPECT_EQ(CNetAddr::GetExtendedKind(&v4), NETKIND_IPV4);

    // Letter case is ignored but nothing else is: a trailing blank, an empty name or "onion" in
    // place of "tor" falls back to unroutable.
    const std::pair<const char*, NetworkKind> names[] = {
        {"ipv4", NETKIND_IPV4},        {"IPv4", NETKIND_IPV4},   {"ipv6", NETKIND_IPV6},
        {"TOR", NETKIND_TOR},          {"i2p", NETKIND_I2P},     {"I2P", NETKIND_I2P},
        {"onion", NETKIND_UNROUTABLE}, {"", NETKIND_UNROUTABLE}, {"ipv4 ", NETKIND_UNROUTABLE},
    };
    for (const auto& [name, kind] : names)
        EXPECT_EQ(ParseNetworkKind(name), kind) << name;
}

TEST(NetAddressTest, GroupKeyTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3.4", "010102"},
        {"1.2.200.200", "010102"},
        {"2002:102:304::1", "010102"},
        {"2001::fefd:fcfb", "010102"},  // Teredo: bytes 12-13 inverted
        {"64:ff9b::102:304", "010102"},
        {"::ffff:0:1.2.3.4", "010102"},
        {"fd87:d87e:eb43:a5b6::1", "03af"},
        {"fd60:db4d:ddb5:1234::", "041f"},
        {"2001:470:1:2::5", "02200104700f"},
        {"2001:470:f000::1", "0220010470ff"},
        {"2a00:1450:4001:1::1", "022a001450"},
        {"224.1.2.3", "01e001"},
        {"127.0.0.1", "00"},
        {"10.1.2.3", "00"},
        {"::1", "00"},
        {"::", "00"},
        {"fd00::1", "00"},
        {"2001:10::1", "00"},
        {"fe80::1", "00"},
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ(Hex(CNetAddr(text).GroupKey()), key) << text;
}

// Scores how well one of our own addresses serves a given partner; higher is better. The relation
// isn't symmetric: our IPv4 address scores 4 for a Tor partner, but our Tor address scores 1 for
// an IPv4 partner.
TEST(NetAddressTest, ReachabilityTable)
{
    const CNetAddr ipv4("1.2.3.4");
    const CNetAddr ipv6("2a00:1450::1");
    const CNetAddr tunnel6to4("2002:102:304::1");
    const CNetAddr tunnelNat64("64:ff9b::102:304");
    const CNetAddr tor("fd87:d87e:eb43::1");
    const CNetAddr i2p("fd60:db4d:ddb5::1");
    const CNetAddr teredo("2001::fefd:fcfb");
    const CNetAddr unroutable("10.0.0.1");

    // Partners in the order: IPv4, IPv6, Tor, I2P, Teredo, unroutable, none.
    const CNetAddr* partners[] = {&ipv4, &ipv6, &tor, &i2p, &teredo, &unroutable, nullptr};
    struct Row
    {
        const char* name;
        const CNetAddr* ours;
        // Indexed like partners, so a new partner needs a new column here, a larger array and a
        // higher loop bound below.
        int scores[7];
    };
    // Native IPv6 scores 5 for an IPv6 partner, but the 6to4 and NAT64 tunnels only 3, so a native
    // address wins when both are on offer. An unroutable address of ours scores 0 whoever asks.
    const Row rows[] = {
        {"ipv4", &ipv4, {4, 4, 4, 1, 4, 4, 4}},
        {"ipv6", &ipv6, {1, 5, 1, 1, 3, 3, 3}},
        {"6to4", &tunnel6to4, {1, 3, 1, 1, 3, 3, 3}},
        {"nat64", &tunnelNat64, {1, 3, 1, 1, 3, 3, 3}},
        {"tor", &tor, {1, 1, 6, 1, 1, 6, 6}},
        {"i2p", &i2p, {1, 1, 1, 6, 1, 6, 6}},
        {"teredo", &teredo, {1, 2, 1, 1, 2, 2, 2}},
        {"unroutable", &unroutable, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(row.ours->ReachabilityFrom(partners[i]), row.scores[i])
                << row.name << " from partner " << i;
    }
    // Leaving the partner out gives the same score, 4, as the null partner in the table.
    EXPECT_EQ(ipv4.ReachabilityFrom(), REACH_IPV4);
}

TEST(NetAddressTest, HashMatchesIndependentVectors)
{
    // Each row holds the sixteen address bytes and the expected 64-bit hash, both in hex.
    for (const auto& row : nettest::ReadVectorFile("net_addr_hash.txt")) {
        // ASSERT leaves the test here, since the next line would index past the end of a short
        // row.
        ASSERT_EQ(row.size(), 2u);
        EXPECT_EQ(FromHex(row[0]).GetHash(), std::stoull(row[1], nullptr, 16)) << row[0];
    }
}

TEST(NetAddressTest, RawBytesAndPlatformForms)
{
    const uint8_t v4[4] = {1, 2, 3, 4};
    CNetAddr addr;
    addr.SetRawBytes(NETKIND_IPV4, v4);
    EXPECT_EQ(Hex(addr.ip, 16), "00000000000000000000ffff01020304");
    // ByteAt counts from the end of the address: index 0 is the last byte, 4, and index 15 is the
    // first, which is zero under the mapped prefix. The ip array is indexed the other way round.
    EXPECT_EQ(addr.ByteAt(0), 4u);
    EXPECT_EQ(addr.ByteAt(3), 1u);
    EXPECT_EQ(addr.ByteAt(15), 0u);

    struct in_addr in4;
    // An IPv4 address converts to both platform structures; the in6_addr holds its mapped form, so
    // reading it back gives an equal address.
    ASSERT_TRUE(addr.ToInAddr(&in4));
    EXPECT_EQ(CNetAddr(in4), addr);
    struct in6_addr in6;
    ASSERT_TRUE(addr.ToIn6Addr(&in6));
    EXPECT_EQ(CNetAddr(in6), addr);

    CNetAddr v6("2001:470::1");
    // A native IPv6 address has no in_addr form, so the call reports failure and only the IPv6
    // conversion works.
    EXPECT_FALSE(v6.ToInAddr(&in4));
    EXPECT_TRUE(v6.ToIn6Addr(&in6));
    EXPECT_EQ(CNetAddr(in6), v6);
}

TEST(NetAddressDeathTest, RawBytesOfOtherKindStops)
{
    const uint8_t bytes[16] = {};
    CNetAddr addr;
    // Only the failing kind matters here, not the bytes. The call must end the process with this
    // message, which the death test matches against the child's error output.
    EXPECT_DEATH(addr.SetRawBytes(NETKIND_TOR, bytes), "invalid network");
}

TEST(NetAddressTest, OrderingIsByteOrder)
{
    // Four addresses chosen so that the deciding byte differs: byte 10 between c and a, the last
    // byte between a and b, and the first byte, 00 against fd, between b and d.
    CNetAddr a("1.2.3.4"), b("1.2.3.5"), c("::1"), d("fd87:d87e:eb43::1");
    EXPECT_TRUE(c < a);  // 00..01 sorts before 00..ffff....
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < d);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a == CNetAddr("::ffff:1.2.3.4"));
    EXPECT_TRUE(a != b);
    // A default address is sixteen zero bytes, which is what other tests compare with to detect
    // failed parsing.
    EXPECT_EQ(CNetAddr(), FromHex("00000000000000000000000000000000"));
}

TEST(NetAddressTest, TextRoundTrips)
{
    // Several spellings lead to one canonical text: mapped IPv4 is printed as dotted quad, leading
    // zeros and brackets are dropped, and a run of zero groups becomes "::".
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"::ffff:1.2.3.4", "1.2.3.4"},
        {"127.0.0.1", "127.0.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"::1", "::1"},
        {"::", "::"},
        {"2001:470:1:2::5", "2001:470:1:2::5"},
        {"2001:0470:0001:0002:0000:0000:0000:0005", "2001:470:1:2::5"},
        {"[2a00:1450::1]", "2a00:1450::1"},
        {"fe80::1", "fe80::1"},
    };
    for (const auto& [text, expect] : cases) {
        CNetAddr addr(text);
        EXPECT_EQ(addr.IpText(), expect) << text;
        EXPECT_EQ(addr.ToString(), expect) << text;
        // Parsing the printed text must give the same address again, even where the input was
        // spelled differently.
        EXPECT_EQ(CNetAddr(addr.IpText()), addr) << text;
    }
}

// An overlay name holds sixteen base32 characters, 16 * 5 = 80 bits or ten bytes. With the
// network's six-byte prefix in front they fill the sixteen address bytes, so names and bytes
// convert both ways.
TEST(NetAddressTest, OverlayNamesMatchIndependentBase32)
{
    for (const auto& row : nettest::ReadVectorFile("net_overlay_names.txt")) {
        ASSERT_EQ(row.size(), 2u);
        const std::string& name = row[0];
        CNetAddr byName;
        ASSERT_TRUE(byName.SetFromOverlayName(name)) << name;
        EXPECT_EQ(Hex(byName.ip, 16), row[1]) << name;
        CNetAddr byBytes = FromHex(row[1]);
        EXPECT_EQ(byBytes.IpText(), name);
        EXPECT_TRUE(byBytes.IsRoutable());
        // Name resolution takes overlay names without asking the resolver.
        EXPECT_EQ(CNetAddr(name), byBytes);
    }
    // The base32 part is read without regard to case and always printed in lower case here; the
    // suffix must be lower case already.
    CNetAddr upper;
    ASSERT_TRUE(upper.SetFromOverlayName("AAISEM2EKVTHPCEZ.onion"));
    EXPECT_EQ(upper.IpText(), "aaisem2ekvthpcez.onion");
}

TEST(NetAddressTest, NonOverlayNamesLeaveAddressUnchanged)
{
    // Fifteen characters carry 75 bits, nine whole bytes, and eighteen carry 90, eleven whole
    // bytes. Neither is the ten that an overlay address needs.
    const char* names[] = {
        "aaaaaaaaaaaaaaa.onion",     // 9 bytes
        "aaaaaaaaaaaaaaaaaa.onion",  // 11 bytes
        ".onion",
        "aaisem2ekvthpcez.ONION",  // the suffix is case-sensitive
        "aaisem2ekvthpcez.i2p",
        "aaaaaaaaaaaaaaaaaa.oc.b32.i2p",
        "aaisem2ekvthpcez",
    };
    const CNetAddr before("1.2.3.4");
    for (const char* name : names) {
        // Starts from a non-zero address, so that a failed call that cleared or partly wrote it
        // would show up.
        CNetAddr addr = before;
        EXPECT_FALSE(addr.SetFromOverlayName(name)) << name;
        EXPECT_EQ(addr, before) << name;
        // Passed on to numeric resolution, which refuses them.
        EXPECT_EQ(CNetAddr(name), CNetAddr()) << name;
    }
}

TEST(NetAddressTest, TextThatDoesNotParseGivesZero)
{
    const char* texts[] = {"",         "localhost",  "1.2.3.4.5", "300.1.1.1",
                           "[1.2.3.4", "1.2.3.4:80", "::g"};
    for (const char* text : texts) {
        CNetAddr addr(text);
        EXPECT_EQ(addr, CNetAddr()) << text;
        EXPECT_FALSE(addr.IsValid()) << text;
    }
}

TEST(NetAddressTest, SplitHostPortTable)
{
    struct Case
    {
        const char* in;
        const char* host;
        int port;  // the caller's port starts at 42
    };
    // A port is split off after a single colon or a closing bracket. With several colons and no
    // brackets the text is all host, so 2001:db8::1:80 stays whole. A number outside 1 to 65535 is
    // cut from the host but leaves the caller's port, as 0 and 65536 show; text that isn't a plain
    // number, such as x or -1, stays in the host.
    const Case cases[] = {
        {"1.2.3.4:8333", "1.2.3.4", 8333},
        {"[::1]:99", "::1", 99},
        {"::1", "::1", 42},
        {"[::1]", "::1", 42},
        {"1.2.3.4", "1.2.3.4", 42},
        {"1.2.3.4:0", "1.2.3.4", 42},
        {"1.2.3.4:65535", "1.2.3.4", 65535},
        {"1.2.3.4:65536", "1.2.3.4", 42},
        {"1.2.3.4:x", "1.2.3.4:x", 42},
        {"1.2.3.4:-1", "1.2.3.4:-1", 42},
        {":5", "", 5},
        {"host.example:7", "host.example", 7},
        {"[::1]:-1", "[::1]:-1", 42},
        {"2001:db8::1:80", "2001:db8::1:80", 42},
        {"[fd87:d87e:eb43::1]:9", "fd87:d87e:eb43::1", 9},
        {"", "", 42},
    };
    for (const Case& c : cases) {
        int port = 42;
        // A marker that no row expects, so the empty-host rows prove that the function wrote the
        // host.
        std::string host = "unset";
        SplitHostPortText(c.in, port, host);
        EXPECT_EQ(host, c.host) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}

// IPv6 text needs brackets to keep its colons apart from the port's. Dotted quads and overlay
// names have none and are printed bare.
TEST(ServiceTest, TextForms)
{
    EXPECT_EQ(CService(CNetAddr("1.2.3.4"), 8).IpPortText(), "1.2.3.4:8");
    EXPECT_EQ(CService(CNetAddr("::1"), 8).IpPortText(), "[::1]:8");
    EXPECT_EQ(CService(CNetAddr("::1"), 8).ToString(), "[::1]:8");
    EXPECT_EQ(CService(CNetAddr("1.2.3.4"), 65535).PortText(), "65535");
    CNetAddr tor;
    ASSERT_TRUE(tor.SetFromOverlayName("aaisem2ekvthpcez.onion"));
    EXPECT_EQ(CService(tor, 9050).ToString(), "aaisem2ekvthpcez.onion:9050");
    CNetAddr i2p;
    ASSERT_TRUE(i2p.SetFromOverlayName("aaisem2ekvthpcez.oc.b32.i2p"));
    EXPECT_EQ(CService(i2p, 1).ToString(), "aaisem2ekvthpcez.oc.b32.i2p:1");
    EXPECT_EQ(CService().ToString(), "[::]:0");
}

TEST(NetAddressTest, DebugPrintWritesTheTextToTheLog)
{
    // Drop the text held since start-up (the chain parameters' lines): it is not this test's.
    ResetDebugLogForTests();
    // Sends log output to standard output, where the capture can see it.
    fLogToConsole = true;
    ::testing::internal::CaptureStdout();
    CNetAddr("1.2.3.4").DebugPrint();
    CService("[::1]:8").DebugPrint();
    CService("aaisem2ekvthpcez.onion:9050").DebugPrint();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "CNetAddr(1.2.3.4)\nCService([::1]:8)\nCService(aaisem2ekvthpcez.onion:9050)\n");
    // The flag is global, so it must be reset or later tests would go on logging to the console.
    // The EXPECT above doesn't return on failure, so this line is reached either way.
    fLogToConsole = false;
}

TEST(ServiceTest, ParseTable)
{
    struct Case
    {
        const char* text;
        int portDefault;
        const char* expect;
    };
    const Case cases[] = {
        {"1.2.3.4:8333", 0, "1.2.3.4:8333"},
        {"1.2.3.4", 27170, "1.2.3.4:27170"},
        {"1.2.3.4:0", 77, "1.2.3.4:77"},
        {"1.2.3.4:65536", 7, "1.2.3.4:7"},
        {"[::1]:99", 0, "[::1]:99"},
        {"::1", 5, "[::1]:5"},
        {"[::1]", 5, "[::1]:5"},
        {"127.0.0.1:27171", 1, "127.0.0.1:27171"},
        {"aaisem2ekvthpcez.onion:9050", 0, "aaisem2ekvthpcez.onion:9050"},
        // Failures leave the default service.
        {"localhost:8", 1, "[::]:0"},
        {"", 1, "[::]:0"},
        {"1.2.3.4:x", 1, "[::]:0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CService(c.text, c.portDefault).ToString(), c.expect) << c.text;
        // The std::string constructor must agree with the C string one on each row.
        EXPECT_EQ(CService(std::string(c.text), c.portDefault, false).ToString(), c.expect)
            << c.text;
    }
    EXPECT_EQ(CService("1.2.3.4:8").ToString(), "1.2.3.4:8");
    EXPECT_EQ(CService("1.2.3.4").GetPort(), 0);

    std::vector<CService> vServ;
    EXPECT_FALSE(ResolveServices("", vServ, 1, false, 0));
    CService serv;
    // The numeric resolver refuses names, whatever port is given; below, a port in the text wins
    // over the default of 1.
    EXPECT_FALSE(ResolveServiceNumeric("localhost", serv, 1));
    ASSERT_TRUE(ResolveServiceNumeric("[::1]:99", serv, 1));
    EXPECT_EQ(serv.ToString(), "[::1]:99");
}

TEST(ServiceTest, OrderingAndKeyBytes)
{
    // The ports are byte-swapped images of each other, 65280 and 255. Comparing them in network
    // byte order on a little-endian machine would reverse the result.
    CService a(CNetAddr("1.2.3.4"), 0xff00), b(CNetAddr("1.2.3.4"), 0x00ff),
        c(CNetAddr("1.2.3.5"), 1);
    EXPECT_TRUE(b < a);  // the port compares as a number
    EXPECT_TRUE(a < c);  // the address decides first
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == CService("1.2.3.4:65280"));
    // The key is the sixteen address bytes followed by the port, high byte first: 0xff00 gives
    // ff00.
    EXPECT_EQ(Hex(a.KeyBytes()), "00000000000000000000ffff01020304ff00");
    EXPECT_EQ(Hex(CService(CNetAddr("::1"), 0x1234).KeyBytes()),
              "000000000000000000000000000000011234");
    a.SetPort(3);
    EXPECT_EQ(a.GetPort(), 3);
}

TEST(ServiceTest, SocketAddressForms)
{
    struct sockaddr_storage ss;
    // The length is both input and output: the room in the buffer going in, the size of the
    // written structure coming out.
    socklen_t len = sizeof(ss);
    CService v4("127.0.0.1:27170");
    ASSERT_TRUE(v4.ToSockAddr(reinterpret_cast<struct sockaddr*>(&ss), &len));
    EXPECT_EQ(len, 16u);
    const struct sockaddr_in* sin = reinterpret_cast<const struct sockaddr_in*>(&ss);
    EXPECT_EQ(sin->sin_family, AF_INET);
    EXPECT_EQ(ntohs(sin->sin_port), 27170);
    // Address and port are stored in network byte order, hence the conversion before comparing
    // with host numbers.
    EXPECT_EQ(ntohl(sin->sin_addr.s_addr), 0x7f000001u);
    CService back;
    ASSERT_TRUE(back.FromSockAddr(reinterpret_cast<struct sockaddr*>(&ss)));
    EXPECT_EQ(back, v4);

    CService v6("[2001:470::1]:8");
    // The IPv4 call left 16 here. Without the reset the 28-byte IPv6 structure would not fit and
    // the conversion would fail.
    len = sizeof(ss);
    ASSERT_TRUE(v6.ToSockAddr(reinterpret_cast<struct sockaddr*>(&ss), &len));
    EXPECT_EQ(len, 28u);
    EXPECT_EQ(reinterpret_cast<const struct sockaddr_in6*>(&ss)->sin6_family, AF_INET6);
    ASSERT_TRUE(back.FromSockAddr(reinterpret_cast<struct sockaddr*>(&ss)));
    EXPECT_EQ(back, v6);

    // One byte short of each structure, 15 for 16 and 27 for 28, must be refused.
    len = 15;
    EXPECT_FALSE(v4.ToSockAddr(reinterpret_cast<struct sockaddr*>(&ss), &len));
    len = 27;
    EXPECT_FALSE(v6.ToSockAddr(reinterpret_cast<struct sockaddr*>(&ss), &len));
    CService tor("aaisem2ekvthpcez.onion:9050");
    // Full room again, so the failure can only come from the onion address, which has no socket
    // form.
    len = sizeof(ss);
    EXPECT_FALSE(tor.ToSockAddr(reinterpret_cast<struct sockaddr*>(&ss), &len));

    struct sockaddr_un sun = {};
    sun.sun_family = AF_UNIX;
    // An unsupported family must be refused without touching the service already held.
    CService unchanged = v4;
    EXPECT_FALSE(unchanged.FromSockAddr(reinterpret_cast<struct sockaddr*>(&sun)));
    EXPECT_EQ(unchanged, v4);
}

TEST(ServiceDeathTest, WrongSocketFamilyStops)
{
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET6;
    // Braces matter: written as a statement, CService(sin) would declare a new variable called sin
    // and never run the constructor under test.
    EXPECT_DEATH(CService{sin}, "addr.sin_family == AF_INET");
    struct sockaddr_in6 sin6 = {};
    sin6.sin6_family = AF_INET;
    EXPECT_DEATH(CService{sin6}, "addr.sin6_family == AF_INET6");
}

TEST(SubnetTest, ParseContainsAndText)
{
    struct Case
    {
        const char* text;
        const char* str;  // nullptr: not valid
        // Addresses the range must contain and, in the next field, must not. A row that isn't
        // valid has an empty inside list, and its outside list shows that such a range matches
        // nothing, not even its own base.
        std::vector<const char*> inside;
        std::vector<const char*> outside;
    };
    const Case cases[] = {
        {"10.1.2.0/24", "10.1.2.0/24", {"10.1.2.0", "10.1.2.255"}, {"10.1.3.0", "10.1.1.255"}},
        // Host bits in the base are cleared, so the range covers what it names.
        {"10.1.2.3/24", "10.1.2.0/24", {"10.1.2.0", "10.1.2.3", "10.1.2.200"}, {"10.1.3.3"}},
        {"10.1.2.0/255.255.255.0", "10.1.2.0/24", {"10.1.2.9"}, {"10.1.3.9"}},
        {"10.1.2.0/255.0.255.0", "10.0.2.0/255.0.255.0", {"10.77.2.5"}, {"10.77.3.5"}},
        {"172.16.0.0/12", "172.16.0.0/12", {"172.31.255.255"}, {"172.32.0.0", "172.15.0.1"}},
        {"1.2.3.4/20", "1.2.0.0/20", {"1.2.15.1"}, {"1.2.16.1"}},
        {"1.2.3.4", "1.2.3.4/32", {"1.2.3.4"}, {"1.2.3.5", "::ffff:0:1.2.3.4"}},
        {"1.2.3.4/32", "1.2.3.4/32", {"1.2.3.4"}, {"1.2.3.5"}},
        {"0.0.0.0/0",
         "0.0.0.0/0",
         {"1.2.3.4", "255.255.255.254"},
         {"0.0.0.0", "::1", "2001:20::1", "fd87:d87e:eb43::1"}},
        {"10.0.0.0/0", "0.0.0.0/0", {"1.2.3.4", "10.0.0.1"}, {"::1"}},
        {"2001:470::/32",
         "2001:470::/32",
         {"2001:470:1::1", "2001:470:ffff::1"},
         {"2001:471::1", "1.2.3.4"}},
        {"[2001:470::]/ffff:ffff::", "2001:470::/32", {"2001:470:1::1"}, {"2001:471::1"}},
        {"2001:470::/ffff:0:ffff::",
         "2001::/ffff:0:ffff:0:0:0:0:0",
         {"2001:1234:0:5::1"},
         {"2001:1234:1::1"}},
        {"::/0", "::/0", {"1.2.3.4", "2001:20::1", "::1"}, {"::", "0.0.0.0"}},
        {"2001:20::1/128", "2001:20::1/128", {"2001:20::1"}, {"2001:20::2"}},
        {"2001:20::1/127", "2001:20::/127", {"2001:20::1", "2001:20::"}, {"2001:20::2"}},
        {"10.0.0.0/33", nullptr, {}, {"10.0.0.1"}},
        {"::/129", nullptr, {}, {"::1"}},
        {"10.0.0.0/-1", nullptr, {}, {"10.0.0.1"}},
        {"1.2.3.4/ab", nullptr, {}, {"1.2.3.4"}},
        {"1.2.3.4/", nullptr, {}, {"1.2.3.4", "9.9.9.9"}},
        {"localhost/24", nullptr, {}, {"127.0.0.1"}},
        {"", nullptr, {}, {"1.2.3.4"}},
        {"1.2.3.4/localhost", nullptr, {}, {"1.2.3.4"}},
    };
    for (const Case& c : cases) {
        CSubnet subnet(c.text);
        EXPECT_EQ(subnet.IsValid(), c.str != nullptr) << c.text;
        // The text is compared only for valid ranges, since a null expectation can't be compared
        // as a string.
        if (c.str != nullptr) {
            EXPECT_EQ(subnet.ToString(), c.str) << c.text;
        }
        for (const char* in : c.inside)
            EXPECT_TRUE(subnet.Contains(CNetAddr(in))) << c.text << " contains " << in;
        for (const char* out : c.outside)
            EXPECT_FALSE(subnet.Contains(CNetAddr(out))) << c.text << " excludes " << out;
    }
    // A default subnet is not valid and contains nothing, like one that failed to parse.
    EXPECT_FALSE(CSubnet().IsValid());
    EXPECT_FALSE(CSubnet().Contains(CNetAddr("1.2.3.4")));
}

TEST(SubnetTest, EqualityAndOrdering)
{
    CSubnet a("1.2.3.0/24"), b("1.2.3.0/25"), c("1.2.4.0/24");
    EXPECT_EQ(a, CSubnet("1.2.3.0/255.255.255.0"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a < b);  // same network: the mask bytes decide, ...ff00 before ...ff80
    EXPECT_TRUE(a < c);
    // Same base and mask, with only the flag changed: equality takes the flag into account.
    // Neither side sorts before the other, so ordering alone can't tell a valid range from an
    // invalid one.
    CSubnet invalid = a;
    invalid.valid = false;
    EXPECT_NE(invalid, a);
    EXPECT_FALSE(invalid < a);
    EXPECT_FALSE(a < invalid);
}
