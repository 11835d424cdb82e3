// The peer node: cutting received bytes into messages, assembling outgoing messages, the version
// message, gossip bookkeeping and request scheduling. Wire bytes are read back by the scripted
// peer's own decoder (test/net/scripted_peer.py).
#include "net/node.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <stdexcept>

#include "crypto/hash.h"
#include "net/net.h"
#include "net/peer_test_util.h"
#include "util/options.h"
#include "util/time.h"

namespace {

using peertest::DecodeIndependently;
using peertest::NetworkStateTest;
using peertest::SocketPair;

// One framed message: header with the main network's start, command, size and checksum.
std::vector<unsigned char> Frame(const std::string& command, size_t nPayload,
                                 uint32_t nDeclaredSize = 0xffffffff)
{
    // The bytes run 1, 14, 27 and so on modulo 256. As 13 is odd, the pattern repeats only after
    // 256 bytes, so lost or shifted bytes show up in a comparison.
    std::vector<unsigned char> payload(nPayload);
    for (size_t i = 0; i < nPayload; i++)
        payload[i] = static_cast<unsigned char>(i * 13 + 1);
    // 0xffffffff means "declare the real size" and therefore cannot itself be declared; the limit
    // test uses 0xffffffff - 1 instead.
    const uint32_t nSize = nDeclaredSize == 0xffffffff ? nPayload : nDeclaredSize;
    std::vector<unsigned char> out(GetCurrentParams().MessageStart(),
                                   GetCurrentParams().MessageStart() + 4);
    std::string cmd = command;
    // The command field is 12 bytes, filled up with zeros. With 4 start bytes, 4 size bytes and 4
    // checksum bytes the header comes to 24, the number used throughout these tests.
    cmd.resize(12, '\0');
    out.insert(out.end(), cmd.begin(), cmd.end());
    // Lowest byte first: 300000 is 0x000493e0 and goes out as e0 93 04 00.
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<unsigned char>(nSize >> (8 * i)));
    // The checksum is the first four bytes of the double SHA-256 of the bytes really present,
    // whatever size was declared.
    const uint256 hash = DoubleSha256(payload.begin(), payload.end());
    out.insert(out.end(), hash.begin(), hash.begin() + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<unsigned char> Concat(const std::vector<std::vector<unsigned char>>& parts)
{
    std::vector<unsigned char> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

CPeerAddress LoopbackAddress(unsigned short port = 20000)
{
    return CPeerAddress(CService("127.0.0.1", port));
}

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class NodeTest : public NetworkStateTest
{
};

}  // namespace

TEST_F(NodeTest, CutsReceivedBytesIntoMessages)
{
    const auto ping = Frame("ping", 8);
    const auto verack = Frame("verack", 0);
    const auto block = Frame("block", 300000);
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        size_t nChunk;  // bytes per call, 0: all at once
        size_t nMessages;
        bool fLastComplete;
    };
    // The third part is 20 bytes of a 24-byte header. A message is queued from its first header
    // bytes on, which is why these cases expect 3 messages with the last one incomplete.
    const auto twoAndHalf =
        Concat({ping, verack, std::vector<unsigned char>(ping.begin(), ping.begin() + 20)});
    // The last case has 300048 bytes: four calls of 70000 and one of 20048, which holds the last
    // 20024 bytes of the block and the whole verack. One call thus ends one message and starts the
    // next.
    const std::vector<Case> cases = {
        {"two and a half messages", twoAndHalf, 0, 3, false},
        {"two and a half, one byte a call", twoAndHalf, 1, 3, false},
        {"empty payload complete at its 24th byte", verack, 0, 1, true},
        {"header cut in the middle", std::vector<unsigned char>(ping.begin(), ping.begin() + 10), 0,
         1, false},
        {"payload above one growth step", Concat({block, verack}), 70000, 2, true},
    };
    for (const Case& c : cases) {
        CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
        const size_t nChunk = c.nChunk ? c.nChunk : c.bytes.size();
        for (size_t pos = 0; pos < c.bytes.size(); pos += nChunk) {
            const size_t n = std::min(nChunk, c.bytes.size() - pos);
            // AppendReceivedBytes is called with cs_vRecvMsg held throughout this file. The lock
            // here lasts for one pass of the loop and is taken again below for the checks.
            LOCK(node.cs_vRecvMsg);
            ASSERT_TRUE(node.AppendReceivedBytes(reinterpret_cast<const char*>(&c.bytes[pos]), n))
                << c.name;
        }
        LOCK(node.cs_vRecvMsg);
        ASSERT_EQ(node.vRecvMsg.size(), c.nMessages) << c.name;
        EXPECT_EQ(node.vRecvMsg.back().IsComplete(), c.fLastComplete) << c.name;
        // Leaves out the last message, which was compared with fLastComplete above; every earlier
        // one must be complete.
        for (size_t i = 0; i + 1 < node.vRecvMsg.size(); i++)
            EXPECT_TRUE(node.vRecvMsg[i].IsComplete()) << c.name;
    }
}

TEST_F(NodeTest, ReceivedPayloadsKeepTheirBytesAndHeaders)
{
    const auto block = Frame("block", 300000);
    const auto ping = Frame("ping", 8);
    const auto bytes = Concat({block, ping});
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
    LOCK(node.cs_vRecvMsg);
    ASSERT_TRUE(
        node.AppendReceivedBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_EQ(node.vRecvMsg.size(), 2u);
    const CReceivedMessage& msg = node.vRecvMsg.front();
    EXPECT_EQ(msg.header.CommandName(), "block");
    EXPECT_EQ(msg.header.nMessageSize, 300000u);
    ASSERT_EQ(msg.ssPayload.size(), 300000u);
    // The frame starts with the 24 header bytes, so the payload is compared from there on.
    EXPECT_TRUE(std::equal(msg.ssPayload.begin(), msg.ssPayload.end(),
                           reinterpret_cast<const char*>(block.data()) + 24));
    // Both payloads and both headers count: 300056 bytes.
    EXPECT_EQ(node.TotalReceiveSize(), 300000u + 24 + 8 + 24);
}

TEST_F(NodeTest, PayloadLimitAndGrowthFollowTheBytesThatArrive)
{
    // 0x02000000 (33554432) is the largest payload accepted. One byte more is refused as soon as
    // the header is read, before any payload has arrived.
    struct Case
    {
        uint32_t nDeclared;
        bool fAccepted;
    };
    for (const Case& c : {Case{0x02000001, false}, Case{0xffffffff - 1, false},
                          Case{0x02000000, true}, Case{5000001, true}}) {
        // Only a header: no payload bytes follow, while the size field claims c.nDeclared of them.
        const auto header = Frame("block", 0, c.nDeclared);
        CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
        LOCK(node.cs_vRecvMsg);
        EXPECT_EQ(node.AppendReceivedBytes(reinterpret_cast<const char*>(header.data()), 24),
                  c.fAccepted)
            << c.nDeclared;
        if (!c.fAccepted)
            continue;
        // The buffer does not take the header's word for the size.
        EXPECT_EQ(node.vRecvMsg.back().ssPayload.size(), 0u);
        const std::vector<char> chunk(1000, 'x');
        ASSERT_TRUE(node.AppendReceivedBytes(chunk.data(), chunk.size()));
        // While a message is incomplete, the buffer runs ahead of the data by one growth step, so
        // ssPayload.size() is not the number of bytes received; nPayloadBytes is. This is how a
        // header with a huge size cannot claim the memory by itself.
        EXPECT_EQ(node.vRecvMsg.back().ssPayload.size(), 1000u + RECEIVE_GROWTH_STEP);
        EXPECT_EQ(node.vRecvMsg.back().nPayloadBytes, 1000u);
        // The message being received does not count against the flood limit; its reserved
        // space does count in the total.
        EXPECT_EQ(node.FloodReceiveSize(), 0u);
        EXPECT_EQ(node.TotalReceiveSize(), 1000u + RECEIVE_GROWTH_STEP + 24);
    }
}

TEST_F(NodeTest, AMessageOfTheLargestSizeIsReadWhole)
{
    const auto header = Frame("block", 0, 0x02000000);
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
    LOCK(node.cs_vRecvMsg);
    ASSERT_TRUE(node.AppendReceivedBytes(reinterpret_cast<const char*>(header.data()), 24));
    const std::vector<char> chunk(65536, 'y');
    // 0x02000000 / 65536 is exactly 512 calls, so the last one ends on the last payload byte and
    // no second message is begun.
    for (uint32_t n = 0; n < 0x02000000; n += chunk.size())
        ASSERT_TRUE(node.AppendReceivedBytes(chunk.data(), chunk.size()));
    ASSERT_EQ(node.vRecvMsg.size(), 1u);
    EXPECT_TRUE(node.vRecvMsg.front().IsComplete());
    // The reserved space is gone at the end: the buffer has exactly the declared size.
    EXPECT_EQ(node.vRecvMsg.front().ssPayload.size(), 0x02000000u);
}

TEST_F(NodeTest, SetReceiveVersionReachesQueuedMessages)
{
    const auto bytes = Concat({Frame("ping", 8), Frame("pong", 8)});
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
    LOCK(node.cs_vRecvMsg);
    // 30 bytes are the ping's header and 6 of its 8 payload bytes. The version is thus set while
    // the ping is half received and the pong has not begun, and the checks below expect it on
    // both.
    ASSERT_TRUE(node.AppendReceivedBytes(reinterpret_cast<const char*>(bytes.data()), 30));
    node.SetReceiveVersion(95605);
    ASSERT_TRUE(node.AppendReceivedBytes(reinterpret_cast<const char*>(bytes.data()) + 30,
                                         bytes.size() - 30));
    ASSERT_EQ(node.vRecvMsg.size(), 2u);
    for (const CReceivedMessage& msg : node.vRecvMsg) {
        EXPECT_EQ(msg.ssPayload.GetVersion(), 95605);
        EXPECT_EQ(msg.ssHeader.GetVersion(), 95605);
    }
}

TEST_F(NodeTest, OutgoingMessagesMatchTheIndependentDecoder)
{
    SocketPair pair;
    CNode node(pair.fds[0], LoopbackAddress(), "", true);  // inbound: no version on its own
    node.QueueMessage("verack");
    node.QueueMessage("ping", uint64_t(0x0102030405060708ULL));
    node.QueueMessage("inv",
                      std::vector<CInv>{CInv(MSG_TX, uint256()), CInv(MSG_BLOCK, uint256())});
    CDataStream ss(SerTypeNetwork, INIT_PROTO_VERSION);
    ss << uint32_t(7) << uint32_t(8);
    uint32_t nSkipped;
    ss >> nSkipped;  // only the unread bytes are the payload
    node.QueueMessage("raw", ss);
    const auto lines = DecodeIndependently(pair.Drain());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "start=c8e1d5ec cmd=verack len=0 checksum=ok");
    EXPECT_EQ(lines[1], "start=c8e1d5ec cmd=ping len=8 checksum=ok nonce=0102030405060708");
    // One count byte and two entries of 36 bytes, each a 4-byte type and a 32-byte hash: 1 + 72 =
    // 73.
    EXPECT_EQ(lines[2], "start=c8e1d5ec cmd=inv len=73 checksum=ok");
    // Two 4-byte numbers were written and one was read back out, which leaves 4 bytes.
    EXPECT_EQ(lines[3], "start=c8e1d5ec cmd=raw len=4 checksum=ok");
    EXPECT_EQ(lines[4], "rest=0");
    // With a working socket and no hold, each message is written as it is queued, so nothing
    // remains here.
    EXPECT_EQ(node.nSendSize, 0u);
    EXPECT_TRUE(WITH_LOCK(node.cs_vSend, node.vSendQueue.empty()));
    // 24 header bytes for each message plus payloads of 0, 8, 73 and 4 bytes: 181.
    EXPECT_EQ(node.nBytesSent, 24u + 32 + 97 + 28);
}

TEST_F(NodeTest, HeldSendsGoOutInOrderWhenTheOuterHoldEnds)
{
    SocketPair pair;
    CNode node(pair.fds[0], LoopbackAddress(), "", true);
    {
        // A hold lasts as long as its object, so the braces of this test decide when sending is
        // allowed. Holds nest, and only the end of the outermost one writes the queue.
        CHeldSends outer(&node);
        node.QueueMessage("ping", uint64_t(1));
        {
            CHeldSends inner(&node);
            node.QueueMessage("verack");
        }
        // The inner hold's end writes nothing while the outer one holds.
        EXPECT_TRUE(pair.Drain().empty());
        node.QueueMessage("ping", uint64_t(2));
        EXPECT_EQ(WITH_LOCK(node.cs_vSend, node.vSendQueue.size()), 3u);
        // Two pings of 24 + 8 bytes and a verack of 24: 88 bytes waiting.
        EXPECT_EQ(node.nSendSize, 32u + 24 + 32);
        EXPECT_TRUE(pair.Drain().empty());
    }
    const auto lines = DecodeIndependently(pair.Drain());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "start=c8e1d5ec cmd=ping len=8 checksum=ok nonce=0000000000000001");
    EXPECT_EQ(lines[1], "start=c8e1d5ec cmd=verack len=0 checksum=ok");
    EXPECT_EQ(lines[2], "start=c8e1d5ec cmd=ping len=8 checksum=ok nonce=0000000000000002");
    EXPECT_EQ(lines[3], "rest=0");
    EXPECT_EQ(node.nSendSize, 0u);
    // No hold: written at once again.
    node.QueueMessage("verack");
    EXPECT_EQ(pair.Drain().size(), 24u);
}

