// The GUI's peer tests' fixture: a clean network state, and real outbound connections on
// 127.0.0.1, each to a listener of its own, with the user agent and ping time a test gives and a
// chain-state record, all dropped afterwards.
#pragma once

#include "net/bans.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/peer_test_util.h"
#include "util/sync.h"
#include "validation/blockpeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qttest {

class LoopbackPeersTest : public peertest::NetworkStateTest
{
protected:
    void SetUp() override
    {
        NetworkStateTest::SetUp();
        ClearBanList();
        nMaxPeerConnections = 125;
    }
    // Subclasses free what watches the peers (models, windows) first.
    void TearDown() override
    {
        {
            LOCK(cs_main);
            for (int id : vChainStates)
                DropNodeChainState(id);
        }
        CNetworkCleanup::Run();
        ClearBanList();
        NetworkStateTest::TearDown();
    }

    // With fHandOver the network code owns the reference, as for the connection threads' peers,
    // so a closed connection is retired by the socket passes.
    CNode* Connect(const std::string& strSubVer, int64_t nPingUs, bool fHandOver = false)
    {
        const unsigned short port = peertest::ListenOnLocalPort();
        EXPECT_NE(port, 0);
        CNode* pnode = OpenPeerConnection(CPeerAddress(CService("127.0.0.1", port)), nullptr, true);
        EXPECT_NE(pnode, nullptr);
        if (!pnode)
            return nullptr;
        if (fHandOver)
            HandOverPeerReference(pnode);
        {
            LOCK(pnode->cs_subVersion);
            pnode->strPeerSubVersionSafe = strSubVer;
        }
        pnode->nPingRoundTripUs = nPingUs;
        {
            LOCK(cs_main);
            InitNodeChainState(pnode->id, pnode->strAddressName);
        }
        vChainStates.push_back(pnode->id);
        return pnode;
    }
    // By id: a node freed when it left may give its memory to one accepted later.
    static bool Listed(int nodeId)
    {
        LOCK(cs_vNodes);
        return std::any_of(vNodes.begin(), vNodes.end(),
                           [nodeId](const CNode* pnode) { return pnode->id == nodeId; });
    }

private:
    std::vector<int> vChainStates;
};

}  // namespace qttest
