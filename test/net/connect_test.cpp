// Outgoing connections: direct with a time-out, through scripted SOCKS4 and SOCKS5 proxies, and
// through a real SOCKS5 proxy process, all on 127.0.0.1.
#include "net/netbase.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net_test_sockets.h"
#include "util/options.h"

using namespace nettest;

namespace {

// The program's command line without the program name.
void Parse(const std::vector<std::string>& vArgs)
{
    // The array borrows the characters of vArgs, which outlives the call. The first entry fills
    // the place of the program name, so the options start at index 1.
    std::vector<const char*> argv{"pelmora-test"};
    for (const std::string& str : vArgs)
        argv.push_back(str.c_str());
    ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// wait.
int64_t ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// Takes ints so that values such as 0xff can be listed without a narrowing error, and keeps zero
// bytes, at which a string literal would be cut off.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string str;
    for (int b : bytes)
        str.push_back(static_cast<char>(b));
    return str;
}

// High byte first, as both SOCKS versions send it: 20000 is 0x4e20 and gives 4e 20.
std::string PortBytes(int nPort)
{
    return Bytes({(nPort >> 8) & 0xff, nPort & 0xff});
}

// One turn of a scripted proxy: read this many bytes, then write these pieces one by one.
struct ProxyTurn
{
    // The turn waits until this many bytes have come, however the client splits them.
    size_t nRead;
    // May be empty; the turn then reads and answers nothing.
    std::vector<std::string> vPieces;
};

// A proxy that follows its script and then holds the connection open, saying nothing more; it
// keeps what the client sent.
class ScriptedProxy
{
public:
    // With fCloseAfter the connection ends after the last turn, so a client still waiting for
    // bytes meets a close instead of silence.
    explicit ScriptedProxy(std::vector<ProxyTurn> vTurnsIn, bool fCloseAfter = false)
        : vTurns(std::move(vTurnsIn)),
          fCloseAtEnd(fCloseAfter),
          server([this](SOCKET hSocket, const std::atomic<bool>& fStop) { Serve(hSocket, fStop); })
    {
    }
    int Port() const { return server.Port(); }
    std::string Received()
    {
        // The server's thread appends while the test reads, so a copy is taken under the lock.
        std::lock_guard<std::mutex> guard(mutex);
        return strReceived;
    }
    // The client closed its end before the script or after it.
    bool SawClose() const { return fSawClose; }

private:
    // Runs on the server's thread. It plays the turns in order, and a short read or a failed send
    // ends the script early. After the last turn it either returns or goes on collecting bytes
    // until the client closes or the server stops.
    void Serve(SOCKET hSocket, const std::atomic<bool>& fStop)
    {
        for (const ProxyTurn& turn : vTurns) {
            const std::string str = ReadSome(hSocket, turn.nRead, 3000);
            {
                // Stored before the length is checked, so the bytes of an incomplete request can
                // be seen by the test as well.
                std::lock_guard<std::mutex> guard(mutex);
                strReceived += str;
            }
            if (str.size() < turn.nRead) {
                fSawClose = true;  // the client gave up (or the script waited in vain)
                return;
            }
            for (const std::string& strPiece : turn.vPieces) {
                if (SendOnSocket(hSocket, strPiece.data(), strPiece.size()) !=
                    static_cast<ssize_t>(strPiece.size()))
                    return;
                // Separate the pieces so that they arrive in separate reads.
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        }
        if (fCloseAtEnd)
            return;
        // Waits in slices of 20 ms, so that a stop request is noticed soon even when the client
        // stays silent.
        while (!fStop) {
            if (WaitForSocket(hSocket, false, 20) != 1)
                continue;
            char c;
            const ssize_t n = ReceiveFromSocket(hSocket, &c, 1);
            // Zero bytes means that the client closed in the regular way. A negative result also
            // ends the loop but is not counted as a close.
            if (n == 0) {
                fSawClose = true;
                return;
            }
            if (n < 0)
                return;
            std::lock_guard<std::mutex> guard(mutex);
            strReceived.push_back(c);
        }
    }

    std::vector<ProxyTurn> vTurns;
    bool fCloseAtEnd;
    std::mutex mutex;
    std::string strReceived;
    // Set by the server's thread and polled by the test without the mutex, hence atomic.
    std::atomic<bool> fSawClose{false};
    // Declared last on purpose: members are built in order of declaration, so all that Serve uses
    // exists before a connection can reach it. On destruction the server goes first, while those
    // members are still alive.
    LoopbackServer server;
};

// The proxy settings are process-wide, so they are cleared on both sides of a test; a leftover
// entry would send the next test's direct connections through a dead proxy.
class ConnectTest : public ::testing::Test
{
protected:
    void SetUp() override { ClearProxies(); }
    void TearDown() override { ClearProxies(); }