TEST_F(NodeTest, EmptyPayloadChecksumIsThatOfNothing)
{
    // Without a socket the finished message stays in vSendQueue, where its raw bytes can be read.
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
    node.QueueMessage("getaddr");
    LOCK(node.cs_vSend);
    ASSERT_EQ(node.vSendQueue.size(), 1u);
    const SerializeBuffer& msg = node.vSendQueue.front();
    ASSERT_EQ(msg.size(), 24u);
    // The checksum follows the start (4), the command (12) and the size (4), so it begins at byte
    // 20.
    const std::vector<unsigned char> checksum(msg.begin() + 20, msg.end());
    // The first four bytes of the double SHA-256 of empty input.
    EXPECT_EQ(checksum, (std::vector<unsigned char>{0x5d, 0xf6, 0xe0, 0xe2}));
    EXPECT_EQ(std::vector<unsigned char>(msg.begin() + 16, msg.begin() + 20),
              (std::vector<unsigned char>{0, 0, 0, 0}));
}

TEST_F(NodeTest, QueuedMessagesWaitBehindEarlierOnes)
{
    // Without a socket nothing is written, so every message joins the queue.
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", false);
    EXPECT_TRUE(WITH_LOCK(node.cs_vSend, node.vSendQueue.empty()));  // no socket: no version
    node.QueueMessage("ping", uint64_t(1));
    node.QueueMessage("verack");
    node.QueueMessage("ping", uint64_t(2));
    LOCK(node.cs_vSend);
    EXPECT_EQ(node.vSendQueue.size(), 3u);
    // nSendSize counts the bytes queued and not yet written, headers included.
    EXPECT_EQ(node.nSendSize, 32u + 24 + 32);
    // Messages are assembled in ssSend and then moved to the queue, so it must be empty again for
    // the next one.
    EXPECT_TRUE(node.ssSend.empty());
}

