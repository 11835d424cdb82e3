#include "rpctest_server.h"

#include "rpc/rpcconnection.h"
#include "support/busylock.h"
#include "support/command.h"
#include "testonly/testresets.h"
#include "util/uisignals.h"

#include <boost/asio/ip/address.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// Whether the server's end of the connection between the two ports has left the established
// state (closing, or gone), read from the kernel's socket tables: the client learns it without
// reading, which would let a stalled reply move on.
bool ServerEndLeftEstablished(unsigned short nServerPort, unsigned short nClientPort)
{
    // Table addresses are hexadecimal with the port after the colon: "0100007F:1F90" gives "1F90",
    // read in base 16 as 8080. The address part holds no colon in either table, so searching from
    // the right finds the one separator.
    const auto portOf = [](const std::string& strAddress) {
        return std::stoul(strAddress.substr(strAddress.rfind(':') + 1), nullptr, 16);
    };
    // Both tables are needed because an IPv4 connection accepted by a dual-stack IPv6 socket is
    // listed in the tcp6 table.
    for (const char* pszTable : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table(pszTable);
        std::string strLine;
        std::getline(table, strLine);  // the column names
        while (std::getline(table, strLine)) {
            // A row starts with slot, local end, remote end and state, as in "0: 0100007F:1F90
            // 0100007F:C350 01"; the remaining columns are ignored.
            std::istringstream fields(strLine);
            std::string strSlot, strLocal, strRemote, strState;
            fields >> strSlot >> strLocal >> strRemote >> strState;
            // Both ends of a loopback connection are listed on this machine. Requiring the
            // server's port on the local side picks the server's row, since the client's row has
            // the ports swapped. State 01 is the established state.
            if (portOf(strLocal) == nServerPort && portOf(strRemote) == nClientPort &&
                strState == "01")
                return false;
        }
    }
    // No established row was found: the row shows another state or has disappeared. A connection
    // that never existed gives the same answer, so the caller must pass the port of a client that
    // did connect.
    return true;
}

// The CPU time this process has used, every thread counted.
std::chrono::microseconds ProcessCpuTime()
{
    // RUSAGE_SELF sums over all threads of the process, so work done by the server's own threads
    // is included although the test thread asks.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A timeval splits the time in two: 1 s and 250000 us become 1250000 us.
    const auto toMicros = [](const timeval& tv) {
        return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
    };
    // User and system time are added because a loop of failing system calls spends much of its
    // time in the kernel.
    return toMicros(usage.ru_utime) + toMicros(usage.ru_stime);
}

// Takes every descriptor this process may still open, under a lowered limit; the destructor
// gives them back and restores the limit.
class CDescriptorShortage
{
public:
    // The descriptor to duplicate is opened before the limit drops, so the later dup calls fail
    // for want of a free number and not for want of a source.
    CDescriptorShortage() : hNull(open("/dev/null", O_RDONLY))
    {
        // The old limits are kept for the destructor. The lowered copy made from them changes the
        // soft limit alone; the hard limit stays, which is what allows the soft one to be raised
        // again without privileges.
        getrlimit(RLIMIT_NOFILE, &limitBefore);
        int nHighest = 0;
        // The entries of /proc/self/fd are named after the open descriptor numbers, so the largest
        // name is the highest number in use.
        for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/fd"))
            nHighest = std::max(nHighest, std::stoi(entry.path().filename().string()));
        rlimit limit = limitBefore;
        // The soft limit is one more than the highest number that may be handed out. With 20 as
        // the highest in use it becomes 36, leaving 21 to 35 and the gaps below to fill, so a
        // short loop is enough even where the normal limit is very large.
        limit.rlim_cur = static_cast<rlim_t>(nHighest) + 16;
        setrlimit(RLIMIT_NOFILE, &limit);
        // dup returns the lowest free number, so this fills the gaps as well as the new range and
        // ends at the first failure.
        for (int fd = dup(hNull); fd >= 0; fd = dup(hNull))
            vTaken.push_back(fd);
    }
    ~CDescriptorShortage()
    {
        // The taken numbers are given back first and the limit is restored last; closing works
        // under either limit.
        for (int fd : vTaken)
            close(fd);
        close(hNull);
        setrlimit(RLIMIT_NOFILE, &limitBefore);
    }
    // A copy would close the same numbers a second time, by when they might belong to something
    // else.
    CDescriptorShortage(const CDescriptorShortage&) = delete;
    CDescriptorShortage& operator=(const CDescriptorShortage&) = delete;

    [[nodiscard]] bool Full() const
    {
        // Probes by taking one more descriptor. Success means there was still room, and the probe
        // is returned at once so that it does not change the state.
        const int fd = dup(hNull);
        if (fd >= 0)
            close(fd);
        // The order matters: errno is looked at only after dup has failed. A failed open of the
        // null device also gives false, since dup would then fail for a different reason.
        return hNull >= 0 && fd < 0 && errno == EMFILE;
    }

private:
    // Negative when the open failed; the constructor's dup loop then takes nothing and Full
    // reports false.
    const int hNull;
    rlimit limitBefore{};
    // The duplicates owned by this object, without hNull, which is closed separately.
    std::vector<int> vTaken;
};

}  // namespace

// Checks the peer filter directly, without a server: each row parses its own masks and asks about
// one address.
TEST(RpcPeerFilterTest, LoopbackAlwaysOthersByMask)
{
    struct Case
    {
        std::string strAddress;
        // Each entry becomes one -rpcallowip argument. An empty list leaves the option out, while
        // a list with one empty string gives the option with an empty value.
        std::vector<std::string> vMasks;
        bool fAllowed;
    };
    const std::vector<Case> vCases = {
        {"127.0.0.1", {}, true},
        {"127.0.0.2", {}, true},
        {"127.255.1.9", {}, true},
        {"::1", {}, true},
        {"::ffff:127.0.0.1", {}, true},
        {"::127.0.0.5", {}, true},
        {"::ffff:10.0.0.1", {}, false},
        {"::ffff:10.0.0.1", {"10.0.0.*"}, true},
        {"10.0.0.12", {"10.0.0.?"}, false},
        {"10.0.0.1", {"10.0.0.?"}, true},
        {"10.0.0.12", {"192.168.*", "10.0.0.??"}, true},
        {"10.0.0.12", {""}, false},
        {"::1", {""}, true},
        {"::", {"::"}, true},
        {"::1%2", {}, false},
        {"::1%2", {"::1%2"}, true},
        {"fe80::1%3", {"fe80::1%3"}, true},
        {"2001:db8::5", {"2001:db8::*"}, true},
        {"2001:db8::5", {"2001:DB8::*"}, false},
        {"192.168.1.1", {"192.168.1.1"}, true},
    };
    for (const Case& c : vCases) {
        // The first element stands where a program name would be, as in main's argument array.
        std::vector<std::string> vArgs{"test"};
        for (const std::string& strMask : c.vMasks)
            vArgs.push_back("-rpcallowip=" + strMask);
        // The pointers refer into the strings of vArgs, so they are collected after that vector
        // has its final size; growing it later could move the strings and leave them dangling.
        std::vector<const char*> argv;
        for (const std::string& str : vArgs)
            argv.push_back(str.c_str());
        ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(IsRpcPeerAllowed(boost::asio::ip::make_address(c.strAddress)), c.fAllowed)
            << c.strAddress;
    }
    // Parsing a bare program name removes the last row's mask, so later tests in this process do
    // not inherit it.
    const char* argv[] = {"test"};
    ParseCommandLine(1, argv);
}

TEST(RpcAuthTest, BasicCredentials)
{
    const std::string strCredentials = "alice:secret";
    // The rows vary one thing at a time: spaces around the encoded text are accepted, the scheme
    // name is case-sensitive, and a password that is longer, shorter, repeated or different in one
    // letter is refused.
    const std::vector<std::pair<std::string, bool>> vCases = {
        {"Basic " + EncodeBase64("alice:secret"), true},
        {"Basic   " + EncodeBase64("alice:secret") + "  ", true},
        {"basic " + EncodeBase64("alice:secret"), false},
        {"Basic " + EncodeBase64("alice:secreT"), false},
        {"Basic " + EncodeBase64("alice:secret:"), false},
        {"Basic " + EncodeBase64("alice:secre"), false},
        {"Basic " + EncodeBase64("alice:secretalice:secret"), false},
        {"Basic ", false},
        {"Basic", false},
        {"", false},
        // Decoding stops at the first character outside the alphabet.
        {"Basic " + EncodeBase64("alice:secret") + "!junk", true},
    };
    for (const auto& [strHeader, fOk] : vCases) {
        HttpHeaderMap mapHeaders;
        // An empty row stands for a request without the header, which differs from a header with
        // an empty value. The map key is in lower case.
        if (!strHeader.empty())
            mapHeaders["authorization"] = strHeader;
        EXPECT_EQ(CheckHttpBasicAuth(mapHeaders, strCredentials), fOk) << strHeader;
    }
    EXPECT_TRUE(MatchesRpcCredentials("", ""));
    EXPECT_FALSE(MatchesRpcCredentials("x", ""));
    EXPECT_FALSE(MatchesRpcCredentials("", "x"));
    // A given text that repeats the expected one is still a different length.
    EXPECT_FALSE(MatchesRpcCredentials("abab", "ab"));
}