    // Version 0 removes an entry. The name proxy is kept apart from the table of network kinds and
    // needs a call of its own.
    static void ClearProxies()
    {
        for (int n = 0; n < NET_MAX; ++n)
            EXPECT_TRUE(ConfigureProxy(static_cast<NetworkKind>(n), CService(), 0));
        EXPECT_TRUE(ConfigureNameProxy(CService(), 0));
    }

    static CService Loopback(int nPort)
    {
        return CService(CNetAddr("127.0.0.1"), static_cast<unsigned short>(nPort));
    }

    // Sends a text over the connection and expects it back from the echo server.
    static void ExpectEcho(SOCKET hSocket, const std::string& str)
    {
        // An ASSERT here returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_EQ(SendOnSocket(hSocket, str.data(), str.size()), static_cast<ssize_t>(str.size()));
        EXPECT_EQ(ReadSome(hSocket, str.size(), 3000), str);
    }
};

// Blocking mode is a file status flag and close-on-exec a descriptor flag, so two queries are
// needed. A failed fcntl gives -1, which has the O_NONBLOCK bit set, so a bad socket comes out as
// false.
bool IsBlockingCloseOnExec(SOCKET hSocket)
{
    return (::fcntl(hSocket, F_GETFL) & O_NONBLOCK) == 0 &&
           (::fcntl(hSocket, F_GETFD) & FD_CLOEXEC) != 0;
}

}  // namespace

// Takes the three ways to connect in turn. Each socket must carry data both ways before it is
// closed and its variable used again.
TEST_F(ConnectTest, DirectConnectGivesABlockingCloseOnExecSocket)
{
    LoopbackServer echo(EchoHandler);
    SOCKET hSocket = INVALID_SOCKET;
    ASSERT_TRUE(ConnectDirect(Loopback(echo.Port()), hSocket, 2000));
    EXPECT_TRUE(IsBlockingCloseOnExec(hSocket));
    ExpectEcho(hSocket, "direct");
    CloseSocket(hSocket);

    // Without a proxy the two other entry points connect directly as well.
    ASSERT_TRUE(ConnectToService(Loopback(echo.Port()), hSocket, 2000));
    ExpectEcho(hSocket, "service");
    CloseSocket(hSocket);
    CService addr;
    // The port within the text must win over the default port of 1.
    ASSERT_TRUE(
        ConnectToNamedHost(addr, hSocket, "127.0.0.1:" + std::to_string(echo.Port()), 1, 2000));
    // Without a name proxy the caller gets back the address that was connected to.
    EXPECT_EQ(addr, Loopback(echo.Port()));
    ExpectEcho(hSocket, "named");
    CloseSocket(hSocket);
    // The default port fills in a text without one.
    ASSERT_TRUE(ConnectToNamedHost(addr, hSocket, "127.0.0.1", echo.Port(), 2000));
    ExpectEcho(hSocket, "default port");
    CloseSocket(hSocket);
}

// Covers a refused connection and an address for which no socket can be made.
TEST_F(ConnectTest, DirectConnectFailuresAreLogged)
{
    const int nClosed = FreeLoopbackPort();
    // An arbitrary value that is not INVALID_SOCKET, so the check below shows that the failing
    // call itself resets it.
    SOCKET hSocket = 12345;
    {
        LogCapture log;
        EXPECT_FALSE(ConnectDirect(Loopback(nClosed), hSocket, 2000));
        const std::string strLog = log.Text();
        // Refused at once or after the wait, as the kernel likes; either names the destination.
        EXPECT_NE(strLog.find("connect() to 127.0.0.1:" + std::to_string(nClosed) + " failed"),
                  std::string::npos)
            << strLog;
    }
    EXPECT_EQ(hSocket, INVALID_SOCKET);

    CNetAddr tor;
    ASSERT_TRUE(tor.SetFromOverlayName("aaaaaaaaaaaaaaaa.onion"));
    LogCapture log;
    EXPECT_FALSE(ConnectDirect(CService(tor, 20000), hSocket, 2000));
    // The whole log is compared: the address is turned down before any connect() is tried, so no
    // second line may appear.
    EXPECT_EQ(log.Text(), "Cannot connect to aaaaaaaaaaaaaaaa.onion:20000: unsupported network\n");
    // Nor does the service path reach it without a proxy for its network.
    EXPECT_FALSE(ConnectToService(CService(tor, 20000), hSocket, 2000));
}

// Fills up a listener first, then measures how long a connect to it lasts.
TEST_F(ConnectTest, DirectConnectToAHostThatDoesNotAnswerTimesOut)
{
    // A listener whose queue is full drops further handshakes: the connect never completes.
    int nPort = 0;
    SOCKET hListen = ListenOnLoopback(nPort, 0);
    std::vector<SOCKET> vFill;
    // Four attempts against a backlog of 0, more than its queue takes. Their sockets are kept open
    // to the end, since closing them could make room for the connect under test.
    for (int i = 0; i < 4; ++i) {
        SOCKET h = OpenStreamSocket(AF_INET);
        // Non-blocking, so that an attempt which gets no answer returns at once and does not hang
        // the test here.
        ASSERT_TRUE(SetSocketNonBlocking(h, true));
        // Large enough for either address family. The length goes in as the room available and
        // comes back as the size used.
        struct sockaddr_storage ss = {};
        socklen_t len = sizeof(ss);
        ASSERT_TRUE(Loopback(nPort).ToSockAddr(reinterpret_cast<sockaddr*>(&ss), &len));
        (void)ConnectSocket(h, reinterpret_cast<sockaddr*>(&ss), len);
        vFill.push_back(h);
    }
    // Gives the kernel time to finish the handshakes it will accept, so that the queue is full
    // when the measurement starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The time-out line belongs to the "net" debug category and would otherwise not be logged.
    Parse({"-debug=net"});
    std::string strLog;
    bool fConnected = true;
    int64_t nElapsed = 0;
    {
        LogCapture log;
        fDebugLogging = true;
        // A fresh thread builds its category set from the options just parsed.
        std::thread([&] {
            SOCKET hSocket = INVALID_SOCKET;
            const auto start = std::chrono::steady_clock::now();
            fConnected = ConnectDirect(Loopback(nPort), hSocket, 400);
            nElapsed = ElapsedMs(start);
            CloseSocket(hSocket);
        }).join();
        // Read after the join, when the thread has logged all it will, and before the capture
        // ends.
        strLog = log.Text();
    }
    Parse({});
    EXPECT_FALSE(fConnected);
    // The lower bound allows 50 ms below the 400 ms time-out for rounding; the upper one is wide
    // so that a busy machine does not fail the test.
    EXPECT_GE(nElapsed, 350);
    EXPECT_LT(nElapsed, 2000);
    EXPECT_EQ(strLog, "connection to 127.0.0.1:" + std::to_string(nPort) + " timeout\n");
    for (SOCKET& h : vFill)
        CloseSocket(h);
    CloseSocket(hListen);
}

// Needs no listener, as the settings are stored and looked up without connecting.
TEST_F(ConnectTest, ProxySettingsAreCheckedAndKeptPerNetwork)
{
    const CService proxy = Loopback(9050);
    CProxySetting setting;
    EXPECT_FALSE(LookupProxy(NETKIND_IPV4, setting));
    EXPECT_FALSE(ConfigureProxy(NETKIND_IPV4, proxy, 3));
    EXPECT_FALSE(ConfigureProxy(NETKIND_IPV4, CService(), 5));
    // Neither the unknown version nor the invalid address above left an entry behind.
    EXPECT_FALSE(LookupProxy(NETKIND_IPV4, setting));
    EXPECT_TRUE(ConfigureProxy(NETKIND_IPV4, proxy, 5));
    EXPECT_TRUE(ConfigureProxy(NETKIND_TOR, Loopback(9150), 4));
    ASSERT_TRUE(LookupProxy(NETKIND_IPV4, setting));
    EXPECT_EQ(setting.proxy, proxy);
    EXPECT_EQ(setting.nSocksVersion, 5);
    EXPECT_FALSE(ConfigureProxy(NETKIND_IPV4, proxy, 3));  // a refused change keeps the entry
    ASSERT_TRUE(LookupProxy(NETKIND_IPV4, setting));
    EXPECT_EQ(setting.nSocksVersion, 5);
    ASSERT_TRUE(LookupProxy(NETKIND_TOR, setting));
    EXPECT_EQ(setting.nSocksVersion, 4);
    // A kind that was not configured has no proxy, even while others have one.
    EXPECT_FALSE(LookupProxy(NETKIND_IPV6, setting));
    EXPECT_TRUE(IsProxyAddress(CNetAddr("127.0.0.1")));  // any port
    EXPECT_FALSE(IsProxyAddress(CNetAddr("127.0.0.2")));
    EXPECT_TRUE(ConfigureProxy(NETKIND_IPV4, CService(), 0));  // version 0 clears, any address
    EXPECT_TRUE(ConfigureProxy(NETKIND_TOR, proxy, 0));
    EXPECT_FALSE(LookupProxy(NETKIND_IPV4, setting));
    // Both entries had this host, so the answer turns false only once both are cleared.
    EXPECT_FALSE(IsProxyAddress(CNetAddr("127.0.0.1")));

    EXPECT_FALSE(HasNameProxy());
    // Version 4 is refused for names although the proxy address is valid; the table above does
    // take it.
    EXPECT_FALSE(ConfigureNameProxy(proxy, 4));
    EXPECT_FALSE(ConfigureNameProxy(CService(), 5));
    EXPECT_FALSE(HasNameProxy());
    EXPECT_TRUE(ConfigureNameProxy(proxy, 5));
    EXPECT_TRUE(HasNameProxy());
    ASSERT_TRUE(LookupNameProxy(setting));
    EXPECT_EQ(setting.proxy, proxy);
    EXPECT_FALSE(IsProxyAddress(CNetAddr("127.0.0.1")));  // the name proxy is not in the table
    EXPECT_TRUE(ConfigureNameProxy(CService(), 0));
    EXPECT_FALSE(LookupNameProxy(setting));
}

TEST_F(ConnectTest, SocketErrorTextNamesTheNumber)
{
    // 111 is the value of ECONNREFUSED on Linux, so this expectation is tied to that platform.
    EXPECT_EQ(SocketErrorText(ECONNREFUSED), "Connection refused (111)");
    EXPECT_EQ(SocketErrorText(99999), "Unknown error (99999)");
}

// The exchanges of a SOCKS5 proxy, to the destination 127.0.0.1:<port>, with the reply of each
// case; pieces arrive in separate reads.
TEST_F(ConnectTest, Socks5RepliesAreReadToTheirEndAndRefusalsNamed)
{
    // Nothing has to listen on this port, because the scripted proxy makes no onward connection.
    const int nDestPort = 20000;
    // Version 5, one method offered, and method 0, which is no authentication.
    const std::string strGreeting = Bytes({5, 1, 0});
    // Version 5, command 1 (connect), a reserved 0, address type 3 (a name), its length 9, the
    // name and the port: 16 bytes. Even a numeric address is sent as a name.
    const std::string strRequest = Bytes({5, 1, 0, 3, 9}) + "127.0.0.1" + PortBytes(nDestPort);
    const std::string strAccept = Bytes({5, 0});
    struct Case
    {
        const char* pszName;
        std::vector<std::string> vGreetingReply;
        // Not used when the greeting is refused, since the client then sends no request.
        std::vector<std::string> vRequestReply;
        // Where this is false, the connection stays open, so the expected error must come from the
        // bytes received and not from a close.
        bool fCloseAfter;
        bool fOk;
        const char* pszError;  // the ERROR line, or null
    };
    // The refusals stop after the four header bytes and leave out the bound address. A client that
    // waited for more before judging the reply would run into its time-out and log another error.
    // The granted replies vary the length of the bound address, which the client has to work out
    // from the address type.
    const Case cases[] = {
        // clang-format off
        {"granted, IPv4 bound address", {strAccept}, {Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80})},
         false, true, nullptr},
        {"granted, every byte apart", {Bytes({5}), Bytes({0})},
         {Bytes({5}), Bytes({0}), Bytes({0}), Bytes({1}), Bytes({127, 0}), Bytes({0, 1}),
          Bytes({0}), Bytes({80})}, false, true, nullptr},
        {"granted, IPv6 bound address", {strAccept},
         {Bytes({5, 0, 0, 4}) + std::string(16, '\0') + Bytes({0, 80})}, false, true, nullptr},
        {"granted, empty domain bound", {strAccept}, {Bytes({5, 0, 0, 3, 0, 0, 80})}, false, true,
         nullptr},
        {"granted, domain bound", {strAccept}, {Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 80})},
         false, true, nullptr},
        {"no acceptable method", {Bytes({5, 0xff})}, {}, false, false,
         "Proxy failed to initialize"},
        {"not a SOCKS5 greeting answer", {Bytes({4, 0})}, {}, false, false,
         "Proxy failed to initialize"},
        {"closed before answering the greeting", {}, {}, true, false,
         "Error reading proxy response"},
        {"half a greeting answer, then closed", {Bytes({5})}, {}, true, false,
         "Error reading proxy response"},
        {"closed before answering the request", {strAccept}, {}, true, false,
         "Error reading proxy response"},
        {"wrong version in the reply", {strAccept}, {Bytes({4, 0, 0, 1})}, false, false,
         "Proxy failed to accept request"},
        {"general failure", {strAccept}, {Bytes({5, 1, 0, 1})}, false, false,
         "Proxy error: general failure"},
        {"not allowed", {strAccept}, {Bytes({5, 2, 0, 1})}, false, false,
         "Proxy error: connection not allowed"},
        {"network unreachable", {strAccept}, {Bytes({5, 3, 0, 1})}, false, false,
         "Proxy error: network unreachable"},
        {"host unreachable", {strAccept}, {Bytes({5, 4, 0, 1})}, false, false,
         "Proxy error: host unreachable"},
        {"refused", {strAccept}, {Bytes({5, 5, 0, 1})}, false, false,
         "Proxy error: connection refused"},
        {"TTL expired", {strAccept}, {Bytes({5, 6, 0, 1})}, false, false,
         "Proxy error: TTL expired"},
        {"protocol error", {strAccept}, {Bytes({5, 7, 0, 1})}, false, false,
         "Proxy error: protocol error"},
        {"address type", {strAccept}, {Bytes({5, 8, 0, 1})}, false, false,
         "Proxy error: address type not supported"},
        {"unassigned code", {strAccept}, {Bytes({5, 9, 0, 1})}, false, false,
         "Proxy error: unknown"},
        {"reserved byte set", {strAccept}, {Bytes({5, 0, 1, 1})}, false, false,
         "Error: malformed proxy response"},
        {"unknown bound address type", {strAccept}, {Bytes({5, 0, 0, 5})}, false, false,
         "Error: malformed proxy response"},
        {"bound address cut short", {strAccept}, {Bytes({5, 0, 0, 1, 127, 0})}, true, false,
         "Error reading from proxy"},
        {"bound port missing", {strAccept}, {Bytes({5, 0, 0, 1, 127, 0, 0, 1})}, true, false,
         "Error reading from proxy"},
        // clang-format on
    };
    for (const Case& c : cases) {
        std::vector<ProxyTurn> vTurns = {{strGreeting.size(), c.vGreetingReply}};
        // The pieces are joined before the comparison, so that an accepting answer sent as two
        // single bytes counts as accepted too.
        std::string strGreetingReply;
        for (const std::string& str : c.vGreetingReply)
            strGreetingReply += str;
        // Only an accepted greeting makes the client go on to its request.
        if (strGreetingReply == strAccept)
            vTurns.push_back({strRequest.size(), c.vRequestReply});
        ScriptedProxy proxy(vTurns, c.fCloseAfter);
        // Loopback destinations belong to the unroutable kind, so this is the entry consulted for
        // 127.0.0.1. It is set anew in each round because each proxy has a port of its own.
        ASSERT_TRUE(ConfigureProxy(NETKIND_UNROUTABLE, Loopback(proxy.Port()), 5));
        SOCKET hSocket = INVALID_SOCKET;
        LogCapture log;
        const bool fOk = ConnectToService(Loopback(nDestPort), hSocket, 3000);
        const std::string strLog = log.Text();
        EXPECT_EQ(fOk, c.fOk) << c.pszName;
        // The socket must agree with the result: valid on success, INVALID_SOCKET after any
        // failure.
        EXPECT_EQ(hSocket != INVALID_SOCKET, c.fOk) << c.pszName;
        std::string strExpect = "SOCKS5 connecting 127.0.0.1\n";
        strExpect += c.pszError ? "ERROR: " + std::string(c.pszError) + "\n"
                                : std::string("SOCKS5 connected 127.0.0.1\n");
        EXPECT_EQ(strLog, strExpect) << c.pszName;
        if (fOk) {
            // What the proxy got is the greeting and the request, byte for byte.
            EXPECT_EQ(proxy.Received(), strGreeting + strRequest) << c.pszName;
            // The socket goes on to carry the peer's bytes.
            ASSERT_EQ(SendOnSocket(hSocket, "after", 5), 5);
            // The proxy's thread stores the bytes in its own time, so this waits for up to about a
            // second. Running out is not an error here; the comparison below decides.
            for (int i = 0;
                 i < 100 && proxy.Received().size() < strGreeting.size() + strRequest.size() + 5;
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(proxy.Received(), strGreeting + strRequest + "after") << c.pszName;
        }
        CloseSocket(hSocket);
    }
}