namespace {
// Writes four bytes before it throws, so that a partly assembled message exists when the failure
// comes.
struct ThrowingPayload
{
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << uint32_t(1);
        throw std::runtime_error("payload failed");
    }
};
}  // namespace

TEST_F(NodeTest, AFailedPayloadCancelsTheMessageAndReleasesTheLock)
{
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", false);
    // The number 5 has already been written when the second argument fails, so the cancelled
    // message has both a header and payload bytes to discard.
    EXPECT_THROW(node.QueueMessage("bad", uint32_t(5), ThrowingPayload()), std::runtime_error);
    {
        LOCK(node.cs_vSend);
        EXPECT_TRUE(node.vSendQueue.empty());
        EXPECT_TRUE(node.ssSend.empty());
    }
    bool fLockedElsewhere = false;
    // The attempt is made from another thread, where a lock still held by this one would be
    // refused. This thread's own lock ended with the block above, and join() comes before the flag
    // is read.
    boost::thread other([&] {
        TRY_LOCK(node.cs_vSend, lock);
        fLockedElsewhere = lock.OwnsLock();
    });
    other.join();
    EXPECT_TRUE(fLockedElsewhere);
    // After the failure the node must be able to queue a normal message.
    node.QueueMessage("verack");
    EXPECT_EQ(WITH_LOCK(node.cs_vSend, node.vSendQueue.size()), 1u);
}

