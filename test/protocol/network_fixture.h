// A protocol node whose network threads really run, on 127.0.0.1: a listening socket on a free
// port, the node's threads started with the given options and stopped in order, also when the
// test fails. The tests that talk to a second node in a child process build on it.
#pragma once

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <string>
#include <vector>

#include "net/connections.h"
#include "net/net.h"
#include "net/peer_test_util.h"
#include "platform/sockets.h"
#include "protocol/protocol_fixture.h"
#include "util/time.h"

class NetworkNodeTest : public ProtocolTest
{
protected:
    void StartNetwork(const std::vector<std::string>& vExtra)
    {
        std::vector<std::string> vArgs = {"-datadir=" + (home / "data").string(), "-dnsseed=0"};
        vArgs.insert(vArgs.end(), vExtra.begin(), vExtra.end());
        Parse(vArgs);
        fDiscoverLocal = false;
        nMaxPeerConnections = 125;
        strOwnSubVersion = "/Pelmora:2.1.5/";
        StartNode(threadGroup);
        fStarted = true;
    }
    // Binds a listening socket on a free port of 127.0.0.1 and gives the port.
    unsigned short Listen() { return peertest::ListenOnLocalPort(); }
    void StopNetwork()
    {
        if (!fStarted)
            return;
        fStarted = false;
        threadGroup.interrupt_all();
        threadGroup.join_all();
        (void)StopNode();
        CNetworkCleanup::Run();
        strOwnSubVersion.clear();
    }
    void TearDown() override
    {
        StopNetwork();
        ProtocolTest::TearDown();
    }

    // Whether pred came true within the time, asking every 20 ms.
    template <typename Pred>
    static bool WaitFor(Pred pred, int nTimeoutMs)
    {
        const int64_t nEnd = GetTimeMilliseconds() + nTimeoutMs;
        while (GetTimeMilliseconds() < nEnd) {
            if (pred())
                return true;
            SleepMilliseconds(20);
        }
        return pred();
    }

    boost::thread_group threadGroup;
    bool fStarted = false;
};
