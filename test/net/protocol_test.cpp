// Message header, inventory items and peer addresses against independent byte forms.
#include "net/protocol.h"

#include <gtest/gtest.h>

#include <ios>

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "net/net_test_streams.h"
#include "net/net_test_util.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/strencodings.h"

namespace {

// Checks message headers, inventory items and peer addresses against byte strings written out by
// hand or read from a vector file. Most tests serialize an object through SerializedHex, compare
// the hex, and read the same hex back with Deserialized, so an error shared by writer and reader
// still shows. The stream type and version passed to those helpers decide which fields a peer
// address carries. Header tests also depend on the globally selected chain parameters, so a test
// that switches network has to switch back to the main one.
constexpr int PROTOCOL_VERSION_NOW = 95605;
constexpr int CLIENT_VERSION_NOW = 2010500;

using nettest::Deserialized;
using nettest::SerializedHex;

// Builds a header whose command field holds arbitrary bytes, including ones after a NUL that a C
// string argument could not carry. The string must supply at least COMMAND_SIZE bytes, because the
// copy has a fixed length.
CMessageHeader HeaderWithCommandBytes(const std::string& command)
{
    CMessageHeader hdr("", 0);
    EXPECT_EQ(command.size(), CMessageHeader::COMMAND_SIZE);
    std::memcpy(hdr.pchCommand, command.data(), CMessageHeader::COMMAND_SIZE);
    return hdr;
}

}  // namespace

TEST(MessageHeaderTest, MatchesIndependentHeaders)
{
    for (const auto& row : nettest::ReadVectorFile("net_message_headers.txt")) {
        // Stops the test before the indexing below if a row lacks one of its three fields.
        ASSERT_EQ(row.size(), 3u);
        const std::string& command = row[0];
        const std::string& payloadHex = row[1];
        const std::string& headerHex = row[2];
        // A lone "-" stands for an empty payload, which keeps the column present in the vector
        // file.
        const std::vector<unsigned char> payload =
            payloadHex == "-" ? std::vector<unsigned char>() : DecodeHex(payloadHex);

        CMessageHeader hdr(command.c_str(), payload.size());
        const uint256 hash = DoubleSha256(payload.begin(), payload.end());
        // The checksum is the first four bytes of the double SHA-256, copied in memory order. The
        // constructor receives just the payload's length, so the checksum has to be filled in
        // here.
        std::memcpy(&hdr.nChecksum, hash.begin(), sizeof(hdr.nChecksum));
        EXPECT_EQ(SerializedHex(hdr, SerTypeNetwork, PROTOCOL_VERSION_NOW), headerHex) << command;

        const CMessageHeader back =
            Deserialized<CMessageHeader>(headerHex, SerTypeNetwork, PROTOCOL_VERSION_NOW);
        EXPECT_EQ(back.CommandName(), command);
        EXPECT_EQ(back.nMessageSize, payload.size());
        EXPECT_EQ(back.nChecksum, hdr.nChecksum);
        EXPECT_TRUE(back.IsValid()) << command;
    }
}

TEST(MessageHeaderTest, LayoutOffsets)
{
    // The offsets add up from 4 start bytes and 12 command bytes (16), then 4 size bytes (20),
    // then 4 checksum bytes (24).
    EXPECT_EQ(CMessageHeader::MESSAGE_SIZE_OFFSET, 16u);
    EXPECT_EQ(CMessageHeader::CHECKSUM_OFFSET, 20u);
    EXPECT_EQ(CMessageHeader::HEADER_SIZE, 24u);
    EXPECT_EQ(MAX_SIZE, 0x02000000u);
    // The checksum of an empty payload, by hand from the first bytes of SHA-256d of nothing.
    CMessageHeader hdr("verack", 0);
    const std::vector<unsigned char> empty;
    const uint256 hash = DoubleSha256(empty.begin(), empty.end());
    std::memcpy(&hdr.nChecksum, hash.begin(), 4);
    // Two hex digits per byte put the checksum, at byte 20, at character 40.
    EXPECT_EQ(SerializedHex(hdr, SerTypeNetwork, PROTOCOL_VERSION_NOW).substr(40), "5df6e0e2");
}