TEST_F(NodeTest, DropMessagesTestOption)
{
    // The option's value n drops about one message in n: 1, or no value at all, drops everything,
    // and an unrelated option drops nothing. For 4, some 300 of 400 stay on average; with a
    // standard deviation near 9, the bounds of 220 and 380 leave ample room for chance.
    struct Case
    {
        const char* arg;
        int nMin;
        int nMax;
    };
    for (const Case& c : {Case{"-dropmessagestest=1", 0, 0}, Case{"-dropmessagestest", 0, 0},
                          Case{"-dropmessagestest=4", 220, 380}, Case{"-other=1", 400, 400}}) {
        const char* argv[] = {"test", c.arg};
        ParseCommandLine(2, argv);
        CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
        for (int i = 0; i < 400; i++)
            node.QueueMessage("verack");
        const int nKept = static_cast<int>(WITH_LOCK(node.cs_vSend, node.vSendQueue.size()));
        EXPECT_GE(nKept, c.nMin) << c.arg;
        EXPECT_LE(nKept, c.nMax) << c.arg;
    }
    // Parsing a bare command line takes the drop option away again, so that later tests in the
    // process keep their messages.
    const char* argv[] = {"test"};
    ParseCommandLine(1, argv);
}

TEST_F(NodeTest, VersionMessageLayout)
{
    // The name is a global that goes into the version message, so it is set before any node is
    // built and cleared at the end for the other tests.
    strOwnSubVersion = "/Pelmora:2.1.5/";
    struct Case
    {
        const char* name;
        CPeerAddress addr;
        std::string expectRecv;
    };
    // Only a routable address is named to the peer. The number after the slash is the service
    // bits, 5 in the last case from the second argument of CPeerAddress; the others show the
    // default of 1.
    const std::vector<Case> cases = {
        {"unroutable peer", LoopbackAddress(20000), "recv=0.0.0.0:0/1"},
        {"private peer", CPeerAddress(CService("192.168.1.5", 20000)), "recv=0.0.0.0:0/1"},
        {"routable peer", CPeerAddress(CService("8.8.4.4", 20001), 5), "recv=8.8.4.4:20001/5"},
    };
    for (const Case& c : cases) {
        SocketPair pair;
        // Taken before the node is built, because an outbound node with a socket writes its
        // version message, time included, in its constructor.
        const int64_t nBefore = GetUnixTime();
        CNode node(pair.fds[0], c.addr, "", false);
        const auto lines = DecodeIndependently(pair.Drain());
        ASSERT_EQ(lines.size(), 2u) << c.name;
        // 16 hex digits and the terminating zero.
        char expectNonce[17];
        // Read only after the node is built, since it has to be the nonce that this node's version
        // message carried.
        snprintf(expectNonce, sizeof(expectNonce), "%016llx",
                 static_cast<unsigned long long>(nOwnVersionNonce.load()));
        const std::string& line = lines[0];
        // The 100 bytes are version 4, services 8, time 8, two addresses of 26 each, nonce 8, the
        // 15-character name with its length byte 16, and height 4.
        EXPECT_EQ(
            line.find(
                "start=c8e1d5ec cmd=version len=100 checksum=ok version=95605 services=1 time="),
            0u)
            << line;
        const size_t nTimePos = line.find("time=") + 5;
        // stoll stops at the blank after the digits, so the rest of the line does no harm.
        const int64_t nTime = std::stoll(line.substr(nTimePos));
        EXPECT_GE(nTime, nBefore);
        EXPECT_LE(nTime, GetUnixTime());
        EXPECT_NE(
            line.find(" " + c.expectRecv + " from=0.0.0.0:0/0 nonce=" + std::string(expectNonce) +
                      " subver=/Pelmora:2.1.5/ height=-1 trailing=0"),
            std::string::npos)
            << c.name << ": " << line;
        EXPECT_EQ(lines[1], "rest=0");
    }
    strOwnSubVersion.clear();
}