// The verdict a connection reached on a kept head serves only the same kept head under the same
// credentials; anything else, and anything after it is dropped, is checked again.
TEST(RpcAuthTest, AnAcceptedHeadServesOnlyItsOwnBytesAndCredentials)
{
    AcceptedConnectionImpl::CAcceptedAuth accepted;
    struct Query
    {
        uint64_t nKeptHead;
        uint64_t nEpoch;
        bool fAccepted;
    };
    const std::vector<Query> vAfterNote = {
        {5, 2, true},  {6, 2, false},  // another head kept since
        {4, 2, false}, {5, 3, false},  // the server started again with new credentials
        {5, 1, false}, {0, 2, false},  // a head not kept
    };
    for (const bool fKeepAlive : {true, false}) {
        SCOPED_TRACE(fKeepAlive);
        accepted.NoteAcceptedHead(5, 2, fKeepAlive);
        for (const Query& q : vAfterNote) {
            bool fKept = !fKeepAlive;
            EXPECT_EQ(accepted.AcceptedHead(q.nKeptHead, q.nEpoch, fKept), q.fAccepted)
                << q.nKeptHead << " " << q.nEpoch;
            if (q.fAccepted) {
                EXPECT_EQ(fKept, fKeepAlive);
            }
        }
    }
    bool fKept = false;
    accepted.NoteAcceptedHead(0, 2, true);
    EXPECT_FALSE(accepted.AcceptedHead(0, 2, fKept));
    EXPECT_FALSE(accepted.AcceptedHead(5, 2, fKept));
    accepted.NoteAcceptedHead(7, 2, true);
    accepted.Forget();
    EXPECT_FALSE(accepted.AcceptedHead(7, 2, fKept));
    EXPECT_FALSE(accepted.AcceptedHead(0, 0, fKept));
}

TEST_F(RpcServerTest, CredentialsDecideBetweenThe401PageAndAReply)
{
    ASSERT_TRUE(Start());
    const std::string str401 = MakeHttpResponse(401, "", false);
    // The expected page is kept from the blank line on, so it starts with the four characters CR
    // LF CR LF. The comparisons below therefore put them in front of a parsed body or skip them
    // with substr(4).
    const std::string strPage = str401.substr(str401.find("\r\n\r\n"));

    bool fClosed = false;
    CRawReply reply = Exchange(Post("{\"method\":\"echo\"}", ""), &fClosed);
    EXPECT_EQ(reply.nStatus, 401);
    EXPECT_EQ(reply.strHead.substr(0, 37), "HTTP/1.0 401 Authorization Required\r\n");
    EXPECT_EQ(reply.mapHeaders["www-authenticate"], "Basic realm=\"jsonrpc\"");
    // The 401 reply speaks HTTP/1.0, where closing is the default, so the close is expected
    // without a Connection header.
    EXPECT_EQ(reply.mapHeaders.count("connection"), 0u);
    EXPECT_EQ("\r\n\r\n" + reply.strBody, strPage);
    EXPECT_TRUE(fClosed);
    // A request without credentials gets the page but is not logged as a wrong password.
    EXPECT_EQ(LogText().find("incorrect password"), std::string::npos);

    // A wrong password and a right one under a lower-case scheme are treated alike: the same page,
    // a close and a log line each.
    for (const std::string& strAuth :
         {Auth("alice:wrong"), std::string("Authorization: basic ") +
                                   EncodeBase64(std::string("alice:") + pszPassword) + "\r\n"}) {
        reply = Exchange(Post("{\"method\":\"echo\"}", strAuth), &fClosed);
        EXPECT_EQ(reply.nStatus, 401);
        EXPECT_EQ("\r\n\r\n" + reply.strBody, strPage);
        EXPECT_TRUE(fClosed);
    }
    const std::string strLog = LogText();
    const std::string strLine = "ThreadRPCServer incorrect password attempt from 127.0.0.1\n";
    // The second search starts one character after the first hit, so two separate log lines are
    // needed, one for each refused attempt above.
    const size_t nFirst = strLog.find(strLine);
    ASSERT_NE(nFirst, std::string::npos) << strLog;
    EXPECT_NE(strLog.find(strLine, nFirst + 1), std::string::npos);

    // Post adds valid credentials when its second argument is left out; the earlier empty string
    // suppressed them.
    reply = Exchange(Post("{\"method\":\"echo\",\"params\":[1],\"id\":9}"));
    EXPECT_EQ(reply.nStatus, 200);
    EXPECT_EQ(reply.strBody, "{\"result\":[1],\"error\":null,\"id\":9}\n");

    // curl, an independent client: without credentials the page, with them the reply.
    bool fOk = false;
    // Starts with a space so that it can be appended directly to a command line.
    const std::string strUrl = " http://127.0.0.1:" + std::to_string(nPort) + "/";
    // The -i option puts the reply's head into the output, which lets the status line be checked;
    // the time limit keeps a hung server from blocking the test.
    const std::string strNoAuth = testtools::RunCommand(
        "curl -s -i --max-time 10 --data-binary '{\"method\":\"echo\"}'" + strUrl, fOk);
    EXPECT_TRUE(fOk);
    EXPECT_EQ(strNoAuth.substr(0, 37), "HTTP/1.0 401 Authorization Required\r\n");
    // Compares the tail of the output with the page body. For a body of 300 characters strPage has
    // 304, so the tail starts 300 characters before the end.
    EXPECT_EQ(strNoAuth.substr(strNoAuth.size() - strPage.size() + 4), strPage.substr(4));
    const std::string strReply = testtools::RunCommand(
        std::string("curl -s --max-time 10 --user ") + pszUser + ":" + pszPassword +
            " --data-binary '{\"jsonrpc\": \"1.0\", \"id\":\"curltest\", \"method\": \"echo\", "
            "\"params\": [\"x\", 2.5] }' -H 'content-type: text/plain;'" +
            strUrl,
        fOk);
    EXPECT_TRUE(fOk);
    // The real 2.5 comes back as 2.50000000 because reals are written with eight decimals, and the
    // text/plain content type does not stop the request from being read as JSON.
    EXPECT_EQ(strReply, "{\"result\":[\"x\",2.50000000],\"error\":null,\"id\":\"curltest\"}\n");
}

// The password has 19 characters. A wrong guess against it must take at least 250 ms, while the
// right password goes straight on to the request itself.
TEST_F(RpcServerTest, AShortPasswordSlowsEveryWrongAttempt)
{
    ASSERT_TRUE(Start({"-rpcpassword=nineteen-characters"}));
    const auto tStart = std::chrono::steady_clock::now();
    const CRawReply reply = Exchange(Post("{}", Auth("alice:guess")));
    EXPECT_EQ(reply.nStatus, 401);
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, 250ms);
    // Status 400 is the sign of success here: the credentials passed, and the empty object was
    // then refused for its missing method.
    EXPECT_EQ(Exchange(Post("{}", Auth("alice:nineteen-characters"))).nStatus, 400);
}

TEST_F(RpcServerTest, StatusAndBodyOfEachKindOfRequest)
{
    ASSERT_TRUE(Start());
    struct Case
    {
        std::string strRequest;
        int nStatus;
        std::string strBody;
        bool fClosed;
    };
    // Six elements, one for each outcome inside a batch: unknown method, success, RPC error, C++
    // exception, missing method and a non-object. Failures stay in their own entries, so the batch
    // as a whole is answered 200 and the connection is kept.
    const std::string strBatch =
        R"([{"method":"nosuch","id":1},{"method":"echo","params":["a"],"id":2},)"
        R"({"method":"fail","id":3},{"method":"boom","id":4},{"id":5},7])";
    // For a single call the error code chooses the status: -32600 gives 400, -32601 gives 404, and
    // the others here, such as -32700, -5 and -1, give 500. In this table the error replies close
    // the connection and the 200 ones keep it. A wrong path is answered 404 with an empty body,
    // before any JSON is looked at.
    const std::vector<Case> vCases = {
        {Post("{}", GoodAuth(), "POST /wallet HTTP/1.1"), 404, "", true},
        {Post("{}"), 400,
         "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Missing "
         "method\"},\"id\":null}\n",
         true},
        {Post("[]"), 200, "[]\n", false},
        {Post("5"), 500,
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Top-level object parse "
         "error\"},\"id\":null}\n",
         true},
        {Post("{\"method\":"), 500,
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n",
         true},
        {Post(""), 500,
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n",
         true},
        {Post("{\"method\":\"nosuch\",\"id\":\"q\"}"), 404,
         "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":"
         "\"q\"}\n",
         true},
        {Post("{\"method\":\"walletonly\",\"id\":1}"), 404,
         "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found "
         "(disabled)\"},\"id\":1}\n",
         true},
        {Post("{\"method\":\"fail\",\"id\":2}"), 500,
         "{\"result\":null,\"error\":{\"code\":-5,\"message\":\"nothing here\"},\"id\":2}\n", true},
        {Post("{\"method\":\"boom\",\"id\":3}"), 500,
         "{\"result\":null,\"error\":{\"code\":-1,\"message\":\"boom\"},\"id\":3}\n", true},
        {Post("{\"method\":\"echo\",\"id\":3}", GoodAuth(), "GET / HTTP/1.1"), 200,
         "{\"result\":[],\"error\":null,\"id\":3}\n", false},
        {Post(strBatch), 200,
         "[{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":1},"
         "{\"result\":[\"a\"],\"error\":null,\"id\":2},"
         "{\"result\":null,\"error\":{\"code\":-5,\"message\":\"nothing here\"},\"id\":3},"
         "{\"result\":null,\"error\":{\"code\":-1,\"message\":\"boom\"},\"id\":4},"
         "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Missing method\"},\"id\":5},"
         "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Invalid Request "
         "object\"},\"id\":null}]\n",
         false},
    };
    for (const Case& c : vCases) {
        // A new connection for each row, because the previous one may have been closed by its
        // error.
        CRawClient client(nPort);
        client.Send(c.strRequest);
        CRawReply reply;
        ASSERT_TRUE(client.ReadReply(reply)) << c.strRequest;
        EXPECT_EQ(reply.nStatus, c.nStatus) << c.strRequest;
        EXPECT_EQ(reply.strBody, c.strBody) << c.strRequest;
        EXPECT_EQ(reply.mapHeaders["content-type"], "application/json");
        EXPECT_EQ(reply.mapHeaders["connection"], c.fClosed ? "close" : "keep-alive");
        if (c.fClosed) {
            EXPECT_TRUE(client.WaitClosed(5s)) << c.strRequest;
        }
    }
}

TEST_F(RpcServerTest, RepliesKeepMemberOrderRepeatedNamesAndEightDecimals)
{
    ASSERT_TRUE(Start());
    const CRawReply reply = Exchange(Post("{\"method\":\"ordered\",\"id\":1}"));
    // Compared as text because parsing would lose what matters: the member order and the repeated
    // "dup". Integers stay bare, while reals get eight decimals, so 0.1 is written 0.10000000.
    EXPECT_EQ(reply.strBody,
              "{\"result\":{\"zeta\":1,\"alpha\":\"a\\\"b\",\"dup\":true,\"dup\":false,"
              "\"amount\":1.23456789,\"half\":1.50000000,\"tenth\":0.10000000,"
              "\"nested\":{\"b\":[1.00000000,null],\"a\":-0.50000000}},\"error\":null,\"id\":1}\n");
}

