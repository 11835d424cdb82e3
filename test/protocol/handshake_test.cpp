// The handshake and the message loop's checks with the scripted peer's bytes: what a peer that
// talks before "version" is charged, what versions are refused, how an unknown inventory type is
// logged, and that one pass takes one message.
#include <ios>
#include <stdexcept>

#include "protocol/peercommands.h"
#include "protocol_fixture.h"

namespace {

const std::string HASH_A = "00000000000000000000000000000000000000000000000000000000000000aa";

TEST_F(ProtocolTest, CommandsBeforeVersionCostAPointAndGetNoAnswer)
{
    struct Case
    {
        std::string strCommand;
        int nScore;
    };
    const Case cases[] = {
        {"ping:0700000000000000", 1},
        {"verack", 1},
        {"mempool", 1},
    };
    for (const Case& c : cases) {
        CNode* pnode = NewPeer();
        const std::string strLog =
            txbuild::LoggedBy([&] { Receive(pnode, Frames({c.strCommand})); });
        EXPECT_EQ(Score(pnode), c.nScore) << c.strCommand;
        EXPECT_TRUE(Sent(pnode).empty()) << c.strCommand;
        EXPECT_NE(strLog.find("FAILED"), std::string::npos) << strLog;
    }
    // Two pings before "version": a point each, and still no answer after the handshake for
    // those early pings.
    CNode* pnode = NewPeer();
    Receive(pnode, Frames({"ping:0100000000000000", "ping:0200000000000000"}));
    EXPECT_EQ(Score(pnode), 2);
    Receive(pnode, Frames({Version(), "ping:0300000000000000"}));
    const auto vSent = Sent(pnode);
    ASSERT_GE(vSent.size(), 3u);
    EXPECT_EQ(vSent[0].first, "version");  // an inbound peer gets ours first
    EXPECT_EQ(vSent[1].first, "verack");
    EXPECT_EQ(vSent.back().first, "pong");
    EXPECT_EQ(EncodeHex(vSent.back().second), "0300000000000000");
    EXPECT_EQ(Score(pnode), 2);
}

TEST_F(ProtocolTest, VersionsBelowTheMinimumAreDisconnectedAndASecondVersionCosts)
{
    struct Case
    {
        int nVersion;
        bool fClosed;
    };
    for (const Case& c : {Case{95049, true}, Case{95050, false}, Case{95605, false}}) {
        CNode* pnode = NewPeer();
        Receive(pnode, Frames({Version(c.nVersion)}));
        EXPECT_EQ(pnode->fCloseRequested.load(), c.fClosed) << c.nVersion;
        EXPECT_EQ(pnode->fHandshakeDone.load(), !c.fClosed) << c.nVersion;
    }
    CNode* pnode = NewPeer();
    Receive(pnode, Frames({Version(), Version()}));
    EXPECT_EQ(Score(pnode), 1);
    // Our own nonce means we reached ourselves.
    nOwnVersionNonce = 0x1234;
    CNode* pself = NewPeer();
    Receive(pself, Frames({Version(95605, 0x1234)}));
    EXPECT_TRUE(pself->fCloseRequested);
}

TEST_F(ProtocolTest, UnknownInventoryTypesAreLoggedAndLeaveTheWarningsAlone)
{
    const std::string strBefore = GetWarnings("statusbar");
    CNode* pnode = NewPeer();
    Receive(pnode, Frames({Version()}));
    (void)Sent(pnode);
    Parse({"-datadir=" + (home / "data").string(), "-debug=net"});
    fDebugLogging = true;
    const std::string strLog = txbuild::LoggedBy(
        [&] { Receive(pnode, Frames({"@inv=15/" + HASH_A + ",0/" + HASH_A + ",-1/" + HASH_A})); });
    fDebugLogging = false;
    Parse({"-datadir=" + (home / "data").string()});
    EXPECT_NE(strLog.find("got inventory: unknown(15) " + HASH_A + "  have"), std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("unknown(0) "), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("FAILED"), std::string::npos) << strLog;
    EXPECT_EQ(GetWarnings("statusbar"), strBefore);
    EXPECT_EQ(GetWarnings("statusbar"), "");
    EXPECT_EQ(Score(pnode), 0);
    // Items of unknown or unserved types are never requested.
    EXPECT_TRUE(pnode->mapRequestSchedule.empty());
}

TEST_F(ProtocolTest, BadHeadersAndChecksumsAreSkippedAndControlCharactersEscaped)
{
    CNode* pnode = NewPeer();
    Receive(pnode, Frames({Version()}));
    (void)Sent(pnode);
    // A ping whose checksum is broken, followed by a good one: the good one is answered in the
    // same pass.
    std::vector<unsigned char> vBad = Frames({"ping:0500000000000000"});
    vBad[20] ^= 0xff;
    std::vector<unsigned char> vGood = Frames({"ping:0600000000000000"});
    vBad.insert(vBad.end(), vGood.begin(), vGood.end());
    const std::string strLog = txbuild::LoggedBy([&] { Receive(pnode, vBad); });
    EXPECT_NE(strLog.find("ProcessMessages(ping, 8 bytes) : CHECKSUM ERROR"), std::string::npos)
        << strLog;
    const auto vSent = Sent(pnode);
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(EncodeHex(vSent[0].second), "0600000000000000");

    EXPECT_EQ(SafeLogText("ok /x:1/"), "ok /x:1/");
    EXPECT_EQ(SafeLogText(std::string("a\nb\x01\\", 5)), "a\\x0ab\\x01\\x5c");
}

TEST_F(ProtocolTest, AShortPayloadIsLoggedAndNotCharged)
{
    CNode* pnode = NewPeer();
    Receive(pnode, Frames({Version()}));
    const std::string strLog =
        txbuild::LoggedBy([&] { Receive(pnode, Frames({"ping:01020304"})); });
    EXPECT_NE(strLog.find("normally caused by a message being shorter than its stated length"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("ProcessMessage(ping, 4 bytes) FAILED"), std::string::npos) << strLog;
    EXPECT_EQ(Score(pnode), 0);
    EXPECT_EQ(GetWarnings("statusbar"), "");
}

// Handlers that fail on their own commands, as a later handler's fault or a peer's crafted
// bytes could make them.
void ThrowingHandler(CNode*, const std::string& strCommand, CDataStream&)
{
    if (strCommand == "boom")
        throw std::runtime_error("handler fault");
    if (strCommand == "boomint")
        throw 7;
    if (strCommand == "boomio")
        throw std::ios_base::failure("odd stream state");
}

TEST_F(ProtocolTest, AnExceptionFromAPeersMessageIsLoggedWithoutTheNodeWideWarning)
{
    for (const char* pszCommand : {"boom", "boomint", "boomio"})
        ASSERT_TRUE(peerCommands.Register(pszCommand, &ThrowingHandler));
    CNode* pnode = NewPeer();
    Receive(pnode, Frames({Version()}));
    (void)Sent(pnode);
    struct Case
    {
        const char* pszCommand;
        const char* pszLogged;
    };
    const Case cases[] = {
        {"boom", "handler fault"},
        {"boomint", "UNKNOWN EXCEPTION"},
        {"boomio", "odd stream state"},
    };
    for (const Case& c : cases) {
        const std::string strLog =
            txbuild::LoggedBy([&] { Receive(pnode, Frames({std::string(c.pszCommand) + ":00"})); });
        EXPECT_NE(strLog.find(c.pszLogged), std::string::npos) << strLog;
        EXPECT_NE(strLog.find(std::string("ProcessMessage(") + c.pszCommand + ", 1 bytes) FAILED"),
                  std::string::npos)
            << strLog;
        EXPECT_EQ(GetWarnings("statusbar"), "") << c.pszCommand;
        EXPECT_EQ(Score(pnode), 0);
    }
    // The peer is still served afterwards.
    Receive(pnode, Frames({"ping:0900000000000000"}));
    EXPECT_TRUE(SentCommand(Sent(pnode), "pong"));
    for (const char* pszCommand : {"boom", "boomint", "boomio"})
        peerCommands.Unregister(pszCommand);
}

}  // namespace
