// The network threads run in this process on 127.0.0.1 against the scripted peer
// (test/net/scripted_peer.py, written from the wire layout alone) and against a second node
// instance in a child process. The message handlers are the small stand-ins of
// peer_test_handlers.h, since the chain protocol is not connected here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/connections.h"
#include "net/net.h"
#include "net/peer_test_handlers.h"
#include "net/peer_test_util.h"
#include "support/child_process.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "util/options.h"
#include "util/time.h"

namespace {

using peertest::State;
using testtools::ChildProcess;

// Each entry of /proc/self/task is one live thread of this process, the calling one included.
size_t CountThreads()
{
    size_t n = 0;
    for (boost::filesystem::directory_iterator it("/proc/self/task"), end; it != end; ++it)
        n++;
    return n;
}

// The thread sanitizer starts a helper thread of its own once threads exist.
#if defined(__SANITIZE_THREAD__)
constexpr size_t SANITIZER_THREADS = 1;
#else
constexpr size_t SANITIZER_THREADS = 0;
#endif

// Declared ahead of its definition because NoThreadLeft needs it first.
std::multiset<std::string> ThreadNames();

// After a stop: no network thread is left, and no thread beyond those there were before.
bool NoThreadLeft(size_t nThreadsBefore)
{
    // The names are checked as well as the count: a network thread left over could hide in the
    // count if some unrelated thread had ended meanwhile. "Pelmora-" is 8 characters long, hence
    // the 8.
    for (const std::string& name : ThreadNames())
        if (name.compare(0, 8, "Pelmora-") == 0)
            return false;
    return CountThreads() <= nThreadsBefore + SANITIZER_THREADS;
}

// One node instance in this process: the options of the runs, a listening socket on a
// free port of 127.0.0.1, the network threads, and their orderly stop.
class RunningNode
{
public:
    // Works on process-wide state (options, chain parameters, node list, clock), so only one
    // instance may run in a process at a time. Options are parsed before the resets and the start,
    // and the constructor returns with the socket listening and the threads started.
    explicit RunningNode(const boost::filesystem::path& dataDir,
                         const std::vector<std::string>& vExtraArgs = {})
    {
        boost::filesystem::create_directories(dataDir);
        std::vector<std::string> vArgs = {"pelmora-test", "-datadir=" + dataDir.string(),
                                          "-dnsseed=0", "-listen=1"};
        vArgs.insert(vArgs.end(), vExtraArgs.begin(), vExtraArgs.end());
        // These pointers lead into the strings of vArgs, so they are collected only after the
        // extra arguments are in; a later insertion could move the strings and leave the pointers
        // dangling.
        std::vector<const char*> argv;
        for (const std::string& s : vArgs)
            argv.push_back(s.c_str());
        ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        ClearDataDirCache();
        SelectChainParams(NETWORK_MAIN);
        ResetNetworkStateForTests();
        peertest::ResetState();
        fDiscoverLocal = false;  // no host-name lookup: nothing leaves this machine
        nMaxPeerConnections = 125;
        strOwnSubVersion = "/Pelmora:2.1.5/";
        peertest::ConnectTestHandlers();
        // Counted before StartNode, so that the network threads are not part of the number
        // NoThreadLeft compares with.
        nThreadsBefore = CountThreads();

        port = peertest::ListenOnLocalPort();
        StartNode(threadGroup);
    }
    ~RunningNode() { Stop(); }

    // The threads are interrupted and joined before StopNode and the cleanup run, so none of them
    // still uses the state being torn down. Tests may call this themselves; fStopped turns the
    // destructor's later call into a no-op.
    void Stop()
    {
        if (fStopped)
            return;
        fStopped = true;
        threadGroup.interrupt_all();
        threadGroup.join_all();
        StopNode();
        CNetworkCleanup::Run();
        peertest::DisconnectTestHandlers();
        strOwnSubVersion.clear();
        OverrideClockTime(0);
    }