TEST_F(RpcServerTest, Http11KeepsTheConnectionAndHttp10ClosesIt)
{
    ASSERT_TRUE(Start());
    {
        CRawClient client(nPort);
        // Three rounds on one client: the connection must survive every reply, not just the first,
        // and the changing id ties each reply to its request.
        for (int i = 0; i < 3; i++) {
            client.Send(Post("{\"method\":\"echo\",\"id\":" + std::to_string(i) + "}"));
            CRawReply reply;
            ASSERT_TRUE(client.ReadReply(reply));
            EXPECT_EQ(reply.mapHeaders["connection"], "keep-alive");
            EXPECT_EQ(reply.strBody,
                      "{\"result\":[],\"error\":null,\"id\":" + std::to_string(i) + "}\n");
        }
        // Two requests in one write are answered in turn.
        client.Send(Post("{\"method\":\"echo\",\"id\":7}") +
                    Post("{\"method\":\"echo\",\"id\":8}"));
        CRawReply reply;
        ASSERT_TRUE(client.ReadReply(reply));
        EXPECT_EQ(reply.strBody, "{\"result\":[],\"error\":null,\"id\":7}\n");
        // The second reply may already have arrived together with the first; ReadReply hands out
        // one at a time, so the ids 7 and 8 show the order.
        ASSERT_TRUE(client.ReadReply(reply));
        EXPECT_EQ(reply.strBody, "{\"result\":[],\"error\":null,\"id\":8}\n");
    }
    // Three ways to ask for a close: the older version, an explicit header, and a request line
    // without a version.
    for (const std::string& strRequest :
         {Post("{\"method\":\"echo\"}", GoodAuth(), "POST / HTTP/1.0"),
          Post("{\"method\":\"echo\"}", GoodAuth() + "Connection: close\r\n"),
          Post("{\"method\":\"echo\"}", GoodAuth(), "POST /")}) {
        bool fClosed = false;
        CRawReply reply = Exchange(strRequest, &fClosed);
        // The compared prefix is the eight characters of a request line that ends right after the
        // path. That form gets 404, the other two are served; all three replies still name
        // HTTP/1.1 and close.
        EXPECT_EQ(reply.nStatus, strRequest.compare(0, 8, "POST /\r\n") == 0 ? 404 : 200);
        EXPECT_EQ(reply.strHead.substr(0, 9), "HTTP/1.1 ");
        EXPECT_EQ(reply.mapHeaders["connection"], "close");
        EXPECT_TRUE(fClosed);
    }
}

TEST_F(RpcServerTest, RefusedPeersGet403)
{
    for (const auto& [strMask, nStatus] :
         std::vector<std::pair<std::string, int>>{{"10.0.0.?", 403}, {"10.0.0.*", 200}}) {
        // The second pass needs new arguments, so the running server must go first. On the first
        // pass nothing runs and the call has to be harmless.
        StopRpcServer();
        // Listening on every interface; the peer is judged as a non-loopback address.
        ASSERT_TRUE(Start({"-rpcallowip=" + strMask}));
        // The test's real connection comes from loopback, which is always allowed, so without this
        // substitute address the masks would not decide anything.
        SetRpcPeerAddressForTests("10.0.0.12");
        bool fClosed = false;
        // Asks for the close only when refused. The served request leaves its connection open, and
        // waiting for it to end would test something else.
        CRawReply reply =
            Exchange(Post("{\"method\":\"echo\"}"), nStatus == 403 ? &fClosed : nullptr);
        EXPECT_EQ(reply.nStatus, nStatus) << strMask;
        if (nStatus == 403) {
            EXPECT_EQ(reply.strHead.substr(0, 24), "HTTP/1.1 403 Forbidden\r\n");
            EXPECT_EQ(reply.mapHeaders["connection"], "close");
            EXPECT_EQ(reply.mapHeaders["content-length"], "0");
            EXPECT_TRUE(fClosed);
        }
    }
    EXPECT_NE(LogText().find("WARNING: the RPC server listens beyond this machine without -rpcssl"),
              std::string::npos);
}

TEST_F(RpcServerTest, MalformedRequestsAreAnsweredOrClosedAndOthersStillServed)
{
    // Short limits, 300 ms of silence and 600 ms for a whole request, so that rows which never
    // complete a request end quickly.
    SetRpcConnectionDeadlines(300ms, 600ms);
    ASSERT_TRUE(Start({"-rpcthreads=2"}));
    const std::string strOk = Post("{\"method\":\"echo\",\"id\":1}");
    std::string strLf = strOk;
    strLf = std::regex_replace(strLf, std::regex("\r\n"), "\n");
    std::string strManyHeaders = "POST / HTTP/1.1\r\n" + GoodAuth();
    // A hundred headers on top of the Authorization line take the request over the accepted
    // number.
    for (int i = 0; i < 100; i++)
        strManyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    strManyHeaders += "\r\n";
    struct Case
    {
        std::string strName;
        std::string strSend;
        int nStatus;  // 0: closed without a reply
    };
    // Rows with status 0 are either unreadable as a request or never finished: one announces 50
    // body bytes and sends 17. Over-long lines and too many headers are answered 400 instead. The
    // binary row gives its length of 11 explicitly because it contains zero bytes, where a plain
    // literal would be cut.
    const std::vector<Case> vCases = {
        {"two spaces", "POST  / HTTP/1.1\r\n" + GoodAuth() + "\r\n", 0},
        {"no CRLF, line feeds only", strLf, 200},
        {"1 MB header line", "POST / HTTP/1.1\r\nX: " + std::string(1 << 20, 'a') + "\r\n\r\n",
         400},
        {"1 MB request line", "POST /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n", 400},
        {"too many headers", strManyHeaders, 400},
        {"no line end at all", "POST / HTTP/1.1", 0},
        {"header block never ends", "POST / HTTP/1.1\r\n" + GoodAuth(), 0},
        {"idle", "", 0},
        {"body shorter than its length",
         "POST / HTTP/1.1\r\n" + GoodAuth() + "Content-Length: 50\r\n\r\n{\"method\":\"echo\"}", 0},
        {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 0},
    };
    for (const Case& c : vCases) {
        const auto tStart = std::chrono::steady_clock::now();
        CRawClient client(nPort);
        client.Send(c.strSend);
        if (c.nStatus != 0) {
            CRawReply reply;
            ASSERT_TRUE(client.ReadReply(reply)) << c.strName;
            EXPECT_EQ(reply.nStatus, c.nStatus) << c.strName;
        }
        // The 200 row leaves its connection open, so no close is waited for there.
        if (c.nStatus != 200) {
            EXPECT_TRUE(client.WaitClosed(5s)) << c.strName;
        }
        if (c.nStatus == 0) {
            // Closing alone is not enough for these rows: nothing at all may have been sent before
            // it.
            EXPECT_TRUE(client.Unread().empty()) << c.strName;
        }
        // Deadlines, not the client, ended the slow ones.
        EXPECT_LT(std::chrono::steady_clock::now() - tStart, 4s) << c.strName;
        // After each row a normal request on a new connection must succeed, which shows that
        // neither of the two workers was lost to the bad one.
        EXPECT_EQ(Exchange(strOk).strBody, "{\"result\":[],\"error\":null,\"id\":1}\n")
            << c.strName;
    }
    // A body longer than its length: the rest is read as the next request line and refused.
    CRawClient client(nPort);
    // The announced length ends at the JSON text, so the first request is valid and answered; the
    // extra bytes then start a new request on the kept connection.
    client.Send(Post("{\"method\":\"echo\",\"id\":2}") + "trailing garbage\r\n\r\n");
    CRawReply reply;
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.strBody, "{\"result\":[],\"error\":null,\"id\":2}\n");
    EXPECT_TRUE(client.WaitClosed(5s));
    EXPECT_TRUE(client.Unread().empty());
}

// After a reply on a kept connection the server reads on by itself: the client's silence ends
// the connection at the idle deadline, its half close ends it at once (the long deadline could
// not), and a request sent in the meantime is served.
TEST_F(RpcServerTest, AKeptConnectionAfterItsReplyEndsByIdleTimeOrTheClientsEnd)
{
    struct Case
    {
        const char* name;
        // The silence allowed between pieces of input, in contrast to tWhole, which limits one
        // request from start to end.
        std::chrono::milliseconds tIdle;
        bool fEndSending;
        std::chrono::milliseconds tWhole = 120s;
        // Sent after the replies: the head of a request whose body never comes.
        const char* pszHalfSent = nullptr;
    };
    // Each row leaves one possible cause for the close: either one limit is 700 ms and the other
    // is far beyond the 20 s wait, or both are long and the client ends its side.
    const std::vector<Case> cases = {
        {"silent client, short idle time", 700ms, false},
        {"client ends its side, long idle time", 60s, true},
        {"half-sent request, short whole-request time", 60s, false, 700ms,
         "POST / HTTP/1.1\r\nContent-Length: 40\r\n\r\n"},
        {"client ends its side inside a request", 60s, true, 120s, "POST / HTTP/1.1\r\n"},
    };
    ASSERT_TRUE(Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is already running, so the limits are changed before the client connects and
        // hold for its connection.
        SetRpcConnectionDeadlines(c.tIdle, c.tWhole);
        CRawClient client(nPort);
        // Three answered requests first, so that the close below concerns a kept connection and
        // not a new one.
        for (int i = 0; i < 3; i++) {
            client.Send(Post("{\"method\":\"echo\",\"id\":" + std::to_string(i) + "}"));
            CRawReply reply;
            ASSERT_TRUE(client.ReadReply(reply));
            EXPECT_EQ(reply.strBody,
                      "{\"result\":[],\"error\":null,\"id\":" + std::to_string(i) + "}\n");
        }
        if (c.pszHalfSent)
            client.Send(c.pszHalfSent);
        // Ends sending but keeps receiving, so a reply the server still writes can be read.
        if (c.fEndSending)
            client.EndSending();
        // Well below the 60 s and 120 s limits, so a close within this time comes from the cause
        // under test.
        EXPECT_TRUE(client.WaitClosed(20s));
        // A request cut by the client's end is still answered (here: refused, no credentials).
        if (c.pszHalfSent && c.fEndSending) {
            // The status follows the eight characters of "HTTP/1.0", so five characters from
            // offset 8 are " 401 ".
            EXPECT_EQ(client.Unread().substr(8, 5), " 401 ") << client.Unread();
        } else {
            EXPECT_TRUE(client.Unread().empty());
        }
    }
}

