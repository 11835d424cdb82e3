// The node signal set: empty until handlers are connected, one answer per signal after, and one
// set-up and one tear-down per node.
#include "net/netsignals.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/node.h"
#include "net/peer_test_util.h"

namespace {

// InitState and DropState are plain functions without a state of their own, so they record into
// these two vectors. The vectors outlive each test, which is why SetUp empties them.
std::vector<int> vInitIds;
std::vector<int> vDropIds;

int BestHeight()
{
    return 42;
}
bool ProcessFalse(CNode*)
{
    return false;
}
bool SendTrue(CNode*, bool)
{
    return true;
}
void InitState(int nodeId, const CNode*)
{
    vInitIds.push_back(nodeId);
}
void DropState(int nodeId)
{
    vDropIds.push_back(nodeId);
}

// The way the chain code will connect and disconnect its five handlers.
void ConnectAll(CNodeSignalSet& signals)
{
    // Named functions are connected rather than lambdas because DisconnectAll has to name the same
    // function again for the signal to find its slot.
    signals.QueryBestHeight.connect(&BestHeight);
    signals.ProcessMessages.connect(&ProcessFalse);
    signals.SendPeriodicMessages.connect(&SendTrue);
    signals.InitNodeChainState.connect(&InitState);
    signals.DropNodeChainState.connect(&DropState);
}
void DisconnectAll(CNodeSignalSet& signals)
{
    signals.QueryBestHeight.disconnect(&BestHeight);
    signals.ProcessMessages.disconnect(&ProcessFalse);
    signals.SendPeriodicMessages.disconnect(&SendTrue);
    signals.InitNodeChainState.disconnect(&InitState);
    signals.DropNodeChainState.disconnect(&DropState);
}

class NodeSignalsTest : public peertest::NetworkStateTest
{
protected:
    void SetUp() override
    {
        NetworkStateTest::SetUp();
        vInitIds.clear();
        vDropIds.clear();
    }
};

// Holds only while no handler is connected and no id was recorded earlier in the test. The first
// three checks ask whether there is an answer at all, not what it says. The last two signals would
// add the id 1 to the vectors if InitState or DropState were still connected.
void ExpectEmpty(CNodeSignalSet& signals)
{
    EXPECT_FALSE(signals.QueryBestHeight());
    EXPECT_FALSE(signals.ProcessMessages(nullptr));
    EXPECT_FALSE(signals.SendPeriodicMessages(nullptr, true));
    signals.InitNodeChainState(1, nullptr);
    signals.DropNodeChainState(1);
    EXPECT_TRUE(vInitIds.empty());
    EXPECT_TRUE(vDropIds.empty());
}

}  // namespace

TEST_F(NodeSignalsTest, OneProcessWideSetEmptyUntilConnected)
{
    CNodeSignalSet& signals = GetNodeSignals();
    EXPECT_EQ(&signals, &GetNodeSignals());
    ExpectEmpty(signals);
}

TEST_F(NodeSignalsTest, ConnectedHandlersAnswer)
{
    CNodeSignalSet& signals = GetNodeSignals();
    ConnectAll(signals);
    EXPECT_EQ(signals.QueryBestHeight().value(), 42);
    // ProcessFalse answers false, so two checks are needed: the first shows that an answer came,
    // the dereferenced one shows its value. Testing the returned object alone would not tell "no
    // handler" from "handler said false".
    ASSERT_TRUE(signals.ProcessMessages(nullptr));
    EXPECT_FALSE(*signals.ProcessMessages(nullptr));
    ASSERT_TRUE(signals.SendPeriodicMessages(nullptr, false));
    EXPECT_TRUE(*signals.SendPeriodicMessages(nullptr, false));
    EXPECT_EQ(signals.ProcessMessages.num_slots(), 1u);
    DisconnectAll(signals);
    ExpectEmpty(signals);
}

TEST_F(NodeSignalsTest, DisconnectingTwiceOrFirstLeavesThemEmpty)
{
    CNodeSignalSet& signals = GetNodeSignals();
    DisconnectAll(signals);
    ExpectEmpty(signals);
    ConnectAll(signals);
    ConnectAll(signals);  // every connection of a handler goes at once
    DisconnectAll(signals);
    DisconnectAll(signals);
    ExpectEmpty(signals);
}

TEST_F(NodeSignalsTest, EachNodeIsSetUpAndTornDownOnce)
{
    CNodeSignalSet& signals = GetNodeSignals();
    ConnectAll(signals);
    // Declared outside the block because the id is compared once more after the node is gone.
    int nId;
    {
        // The constructor must fire the set-up signal at once; the tear-down may come only when
        // the block ends and the node is destroyed.
        CNode node(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1", 1)), "", true);
        nId = node.id;
        EXPECT_EQ(vInitIds, std::vector<int>{nId});
        EXPECT_TRUE(vDropIds.empty());
    }
    EXPECT_EQ(vDropIds, std::vector<int>{nId});
    DisconnectAll(signals);
    {
        CNode node(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1", 1)), "", true);
    }
    // The second node lived and died with no handler connected, so both counts stay at 1.
    EXPECT_EQ(vInitIds.size(), 1u);
    EXPECT_EQ(vDropIds.size(), 1u);
}