// A proxy that accepts the connection and then falls silent must not hold the caller longer than
// its time-out.
TEST_F(ConnectTest, SilentSocks5ProxyTimesOutWithinTheConnectTimeout)
{
    // One proxy never answers the greeting; another answers it and then stalls on the request.
    // Both connect at once, so the whole budget is the proxy exchange's.
    for (const bool fAnswerGreeting : {false, true}) {
        std::vector<ProxyTurn> vTurns = {{3, {}}};
        if (fAnswerGreeting)
            vTurns = {{3, {Bytes({5, 0})}}, {16, {}}};
        ScriptedProxy proxy(vTurns);
        ASSERT_TRUE(ConfigureProxy(NETKIND_UNROUTABLE, Loopback(proxy.Port()), 5));
        SOCKET hSocket = INVALID_SOCKET;
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ConnectToService(Loopback(20000), hSocket, 500));
        const int64_t nElapsed = ElapsedMs(start);
        // About 500 ms is expected at either stage. The upper bound is wide enough for a slow
        // machine.
        EXPECT_GE(nElapsed, 450);
        EXPECT_LT(nElapsed, 1500);
        EXPECT_EQ(hSocket, INVALID_SOCKET);
        // Searched for, not compared whole, because the "connecting" line comes before it.
        EXPECT_NE(log.Text().find("ERROR: Error reading proxy response\n"), std::string::npos);
        // The proxy sees the connection closed.
        for (int i = 0; i < 100 && !proxy.SawClose(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Both scripts have read their last turn by then, so this is a real close by the client
        // and not a read that timed out in the proxy.
        EXPECT_TRUE(proxy.SawClose());
    }
}

// Checks the fixed SOCKS4 request and its eight-byte replies, then a destination that the protocol
// cannot express.
TEST_F(ConnectTest, Socks4RequestAndReplies)
{
    const int nDestPort = 20001;
    // Version 4, command 1 (connect), the port, the four address bytes and a user name ended by a
    // zero byte. The address has just four bytes, which is why IPv6 cannot be asked for.
    const std::string strRequest = Bytes({4, 1}) + PortBytes(nDestPort) + Bytes({127, 0, 0, 1}) +
                                   "user" + std::string(1, '\0');
    struct Case
    {
        std::vector<std::string> vReply;
        bool fOk;
        const char* pszErrorLine;  // the whole ERROR line, or empty
    };
    // The second reply byte is the status: 0x5a is granted, 0x5b refused, and 0x5c appears in the
    // log in decimal as 92. The second row splits a granted reply into 1 + 3 + 4 bytes. The last
    // one sends four of the eight bytes.
    const Case cases[] = {
        {{Bytes({0, 0x5a, 0, 0, 0, 0, 0, 0})}, true, ""},
        {{Bytes({0}), Bytes({0x5a, 0, 0}), Bytes({0, 0, 0, 0})}, true, ""},
        {{Bytes({0, 0x5b, 0, 0, 0, 0, 0, 0})}, false, ""},  // refused: no ERROR line
        {{Bytes({0, 0x5c, 0, 0, 0, 0, 0, 0})}, false, "ERROR: Proxy returned error 92\n"},
        {{Bytes({0, 0x5a, 0, 0})}, false, "ERROR: Error reading proxy response\n"},
    };
    for (const Case& c : cases) {
        // Closes after the reply, so the shortened one ends in a failed read at once and not after
        // the 3000 ms time-out.
        ScriptedProxy proxy({{strRequest.size(), c.vReply}}, true);
        ASSERT_TRUE(ConfigureProxy(NETKIND_UNROUTABLE, Loopback(proxy.Port()), 4));
        SOCKET hSocket = INVALID_SOCKET;
        LogCapture log;
        EXPECT_EQ(ConnectToService(Loopback(nDestPort), hSocket, 3000), c.fOk);
        // The SOCKS4 lines name the port as well, unlike the SOCKS5 lines.
        const std::string strConnecting =
            "SOCKS4 connecting 127.0.0.1:" + std::to_string(nDestPort) + "\n";
        const std::string strConnected =
            "SOCKS4 connected 127.0.0.1:" + std::to_string(nDestPort) + "\n";
        EXPECT_EQ(log.Text(), strConnecting + (c.fOk ? strConnected : c.pszErrorLine));
        EXPECT_EQ(proxy.Received(), strRequest);
        EXPECT_EQ(hSocket != INVALID_SOCKET, c.fOk);
        CloseSocket(hSocket);
    }

    // An IPv6 destination cannot be asked of a SOCKS4 proxy: the proxy socket is closed.
    ScriptedProxy proxy(std::vector<ProxyTurn>{ProxyTurn{1, {}}});
    ASSERT_TRUE(ConfigureProxy(NETKIND_UNROUTABLE, Loopback(proxy.Port()), 4));
    SOCKET hSocket = INVALID_SOCKET;
    LogCapture log;
    // ::1 is of the unroutable kind too, so the SOCKS4 proxy is chosen and connected to before the
    // address turns out not to fit.
    EXPECT_FALSE(ConnectToService(CService(CNetAddr("::1"), 20002), hSocket, 3000));
    EXPECT_EQ(log.Text(), "SOCKS4 connecting [::1]:20002\nERROR: Proxy destination is not IPv4\n");
    // Waits for about a second at most, less than the 3000 ms the proxy spends on its read, so a
    // close seen here comes from the client.
    for (int i = 0; i < 100 && !proxy.SawClose(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(proxy.SawClose());
    // The connection was given up before a single byte of a request went out.
    EXPECT_EQ(proxy.Received(), "");
}

// Covers the length limit of names sent to the proxy and what becomes of the caller's address.
TEST_F(ConnectTest, NamesThatDoNotResolveGoToTheNameProxyUnresolved)
{
    // A short name, the longest one whose length fits into the request's single length byte, and
    // one character more.
    for (const size_t nLength : {9u, 255u, 256u}) {
        // Padded with 'a' to the exact length: 9 gives "aaaaa.com".
        const std::string strName = std::string(nLength - 4, 'a') + ".com";
        // For 256 the masked length byte would be 0, but the client refuses that name, so this
        // request is not expected to arrive.
        const std::string strRequest =
            Bytes({5, 1, 0, 3, static_cast<int>(nLength & 0xff)}) + strName + PortBytes(20003);
        ScriptedProxy proxy(
            {{3, {Bytes({5, 0})}}, {strRequest.size(), {Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})}}});
        ASSERT_TRUE(ConfigureNameProxy(Loopback(proxy.Port()), 5));
        // Starts out as a real address, so the check below shows that the call resets it. The name
        // is resolved at the proxy, and no address comes back to report.
        CService addr(CNetAddr("1.2.3.4"), 5);
        SOCKET hSocket = INVALID_SOCKET;
        LogCapture log;
        const bool fOk = ConnectToNamedHost(addr, hSocket, strName + ":20003", 1, 3000);
        const std::string strLog = log.Text();
        EXPECT_EQ(addr, CService("0.0.0.0:0"));
        if (nLength <= 255) {
            EXPECT_TRUE(fOk) << nLength;
            for (int i = 0; i < 100 && proxy.Received().size() < 3 + strRequest.size(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(proxy.Received(), Bytes({5, 1, 0}) + strRequest) << nLength;
        } else {
            EXPECT_FALSE(fOk);
            EXPECT_EQ(strLog, "SOCKS5 connecting " + strName + "\nERROR: Hostname too long\n");
        }
        CloseSocket(hSocket);
    }

    // Without a name proxy (and without DNS) such a name fails, leaving 0.0.0.0:0.
    CService addr(CNetAddr("1.2.3.4"), 5);
    SOCKET hSocket = INVALID_SOCKET;
    // The .invalid domain is reserved and does not resolve, so the result does not depend on the
    // machine's name servers.
    EXPECT_FALSE(ConnectToNamedHost(addr, hSocket, "no-such-host.invalid:20003", 1, 1000));
    EXPECT_EQ(addr, CService("0.0.0.0:0"));
    EXPECT_EQ(hSocket, INVALID_SOCKET);
}

// Repeats the main paths against a proxy that was not written for these tests, so a misreading of
// the protocol shared by client and script would show.
TEST_F(ConnectTest, RealSocks5ProxyReachesALoopbackListener)
{
    Socks5ProxyProcess socks;
    ASSERT_TRUE(socks.Running()) << "microsocks is needed (scripts/install-deps)";
    LoopbackServer echo(EchoHandler);
    const CService proxy = Loopback(socks.Port());

    // By address: the proxy of the destination's network kind carries it.
    ASSERT_TRUE(ConfigureProxy(NETKIND_UNROUTABLE, proxy, 5));
    SOCKET hSocket = INVALID_SOCKET;
    ASSERT_TRUE(ConnectToService(Loopback(echo.Port()), hSocket, 3000));
    // The proxy exchange must hand over the socket in the same state as a direct connection.
    EXPECT_TRUE(IsBlockingCloseOnExec(hSocket));
    ExpectEcho(hSocket, "through the proxy");
    CloseSocket(hSocket);

    // By name: "localhost" is not resolved here but by the proxy.
    ASSERT_TRUE(ConfigureProxy(NETKIND_UNROUTABLE, CService(), 0));
    // The entry for the address kind was just cleared, so only the name proxy can carry this
    // connection.
    ASSERT_TRUE(ConfigureNameProxy(proxy, 5));
    CService addr;
    ASSERT_TRUE(
        ConnectToNamedHost(addr, hSocket, "localhost:" + std::to_string(echo.Port()), 1, 3000));
    // The proxy does the resolving, so a successful connection also leaves the address at zero.
    EXPECT_EQ(addr, CService("0.0.0.0:0"));
    ExpectEcho(hSocket, "by name");
    CloseSocket(hSocket);
    // One connection by address and one by name: both reached the listener.
    EXPECT_EQ(echo.Accepted(), 2);

    // A destination where nothing listens: the proxy answers "refused".
    ASSERT_TRUE(ConfigureProxy(NETKIND_UNROUTABLE, proxy, 5));
    const int nClosed = FreeLoopbackPort();
    LogCapture log;
    EXPECT_FALSE(ConnectToService(Loopback(nClosed), hSocket, 3000));
    EXPECT_EQ(log.Text(), "SOCKS5 connecting 127.0.0.1\nERROR: Proxy error: connection refused\n");
    EXPECT_EQ(hSocket, INVALID_SOCKET);
}

// The port was free a moment ago, so connecting to the proxy itself fails. The log must not show a
// SOCKS line, and the caller gets no socket.
TEST_F(ConnectTest, UnreachableProxyFailsTheConnection)
{
    ASSERT_TRUE(ConfigureProxy(NETKIND_UNROUTABLE, Loopback(FreeLoopbackPort()), 5));
    SOCKET hSocket = INVALID_SOCKET;
    LogCapture log;
    EXPECT_FALSE(ConnectToService(Loopback(20000), hSocket, 1000));
    EXPECT_EQ(log.Text().find("SOCKS5"), std::string::npos);  // no exchange was started
    EXPECT_EQ(hSocket, INVALID_SOCKET);
}
