// Byte forms of addresses, services and subnets, against hand-written byte tables.
#include <gtest/gtest.h>

#include <ios>

#include "net/net_test_streams.h"
#include "net/netaddress.h"
#include "util/strencodings.h"

namespace {

// Checks the stream encoding of addresses, services and subnets in both directions, against hex
// written by hand so that a matching mistake in writer and reader can't cancel out. The two
// wrappers fix the protocol version and forward to the shared helpers, which build a stream, run
// the value through it and, when reading, also expect no bytes left over.
constexpr int PROTOCOL_VERSION_NOW = 95605;

template <typename T>
std::string SerializedHex(const T& obj, int nType)
{
    return nettest::SerializedHex(obj, nType, PROTOCOL_VERSION_NOW);
}

template <typename T>
T Deserialized(const std::string& hex, int nType)
{
    return nettest::Deserialized<T>(hex, nType, PROTOCOL_VERSION_NOW);
}

}  // namespace

TEST(NetAddressSerializeTest, AddressAndServiceBytes)
{
    for (int nType : {SerTypeNetwork, SerTypeDisk, SerTypeHash}) {
        EXPECT_EQ(SerializedHex(CNetAddr("1.2.3.4"), nType), "00000000000000000000ffff01020304");
        // The port follows the sixteen address bytes with its high byte first: 27170 is 0x6a22, so
        // the text ends in 6a22.
        EXPECT_EQ(SerializedHex(CService("1.2.3.4:27170"), nType),
                  "00000000000000000000ffff010203046a22");
        EXPECT_EQ(SerializedHex(CService("[2001:470::1]:1"), nType),
                  "200104700000000000000000000000010001");
    }
    EXPECT_EQ(
        Deserialized<CService>("00000000000000000000000000000001ff01", SerTypeNetwork).ToString(),
        "[::1]:65281");
    EXPECT_EQ(Deserialized<CNetAddr>("fd87d87eeb4300112233445566778899", SerTypeDisk).IpText(),
              "aaisem2ekvthpcez.onion");

    // Sixteen address bytes and one port byte: the read must throw when the second port byte is
    // missing, not return a half-filled service.
    std::vector<unsigned char> v = DecodeHex("00000000000000000000ffff010203046a");
    CDataStream ss(v, SerTypeNetwork, 95605);
    CService serv;
    EXPECT_THROW(ss >> serv, std::ios_base::failure);
}

TEST(NetAddressSerializeTest, SubnetBytes)
{
    // Base address, mask and validity flag, 16 + 16 + 1 bytes.
    const CSubnet subnet("10.1.2.0/24");
    const std::string hex =
        "00000000000000000000ffff0a010200"
        "ffffffffffffffffffffffffffffff00"
        "01";
    EXPECT_EQ(SerializedHex(subnet, SerTypeDisk), hex);
    EXPECT_EQ(Deserialized<CSubnet>(hex, SerTypeDisk), subnet);
    EXPECT_EQ(SerializedHex(CSubnet(), SerTypeDisk), std::string(64, '0') + "00");
    EXPECT_FALSE(Deserialized<CSubnet>(std::string(64, '0') + "00", SerTypeDisk).IsValid());

    // A stored range whose base keeps host bits is read as the range it names.
    const CSubnet read = Deserialized<CSubnet>(
        "00000000000000000000ffff0a010203"
        "ffffffffffffffffffffffffffffff00"
        "01",
        SerTypeDisk);
    EXPECT_EQ(read, subnet);
    EXPECT_TRUE(read.Contains(CNetAddr("10.1.2.99")));
}