TEST(MessageHeaderTest, ValidityTable)
{
    struct Case
    {
        std::string command;  // exactly 12 bytes
        uint32_t size;
        bool valid;
    };
    // The explicit length 12 keeps the embedded NULs, which a plain literal would lose. Together
    // the rows pin the rule: command bytes from 0x20 to 0x7e pass while 0x1f, 0x7f and 0x80 fail,
    // nothing but NULs may follow the first NUL, and the size may equal 0x02000000 but not exceed
    // it.
    const Case cases[] = {
        {std::string("ping\0\0\0\0\0\0\0\0", 12), 8, true},
        {std::string("ping\0x\0\0\0\0\0\0", 12), 8, false},
        {std::string("ping\x7f\0\0\0\0\0\0\0", 12), 8, false},
        {std::string("ping\x1f\0\0\0\0\0\0\0", 12), 8, false},
        {std::string("\x80ing\0\0\0\0\0\0\0\0", 12), 8, false},
        {std::string(" ~\0\0\0\0\0\0\0\0\0\0", 12), 8, true},
        {std::string("\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0, true},
        {std::string("\0\0\0\0\0\0\0\0\0\0\0\x01", 12), 0, false},
        {"abcdefghijkl", 0, true},
        {std::string("tx\0\0\0\0\0\0\0\0\0\0", 12), 0x02000000, true},
        {std::string("tx\0\0\0\0\0\0\0\0\0\0", 12), 0x02000001, false},
        {std::string("tx\0\0\0\0\0\0\0\0\0\0", 12), 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        // The checksum is left unset, yet some rows are expected to be valid: IsValid does not
        // judge it, having no payload to compare with.
        CMessageHeader hdr = HeaderWithCommandBytes(c.command);
        hdr.nMessageSize = c.size;
        EXPECT_EQ(hdr.IsValid(), c.valid) << hdr.CommandName() << " size " << c.size;
    }
}

TEST(MessageHeaderTest, OversizeIsLoggedOtherRefusalsAreSilent)
{
    // Drop the text held since start-up (the chain parameters' lines): it is not this test's.
    ResetDebugLogForTests();
    // Sends log lines to standard output, where the capture below can compare them. The flag is
    // global, so it is cleared again at the end of the test.
    fLogToConsole = true;
    CMessageHeader oversize("block", 0x02000001);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(oversize.IsValid());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "CMessageHeader::IsValid() : (block, 33554433 bytes) nMessageSize > MAX_SIZE\n");

    // The byte 0x01 inside the name makes the command invalid, while the start bytes and the size
    // stay acceptable, so the refusal has a single cause.
    CMessageHeader badCommand = HeaderWithCommandBytes(std::string("bl\x01ock\0\0\0\0\0\0", 12));
    CMessageHeader badStart("block", 1);
    badStart.pchMessageStart[3] = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(badCommand.IsValid());
    EXPECT_FALSE(badStart.IsValid());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    fLogToConsole = false;
}

TEST(MessageHeaderTest, WrongMessageStartIsRefused)
{
    CMessageHeader hdr("ping", 8);
    ASSERT_TRUE(hdr.IsValid());
    for (size_t i = 0; i < CMessageHeader::MESSAGE_START_SIZE; i++) {
        // A fresh copy for each round leaves exactly one wrong byte, which proves that each of the
        // four positions is compared.
        CMessageHeader bad = hdr;
        bad.pchMessageStart[i] ^= 0x01;
        EXPECT_FALSE(bad.IsValid()) << i;
    }
    // The test network's message start on a main-network node.
    const unsigned char testnet[4] = {0x2f, 0xca, 0x4e, 0x3e};
    std::memcpy(hdr.pchMessageStart, testnet, 4);
    EXPECT_FALSE(hdr.IsValid());
}

TEST(MessageHeaderTest, MessageStartFollowsSelectedNetwork)
{
    // Built while the main network is selected. The start bytes are fixed at construction, whereas
    // IsValid compares them with the network selected at the time of the call, so the same object
    // changes from valid to refused and back.
    const CMessageHeader mainHeader("ping", 8);
    SelectChainParams(NETWORK_TEST);
    const CMessageHeader testHeader("ping", 8);
    EXPECT_EQ(SerializedHex(testHeader, SerTypeNetwork, PROTOCOL_VERSION_NOW).substr(0, 8),
              "2fca4e3e");
    EXPECT_TRUE(testHeader.IsValid());
    EXPECT_FALSE(mainHeader.IsValid());
    // Restores the main network for later tests as well as for the two checks that follow.
    SelectChainParams(NETWORK_MAIN);
    EXPECT_TRUE(mainHeader.IsValid());
    EXPECT_FALSE(testHeader.IsValid());
}

TEST(MessageHeaderTest, DefaultAndCommandConstruction)
{
    const CMessageHeader def;
    // A default header is refused until it is filled in: its command has a 1 after a leading NUL,
    // and its size of 0xFFFFFFFF is above MAX_SIZE.
    EXPECT_FALSE(def.IsValid());
    EXPECT_EQ(def.nMessageSize, 0xFFFFFFFFu);
    EXPECT_EQ(def.nChecksum, 0u);
    EXPECT_EQ(def.pchCommand[0], 0);
    EXPECT_EQ(def.pchCommand[1], 1);
    EXPECT_EQ(SerializedHex(def, SerTypeNetwork, PROTOCOL_VERSION_NOW),
              "c8e1d5ec"
              "000100000000000000000000"
              "ffffffff"
              "00000000");

    // Sixteen letters are cut to the field's twelve. That leaves no terminating NUL in the field,
    // so CommandName must stop at the field's end by itself.
    const CMessageHeader longName("abcdefghijklmnop", 3);
    EXPECT_EQ(longName.CommandName(), "abcdefghijkl");
    EXPECT_TRUE(longName.IsValid());
    EXPECT_EQ(CMessageHeader("", 0).CommandName(), "");
}

TEST(MessageHeaderTest, TruncatedHeaderFailsToRead)
{
    // 21 bytes: start, command and size are complete, but the checksum has one byte of its four,
    // so the read fails in the last field.
    const std::vector<unsigned char> v = DecodeHex("c8e1d5ec70696e6700000000000000000800000025");
    CDataStream ss(v, SerTypeNetwork, PROTOCOL_VERSION_NOW);
    CMessageHeader hdr;
    EXPECT_THROW(ss >> hdr, std::ios_base::failure);
}

TEST(InventoryTest, NamesAndText)
{
    const uint256 hash(
        std::string("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"));
    const std::string hashText = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    // Types 8, 10 and 14 are within the known range although their name is "unknown", so
    // HasKnownType cannot be replaced by a test of the name.
    const std::pair<int, const char*> names[] = {
        {1, "tx"},           {2, "block"},    {3, "filtered block"},    {4, "tx lock request"},
        {5, "tx lock vote"}, {6, "spork"},    {7, "masternode winner"}, {8, "unknown"},
        {9, "vmtx"},         {10, "unknown"}, {14, "unknown"},
    };
    for (const auto& [type, name] : names) {
        CInv inv(type, hash);
        EXPECT_TRUE(inv.HasKnownType()) << type;
        EXPECT_EQ(inv.GetCommand(), name);
        EXPECT_EQ(inv.ToString(), std::string(name) + " " + hashText);
    }
    // Values just outside both ends of the range, plus a negative and the largest int. ToString
    // must still give text for them, with the number in brackets, while GetCommand throws.
    for (int type : {0, 15, -1, 0x7fffffff}) {
        CInv inv(type, hash);
        EXPECT_FALSE(inv.HasKnownType()) << type;
        EXPECT_EQ(inv.ToString(), "unknown(" + std::to_string(type) + ") " + hashText);
        EXPECT_THROW((void)inv.GetCommand(), std::out_of_range);
    }
    EXPECT_EQ(CInv().type, 0);
    EXPECT_EQ(CInv().hash, uint256());
}

TEST(InventoryTest, ConstructionFromName)
{
    EXPECT_EQ(CInv("block", uint256()).type, 2);
    // Types 8, 10 and 14 share this name, and the lookup yields 8, so converting a type to its
    // name and back does not preserve 10 or 14.
    EXPECT_EQ(CInv("unknown", uint256()).type, 8);
    EXPECT_EQ(CInv("vmtx", uint256()).type, 9);
    EXPECT_EQ(CInv("tx lock vote", uint256()).type, 5);
    // Caught by hand rather than with EXPECT_THROW because the message text is checked too.
    try {
        CInv inv("ERROR", uint256());
        ADD_FAILURE() << "no exception for ERROR";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), "CInv::CInv(string, uint256) : unknown type 'ERROR'");
    }
    // Names are matched with regard to case.
    EXPECT_THROW(CInv("Block", uint256()), std::out_of_range);
}