namespace {
// Globals, because RecordInit is connected as a plain function and has nowhere else to put what it
// saw.
size_t nBytesAtInit;
int nLastInitId;
void RecordInit(int nodeId, const CNode* pnode)
{
    // Sent and still queued bytes are added, so the version message counts whether or not the
    // socket has already taken it. A sum above 0 shows that it was made before the signal fired.
    nBytesAtInit = pnode->nBytesSent + pnode->nSendSize;
    nLastInitId = nodeId;
}
}  // namespace

TEST_F(NodeTest, VersionIsQueuedBeforeTheChainStateAndOnlyWhenWeConnected)
{
    nBytesAtInit = 0;
    GetNodeSignals().InitNodeChainState.connect(&RecordInit);
    struct Case
    {
        const char* name;
        bool fSocket;
        bool fIncoming;
        bool fVersion;
    };
    int nPreviousId = -1;
    for (const Case& c :
         {Case{"outbound with socket", true, false, true}, Case{"inbound", true, true, false},
          Case{"outbound without socket", false, false, false}}) {
        SocketPair pair;
        // With a socket, the outbound constructor has queued its version before InitNodeChainState
        // fires; an inbound node and one without a socket must reach that signal with no bytes at
        // all.
        CNode node(c.fSocket ? pair.fds[0] : INVALID_SOCKET, LoopbackAddress(), "", c.fIncoming);
        // In this case the node was never given fds[0], so the test closes that end itself.
        if (!c.fSocket)
            close(pair.fds[0]);
        EXPECT_EQ(nBytesAtInit > 0, c.fVersion) << c.name;
        EXPECT_EQ(nLastInitId, node.id);
        if (nPreviousId >= 0) {
            EXPECT_EQ(node.id, nPreviousId + 1) << "ids follow each other";
        }
        nPreviousId = node.id;
        const auto lines = DecodeIndependently(pair.Drain());
        // The decoder always ends with its "rest" line: 2 lines mean version and rest, 1 means
        // that nothing was sent.
        EXPECT_EQ(lines.size(), c.fVersion ? 2u : 1u) << c.name;
    }
}