TEST_F(RpcServerTest, IdleClientsNeitherStarveTheWorkersNorHangTheStop)
{
    SetRpcConnectionDeadlines(700ms, 1500ms);
    ASSERT_TRUE(Start({"-rpcthreads=2"}));
    // As many silent clients as there are workers: if each took one, no worker would be left for
    // the request below.
    std::vector<std::unique_ptr<CRawClient>> vIdle;
    for (int i = 0; i < 2; i++)
        vIdle.push_back(std::make_unique<CRawClient>(nPort));
    auto keepAlive = std::make_unique<CRawClient>(nPort);
    keepAlive->Send(Post("{\"method\":\"echo\"}"));
    // They hold no worker: the next client is served at once.
    CRawReply reply;
    const std::string strOk = Post("{\"method\":\"echo\",\"id\":1}");
    EXPECT_EQ(Exchange(strOk).strBody, "{\"result\":[],\"error\":null,\"id\":1}\n");
    for (auto& pClient : vIdle)
        EXPECT_TRUE(pClient->WaitClosed(5s));
    // The reply was left unread until now. It is still delivered from the socket's buffer, whether
    // or not the idle limit has closed the connection meanwhile.
    EXPECT_TRUE(keepAlive->ReadReply(reply));
    EXPECT_TRUE(keepAlive->WaitClosed(5s));

    // Long deadlines: only the stop can end these.
    SetRpcConnectionDeadlines(60s, 60s);
    vIdle.clear();
    for (int i = 0; i < 2; i++)
        vIdle.push_back(std::make_unique<CRawClient>(nPort));
    // Gives the server time to accept both clients, so that the stop meets open connections and
    // not ones still waiting to be accepted.
    std::this_thread::sleep_for(200ms);
    const auto tStart = std::chrono::steady_clock::now();
    StopRpcServer();
    // The limits are 60 s, so stopping within 10 s shows that the stop does not wait for them to
    // expire.
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, 10s);
    EXPECT_FALSE(IsRpcServerRunning());
    for (auto& pClient : vIdle)
        EXPECT_TRUE(pClient->WaitClosed(5s));
}

TEST_F(RpcServerTest, OversizedBodyIsNotRead)
{
    ASSERT_TRUE(Start());
    CRawClient client(nPort);
    // 33554433 is 32 * 1024 * 1024 + 1, one byte above 32 MiB. The valid request sent after the
    // head must not be served, neither as the body nor as a next request.
    client.Send("POST / HTTP/1.1\r\n" + GoodAuth() + "Content-Length: 33554433\r\n\r\n" +
                Post("{\"method\":\"echo\",\"id\":1}"));
    CRawReply reply;
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.nStatus, 500);
    // The same reply as for an empty body: the refused body counts as missing and therefore fails
    // to parse.
    EXPECT_EQ(
        reply.strBody,
        "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n");
    EXPECT_TRUE(client.WaitClosed(5s));
    EXPECT_TRUE(client.Unread().empty());
}

TEST_F(RpcServerTest, ZeroWorkerThreadsMeanOne)
{
    // With no worker at all the request would never be answered; a count of zero has to be raised
    // to one.
    ASSERT_TRUE(Start({"-rpcthreads=0"}));
    EXPECT_EQ(Exchange(Post("{\"method\":\"echo\"}")).nStatus, 200);
}

TEST_F(RpcServerTest, RefusedStartsShowWhyAndAskForShutdown)
{
    std::vector<std::string> vMessages;
    // The connection object unsubscribes when the test ends. That is required because the handler
    // refers to the local vMessages.
    boost::signals2::scoped_connection connection = uiSignals.NotifyMessageBox.connect(
        [&](const std::string& strMessage, const std::string& strCaption, uint32_t nStyle) {
            EXPECT_EQ(strCaption, "");
            EXPECT_EQ(nStyle, 0x10000402u);
            vMessages.push_back(strMessage);
        });
    struct Case
    {
        std::vector<std::string> vArgs;
        std::string strBegins;
    };
    const std::string strMissingPath = (home / "absent.cert").string();
    // The password message names the option that asked for the server, -server or -daemon, or the
    // program when neither is given. A password equal to the user name is refused like an empty
    // one, and a missing certificate file is named by its path.
    const std::vector<Case> vCases = {
        {{"-rpcpassword=", "-server"},
         "To use the \"-server\" option, you must set a rpcpassword in the configuration file:\n"},
        {{"-rpcpassword=", "-daemon"}, "To use the \"-daemon\" option, you must set a rpcpassword"},
        {{"-rpcpassword=", "-rpcuser="}, "To use Ruriveze, you must set a rpcpassword"},
        {{"-rpcuser=same", "-rpcpassword=same"}, "To use Ruriveze, you must set a rpcpassword"},
        {{"-rpcssl", "-rpcsslcertificatechainfile=" + strMissingPath},
         "The RPC server's certificate file " + strMissingPath + " is missing"},
    };
    for (const Case& c : vCases) {
        vMessages.clear();
        // Read before the start because the counter carries over from row to row; each refusal
        // must add exactly one.
        const int nBefore = services.nShutdownRequests.load();
        EXPECT_FALSE(Start(c.vArgs));
        EXPECT_FALSE(IsRpcServerRunning());
        EXPECT_EQ(services.nShutdownRequests.load(), nBefore + 1);
        // An assertion that stops the test, because the next line reads the first element.
        ASSERT_EQ(vMessages.size(), 1u);
        // Compares the beginning alone; the rest of a password message contains a newly generated
        // password that differs each time.
        EXPECT_EQ(vMessages[0].substr(0, c.strBegins.size()), c.strBegins) << vMessages[0];
    }
    // The refusal suggests a fresh 32-byte password.
    Start({"-rpcpassword="});
    const std::regex suggestion(
        "\nrpcuser=pelmorarpc\nrpcpassword=([1-9A-HJ-NP-Za-km-z]{40,44})\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(vMessages.back(), match, suggestion)) << vMessages.back();
    EXPECT_NE(vMessages.back().find("alertnotify=echo %s | mail -s \"Pelmora Alert\""),
              std::string::npos);

    // The port taken on both families.
    boost::asio::io_context ioc;
    // Port 0 lets the system choose a free port, and this constructor also binds and listens, so
    // the number read back below is really taken.
    boost::asio::ip::tcp::acceptor taken(
        ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    vMessages.clear();
    const std::string strPort = std::to_string(taken.local_endpoint().port());
    StartUp({"-rpcuser=a", "-rpcpassword=b", "-rpcport=" + strPort, "-rpcallowip=1.2.3.4"});
    boost::asio::ip::tcp::acceptor taken6(ioc);
    boost::system::error_code ec;
    taken6.open(boost::asio::ip::tcp::v6(), ec);
    if (!ec)
        taken6.bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v6::any(),
                                                   taken.local_endpoint().port()),
                    ec);
    if (!ec) {
        taken6.listen();
        EXPECT_FALSE(StartRpcServer());
        ASSERT_EQ(vMessages.size(), 1u);
        EXPECT_EQ(vMessages[0].substr(0, 53 + strPort.size()),
                  "An error occurred while setting up the RPC port " + strPort + " for listening");
    }
}

// One family's loopback port taken by another program: the server starts on the other family
// with no message, and the log says which family could not listen.
TEST_F(RpcServerTest, AFamilyThatCannotListenIsLoggedWhileTheOtherServes)
{
    namespace ip = boost::asio::ip;
    // Counts over both cases and must stay zero: one working family is not a reason to bother the
    // user.
    int nMessages = 0;
    boost::signals2::scoped_connection connection = uiSignals.NotifyMessageBox.connect(
        [&](const std::string&, const std::string&, uint32_t) { nMessages++; });
    struct Case
    {
        ip::address addrTaken;
        ip::address addrFree;
        std::string strLogged;
    };
    // The IPv4 failure is logged plainly, while the IPv6 failure also says that IPv4 is used
    // instead.
    const Case cases[] = {
        {ip::address_v4::loopback(), ip::address_v6::loopback(), "for listening on IPv4: "},
        {ip::address_v6::loopback(), ip::address_v4::loopback(),
         "for listening on IPv6, falling back to IPv4: "},
    };
    for (const Case& c : cases) {
        boost::asio::io_context ioc;
        boost::system::error_code ec;
        // Every following step runs only while ec is clear, so the first error survives until the
        // skip message.
        ip::tcp::acceptor taken(ioc);
        taken.open(ip::tcp::endpoint(c.addrTaken, 0).protocol(), ec);
        // Without this option an IPv6 socket may claim the port for IPv4 too, and no family would
        // be left for the server.
        if (!ec && c.addrTaken.is_v6())
            taken.set_option(ip::v6_only(true), ec);
        if (!ec)
            taken.bind(ip::tcp::endpoint(c.addrTaken, 0), ec);
        if (!ec)
            taken.listen(1, ec);
        if (ec)
            GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
        const unsigned short nTaken = taken.local_endpoint().port();
        {
            // The same port on the other family must be free for the case to show anything.
            ip::tcp::acceptor probe(ioc);
            probe.open(ip::tcp::endpoint(c.addrFree, nTaken).protocol(), ec);
            if (!ec && c.addrFree.is_v6())
                probe.set_option(ip::v6_only(true), ec);
            if (!ec)
                probe.bind(ip::tcp::endpoint(c.addrFree, nTaken), ec);
            if (ec)
                GTEST_SKIP() << "port " << nTaken << " on the other family: " << ec.message();
        }
        const std::string strPort = std::to_string(nTaken);
        // Without -rpcallowip the server listens on loopback, the same addresses that were taken
        // and probed above.
        StartUp({"-rpcuser=a", "-rpcpassword=b", "-rpcport=" + strPort});
        ASSERT_TRUE(StartRpcServer()) << c.strLogged;
        EXPECT_TRUE(IsRpcServerRunning());
        EXPECT_EQ(nMessages, 0) << c.strLogged;
        // The port is part of the searched text, which ties the line to this case's attempt.
        EXPECT_NE(LogText().find("An error occurred while setting up the RPC port " + strPort +
                                 " " + c.strLogged),
                  std::string::npos)
            << c.strLogged;
        StopRpcServer();
    }
}