TEST(InventoryTest, OrderingAndBytes)
{
    const uint256 low(1), high(std::string("ff") + std::string(62, '0'));
    EXPECT_TRUE(CInv(-1, high) < CInv(0, low));  // the type compares as a signed number
    // The type decides first, so a large hash under type 1 still sorts before a small one under
    // type 2. The hash breaks ties between equal types.
    EXPECT_TRUE(CInv(1, high) < CInv(2, low));
    EXPECT_TRUE(CInv(2, low) < CInv(2, high));
    EXPECT_FALSE(CInv(2, low) < CInv(2, low));

    uint256 hash;
    // Each byte gets a different value, so a hash written in reverse order would not match.
    for (unsigned int i = 0; i < 32; i++)
        hash.begin()[i] = static_cast<unsigned char>(i);
    const CInv inv(2, hash);
    const std::string expect =
        "02000000"
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    EXPECT_EQ(SerializedHex(inv, SerTypeNetwork, PROTOCOL_VERSION_NOW), expect);
    EXPECT_EQ(Deserialized<CInv>(expect, SerTypeNetwork, PROTOCOL_VERSION_NOW), inv);
    // A negative type is written as four little-endian two's complement bytes: -2 is 0xfffffffe,
    // hence feffffff.
    EXPECT_EQ(SerializedHex(CInv(-2, uint256()), SerTypeNetwork, PROTOCOL_VERSION_NOW).substr(0, 8),
              "feffffff");
}