TEST_F(NodeTest, QueueAddressSkipsKnownAndInvalidAndStaysBounded)
{
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
    node.QueueAddress(CPeerAddress());  // not valid
    const CPeerAddress known(CService("8.8.8.8", 20000));
    node.setAddressesKnown.insert(known);
    node.QueueAddress(known);
    EXPECT_TRUE(node.vAddressesToSend.empty());

    for (int i = 0; i < 1000; i++)
        node.QueueAddress(
            CPeerAddress(CService(FormatString("9.%d.%d.1", i / 250, i % 250), 20000)));
    ASSERT_EQ(node.vAddressesToSend.size(), 1000u);
    const CPeerAddress routable(CService("11.9.9.9", 20000));
    // The list is full, yet the new address gets in: the size stays at 1000 and the address is
    // there once, so it has taken the place of an earlier entry.
    node.QueueAddress(routable);
    EXPECT_EQ(node.vAddressesToSend.size(), 1000u);
    EXPECT_EQ(std::count(node.vAddressesToSend.begin(), node.vAddressesToSend.end(), routable), 1);
}

TEST_F(NodeTest, InventoryQueueSkipsWhatThePeerHas)
{
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
    EXPECT_EQ(node.setInventorySeen.GetCapacity(), 1000u);
    const CInv a(MSG_TX, uint256(std::string("01"))), b(MSG_TX, uint256(std::string("02")));
    node.MarkInventoryKnown(a);
    node.QueueInventory(a);
    node.QueueInventory(b);
    node.QueueInventory(b);
    // The queue itself does not remove duplicates. Only a, marked as known to the peer, was kept
    // out; b stands there twice because queueing does not mark it as known.
    EXPECT_EQ(node.vInventoryQueue, (std::vector<CInv>{b, b}));
}

TEST_F(NodeTest, RequestsAreSpacedAcrossPeersAndScheduledOncePerPeer)
{
    CNode first(INVALID_SOCKET, LoopbackAddress(1), "", true);
    CNode second(INVALID_SOCKET, LoopbackAddress(2), "", true);
    CNode third(INVALID_SOCKET, LoopbackAddress(3), "", true);
    const CInv inv(MSG_TX, uint256(std::string("aa")));

    const int64_t nBefore = GetTimeMicroseconds();
    first.RequestLater(inv);
    // The second call changes nothing, because the hash is already scheduled with this peer.
    first.RequestLater(inv);
    ASSERT_EQ(first.mapRequestSchedule.size(), 1u);
    const int64_t t = first.mapRequestSchedule.begin()->first;
    // Nobody has asked for the item yet, so it is due at once: not in the future, and with a
    // second of tolerance for the past.
    EXPECT_GE(t, nBefore - 1000000);
    EXPECT_LE(t, GetTimeMicroseconds());

    second.RequestLater(inv);
    ASSERT_EQ(second.mapRequestSchedule.size(), 1u);
    // Another peer that has the same item is asked at least 120 s after the first, which leaves
    // the first one time to answer.
    EXPECT_GE(second.mapRequestSchedule.begin()->first, t + 120000000);

    // The flag true skips that spacing: the request is due now, although two peers already have
    // the item scheduled, but still later than the first one's time t.
    third.RequestLater(inv, true);
    ASSERT_EQ(third.mapRequestSchedule.size(), 1u);
    EXPECT_LE(third.mapRequestSchedule.begin()->first, GetTimeMicroseconds());
    EXPECT_GT(third.mapRequestSchedule.begin()->first, t);

    // Later calls get later times, in call order, whatever the item.
    CNode fourth(INVALID_SOCKET, LoopbackAddress(4), "", true);
    for (int i = 0; i < 50; i++)
        fourth.RequestLater(CInv(MSG_BLOCK, uint256(uint64_t(i + 1))), true);
    int64_t nPrevious = 0;
    // The schedule is walked in order of its times, so a strict increase shows that no two
    // requests share one, even when they are made within the same microsecond.
    for (const auto& entry : fourth.mapRequestSchedule) {
        EXPECT_GT(entry.first, nPrevious);
        nPrevious = entry.first;
    }
}