TEST_F(RpcServerTest, DeferredTasksNeedARunningServer)
{
    // Atomic because the tasks run on the server's threads while the test reads the counters.
    std::atomic<int> nFirst{0};
    std::atomic<int> nSecond{0};
    std::atomic<int> nNow{0};
    // Before the start there is nothing to run the task, so the call reports false and the closure
    // is not kept; nFirst stays at zero to the end.
    EXPECT_FALSE(RunRpcTaskLater(
        "t", [&] { nFirst++; }, 0));
    ASSERT_TRUE(Start());
    EXPECT_TRUE(RunRpcTaskLater(
        "t", [&] { nFirst++; }, 1));
    // The same name again replaces the pending run.
    EXPECT_TRUE(RunRpcTaskLater(
        "t", [&] { nSecond++; }, 1));
    EXPECT_TRUE(RunRpcTaskLater(
        "now", [&] { nNow++; }, 0));
    // The delay is far longer than the test, so this task is still pending when the server stops.
    EXPECT_TRUE(RunRpcTaskLater(
        "never", [&] { nFirst++; }, 100));
    const auto tEnd = std::chrono::steady_clock::now() + 10s;
    // Waits for both expected runs, with a limit so that a lost task fails the checks below and
    // does not hang the test.
    while ((nSecond.load() == 0 || nNow.load() == 0) && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(20ms);
    // Extra time in which a replaced task or a second run of the same one would show up in the
    // counters.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(nFirst.load(), 0);
    EXPECT_EQ(nSecond.load(), 1);
    EXPECT_EQ(nNow.load(), 1);
    // Stopped twice to show that a second stop does no harm.
    StopRpcServer();
    StopRpcServer();
    // The pending long task must be dropped by the stop, not run early.
    EXPECT_EQ(nFirst.load(), 0);
    EXPECT_FALSE(RunRpcTaskLater(
        "t", [&] { nFirst++; }, 0));
}

// A deferred task is work like a request: a worker waiting on a silent kept connection is
// claimed for it, long before the idle deadline would free it.
TEST_F(RpcServerTest, ADeferredTaskDoesNotWaitForAHeldConnection)
{
    // With one worker there is no other thread that could run the task while the connection is
    // held.
    ASSERT_TRUE(Start({"-rpcthreads=1"}));
    CRawClient kept(nPort);
    kept.Send(Post("{\"method\":\"echo\",\"id\":1}"));
    CRawReply reply;
    ASSERT_TRUE(kept.ReadReply(reply));
    std::atomic<bool> fRan{false};
    const auto tStart = std::chrono::steady_clock::now();
    // Delay 0 makes the task due at once, so the time measured is the wait for the worker.
    ASSERT_TRUE(RunRpcTaskLater(
        "claim", [&] { fRan = true; }, 0));
    while (!fRan.load() && std::chrono::steady_clock::now() - tStart < 20s)
        std::this_thread::sleep_for(10ms);
    // The 30 s idle deadline would have freed the worker only after this.
    EXPECT_TRUE(fRan.load());
    // The connection is still kept and served.
    EXPECT_FALSE(kept.WaitClosed(0ms));
    // Claiming the worker must not cost the client its connection: the same socket sends another
    // request and gets its answer.
    kept.Send(Post("{\"method\":\"echo\",\"id\":2}"));
    ASSERT_TRUE(kept.ReadReply(reply));
    EXPECT_EQ(reply.strBody, "{\"result\":[],\"error\":null,\"id\":2}\n");
}

TEST_F(RpcServerTest, HeldConnectionsNeitherHoldWorkersNorDelayOthers)
{
    // The default four workers and deadlines: only a held worker could delay the fifth client.
    ASSERT_TRUE(Start());
    // Eight connections for four workers: four that send nothing and four that stop inside the
    // headers.
    std::vector<std::unique_ptr<CRawClient>> vHeld;
    for (int i = 0; i < 4; i++)
        vHeld.push_back(std::make_unique<CRawClient>(nPort));
    for (int i = 0; i < 4; i++) {
        vHeld.push_back(std::make_unique<CRawClient>(nPort));
        // The last line ends, but the blank line that closes the header block never comes, so the
        // server cannot take this for a complete request.
        vHeld.back()->Send("POST / HTTP/1.1\r\n" + GoodAuth() + "Content-Length: 40\r\n");
    }
    // Lets the server accept the held connections and read what they sent before the fifth client
    // competes with them.
    std::this_thread::sleep_for(100ms);
    CRawReply reply;
    CRawClient client(nPort);
    client.Send(Post("{\"method\":\"echo\",\"params\":[5],\"id\":1}"));
    // Far inside the 30 s idle deadline that frees a held worker.
    ASSERT_TRUE(client.ReadReply(reply, 10s));
    EXPECT_EQ(reply.strBody, "{\"result\":[5],\"error\":null,\"id\":1}\n");
    // The new client must not have been served by dropping the held ones.
    for (auto& pHeld : vHeld)
        EXPECT_FALSE(pHeld->WaitClosed(0ms));
}

// Kept connections served once are held by the workers that answered them; silent or half-sent
// afterwards, they still never keep another client's call waiting, and each is served in turn
// when its request comes.
TEST_F(RpcServerTest, KeptConnectionsGoSilentOrHalfSentWithoutDelayingOthers)
{
    const std::string strHead = "POST / HTTP/1.1\r\n" + GoodAuth() + "Content-Length: 40\r\n\r\n";
    // The trailing space pads the JSON text from 39 to the 40 bytes announced in the head. With
    // one byte less the server would go on waiting for the body.
    const std::string strBody = "{\"method\":\"echo\",\"params\":[7],\"id\":\"h\"} ";
    ASSERT_EQ(strBody.size(), 40u);
    // One worker is the tightest case; four shows that the rule does not depend on that.
    for (const int nWorkers : {1, 4}) {
        SCOPED_TRACE(nWorkers);
        StopRpcServer();
        // The default deadlines: only a worker kept by a silent client could delay the call.
        ASSERT_TRUE(Start({"-rpcthreads=" + std::to_string(nWorkers)}));
        std::vector<std::unique_ptr<CRawClient>> vSilent, vHalfSent;
        CRawReply reply;
        // Twice as many kept connections as workers, even numbers silent and odd ones half-sent:
        // with four workers that makes four of each.
        for (int i = 0; i < 2 * nWorkers; i++) {
            auto& vKind = i % 2 == 0 ? vSilent : vHalfSent;
            vKind.push_back(std::make_unique<CRawClient>(nPort));
            vKind.back()->Send(Post("{\"method\":\"echo\",\"id\":" + std::to_string(i) + "}"));
            ASSERT_TRUE(vKind.back()->ReadReply(reply));
            EXPECT_EQ(reply.strBody,
                      "{\"result\":[],\"error\":null,\"id\":" + std::to_string(i) + "}\n");
        }
        // These now have a complete head and an open body, the state in which a thread reading for
        // one client would be stuck.
        for (auto& pClient : vHalfSent)
            pClient->Send(strHead);
        // Three new connections one after another, so that a single lucky free worker would not be
        // enough to pass.
        for (int i = 0; i < 3; i++) {
            CRawClient client(nPort);
            client.Send(Post("{\"method\":\"echo\",\"params\":[5],\"id\":1}"));
            // Far inside the 30 s idle deadline that would free a kept worker.
            ASSERT_TRUE(client.ReadReply(reply, 10s));
            EXPECT_EQ(reply.strBody, "{\"result\":[5],\"error\":null,\"id\":1}\n");
        }
        // The silent clients send a whole request, while the half-sent ones below add just the
        // missing body.
        for (auto& pClient : vSilent) {
            EXPECT_FALSE(pClient->WaitClosed(0ms));
            pClient->Send(strHead + strBody);
        }
        for (auto& pClient : vHalfSent) {
            EXPECT_FALSE(pClient->WaitClosed(0ms));
            pClient->Send(strBody);
        }
        // Replies are read after all clients have sent, so every connection has its request
        // outstanding at the same time.
        for (auto* pvKind : {&vSilent, &vHalfSent}) {
            for (auto& pClient : *pvKind) {
                ASSERT_TRUE(pClient->ReadReply(reply, 10s));
                EXPECT_EQ(reply.strBody, "{\"result\":[7],\"error\":null,\"id\":\"h\"}\n");
            }
        }
    }
}

// What is answered from the headers alone is answered the same on a kept connection: the wrong
// password's pause delays only that client, a wrong path ends the connection.
TEST_F(RpcServerTest, AKeptConnectionsRefusedRequestEndsOnlyIt)
{
    // The 19-character password brings the pause for wrong attempts into play, and the single
    // worker would reveal a pause taken on it.
    ASSERT_TRUE(Start({"-rpcthreads=1", "-rpcpassword=nineteen-characters"}));
    const std::string strGood = Auth("alice:nineteen-characters");
    struct Case
    {
        const char* name;
        std::string strRequest;
        int nStatus;
        std::chrono::milliseconds tAtLeast;
    };
    // A lower bound of 0 ms asks nothing about the time. Only the wrong password has to wait;
    // missing credentials and a wrong path are answered without that requirement.
    const std::vector<Case> vCases = {
        {"wrong password", Post("{}", Auth("alice:guess")), 401, 250ms},
        {"wrong path", Post("{}", strGood, "POST /wallet HTTP/1.1"), 404, 0ms},
        {"no credentials", Post("{}", ""), 401, 0ms},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.name);
        CRawClient kept(nPort);
        CRawReply reply;
        kept.Send(Post("{\"method\":\"echo\",\"id\":1}", strGood));
        ASSERT_TRUE(kept.ReadReply(reply));
        ASSERT_EQ(reply.nStatus, 200);
        // Taken before sending, so the measured time contains the server's whole pause.
        const auto tSent = std::chrono::steady_clock::now();
        kept.Send(c.strRequest);
        // The one worker is free for another client meanwhile.
        CRawClient other(nPort);
        other.Send(Post("{\"method\":\"echo\",\"id\":2}", strGood));
        ASSERT_TRUE(other.ReadReply(reply));
        EXPECT_EQ(reply.strBody, "{\"result\":[],\"error\":null,\"id\":2}\n");
        // Read after the other client's reply, so the refused request was outstanding while the
        // only worker served someone else.
        ASSERT_TRUE(kept.ReadReply(reply));
        EXPECT_EQ(reply.nStatus, c.nStatus);
        EXPECT_GE(std::chrono::steady_clock::now() - tSent, c.tAtLeast);
        EXPECT_TRUE(kept.WaitClosed(5s));
    }
}

