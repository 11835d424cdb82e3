// Helpers for the peer tests: socket pairs standing in for connections, the scripted peer
// (test/net/scripted_peer.py) as an independent decoder, and a clean network state per test.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "chain/chainparams.h"
#include "net/connections.h"
#include "net/net.h"
#include "platform/sockets.h"
#include "support/command.h"
#include "testonly/testresets.h"
#include "util/strencodings.h"

namespace peertest {

inline std::string ScriptedPeerPath()
{
    return std::string(PELMORA_SOURCE_DIR) + "/test/net/scripted_peer.py";
}

// The scripted peer's reading of a byte stream, one line per message, "rest=N" last.
inline std::vector<std::string> DecodeIndependently(const std::vector<unsigned char>& bytes)
{
    char path[] = "/tmp/pelmora-peer-bytes-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    const std::string hex = EncodeHex(bytes);
    EXPECT_EQ(write(fd, hex.data(), hex.size()), static_cast<ssize_t>(hex.size()));
    close(fd);
    bool ok = false;
    const std::string out =
        testtools::RunCommand("/usr/bin/python3 " + ScriptedPeerPath() + " decode < " + path, ok);
    unlink(path);
    EXPECT_TRUE(ok) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A connected pair of stream sockets; [0] goes to a node, [1] stays with the test.
struct SocketPair
{
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair()
    {
        if (fds[1] >= 0)
            close(fds[1]);
    }
    // Everything written to the other end so far.
    std::vector<unsigned char> Drain()
    {
        std::vector<unsigned char> out;
        unsigned char buf[65536];
        while (true) {
            const ssize_t n = recv(fds[1], buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
};

// Binds a listening socket of the node's own on a free port of 127.0.0.1 and gives the port; 0
// once the failure is reported to the running test.
inline unsigned short ListenOnLocalPort()
{
    std::string strError;
    if (!BindListenSocket(CService("127.0.0.1", 0), strError)) {
        ADD_FAILURE() << strError;
        return 0;
    }
    struct sockaddr_storage addr;
    socklen_t len = sizeof(addr);
    CService bound;
    if (!GetSocketLocalAddress(vListenSockets.back(), reinterpret_cast<struct sockaddr*>(&addr),
                               &len) ||
        !bound.FromSockAddr(reinterpret_cast<struct sockaddr*>(&addr))) {
        ADD_FAILURE() << "the bound listening socket has no readable address";
        return 0;
    }
    return bound.GetPort();
}

// An empty registry, no local addresses, the main network, and the handlers gone, before and
// after each test.
class NetworkStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectChainParams(NETWORK_MAIN);
        ClearNodes();
        ResetNetworkStateForTests();
        ResetRequestSpacingForTests();
    }
    void TearDown() override
    {
        ClearNodes();
        ResetNetworkStateForTests();
        GetNodeSignals().ProcessMessages.disconnect_all_slots();
        GetNodeSignals().SendPeriodicMessages.disconnect_all_slots();
        GetNodeSignals().InitNodeChainState.disconnect_all_slots();
        GetNodeSignals().DropNodeChainState.disconnect_all_slots();
        GetNodeSignals().QueryBestHeight.disconnect_all_slots();
    }
    static void ClearNodes()
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            delete pnode;
        vNodes.clear();
    }
};

}  // namespace peertest