TEST_F(NodeTest, AnUnansweredRequestIsForgottenAndTheScheduleIsBounded)
{
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
    const CInv inv(MSG_TX, uint256(std::string("bb")));
    node.RequestLater(inv);
    node.mapRequestSchedule.clear();  // the send routine took it out and asked for it
    const int64_t nNow = GetTimeMicroseconds();
    // Sent so long ago that 5 s of the time-out are left; the call below sets it one second past
    // the time-out instead.
    node.MarkRequestSent(inv.hash, nNow - REQUEST_TIMEOUT_US + 5000000);
    node.RequestLater(inv);
    EXPECT_TRUE(node.mapRequestSchedule.empty()) << "still awaited: not asked again";
    node.MarkRequestSent(inv.hash, nNow - REQUEST_TIMEOUT_US - 1000000);
    node.RequestLater(inv);
    EXPECT_EQ(node.mapRequestSchedule.size(), 1u) << "timed out: asked again";

    // RequestLater has just scheduled the item again, so it now waits to be sent and has no
    // running time-out to exceed.
    node.ForgetTimedOutRequests(nNow);
    EXPECT_EQ(node.setRequestScheduled.count(inv.hash), 1u) << "waiting entries stay";
    // One microsecond beyond the time-out is enough to be forgotten.
    node.MarkRequestSent(inv.hash, nNow - REQUEST_TIMEOUT_US - 1);
    node.ForgetTimedOutRequests(nNow);
    EXPECT_EQ(node.setRequestScheduled.count(inv.hash), 0u);

    // A flood of announcements fills the set only up to its bound.
    CNode flooded(INVALID_SOCKET, LoopbackAddress(7), "", true);
    for (size_t i = 0; i < MAX_REQUESTS_SCHEDULED + 10; i++) {
        // Writing a counter into the first 8 bytes gives a different hash on each pass.
        uint256 hash;
        *reinterpret_cast<uint64_t*>(hash.begin()) = i + 1;
        flooded.RequestLater(CInv(MSG_TX, hash), true);
        // Emptying the schedule now and then keeps it small during the flood. It does not touch
        // setRequestScheduled, which is what the bound applies to.
        if (i % 1000 == 0)
            flooded.mapRequestSchedule.clear();
    }
    EXPECT_EQ(flooded.setRequestScheduled.size(), MAX_REQUESTS_SCHEDULED);
}

TEST_F(NodeTest, StatisticsCopyTheNode)
{
    CNode node(INVALID_SOCKET, CPeerAddress(CService("8.8.8.8", 20005), 1), "seed.example", true);
    node.nVersion = 95605;
    node.nPeerStartHeight = 17;
    // Kept in microseconds but reported in seconds, so 250000 becomes 0.25 below.
    node.nPingRoundTripUs = 250000;
    node.addrSeenByPeer = CService("1.2.3.4", 20000);
    CNodeStatistics stats;
    {
        LOCK(cs_vNodes);
        node.FillStatistics(stats);
    }
    EXPECT_EQ(stats.nodeid, node.id);
    EXPECT_EQ(stats.addrName, "seed.example");
    EXPECT_EQ(stats.nVersion, 95605);
    EXPECT_TRUE(stats.fInbound);
    EXPECT_EQ(stats.nStartingHeight, 17);
    EXPECT_DOUBLE_EQ(stats.dPingTime, 0.25);
    // No ping is under way, so there is no waiting time to report.
    EXPECT_DOUBLE_EQ(stats.dPingWait, 0);
    EXPECT_EQ(stats.addrLocal, "1.2.3.4:20000");
    EXPECT_EQ(stats.nTimeConnected, node.nConnectedSince);
}