// A kept connection's client sends the same header with every call; any other header on it,
// even one that differs from an accepted one by a letter, is checked as on a new connection.
TEST_F(RpcServerTest, AKeptConnectionsChangedCredentialsAreCheckedAgain)
{
    ASSERT_TRUE(Start({"-rpcpassword=nineteen-characters"}));
    const std::string strEncoded = EncodeBase64("alice:nineteen-characters");
    const std::string strGood = "Authorization: Basic " + strEncoded + "\r\n";
    std::string strOneLetter = strEncoded;
    strOneLetter[3] = strOneLetter[3] == 'A' ? 'B' : 'A';
    struct Case
    {
        const char* name;
        std::string strAuth;
        int nStatus;
        std::chrono::milliseconds tAtLeast;
    };
    const std::vector<Case> vCases = {
        {"the same header", strGood, 200, 0ms},
        {"other bytes, the same credentials", "Authorization: Basic " + strEncoded + "!ignored\r\n",
         200, 0ms},
        {"one letter changed", "Authorization: Basic " + strOneLetter + "\r\n", 401, 250ms},
        {"the scheme in lower case", "Authorization: basic " + strEncoded + "\r\n", 401, 250ms},
        {"another user", Auth("bob:nineteen-characters"), 401, 250ms},
        {"none", "", 401, 0ms},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.name);
        CRawClient kept(nPort);
        CRawReply reply;
        // Twice: the second request is served on what the first one's head was found to be.
        for (int i = 0; i < 2; i++) {
            kept.Send(Post("{\"method\":\"echo\",\"id\":1}", strGood));
            ASSERT_TRUE(kept.ReadReply(reply));
            ASSERT_EQ(reply.nStatus, 200);
        }
        const auto tSent = std::chrono::steady_clock::now();
        kept.Send(Post("{\"method\":\"echo\",\"id\":2}", c.strAuth));
        ASSERT_TRUE(kept.ReadReply(reply));
        EXPECT_EQ(reply.nStatus, c.nStatus);
        EXPECT_GE(std::chrono::steady_clock::now() - tSent, c.tAtLeast);
        if (c.nStatus != 200) {
            EXPECT_TRUE(kept.WaitClosed(5s));
            continue;
        }
        EXPECT_EQ(reply.strBody, "{\"result\":[],\"error\":null,\"id\":2}\n");
        // And back to the first header.
        kept.Send(Post("{\"method\":\"echo\",\"id\":3}", strGood));
        ASSERT_TRUE(kept.ReadReply(reply));
        EXPECT_EQ(reply.nStatus, 200);
        EXPECT_FALSE(kept.WaitClosed(0ms));
    }

    // New credentials: the server starts again, and the old header is refused. A connection
    // that was accepted ends with the stop, carrying nothing over.
    CRawClient kept(nPort);
    CRawReply reply;
    kept.Send(Post("{\"method\":\"echo\",\"id\":1}", strGood));
    ASSERT_TRUE(kept.ReadReply(reply));
    ASSERT_EQ(reply.nStatus, 200);
    StopRpcServer();
    EXPECT_TRUE(kept.WaitClosed(5s));
    ASSERT_TRUE(Start({"-rpcpassword=another-password-of-24"}));
    EXPECT_EQ(Exchange(Post("{\"method\":\"echo\"}", strGood)).nStatus, 401);
    EXPECT_EQ(Exchange(Post("{\"method\":\"echo\"}", Auth("alice:another-password-of-24"))).nStatus,
              200);
}

TEST_F(RpcServerTest, AWrongPasswordPausesOnlyItsOwnClient)
{
    ASSERT_TRUE(Start({"-rpcthreads=1", "-rpcpassword=nineteen-characters"}));
    std::vector<std::unique_ptr<CRawClient>> vWrong;
    // Four wrong attempts for one worker: at 250 ms each, pauses taken one after another would add
    // up to a second.
    for (int i = 0; i < 4; i++) {
        vWrong.push_back(std::make_unique<CRawClient>(nPort));
        vWrong.back()->Send(Post("{}", Auth("alice:guess")));
    }
    // Were the pauses taken in turn on the one worker, this reply would wait a second.
    CRawClient client(nPort);
    client.Send(Post("{\"method\":\"echo\",\"id\":1}", Auth("alice:nineteen-characters")));
    CRawReply reply;
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.nStatus, 200);
    // Still open right after the good reply: the wrong attempts are waiting out their pause and
    // have not been dropped.
    for (auto& pWrong : vWrong)
        EXPECT_FALSE(pWrong->WaitClosed(0ms));
    for (auto& pWrong : vWrong) {
        ASSERT_TRUE(pWrong->ReadReply(reply));
        EXPECT_EQ(reply.nStatus, 401);
    }
}

TEST_F(RpcServerTest, StopWritesTheRepliesOfRequestsInHand)
{
    ASSERT_TRUE(Start({"-rpcthreads=2"}));
    // The shutdown thread's part: stop the server while the stop's own reply is due.
    std::thread shutdown;
    // The stop runs on its own thread so that the worker handling the stop command can finish and
    // write its reply; stopping the server inside that worker would make it wait for itself.
    services.onShutdown = [&shutdown]() { shutdown = std::thread([]() { StopRpcServer(); }); };
    // The sleep command takes milliseconds and the length of its result. Three million characters
    // make replies that take many writes, so one cut short by the stop would be noticed.
    const size_t nLong = 3000000;
    std::vector<std::unique_ptr<CRawClient>> vBusy;
    // One sleeping request for each of the two workers, which keeps both busy for 400 ms.
    for (int i = 0; i < 2; i++) {
        vBusy.push_back(std::make_unique<CRawClient>(nPort));
        vBusy.back()->Send(Post("{\"method\":\"sleep\",\"params\":[400," + std::to_string(nLong) +
                                "],\"id\":" + std::to_string(i) + "}"));
    }
    // Both workers have taken their requests by now and still sleep, so what follows has to queue.
    std::this_thread::sleep_for(100ms);
    // Queued behind the busy workers: the stop, a large reply, and a client between requests.
    CRawClient stopper(nPort);
    stopper.Send(Post("{\"method\":\"stop\",\"id\":\"s\"}"));
    CRawClient queued(nPort);
    queued.Send(
        Post("{\"method\":\"sleep\",\"params\":[0," + std::to_string(nLong) + "],\"id\":\"q\"}"));
    CRawClient idle(nPort);
    idle.Send(Post("{\"method\":\"echo\"}"));
    CRawReply reply;
    ASSERT_TRUE(idle.ReadReply(reply));

    // The stop's own reply must arrive although the server is already going down.
    ASSERT_TRUE(stopper.ReadReply(reply));
    EXPECT_EQ(reply.strBody,
              "{\"result\":\"Pelmora server stopping\",\"error\":null,\"id\":\"s\"}\n");
    EXPECT_TRUE(stopper.WaitClosed());
    // The quotes belong to the searched text, so a reply that breaks off inside the string does
    // not match.
    const std::string strLong = "\"" + std::string(nLong, 'x') + "\"";
    for (CRawClient* pClient : {vBusy[0].get(), vBusy[1].get(), &queued}) {
        ASSERT_TRUE(pClient->ReadReply(reply));
        EXPECT_EQ(reply.strBody.substr(0, 10), "{\"result\":");
        EXPECT_NE(reply.strBody.find(strLong), std::string::npos);
        EXPECT_TRUE(pClient->WaitClosed());
    }
    EXPECT_TRUE(idle.WaitClosed());
    // Joinable means that the stop command did call onShutdown. The thread has to be joined before
    // its object is destroyed.
    ASSERT_TRUE(shutdown.joinable());
    shutdown.join();
    EXPECT_FALSE(IsRpcServerRunning());
}

TEST_F(RpcServerTest, AReplyPastTheRequestDeadlineIsWrittenWhole)
{
    // The idle time bounds each piece of a reply: long enough that a busy machine never keeps
    // the reading client off the processor for that long.
    SetRpcConnectionDeadlines(3s, 4s);
    ASSERT_TRUE(Start());
    const size_t nLong = 10000000;
    CRawClient slow(nPort);
    // The handler sleeps 5 s, past the 4 s whole-request limit, so the reply starts only after
    // that limit has expired. It must be complete all the same.
    slow.Send(
        Post("{\"method\":\"sleep\",\"params\":[5000," + std::to_string(nLong) + "],\"id\":1}"));
    CRawReply reply;
    ASSERT_TRUE(slow.ReadReply(reply, 20s));
    EXPECT_EQ(reply.strBody,
              "{\"result\":\"" + std::string(nLong, 'x') + "\",\"error\":null,\"id\":1}\n");

    // A client that stops reading loses the connection a while later: its reply is cut.
    const size_t nHuge = 32000000;
    // 32 million characters are meant to exceed what both sockets buffer, so the server's write
    // comes to a halt while this client does not read.
    CRawClient stalled(nPort);
    stalled.Send(
        Post("{\"method\":\"sleep\",\"params\":[0," + std::to_string(nHuge) + "],\"id\":2}"));
    const auto tGiveUp = std::chrono::steady_clock::now() + 120s;
    // Watches the kernel's tables because reading from the socket would make room and set the
    // halted reply moving again.
    while (!ServerEndLeftEstablished(nPort, stalled.LocalPort()) &&
           std::chrono::steady_clock::now() < tGiveUp)
        std::this_thread::sleep_for(20ms);
    // The loop also ends when its time is up, so the condition is checked once more.
    ASSERT_TRUE(ServerEndLeftEstablished(nPort, stalled.LocalPort()));
    // Reads what had been buffered; the reply then ends before its announced length, so no
    // complete reply can be formed.
    EXPECT_FALSE(stalled.ReadReply(reply, 20s));
    EXPECT_TRUE(stalled.WaitClosed(0ms));
    EXPECT_LT(stalled.Unread().size(), nHuge);
}