TEST(PeerAddressTest, DefaultsAndInit)
{
    CPeerAddress def;
    EXPECT_EQ(static_cast<const CService&>(def), CService());
    EXPECT_EQ(def.nServiceBits, 1u);
    EXPECT_EQ(def.nTime, 100000000u);
    EXPECT_EQ(def.nLastAttemptTime, 0);

    CPeerAddress addr(CService("1.2.3.4:5"), 0x0d);
    EXPECT_EQ(addr.nServiceBits, 0x0du);
    EXPECT_EQ(addr.nTime, 100000000u);
    // Moves the fields away from their defaults so that the effect of Init shows. Init resets the
    // services and both times but keeps the address and port.
    addr.nTime = 7;
    addr.nLastAttemptTime = 9;
    addr.Init();
    EXPECT_EQ(addr.ToString(), "1.2.3.4:5");
    EXPECT_EQ(addr.nServiceBits, 1u);
    EXPECT_EQ(addr.nTime, 100000000u);
    EXPECT_EQ(addr.nLastAttemptTime, 0);
}

TEST(PeerAddressTest, ByteFormsPerStreamKind)
{
    CPeerAddress addr(CService("1.2.3.4:27170"), 1);
    addr.nTime = 1700000000;  // 0x6553f100
    addr.nLastAttemptTime = 123456;

    // Integers are little-endian, 2010500 being 0x001ead84, but the port is in network order:
    // 27170 is 0x6a22. An IPv4 address takes 16 bytes, as ten zeros, ffff and its four bytes.
    const std::string version = "84ad1e00";  // 2010500
    const std::string time = "00f15365";
    const std::string services = "0100000000000000";
    const std::string address = "00000000000000000000ffff01020304";
    const std::string port = "6a22";
    struct Case
    {
        const char* name;
        int nType;
        int nVersion;
        std::string hex;
    };
    // The time is sent on the network from version 95050 on and is left out of hashes even at a
    // newer version. Disk records begin with their version and hold the time even at version 900.
    const Case cases[] = {
        {"network 95049", SerTypeNetwork, 95049, services + address + port},
        {"network 95050", SerTypeNetwork, 95050, time + services + address + port},
        {"network 95605", SerTypeNetwork, PROTOCOL_VERSION_NOW, time + services + address + port},
        {"hash 95605", SerTypeHash, PROTOCOL_VERSION_NOW, services + address + port},
        {"disk", SerTypeDisk, CLIENT_VERSION_NOW, version + time + services + address + port},
        {"disk at an old version", SerTypeDisk, 900, "84030000" + time + services + address + port},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerializedHex(addr, c.nType, c.nVersion), c.hex) << c.name;
        const CPeerAddress back = Deserialized<CPeerAddress>(c.hex, c.nType, c.nVersion);
        EXPECT_EQ(static_cast<const CService&>(back), static_cast<const CService&>(addr));
        EXPECT_EQ(back.nServiceBits, addr.nServiceBits) << c.name;
        EXPECT_EQ(back.nLastAttemptTime, 0) << c.name;  // never stored
        // 52 hex digits are 26 bytes: 8 of services, 16 of address and 2 of port. Such a form has
        // no time, so the reader ends up with the default.
        EXPECT_EQ(back.nTime, c.hex.size() == 52 ? 100000000u : addr.nTime) << c.name;
    }
    EXPECT_EQ(SerializedHex(addr, SerTypeNetwork, 95049).size(), 2u * 26);
    EXPECT_EQ(SerializedHex(addr, SerTypeNetwork, 95050).size(), 2u * 30);
    EXPECT_EQ(SerializedHex(addr, SerTypeDisk, CLIENT_VERSION_NOW).size(), 2u * 34);
}