    size_t nThreadsBefore = 0;
    unsigned short port = 0;

private:
    boost::thread_group threadGroup;
    bool fStopped = false;
};

// The first node for which the test holds, waited for up to 20 s.
template <typename Pred>
bool WaitForNode(Pred pred, int nTimeoutMs = 20000)
{
    // The predicate runs with cs_vNodes held, so a lock it takes on a node always comes second.
    // The node pointer should not be kept after the call, since the network threads may remove the
    // node. An empty list counts as no match, and the result is false once the time is up.
    const int64_t nEnd = GetTimeMilliseconds() + nTimeoutMs;
    while (GetTimeMilliseconds() < nEnd) {
        {
            // Held for one pass only and released before the sleep; otherwise the network threads
            // could not add or remove the nodes being waited for.
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes)
                if (pred(pnode))
                    return true;
        }
        SleepMilliseconds(20);
    }
    return false;
}

// The names the system holds for this process's threads.
std::multiset<std::string> ThreadNames()
{
    // A multiset, so that a name carried by two threads shows up as a count of 2. A thread that
    // ends between the listing and the opening of its file is entered with an empty name.
    std::multiset<std::string> names;
    for (boost::filesystem::directory_iterator it("/proc/self/task"), end; it != end; ++it) {
        std::ifstream in((it->path() / "comm").string());
        std::string name;
        std::getline(in, name);
        names.insert(name);
    }
    return names;
}

// The nice value of this process's thread with the given name, or -100 when there is none.
int NiceOfThread(const std::string& strName)
{
    for (boost::filesystem::directory_iterator it("/proc/self/task"), end; it != end; ++it) {
        std::ifstream comm((it->path() / "comm").string());
        std::string name;
        std::getline(comm, name);
        if (name != strName)
            continue;
        std::ifstream statFile((it->path() / "stat").string());
        std::string stat((std::istreambuf_iterator<char>(statFile)),
                         std::istreambuf_iterator<char>());
        // The thread name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted from the last ')'. For "12 (Pelmora-net) S 1" the +2 steps over the
        // parenthesis and the space, and the text read starts with "S", field 3.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        // After the name: state is field 3; nice is field 19.
        for (int i = 3; i <= 19 && fields >> field; i++) {
        }
        return std::stoi(field);
    }
    // Nice values run from -20 to 19, so -100 cannot be mistaken for one.
    return -100;
}

// Takes cs_vNodes itself, for callers that do not hold it.
size_t NodeCount()
{
    LOCK(cs_vNodes);
    return vNodes.size();
}

class NetworkThreadsTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the next line builds on its home directory.
        ScratchHomeTest::SetUp();
        dataDir = home / "node";
    }
    void TearDown() override
    {
        OverrideClockTime(0);
        ScratchHomeTest::TearDown();
    }

    // The capture file is named after the scenario and remembered in capture, so CapturedBytes
    // reads that of the peer started last. The caller owns the process.
    std::unique_ptr<ChildProcess> StartPeer(unsigned short port, const std::string& scenario)
    {
        capture = (home / ("capture-" + scenario)).string();
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", peertest::ScriptedPeerPath(), "peer",
                                     std::to_string(port), scenario, capture});
    }

    // Decodes the hex text the peer wrote. Meant to be called after the peer has ended, as the
    // handshake test does after Wait(), since a file still being written may give only part of the
    // bytes.
    std::vector<unsigned char> CapturedBytes()
    {
        std::ifstream in(capture);
        std::string hex((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return DecodeHex(hex);
    }

    boost::filesystem::path dataDir;
    std::string capture;
};

}  // namespace