TEST_F(RpcServerTest, ExpectContinueIsAnsweredBeforeTheBody)
{
    ASSERT_TRUE(Start());
    const std::string strBody =
        "{\"method\":\"echo\",\"params\":[\"" + std::string(2000, 'y') + "\"],\"id\":1}";
    const std::string strHead =
        "POST / HTTP/1.1\r\n" + GoodAuth() +
        "Expect: 100-continue\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n\r\n";
    CRawClient client(nPort);
    // The body is held back. A server that waited for it before answering would leave both sides
    // waiting.
    client.Send(strHead);
    CRawReply reply;
    ASSERT_TRUE(client.ReadReply(reply));
    // The interim reply is a bare status line without headers, and the real reply follows on the
    // same connection.
    EXPECT_EQ(reply.strHead, "HTTP/1.1 100 Continue\r\n");
    client.Send(strBody);
    const std::string strEchoed =
        "{\"result\":[\"" + std::string(2000, 'y') + "\"],\"error\":null,\"id\":1}\n";
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.nStatus, 200);
    EXPECT_EQ(reply.strBody, strEchoed);
    // The same again on the kept connection, and nothing for an HTTP/1.0 client.
    client.Send(strHead);
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.nStatus, 100);
    client.Send(strBody);
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.nStatus, 200);
    CRawClient old(nPort);
    // "POST / HTTP/1.1" has 15 characters, so the rest of the head, the Expect header included, is
    // reused behind an HTTP/1.0 request line.
    old.Send("POST / HTTP/1.0" + strHead.substr(15));
    // Silence for 300 ms shows that no interim reply is sent; the request is then served normally
    // once its body arrives.
    EXPECT_FALSE(old.ReadReply(reply, 300ms));
    old.Send(strBody);
    ASSERT_TRUE(old.ReadReply(reply));
    EXPECT_EQ(reply.nStatus, 200);

    // curl waits for the interim reply before it sends the body; told to wait longer than its
    // whole time limit, it succeeds only when the reply comes.
    bool fOk = false;
    const std::string strFile = (home / "body.json").string();
    WriteFile(strFile, strBody);
    const std::string strReply = testtools::RunCommand(
        std::string("curl -s --max-time 10 --expect100-timeout 30 -H 'Expect: 100-continue' ") +
            "--user " + pszUser + ":" + pszPassword + " --data-binary @" + strFile +
            " http://127.0.0.1:" + std::to_string(nPort) + "/",
        fOk);
    EXPECT_TRUE(fOk);
    EXPECT_EQ(strReply, strEchoed) << strReply.substr(0, 200);
}

TEST_F(RpcServerTest, AcceptsFailingForWantOfDescriptorsPauseAndResume)
{
    ASSERT_TRUE(Start());
    // The log's file is opened by its first line: before the shortage.
    LogFormatted("descriptors run out now\n");
    // Made before the shortage, because connecting later must not need a new descriptor in this
    // process.
    CRawClient waiting;
    auto shortage = std::make_unique<CDescriptorShortage>();
    ASSERT_TRUE(shortage->Full());
    // Connected by the system, but no I/O thread can take it while the shortage lasts.
    waiting.Connect(nPort);
    waiting.Send(Post("{\"method\":\"echo\",\"id\":1}"));
    // Measures the CPU time used during one second of sleep, when nearly everything counted comes
    // from the server's threads.
    const std::chrono::microseconds tCpuBefore = ProcessCpuTime();
    std::this_thread::sleep_for(1s);
    const std::chrono::microseconds tCpuUsed = ProcessCpuTime() - tCpuBefore;
    // Released before the checks, because reading the log and opening further connections need
    // descriptors again.
    shortage.reset();
    // Failed accepts tried again at once would keep the I/O threads busy throughout.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(tCpuUsed).count(), 200);
    CRawReply reply;
    // The client does nothing new: its connection, waiting since the shortage, must be accepted by
    // the server on its own.
    ASSERT_TRUE(waiting.ReadReply(reply));
    EXPECT_EQ(reply.strBody, "{\"result\":[],\"error\":null,\"id\":1}\n");
    EXPECT_EQ(Exchange(Post("{\"method\":\"echo\",\"id\":2}")).nStatus, 200);
    // Once per run of failures, not once per failed accept.
    const std::string strLog = LogText();
    const std::string strLine = "ThreadRPCServer accept failed: Too many open files\n";
    size_t nLines = 0;
    // Counts the occurrences by restarting the search one character after each hit.
    for (size_t n = strLog.find(strLine); n != std::string::npos; n = strLog.find(strLine, n + 1))
        nLines++;
    EXPECT_EQ(nLines, 1u) << strLog;
}

namespace {

// A command whose answer is kept while fKeptHolds: the kept text, and the handler's own answer
// under the locks otherwise. The handler notes that it ran.
std::atomic<bool> fKeptHolds{false};
// Makes the kept reader throw, to show that its failure is reported like a handler's exception.
std::atomic<bool> fKeptThrows{false};
// Compared before and after a call, this shows whether the handler or the kept reader gave the
// answer.
std::atomic<int> nKeptHandlerRuns{0};

CJsonValue KeptAnswer(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("keptanswer ( n )\nA kept answer.");
    // Counted after the usage check, so calls for help and calls with too many parameters do not
    // count as runs.
    nKeptHandlerRuns++;
    // "fresh" differs from the reader's "kept", so the reply itself shows its source. A parameter
    // is returned unchanged.
    return params.empty() ? CJsonValue("fresh") : params[0];
}

bool ReadKeptAnswerText(const JsonArray& params, std::string& strResultRet)
{
    // Tested before anything else, so the reader fails even when it would have declined the call.
    if (fKeptThrows.load())
        throw std::runtime_error("the kept text broke");
    // False declines the call and leaves strResultRet untouched; the server then passes the call
    // to the handler.
    if (!params.empty() || !fKeptHolds.load())
        return false;
    // The text is finished JSON, quotes included, and goes into the reply as it stands.
    strResultRet = "\"kept\"";
    return true;
}

// A kept text far larger than a socket takes at once.
bool ReadKeptLargeText(const JsonArray& params, std::string& strResultRet)
{
    // Built once and shared by all calls: 8 << 20 is 8388608 characters, plus two quotes.
    static const std::string strLarge = "\"" + std::string(size_t(8) << 20, 'x') + "\"";
    if (!params.empty() || !fKeptHolds.load())
        return false;
    strResultRet = strLarge;
    return true;
}

}  // namespace