TEST(PeerAddressTest, ReadingResetsAndRejectsTruncation)
{
    // A disk record carries its own version; the time is read whatever it says.
    const std::string record =
        "01000000"
        "00f15365"
        "0900000000000000"
        "000000000000000000000000000000011f90";
    std::vector<unsigned char> v = DecodeHex(record);
    CDataStream ss(v, SerTypeDisk, CLIENT_VERSION_NOW);
    // Starts from a filled object, so any value that reading failed to replace would show up
    // below.
    CPeerAddress addr(CService("9.9.9.9:9"), 77);
    addr.nLastAttemptTime = 5;
    ss >> addr;
    EXPECT_EQ(addr.ToString(), "[::1]:8080");
    EXPECT_EQ(addr.nServiceBits, 9u);
    EXPECT_EQ(addr.nTime, 1700000000u);
    // The record has no such field, so the zero comes from the reset that reading performs.
    EXPECT_EQ(addr.nLastAttemptTime, 0);

    // Dropping two hex digits removes one byte, leaving half a port.
    std::vector<unsigned char> shortRecord = DecodeHex(record.substr(0, record.size() - 2));
    CDataStream ssShort(shortRecord, SerTypeDisk, CLIENT_VERSION_NOW);
    CPeerAddress truncated;
    EXPECT_THROW(ssShort >> truncated, std::ios_base::failure);
}

TEST(PeerAddressTest, AddressListAsInAddrMessage)
{
    std::vector<CPeerAddress> vAddr = {CPeerAddress(CService("1.2.3.4:27170"), 1),
                                       CPeerAddress(CService("[::1]:1"), 5)};
    vAddr[0].nTime = 1700000000;
    vAddr[1].nTime = 0x01020304;
    // The leading 02 is the element count, followed by two records of 30 bytes each with no
    // separator.
    const std::string hex =
        "02"
        "00f15365"
        "0100000000000000"
        "00000000000000000000ffff01020304"
        "6a22"
        "04030201"
        "0500000000000000"
        "00000000000000000000000000000001"
        "0001";
    EXPECT_EQ(SerializedHex(vAddr, SerTypeNetwork, PROTOCOL_VERSION_NOW), hex);
    const auto back =
        Deserialized<std::vector<CPeerAddress>>(hex, SerTypeNetwork, PROTOCOL_VERSION_NOW);
    ASSERT_EQ(back.size(), 2u);
    // The second element comes out right only if the first consumed exactly its own 30 bytes.
    EXPECT_EQ(back[1].ToString(), "[::1]:1");
    EXPECT_EQ(back[1].nServiceBits, 5u);
    EXPECT_EQ(back[1].nTime, 0x01020304u);
}
