// The peer-command registry: each command has one owner and the chain's own commands have none
// but the chain; a registered command from a peer reaches its owner with the payload from its
// start, and one nobody owns is dropped with nothing logged beyond its "received:" line.
#include "protocol/peercommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol_fixture.h"

namespace {

struct CRecordedCommand
{
    std::string strCommand;
    std::string strPayloadHex;
};

// Records what it is handed.
struct CRecordingOwner
{
    std::vector<CRecordedCommand> vSeen;
    PeerCommandHandler Handler()
    {
        return [this](CNode*, const std::string& strCommand, CDataStream& vRecv) {
            vSeen.push_back({strCommand, EncodeHex(vRecv.begin(), vRecv.end())});
        };
    }
};

TEST(PeerCommandRegistryTest, EachCommandHasOneOwner)
{
    CPeerCommandRegistry registry;
    CRecordingOwner first, second;
    const struct
    {
        const char* pszCommand;
        CRecordingOwner* powner;
        bool fTaken;
    } cases[] = {
        {"dsee", &first, true},     {"dsee", &second, false}, {"spork", &second, true},
        {"version", &first, false}, {"block", &first, false}, {"alert", &first, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry.Register(c.pszCommand, c.powner->Handler()), c.fTaken) << c.pszCommand;
    EXPECT_FALSE(registry.Register("mnw", PeerCommandHandler()));

    CDataStream vRecv(std::vector<unsigned char>{0x01, 0x02}, SerTypeNetwork, ProtocolVersion);
    EXPECT_TRUE(registry.Dispatch(nullptr, "dsee", vRecv));
    EXPECT_TRUE(registry.Dispatch(nullptr, "spork", vRecv));
    EXPECT_FALSE(registry.Dispatch(nullptr, "version", vRecv));
    EXPECT_FALSE(registry.Dispatch(nullptr, "unknown", vRecv));
    ASSERT_EQ(first.vSeen.size(), 1u);
    EXPECT_EQ(first.vSeen[0].strCommand, "dsee");
    ASSERT_EQ(second.vSeen.size(), 1u);
    EXPECT_EQ(second.vSeen[0].strCommand, "spork");

    registry.Unregister("dsee");
    EXPECT_FALSE(registry.Dispatch(nullptr, "dsee", vRecv));
    EXPECT_TRUE(registry.Register("dsee", second.Handler()));
}

TEST_F(ProtocolTest, ARegisteredCommandReachesItsOwnerAndAnUnknownOneIsDropped)
{
    CRecordingOwner owner;
    ASSERT_TRUE(peerCommands.Register("mnw", owner.Handler()));
    CNode* pnode = NewPeer();
    Receive(pnode, Frames({Version()}));
    (void)Sent(pnode);

    Receive(pnode, Frames({"mnw:0a0b0c"}));
    ASSERT_EQ(owner.vSeen.size(), 1u);
    EXPECT_EQ(owner.vSeen[0].strCommand, "mnw");
    EXPECT_EQ(owner.vSeen[0].strPayloadHex, "0a0b0c");

    const std::string strLog = txbuild::LoggedBy([&] { Receive(pnode, Frames({"nosuch:00"})); });
    EXPECT_EQ(strLog, "");
    EXPECT_TRUE(Sent(pnode).empty());
    EXPECT_EQ(Score(pnode), 0);
    EXPECT_EQ(owner.vSeen.size(), 1u);
    peerCommands.Unregister("mnw");
}

}  // namespace