// A kept answer sent by the thread that read its request goes out whole even when the socket
// takes only part of it at once, and the connection goes on to its next request; requests sent
// together are answered in turn.
TEST_F(RpcServerTest, KeptAnswersGoOutWholeAndInTurn)
{
    // Static so that the entries stay valid after the test, since the table is given a pointer to
    // them. The last member is the kept reader.
    static const CRpcCommandEntry vKept[] = {
        {"keptanswer", &KeptAnswer, false, false, false, nullptr, nullptr, &ReadKeptAnswerText},
        {"keptlarge", &KeptAnswer, false, false, false, nullptr, nullptr, &ReadKeptLargeText},
    };
    rpcCommandTable.Register(vKept, 2);
    ASSERT_TRUE(Start({"-rpcthreads=1"}));
    fKeptHolds = true;
    // The counter is never reset, so the check at the end compares with this starting value.
    const int nRunsBefore = nKeptHandlerRuns.load();
    const std::string strLargeBody =
        "{\"result\":\"" + std::string(size_t(8) << 20, 'x') + "\",\"error\":null,\"id\":1}\n";
    const std::string strKept = "{\"result\":\"kept\",\"error\":null,\"id\":2}\n";
    CRawClient client(nPort);
    CRawReply reply;
    // Not read for a while: the socket fills long before the reply is out.
    client.Send(Post("{\"method\":\"keptlarge\",\"id\":1}"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(client.ReadReply(reply, 20s));
    EXPECT_EQ(reply.nStatus, 200);
    // Compared through EXPECT_TRUE so that a failure prints the size and not eight megabytes of
    // text.
    EXPECT_TRUE(reply.strBody == strLargeBody) << reply.strBody.size();
    client.Send(Post("{\"method\":\"keptanswer\",\"id\":2}"));
    ASSERT_TRUE(client.ReadReply(reply));
    EXPECT_EQ(reply.strBody, strKept);

    // Together in one write, a large answer first.
    client.Send(Post("{\"method\":\"keptlarge\",\"id\":1}") +
                Post("{\"method\":\"keptanswer\",\"id\":2}") +
                Post("{\"method\":\"keptanswer\",\"id\":2}"));
    ASSERT_TRUE(client.ReadReply(reply, 20s));
    // The small requests behind it were already received with the large one; their answers must
    // not overtake or split it.
    EXPECT_TRUE(reply.strBody == strLargeBody) << reply.strBody.size();
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(client.ReadReply(reply));
        EXPECT_EQ(reply.strBody, strKept);
    }
    EXPECT_FALSE(client.WaitClosed(0ms));
    // The handler never ran, so every reply above came from a kept reader.
    EXPECT_EQ(nKeptHandlerRuns.load(), nRunsBefore);
    // The flag is shared by the whole file, so it is cleared for the tests that follow.
    fKeptHolds = false;
}

// A kept answer is given by the thread that read the request, past the same gates and in the
// same bytes a worker would write, while the only worker is busy and another thread holds the
// node's locks; every call the kept reader declines (or fails on) goes to a worker as before.
TEST_F(RpcServerTest, AKeptAnswerNeedsNeitherAWorkerNorTheLocks)
{
    static const CRpcCommandEntry vKept[] = {
        {"keptanswer", &KeptAnswer, false, false, false, nullptr, nullptr, &ReadKeptAnswerText},
        {"keptwallet", &KeptAnswer, true, false, true, nullptr, nullptr, &ReadKeptAnswerText},
    };
    rpcCommandTable.Register(vKept, 2);
    ASSERT_TRUE(Start({"-rpcthreads=1"}));
    struct Case
    {
        const char* name;
        std::string strBody;
        bool fKept;
        bool fThrows;
        bool fWallet;
        const char* pszWarning;
        int nStatus;
        const char* pszReply;
        // Whether the call is expected to reach a worker, which also decides how the row is run
        // below.
        bool fWorker;
    };
    // The kept path applies to a single call that the reader accepts. A batch, a parameter,
    // nothing kept, a throwing reader, a warning in force or a disabled wallet each send the call
    // the ordinary way, with the reply a worker would give.
    const std::vector<Case> cases = {
        {"kept", "{\"method\":\"keptanswer\",\"id\":7}", true, false, false, "", 200,
         "{\"result\":\"kept\",\"error\":null,\"id\":7}\n", false},
        {"kept, a text id and empty parameters",
         "{\"method\":\"keptanswer\",\"params\":[],\"id\":\"a\"}", true, false, false, "", 200,
         "{\"result\":\"kept\",\"error\":null,\"id\":\"a\"}\n", false},
        {"nothing kept", "{\"method\":\"keptanswer\",\"id\":7}", false, false, false, "", 200,
         "{\"result\":\"fresh\",\"error\":null,\"id\":7}\n", true},
        {"parameters the reader does not answer",
         "{\"method\":\"keptanswer\",\"params\":[3],\"id\":7}", true, false, false, "", 200,
         "{\"result\":3,\"error\":null,\"id\":7}\n", true},
        {"in a batch", "[{\"method\":\"keptanswer\",\"id\":7}]", true, false, false, "", 200,
         "[{\"result\":\"fresh\",\"error\":null,\"id\":7}]\n", true},
        {"a failing reader", "{\"method\":\"keptanswer\",\"id\":7}", true, true, false, "", 500,
         "{\"result\":null,\"error\":{\"code\":-1,\"message\":\"the kept text broke\"},\"id\":7}\n",
         true},
        {"safe mode", "{\"method\":\"keptanswer\",\"id\":7}", true, false, false, "a warning", 500,
         "{\"result\":null,\"error\":{\"code\":-2,\"message\":\"Safe mode: a "
         "warning\"},\"id\":7}\n",
         true},
        {"a wallet command without a wallet", "{\"method\":\"keptwallet\",\"id\":7}", true, false,
         false, "", 404,
         "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found "
         "(disabled)\"},\"id\":7}\n",
         true},
        {"a wallet command with one", "{\"method\":\"keptwallet\",\"id\":7}", true, false, true, "",
         200, "{\"result\":\"kept\",\"error\":null,\"id\":7}\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fKeptHolds = c.fKept;
        fKeptThrows = c.fThrows;
        services.fWallet = c.fWallet;
        services.SetWarning(c.pszWarning);
        // Taken for each row, because earlier rows may have raised the counter.
        const int nRunsBefore = nKeptHandlerRuns.load();
        CRawReply reply;
        if (!c.fWorker) {
            // The one worker asleep on another call, the locks held elsewhere: only the thread
            // that read the request can answer it within the sleep.
            CRawClient sleeper(nPort);
            sleeper.Send(Post("{\"method\":\"sleep\",\"params\":[3000],\"id\":1}"));
            // Time for the only worker to pick up the sleeping call; about 2.8 s of its 3 s then
            // remain.
            std::this_thread::sleep_for(200ms);
            testsupport::BusyLock<CRecursiveMutex> busyMain(services.csMain);
            testsupport::BusyLock<CRecursiveMutex> busyWallet(services.csWallet);
            CRawClient client(nPort);
            client.Send(Post(c.strBody));
            // The 2 s limit ends before the sleep does, so a reply in this time cannot have waited
            // for the worker.
            ASSERT_TRUE(client.ReadReply(reply, 2s));
            // Confirms that the main lock had not been released by the time the reply came;
            // otherwise the row would prove nothing about locks.
            EXPECT_TRUE(busyMain.stillHeld());
            // The connection is kept and serves the next kept call the same way.
            client.Send(Post(c.strBody));
            CRawReply second;
            ASSERT_TRUE(client.ReadReply(second, 2s));
            EXPECT_EQ(second.strBody, c.pszReply);
            CRawReply slept;
            // Waits for the sleeping call to end, so the next row starts with a free worker.
            EXPECT_TRUE(sleeper.ReadReply(slept, 10s));
        } else {
            // Run without the locks held and with the worker free, since the handler's path may
            // need both.
            reply = Exchange(Post(c.strBody));
        }
        EXPECT_EQ(reply.nStatus, c.nStatus);
        EXPECT_EQ(reply.strBody, c.pszReply);
        // Reaching a worker does not mean that the handler runs: the warning and the disabled
        // wallet end in an error before it, and so does the throwing reader. Only the worker rows
        // with status 200 raise the counter.
        EXPECT_EQ(nKeptHandlerRuns.load() > nRunsBefore,
                  c.fWorker && c.nStatus == 200 && !c.fThrows);
    }
    // Restores the shared flags and the warning so that later tests start from the normal state.
    fKeptHolds = false;
    fKeptThrows = false;
    services.SetWarning("");
}

// A kept connection's client repeats its head byte for byte: every repeat is answered as the
// first was, and a head that closes the connection still closes it, the request behind it unread.
TEST_F(RpcServerTest, ARepeatedHeadIsAnsweredAsItsFirst)
{
    static const CRpcCommandEntry vKept[] = {
        {"keptanswer", &KeptAnswer, false, false, false, nullptr, nullptr, &ReadKeptAnswerText},
    };
    rpcCommandTable.Register(vKept, 1);
    ASSERT_TRUE(Start());
    fKeptHolds = true;
    struct Case
    {
        const char* name;
        std::string strHeaders;
        std::string strFirstLine;
        bool fKeptAlive;
    };
    const std::vector<Case> vCases = {
        {"HTTP/1.1", GoodAuth(), "POST / HTTP/1.1", true},
        {"HTTP/1.1 keep-alive", GoodAuth() + "Connection: keep-alive\r\n", "POST / HTTP/1.1", true},
        {"HTTP/1.0 keep-alive", GoodAuth() + "Connection: keep-alive\r\n", "POST / HTTP/1.0", true},
        {"HTTP/1.1 close", GoodAuth() + "Connection: close\r\n", "POST / HTTP/1.1", false},
        {"HTTP/1.0", GoodAuth(), "POST / HTTP/1.0", false},
        // Only the lower-case words are known: this one is HTTP/1.0's default.
        {"HTTP/1.0 Keep-Alive", GoodAuth() + "Connection: Keep-Alive\r\n", "POST / HTTP/1.0",
         false},
    };
    // Everything but the date, which may turn between two replies.
    const auto withoutDate = [](const CRawReply& reply) {
        const std::regex date("\r\nDate: [^\r]*");
        return std::regex_replace(reply.strHead, date, "") + "\r\n" + reply.strBody;
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.name);
        for (const std::string& strBody :
             {std::string("{\"method\":\"echo\",\"params\":[1],\"id\":3}"),
              std::string("{\"method\":\"keptanswer\",\"id\":3}")}) {
            const std::string strRequest = Post(strBody, c.strHeaders, c.strFirstLine);
            CRawClient client(nPort);
            CRawReply first;
            client.Send(c.fKeptAlive ? strRequest : strRequest + strRequest);
            ASSERT_TRUE(client.ReadReply(first));
            EXPECT_EQ(first.nStatus, 200);
            EXPECT_EQ(first.mapHeaders["connection"], c.fKeptAlive ? "keep-alive" : "close");
            if (!c.fKeptAlive) {
                EXPECT_TRUE(client.WaitClosed(5s));
                EXPECT_EQ(client.Unread(), "");
                continue;
            }
            for (int i = 0; i < 3; i++) {
                client.Send(strRequest);
                CRawReply reply;
                ASSERT_TRUE(client.ReadReply(reply));
                EXPECT_EQ(withoutDate(reply), withoutDate(first));
            }
            EXPECT_FALSE(client.WaitClosed(0ms));
        }
    }
    fKeptHolds = false;
}

// With the rpc category on, every call's method is logged, made safe, but the miners' calls
// that come many times a second; with it off, none.
TEST_F(RpcServerTest, CallsAreLoggedByMethodWhenTheCategoryIsOn)
{
    ASSERT_TRUE(Start({"-debug=rpc"}));
    const std::vector<std::string> vBodies = {
        "{\"method\":\"echo\",\"id\":1}",
        "{\"method\":\"getwork\",\"id\":1}",
        "{\"method\":\"getblocktemplate\",\"id\":1}",
        // Read by the JSON reader rather than the plain one.
        "{\"method\":\"ordered\",\"params\":[],\"id\":{\"a\":1}}",
        "{\"method\":\"e\\u0007cho\",\"id\":1}",
    };
    const bool fDebugBefore = fDebugLogging.exchange(false);
    for (const std::string& strBody : vBodies)
        (void)Exchange(Post(strBody));
    EXPECT_EQ(LogText().find("ThreadRPCServer method="), std::string::npos);
    fDebugLogging = true;
    for (const std::string& strBody : vBodies)
        (void)Exchange(Post(strBody));
    fDebugLogging = fDebugBefore;
    const std::string strLog = LogText();
    EXPECT_NE(strLog.find("ThreadRPCServer method=echo\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("ThreadRPCServer method=ordered\n"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("method=getwork"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("method=getblocktemplate"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find('\a'), std::string::npos);
}