// A full set of requests forgets its timed-out ones, and only those: the index by
// send time holds exactly the requests that went out, whatever became of them since.
TEST_F(NodeTest, AFullScheduleForgetsOnlyItsTimedOutRequests)
{
    CNode node(INVALID_SOCKET, LoopbackAddress(), "", true);
    const auto hashOf = [](uint64_t n) {
        uint256 hash;
        *reinterpret_cast<uint64_t*>(hash.begin()) = n;
        return hash;
    };
    // One fixed time is the reference for every sent time below, so the distance to the time-out
    // does not depend on how long the loop runs. Calls to RequestLater still use the real clock,
    // which the margins of 1 s and 60 s allow for.
    const int64_t nNow = GetTimeMicroseconds();
    const size_t nTimedOut = 3;
    for (size_t i = 0; i < MAX_REQUESTS_SCHEDULED; i++) {
        node.RequestLater(CInv(MSG_TX, hashOf(i + 1)), true);
        node.mapRequestSchedule.clear();
        // The first few went out just past the time-out, the rest just inside it.
        const int64_t nSent = i < nTimedOut ? nNow - REQUEST_TIMEOUT_US - 1000000 + int64_t(i)
                                            : nNow - REQUEST_TIMEOUT_US + 60000000;
        node.MarkRequestSent(hashOf(i + 1), nSent);
    }
    // One request answered, one sent again: each leaves one entry in the index.
    node.ForgetRequest(hashOf(MAX_REQUESTS_SCHEDULED));
    node.MarkRequestSent(hashOf(MAX_REQUESTS_SCHEDULED - 1), nNow);
    // Every request was marked as sent; one was answered and left the index, and the repeated one
    // swapped its old time for the new one. That makes one less than the maximum.
    EXPECT_EQ(node.setRequestsSentByTime.size(), MAX_REQUESTS_SCHEDULED - 1);

    // Room for one: nothing forgotten.
    node.RequestLater(CInv(MSG_TX, hashOf(1000001)), true);
    EXPECT_EQ(node.setRequestScheduled.size(), MAX_REQUESTS_SCHEDULED);
    // Request 1 has long timed out but is still here, because old requests are cleared out only
    // when a new one finds the set full.
    EXPECT_EQ(node.setRequestScheduled.count(hashOf(1)), 1u);
    // Full: the timed-out ones go, oldest first, and the new ones take their places.
    for (uint64_t n = 1000002; n < 1000002 + nTimedOut + 2; n++)
        node.RequestLater(CInv(MSG_TX, hashOf(n)), true);
    // Five more arrive, numbers 1000002 to 1000006. The first finds the set full and clears the 3
    // timed-out ones, so 1000002 to 1000004 get in and the last two are turned away.
    EXPECT_EQ(node.setRequestScheduled.size(), MAX_REQUESTS_SCHEDULED);
    for (uint64_t n = 1; n <= nTimedOut; n++)
        EXPECT_EQ(node.setRequestScheduled.count(hashOf(n)), 0u) << n;
    EXPECT_EQ(node.setRequestScheduled.count(hashOf(nTimedOut + 1)), 1u);
    EXPECT_EQ(node.setRequestScheduled.count(hashOf(1000002 + nTimedOut - 1)), 1u);
    EXPECT_EQ(node.setRequestScheduled.count(hashOf(1000002 + nTimedOut)), 0u) << "full again";
    // The three forgotten requests left the index too. The new ones are only scheduled, not sent,
    // so they add nothing to it.
    EXPECT_EQ(node.setRequestsSentByTime.size(), MAX_REQUESTS_SCHEDULED - 1 - nTimedOut);
    // Both containers must agree: each index entry is a time and a hash, and the hash must still
    // be scheduled with that same time. An entry left behind by a resend or an answer would fail
    // here.
    for (const auto& entry : node.setRequestsSentByTime) {
        const auto it = node.setRequestScheduled.find(entry.second);
        ASSERT_NE(it, node.setRequestScheduled.end());
        EXPECT_EQ(it->second, entry.first);
    }
}