TEST_F(NetworkThreadsTest, HandshakeAndPingsWithTheScriptedPeer)
{
    RunningNode node(dataDir);
    auto peer = StartPeer(node.port, "handshake");
    // Each call returns the next line starting with the given text, so two calls with the same
    // "recv" also check the order: version first, then verack.
    EXPECT_EQ(peer->WaitForLine("recv"), "recv version") << peer->Transcript();
    EXPECT_EQ(peer->WaitForLine("recv"), "recv verack") << peer->Transcript();
    EXPECT_EQ(peer->WaitForLine("HANDSHAKE"), "HANDSHAKE");
    EXPECT_EQ(peer->WaitForLine("PONG 3").substr(0, 6), "PONG 3") << peer->Transcript();
    EXPECT_EQ(peer->WaitForLine("DONE"), "DONE nonce=000000000badc0de") << peer->Transcript();
    EXPECT_EQ(peer->Wait(), 0);
    EXPECT_EQ(State().nVersions, 1);
    EXPECT_EQ(State().nVeracks, 1);
    EXPECT_GE(State().nPongs, 3);
    EXPECT_EQ(State().nBadFrames, 0);

    // What the node sent, dissected by the scripted peer's decoder.
    const auto lines = peertest::DecodeIndependently(CapturedBytes());
    // The least possible count: version, verack, three pings and the closing "rest" line make 6.
    ASSERT_GE(lines.size(), 6u);
    // find() == 0 tests for a prefix. The text stops at "time=" because the value after it changes
    // from run to run.
    EXPECT_EQ(lines[0].find("start=c8e1d5ec cmd=version len=100 checksum=ok version=95605 "
                            "services=1 time="),
              0u)
        << lines[0];
    // The peer's loopback address is not routable, so the node names no receiver.
    EXPECT_NE(lines[0].find(" recv=0.0.0.0:0/1 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" from=0.0.0.0:0/0 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" subver=/Pelmora:2.1.5/ height=-1 trailing=0"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "start=c8e1d5ec cmd=verack len=0 checksum=ok");
    size_t nPings = 0;
    // Starts behind version and verack and stops before the last line, which is the decoder's
    // "rest". The pong may fall anywhere among the pings, so it is skipped wherever it turns up,
    // and the ping nonces are left open.
    for (size_t i = 2; i + 1 < lines.size(); i++) {
        if (lines[i] == "start=c8e1d5ec cmd=pong len=8 checksum=ok nonce=000000000badc0de")
            continue;
        EXPECT_EQ(lines[i].find("start=c8e1d5ec cmd=ping len=8 checksum=ok nonce="), 0u)
            << lines[i];
        nPings++;
    }
    EXPECT_GE(nPings, 3u);
    // No bytes are left over after the last whole message.
    EXPECT_EQ(lines.back(), "rest=0");
}

TEST_F(NetworkThreadsTest, ThreadsCarryTheirNamesCutToFifteenCharacters)
{
    RunningNode node(dataDir);
    // Linux keeps at most 15 characters of a thread name; "Pelmora-opencon" uses all of them. Both
    // multisets are sorted, as std::includes requires.
    const std::multiset<std::string> expected = {"Pelmora-net", "Pelmora-addcon", "Pelmora-opencon",
                                                 "Pelmora-msghand", "Pelmora-dumpadd"};
    std::multiset<std::string> names;
    // Threads name themselves some time after they start, so this polls for about 2 s. If the
    // names never become complete, the loop simply ends and the checks below report which one is
    // missing.
    for (int i = 0; i < 100; i++) {
        names = ThreadNames();
        // The message thread lowers its priority right after it took its name.
        if (std::includes(names.begin(), names.end(), expected.begin(), expected.end()) &&
            NiceOfThread("Pelmora-msghand") != NiceOfThread("Pelmora-net"))
            break;
        SleepMilliseconds(20);
    }
    for (const std::string& name : expected)
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(names.count("Pelmora-dnsseed"), 0u) << "-dnsseed=0 starts no seeding thread";
    // A higher nice value means a lower priority, so one more is one step below the socket thread.
    EXPECT_EQ(NiceOfThread("Pelmora-msghand"), NiceOfThread("Pelmora-net") + 1)
        << "the message thread runs below normal priority";
}

TEST_F(NetworkThreadsTest, APeerThatNeverSpeaksIsDroppedAfterTheFirstMinute)
{
    RunningNode node(dataDir);
    auto peer = StartPeer(node.port, "mute");
    EXPECT_EQ(peer->WaitForLine("CONNECTED"), "CONNECTED");
    // CONNECTED tells only of the peer's side. The node must have taken the connection into vNodes
    // before the clock is moved, or its age would be counted from the later time.
    ASSERT_TRUE(WaitForNode([](CNode* pnode) { return pnode->fIncoming; }));
    EXPECT_EQ(peer->WaitForLine("CLOSED", 1000), "") << "not before the minute is up";
    // Moving the clock by 61 s stands in for waiting out the minute.
    OverrideClockTime(GetUnixTime() + 61);
    EXPECT_EQ(peer->WaitForLine("CLOSED").substr(0, 6), "CLOSED") << peer->Transcript();
    // The predicate holds for no node, so WaitForNode only spends its 300 ms here and returns
    // false. That gives the node time to remove the dropped peer before NodeCount is read.
    EXPECT_TRUE(WaitForNode([](CNode*) { return false; }, 300) || NodeCount() == 0);
}

TEST_F(NetworkThreadsTest, APeerThatGoesSilentIsDroppedAfterTheInactivityLimit)
{
    RunningNode node(dataDir);
    auto peer = StartPeer(node.port, "silent");
    EXPECT_EQ(peer->WaitForLine("HANDSHAKE"), "HANDSHAKE") << peer->Transcript();
    // Its last bytes (the verack) have been read once the handler saw them.
    ASSERT_TRUE(WaitForNode([](CNode*) { return State().nVeracks == 1; }));
    OverrideClockTime(GetUnixTime() + 5000);
    EXPECT_EQ(peer->WaitForLine("CLOSED", 1500), "") << "still within the limit";
    // GetUnixTime already includes the first shift of 5000 s, so only 401 s are added here: 5401 s
    // in all since the handshake.
    OverrideClockTime(GetUnixTime() + 5401 - 5000);
    EXPECT_EQ(peer->WaitForLine("CLOSED").substr(0, 6), "CLOSED") << peer->Transcript();
}

TEST_F(NetworkThreadsTest, AnOversizePayloadDisconnects)
{
    RunningNode node(dataDir);
    auto peer = StartPeer(node.port, "oversize");
    // The clock is not moved here, so a close within 5 s cannot come from the time limits tested
    // above; the payload size has to be the cause.
    EXPECT_EQ(peer->WaitForLine("CLOSED", 5000).substr(0, 6), "CLOSED") << peer->Transcript();
}

TEST_F(NetworkThreadsTest, AMessageLargerThanTheReceiveBufferStillArrives)
{
    RunningNode node(dataDir);
    auto peer = StartPeer(node.port, "big");
    EXPECT_EQ(peer->WaitForLine("PONG"), "PONG nonce=1122334455667788") << peer->Transcript();
    EXPECT_EQ(State().nLargestPayload, 6000000u);
    EXPECT_EQ(State().nBadFrames, 0);
}

TEST_F(NetworkThreadsTest, AFloodingPeerIsHeldToTheReceiveLimit)
{
    RunningNode node(dataDir, {"-maxreceivebuffer=200"});
    // Set after the node is built, because its constructor calls peertest::ResetState, and before
    // the peer starts, so that no junk message is consumed.
    State().fHoldJunk = true;  // the consumer falls behind: nothing leaves the queue
    auto peer = StartPeer(node.port, "flood");
    const std::string line = peer->WaitForLine("HELD BACK", 30000);
    ASSERT_EQ(line.substr(0, 9), "HELD BACK") << peer->Transcript();
    unsigned int nQueued = 0;
    // The predicate accepts the first node it is given and serves only to read its size, with
    // cs_vNodes held first and cs_vRecvMsg second.
    ASSERT_TRUE(WaitForNode([&](CNode* pnode) {
        LOCK(pnode->cs_vRecvMsg);
        nQueued = pnode->TotalReceiveSize();
        return true;
    }));
    // Reading stops once complete messages pass the limit; one read may go beyond it.
    EXPECT_GT(nQueued, 200000u);
    // The option counts in units of 1000 bytes, so 200 gives a limit of 200000. Added to it are
    // one read of 65536 bytes and 2048 bytes of slack, 267584 in all.
    EXPECT_LE(nQueued, 200000u + 65536u + 2 * 1024u);
    EXPECT_EQ(NodeCount(), 1u) << "held back, not dropped";
    peer->WriteLine("done");
}

// The second node instance of TwoInstancesConnect, run by the test binary in a child process.
TEST(NetworkChildNode, Run)
{
    // TwoInstancesConnect sets both variables for its child. In an ordinary run of the test binary
    // they are missing and the test is skipped.
    const char* pszConnect = std::getenv("PELMORA_CHILD_CONNECT");
    const char* pszDataDir = std::getenv("PELMORA_CHILD_DATADIR");
    if (!pszConnect || !pszDataDir)
        GTEST_SKIP() << "runs only as the child of NetworkThreadsTest.TwoInstancesConnect";
    size_t nThreadsBefore;
    {
        RunningNode node(pszDataDir, {std::string("-connect=") + pszConnect});
        nThreadsBefore = node.nThreadsBefore;
        ASSERT_TRUE(WaitForNode([](CNode* pnode) {
            return !pnode->fIncoming && pnode->fHandshakeDone && State().nVeracks > 0;
        }));
        // std::endl flushes the line, which the parent waits for. The child then blocks on its
        // input, so the connection stays up while the parent looks at its own side of it.
        std::cout << "CHILD HANDSHAKE" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        node.Stop();
    }
    // Printed after the node object is gone. The parent compares the whole line, in which the bool
    // appears as 1 or 0.
    std::cout << "CHILD STOPPED peers.dat="
              << boost::filesystem::exists(boost::filesystem::path(pszDataDir) / "peers.dat")
              << " threads=" << (NoThreadLeft(nThreadsBefore) ? "none left" : "left") << std::endl;
}

TEST_F(NetworkThreadsTest, TwoInstancesConnectAndStopCleanly)
{
    size_t nThreadsBefore;
    {
        RunningNode node(dataDir);
        nThreadsBefore = node.nThreadsBefore;
        // readlink writes no terminating zero. The zeroed array and the size reduced by one
        // guarantee that exe ends with one.
        char exe[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
        const std::string strChildDir = (home / "child").string();
        // The same binary runs again with a filter that selects the child test alone. A separate
        // process is needed because the node's state is global to a process.
        ChildProcess child({exe, "--gtest_filter=NetworkChildNode.Run"},
                           {"PELMORA_CHILD_CONNECT=127.0.0.1:" + std::to_string(node.port),
                            "PELMORA_CHILD_DATADIR=" + strChildDir});
        ASSERT_EQ(child.WaitForLine("CHILD HANDSHAKE", 30000), "CHILD HANDSHAKE")
            << child.Transcript();
        // The child has finished its handshake, but this side may lag a moment, so it is waited
        // for too. It must happen before "stop" is written, since the child then closes the
        // connection.
        EXPECT_TRUE(WaitForNode([](CNode* pnode) {
            LOCK(pnode->cs_subVersion);
            return pnode->fIncoming && pnode->fHandshakeDone &&
                   pnode->strPeerSubVersion == "/Pelmora:2.1.5/";
        }));
        child.WriteLine("stop");
        EXPECT_EQ(child.WaitForLine("CHILD STOPPED"), "CHILD STOPPED peers.dat=1 threads=none left")
            << child.Transcript();
        EXPECT_EQ(child.Wait(), 0) << child.Transcript();
        // Stopped explicitly, because the file check on the next line needs a completed stop while
        // dataDir's node is still in scope.
        node.Stop();
        EXPECT_TRUE(boost::filesystem::exists(dataDir / "peers.dat"));
    }
    EXPECT_TRUE(NoThreadLeft(nThreadsBefore));
    LOCK(cs_vNodes);
    EXPECT_TRUE(vNodes.empty());
    EXPECT_TRUE(vListenSockets.empty());
}
