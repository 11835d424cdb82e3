/*
 * Tests the command-line RPC client from its smallest parts up to the built program. The parameter
 * conversion and the exit codes are called directly, and the request code runs against a local
 * server that sends canned replies. The end-to-end tests start the real RPC server in this
 * process, then run pelmora-cli through the shell with RunCli and compare its exit code, output
 * and error text, over plain HTTP and over TLS. They need the client built in the same tree, a
 * /proc file system, and the timeout and openssl commands.
 */
#include "rpc/rpcclient.h"
#include "rpctest_server.h"

#include "support/command.h"
#include "testonly/testresets.h"

#include <boost/filesystem.hpp>

#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <regex>

using namespace std::chrono_literals;

namespace {

// pelmora-cli beside this test program's folder in the build tree.
std::string CliPath()
{
    // The first parent_path drops the program's name and the second its folder: /build/test/prog
    // leads to /build/src/app/pelmora-cli. A test program placed deeper in the tree would look in
    // the wrong place.
    return (boost::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
            "app" / "pelmora-cli")
        .string();
}

struct CCliResult
{
    // Stays -1, which no process can exit with, until a run has filled it in.
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// Runs the client with the arguments (already quoted for the shell) and standard input.
CCliResult RunCli(const std::string& strArgs, const std::string& strStdin = "")
{
    // The process id keeps test programs that run at the same time apart. Within one program the
    // names repeat, so runs must follow one another, as they do here.
    const std::string strBase =
        testing::TempDir() + "pelmora-cli-" + std::to_string(getpid()) + "-";
    {
        // The inner block closes the file, and so flushes it, before the shell opens it as the
        // client's input.
        std::ofstream in(strBase + "in", std::ios::binary | std::ios::trunc);
        in << strStdin;
    }
    bool fOk = false;
    // The client's own output goes to files, so the exit status echoed at the end is all that the
    // command itself prints. A client that hangs is stopped after 30 seconds and shows up as
    // status 124, the code timeout gives.
    const std::string strStatus =
        testtools::RunCommand("timeout 30 " + CliPath() + " " + strArgs + " <" + strBase + "in >" +
                                  strBase + "out 2>" + strBase + "err; echo $?",
                              fOk);
    CCliResult result;
    result.nExit = std::atoi(strStatus.c_str());
    std::ifstream out(strBase + "out", std::ios::binary);
    result.strOut.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    std::ifstream err(strBase + "err", std::ios::binary);
    result.strErr.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    // The files are read by now; removing them keeps the temporary folder from filling up with
    // leftovers.
    for (const char* pszEnd : {"in", "out", "err"})
        std::remove((strBase + pszEnd).c_str());
    return result;
}

}  // namespace

TEST(RpcClientTest, ConversionTable)
{
    struct Case
    {
        std::string strMethod;
        std::vector<std::string> vArgs;
        std::string strParams;  // empty: fails
        std::string strError;
    };
    // Whether an argument is parsed as JSON depends on the method and the position. In getbalance
    // the second one is, so 6 becomes a number and abc is an error; getblockcount has no entry, so
    // its 5 stays a string. For importprivkey the third is parsed and the second is not. Parsing
    // keeps repeated members, as the two "a" of sendmany show, and amounts are written with eight
    // decimals.
    const std::vector<Case> vCases = {
        {"getbalance", {"", "6"}, "[\"\",6]", ""},
        {"getbalance", {"", "abc"}, "", "Error parsing JSON:abc"},
        {"sendtoaddress", {"addr", "1.5", "a comment"}, "[\"addr\",1.50000000,\"a comment\"]", ""},
        {"setban", {"1.2.3.4", "add", "3600", "true"}, "[\"1.2.3.4\",\"add\",3600,true]", ""},
        {"stop", {"true"}, "[true]", ""},
        {"getblockcount", {"5"}, "[\"5\"]", ""},
        {"importprivkey", {"key", "5", "false"}, "[\"key\",\"5\",false]", ""},
        {"sendmany", {"", "{\"a\":1,\"a\":2}", "3"}, "[\"\",{\"a\":1,\"a\":2},3]", ""},
        {"listunspent", {"1", "2", "[\"x\"]", "extra"}, "[1,2,[\"x\"],\"extra\"]", ""},
        {"getrawtransaction", {"id", ""}, "", "Error parsing JSON:"},
        {"spork", {"show"}, "[\"show\"]", ""},
        {"help", {}, "[]", ""},
    };
    for (const Case& c : vCases) {
        try {
            EXPECT_EQ(WriteJson(ConvertRpcCommandLineParams(c.strMethod, c.vArgs)), c.strParams)
                << c.strMethod;
            // Reached when nothing was thrown, so a case that should have failed is caught here.
            EXPECT_TRUE(c.strError.empty());
        } catch (const std::runtime_error& e) {
            // A case meant to succeed has no error text, so an unexpected exception fails this
            // comparison too.
            EXPECT_EQ(e.what(), c.strError) << c.strMethod;
        }
    }
    // Counts the converted positions among the first ten of the methods listed. A conversion added
    // to or dropped from one of them changes the total and must be matched here; a method missing
    // from the list is not counted at all.
    int nPairs = 0;
    for (const char* pszMethod : {"stop",
                                  "getaddednodeinfo",
                                  "sendtoaddress",
                                  "settxfee",
                                  "getreceivedbyaddress",
                                  "getreceivedbyaccount",
                                  "listreceivedbyaddress",
                                  "listreceivedbyaccount",
                                  "getbalance",
                                  "getblock",
                                  "getblockbynumber",
                                  "getblockhash",
                                  "move",
                                  "sendfrom",
                                  "listtransactions",
                                  "listaccounts",
                                  "walletpassphrase",
                                  "getblocktemplate",
                                  "listsinceblock",
                                  "sendalert",
                                  "sendmany",
                                  "reservebalance",
                                  "createmultisig",
                                  "addmultisigaddress",
                                  "listunspent",
                                  "getrawtransaction",
                                  "createrawtransaction",
                                  "signrawtransaction",
                                  "keypoolrefill",
                                  "importprivkey",
                                  "importaddress",
                                  "checkkernel",
                                  "setban",
                                  "sendtostealthaddress",
                                  "searchrawtransactions",
                                  "setgenerate"})
        for (int i = 0; i < 10; i++)
            nPairs += IsRpcParamConverted(pszMethod, i);
    EXPECT_EQ(nPairs, 66);
    // Spot checks that the positions are right, since a total alone would not notice one that
    // moved.
    EXPECT_TRUE(IsRpcParamConverted("sendalert", 6));
    EXPECT_FALSE(IsRpcParamConverted("sendalert", 1));
    EXPECT_FALSE(IsRpcParamConverted("sendtoaddress", 2));
}

TEST(RpcClientTest, ExitCodesStayBelow128)
{
    // Codes -1 to -63 exit with their own magnitude, and three of the JSON-RPC codes have numbers
    // of their own, 64 to 66. The rest, including -64, zero and positive codes, share 67.
    // INT64_MIN is here because its magnitude does not fit in an int64_t, so it must not simply be
    // negated. An exit status keeps eight bits and shells use values above 128 for signals: 32601
    // passed as it is would arrive as 89.
    const std::vector<std::pair<int64_t, int>> vCases = {
        {-1, 1},      {-5, 5},      {-24, 24},    {-63, 63}, {-64, 67}, {-32600, 64},
        {-32601, 65}, {-32700, 66}, {-32603, 67}, {0, 67},   {5, 67},   {INT64_MIN, 67},
    };
    for (const auto& [nCode, nExit] : vCases)
        EXPECT_EQ(RpcErrorExitCode(nCode), nExit) << nCode;
    EXPECT_NE(RpcExitCodeHelp().find("65     no such method"), std::string::npos);
}

TEST_F(RpcServerTest, CommandLineClientPrintsResultsErrorsAndExitCodes)
{
    ASSERT_TRUE(Start());
    // Has the user but no password, so that one case can add a wrong one.
    const std::string strConnect =
        "-datadir=" + home.string() + " -rpcport=" + std::to_string(nPort) + " -rpcuser=" + pszUser;
    const std::string strAuth = strConnect + " -rpcpassword=" + pszPassword;
    struct Case
    {
        std::string strArgs;
        std::string strStdin;
        int nExit;
        std::string strOut;
        std::string strErr;
    };
    // Errors the server reports exit with a number made from their code: -1 gives 1, -5 gives 5
    // and -32601 gives 65. Failures of the client's own, such as bad arguments, a refused login or
    // no connection, exit with 87, which no server error maps to. Lines read with -stdin become
    // parameters after those on the command line, and the carriage return that ends "third" is
    // dropped.
    const std::vector<Case> vCases = {
        {strAuth + " help stop", "", 0, "stop\nStop Pelmora server.\n", ""},
        {strAuth + " echo", "", 0, "[]\n", ""},
        {strAuth + " setban 1.2.3.4 add 3600 true", "", 0,
         "[\n    \"1.2.3.4\",\n    \"add\",\n    3600,\n    true\n]\n", ""},
        // Not in the conversion table: the number arrives as a string.
        {strAuth + " sleep 1", "", 1, "",
         "error: {\"code\":-1,\"message\":\"value is type str, expected int\"}\n"},
        {strAuth + " nosuch", "", 65, "",
         "error: {\"code\":-32601,\"message\":\"Method not found\"}\n"},
        {strAuth + " fail", "", 5, "", "error: {\"code\":-5,\"message\":\"nothing here\"}\n"},
        {strAuth + " setban a b notjson", "", 87, "", "error: Error parsing JSON:notjson\n"},
        {strConnect + " -rpcpassword=wrong echo", "", 87, "",
         "error: incorrect rpcuser or rpcpassword (authorization failed)\n"},
        {"-datadir=" + home.string() + " -rpcport=" + std::to_string(nPort) + " echo", "", 87, "",
         ""},
        {strAuth, "", 87, "", "error: too few parameters\n"},
        // Secrets from standard input, one parameter a line, after the command line's.
        {"-stdin " + strAuth + " echo first", "second line\nthird\r\n", 0,
         "[\n    \"first\",\n    \"second line\",\n    \"third\"\n]\n", ""},
        {"-datadir=" + home.string() + " -rpcport=1 -rpcpassword=x echo", "", 87, "",
         "error: couldn't connect to server\n"},
        {"-datadir=" + (home / "absent").string() + " echo", "", 87, "",
         "Error: Specified data directory \"" + (home / "absent").string() +
             "\" does not exist.\n"},
    };
    for (const Case& c : vCases) {
        const CCliResult result = RunCli(c.strArgs, c.strStdin);
        EXPECT_EQ(result.nExit, c.nExit) << c.strArgs;
        EXPECT_EQ(result.strOut, c.strOut) << c.strArgs;
        // An empty text together with exit code 87 marks the case without a password. Its message
        // is longer, so just the sentence that matters is looked for.
        if (c.strErr.empty() && c.nExit == 87)
            EXPECT_NE(result.strErr.find("You must set rpcpassword=<password>"), std::string::npos)
                << result.strErr;
        else
            EXPECT_EQ(result.strErr, c.strErr) << c.strArgs;
    }
}

class RpcTlsTest : public RpcServerTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, as the certificate files are placed in its home folder.
        RpcServerTest::SetUp();
        MakeCertificate();
    }

    void MakeCertificate()
    {
        // A certificate for 127.0.0.1, made by the openssl command, not by the code under test.
        pathCert = home / "server.cert";
        pathKey = home / "server.pem";
        bool fOk = false;
        // The certificate is self-signed, so the same file also serves the clients as their
        // authority. The address stands in subjectAltName because that is where a client looks
        // when it connects to an IP address. With -nodes the key is stored unencrypted and the
        // server can load it without a passphrase. Error output is joined to the normal output so
        // that a failure below shows what openssl said.
        const std::string strOut = testtools::RunCommand(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
            "subjectAltName=IP:127.0.0.1 -keyout " +
                pathKey.string() + " -out " + pathCert.string() + " 2>&1",
            fOk);
        ASSERT_TRUE(fOk) << strOut;
    }

    std::vector<std::string> TlsArgs() const
    {
        // Returned as a new vector, so a test can append options of its own before starting the
        // server.
        return {"-rpcssl", "-rpcsslcertificatechainfile=" + pathCert.string(),
                "-rpcsslprivatekeyfile=" + pathKey.string()};
    }

    boost::filesystem::path pathCert;
    boost::filesystem::path pathKey;
};

TEST_F(RpcTlsTest, ServedThroughOpensslAndTheClient)
{
    ASSERT_TRUE(Start(TlsArgs()));
    const std::string strRequestFile = (home / "request").string();
    {
        std::ofstream file(strRequestFile, std::ios::binary);
        // "Connection: close" makes the server end the connection after its answer, which lets
        // s_client finish instead of waiting out its 20 seconds.
        file << Post("{\"method\":\"ordered\",\"id\":1}", GoodAuth() + "Connection: close\r\n");
    }
    bool fOk = false;
    // An independent TLS client checks the server first, so a fault shared by the project's own
    // client and server would not go unnoticed. With -verify_return_error a bad certificate ends
    // the handshake, and -quiet leaves out the session details, so the output starts with the HTTP
    // status line, 17 characters with its line end.
    const std::string strOut = testtools::RunCommand(
        "timeout 20 openssl s_client -quiet -verify_return_error -CAfile " + pathCert.string() +
            " -connect 127.0.0.1:" + std::to_string(nPort) + " <" + strRequestFile + " 2>/dev/null",
        fOk);
    EXPECT_EQ(strOut.substr(0, 17), "HTTP/1.1 200 OK\r\n") << strOut;
    EXPECT_NE(strOut.find("\"half\":1.50000000,"), std::string::npos) << strOut;

    const std::string strAuth = "-datadir=" + home.string() + " -rpcport=" + std::to_string(nPort) +
                                " -rpcuser=" + pszUser + " -rpcpassword=" + pszPassword +
                                " -rpcssl";
    // Naming the server's own certificate as the authority file is what lets verification succeed.
    CCliResult result = RunCli(strAuth + " -rpcsslcafile=" + pathCert.string() + " help stop");
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(result.strOut, "stop\nStop Pelmora server.\n");
    // Fails closed: a certificate no authority vouches for gets no credentials.
    result = RunCli(strAuth + " help");
    EXPECT_EQ(result.nExit, 87);
    EXPECT_EQ(result.strErr,
              "error: couldn't send the request to the server: handshake: "
              "certificate verify failed\n")
        << result.strErr;
    // Nor one that names another host.
    result =
        RunCli(strAuth + " -rpcconnect=localhost -rpcsslcafile=" + pathCert.string() + " help");
    EXPECT_EQ(result.nExit, 87);
    // Plain HTTP to the TLS port gets nothing back.
    CRawClient client(nPort);
    // An HTTP request is not a TLS handshake, so the server must drop the connection without a
    // reply in clear text.
    client.Send(Post("{\"method\":\"echo\"}"));
    EXPECT_TRUE(client.WaitClosed(5s));
    EXPECT_TRUE(client.Unread().empty());
    // And the server goes on.
    result = RunCli(strAuth + " -rpcsslcafile=" + pathCert.string() + " echo");
    // The refused handshakes above must not have stopped the listener or used up what serves later
    // calls.
    EXPECT_EQ(result.strOut, "[]\n");
}

TEST_F(RpcTlsTest, RefusedPeersGetNothingOverTls)
{
    std::vector<std::string> vArgs = TlsArgs();
    // Allows one address that the test's own connection will not have.
    vArgs.push_back("-rpcallowip=10.9.9.9");
    ASSERT_TRUE(Start(vArgs));
    // The test really connects from the loopback address, so the server is told to see another
    // one, which is not on the allowed list. This has to be set before the client connects.
    SetRpcPeerAddressForTests("10.0.0.1");
    CRawClient client(nPort);
    // The first bytes of a TLS handshake record, and no more. The server must close because of the
    // peer's address, without waiting for the rest and without sending an HTTP error or a TLS
    // alert.
    client.Send("\x16\x03\x01");
    EXPECT_TRUE(client.WaitClosed(5s));
    EXPECT_TRUE(client.Unread().empty());
}

TEST_F(RpcTlsTest, UnusableCertificateFailsTheStart)
{
    {
        // Spoils the certificate and leaves the key as it was, so the start fails on loading the
        // certificate.
        std::ofstream file(pathCert.string(), std::ios::trunc);
        file << "not a certificate\n";
    }
    EXPECT_THROW(Start(TlsArgs()), boost::system::system_error);
    EXPECT_FALSE(IsRpcServerRunning());
    // Nothing is left half made: a later start works.
    MakeCertificate();
    // Works after the certificate has been made anew, which shows that the failed start did not
    // keep the port or a half-built server.
    EXPECT_TRUE(Start(TlsArgs()));
}

namespace {

// Answers each connection with the next canned reply, after reading the request.
class CCannedServer
{
public:
    // Port 0 lets the system choose a free one, which Port() reports. The acceptor listens as soon
    // as it is built, so a client may connect before the thread has reached its first accept.
    explicit CCannedServer(std::vector<std::string> vRepliesIn)
        : vReplies(std::move(vRepliesIn)),
          acceptor(ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)),
          thread([this] { Serve(); })
    {
    }
    ~CCannedServer()
    {
        boost::system::error_code ec;
        acceptor.close(ec);
        // The thread uses the members, so it has to end before they are destroyed.
        thread.join();
    }
    unsigned short Port() const { return acceptor.local_endpoint().port(); }
    std::string LastRequest()
    {
        // The serving thread writes the string, so it is copied out under the same mutex.
        std::lock_guard<std::mutex> lock(cs);
        return strLastRequest;
    }

private:
    void Serve()
    {
        // One connection is served for one reply, in order, and the thread ends after the last. A
        // client that connected twice for one request would shift all later answers.
        for (const std::string& strReply : vReplies) {
            boost::asio::ip::tcp::socket socket(ioc);
            boost::system::error_code ec;
            acceptor.accept(socket, ec);
            if (ec)
                return;
            std::string strRequest;
            char buf[4096];
            size_t nHeadEnd;
            // A read may return any part of the request, so reading goes on until the blank line
            // that ends the headers has arrived.
            while ((nHeadEnd = strRequest.find("\r\n\r\n")) == std::string::npos) {
                const size_t n = socket.read_some(boost::asio::buffer(buf), ec);
                if (ec)
                    break;
                strRequest.append(buf, n);
            }
            const size_t nLengthAt = strRequest.find("Content-Length: ");
            // 16 is the length of "Content-Length: ", so parsing starts at the first digit. The
            // request must carry the header in exactly this spelling.
            const size_t nLength = std::strtoul(strRequest.c_str() + nLengthAt + 16, nullptr, 10);
            // The whole request is headers, the four characters of the blank line, and the body:
            // with the blank line at 100 and a length of 50, that is 154 bytes. It is read to the
            // end because closing a socket with unread bytes can reset the connection and lose the
            // reply.
            while (!ec && strRequest.size() < nHeadEnd + 4 + nLength) {
                const size_t n = socket.read_some(boost::asio::buffer(buf), ec);
                strRequest.append(buf, ec ? 0 : n);
            }
            {
                // Stored before the reply is sent, so once the client has its answer LastRequest()
                // already returns the request it belongs to.
                std::lock_guard<std::mutex> lock(cs);
                strLastRequest = strRequest;
            }
            // The socket closes at the end of the loop body. An empty reply therefore reaches the
            // client as a connection closed without an answer.
            boost::asio::write(socket, boost::asio::buffer(strReply), ec);
        }
    }

    std::vector<std::string> vReplies;
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor acceptor;
    std::mutex cs;
    std::string strLastRequest;
    // Declared last because members are built in this order: the thread starts running Serve at
    // once and needs the acceptor, the mutex and the string to exist.
    std::thread thread;
};

std::string CannedReply(const std::string& strStatusLine, const std::string& strBody)
{
    // The length is taken from the body, so a case tests the status or the body and not a wrong
    // length.
    return strStatusLine + "\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" +
           strBody;
}

}  // namespace

TEST_F(RpcServerTest, ClientJudgesWhatTheServerAnswers)
{
    struct Case
    {
        std::string strReply;
        std::string strResult;  // the reply object written, or the failure's text
    };
    const std::string strError =
        "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"x\"},\"id\":1}";
    // With status 200, 400, 404 or 500 the body is read as the JSON reply, errors included. 401
    // has a message of its own, and 403 and 503 are reported by number, even though the 503 here
    // carries a well-formed error object. The last cases go through a body in the order it is
    // checked: present, parsable, an object, and with the three members it needs.
    const std::vector<Case> vCases = {
        {CannedReply("HTTP/1.1 200 OK", "{\"result\":5,\"error\":null,\"id\":1}\n"),
         "{\"result\":5,\"error\":null,\"id\":1}"},
        {CannedReply("HTTP/1.1 404 Not Found", strError), strError},
        {CannedReply("HTTP/1.1 500 Internal Server Error", strError), strError},
        {CannedReply("HTTP/1.1 400 Bad Request", strError), strError},
        {CannedReply("HTTP/1.0 401 Authorization Required", "page"),
         "incorrect rpcuser or rpcpassword (authorization failed)"},
        {CannedReply("HTTP/1.1 403 Forbidden", ""), "server returned HTTP error 403"},
        {CannedReply("HTTP/1.1 503 Busy", strError), "server returned HTTP error 503"},
        {CannedReply("HTTP/1.1 200 OK", ""), "no response from server"},
        {"", "no response from server"},
        {"garbage\r\n\r\n", "no response from server"},
        {CannedReply("HTTP/1.1 200 OK", "{\"result\":"), "couldn't parse reply from server"},
        {CannedReply("HTTP/1.1 200 OK", "[1]"), "value is type array, expected obj"},
        {CannedReply("HTTP/1.1 200 OK", "{}"),
         "expected reply to have result, error and id properties"},
    };
    std::vector<std::string> vReplies;
    for (const Case& c : vCases)
        vReplies.push_back(c.strReply);
    // Replies go out in the order of the cases, so the loop below must make its requests in that
    // same order.
    CCannedServer server(vReplies);
    Parse({"-rpcuser=bob", "-rpcpassword=", "-rpcport=" + std::to_string(server.Port())});
    for (const Case& c : vCases) {
        std::string strResult;
        try {
            // The reply or the exception's text ends up in one string, so successes and failures
            // share a single comparison.
            strResult = WriteJson(PostRpcRequest("getinfo", {CJsonValue(1.5)}));
        } catch (const std::runtime_error& e) {
            strResult = e.what();
        }
        EXPECT_EQ(strResult, c.strResult) << c.strReply;
    }
    // The request as sent: a user without a password still authenticates as "bob:".
    const std::string strRequest = server.LastRequest();
    EXPECT_NE(strRequest.find("\r\nAuthorization: Basic " + EncodeBase64("bob:") + "\r\n"),
              std::string::npos)
        << strRequest;
    // The body starts after the four characters of the blank line. Amounts are sent with eight
    // decimals, and the object ends with a newline.
    EXPECT_EQ(strRequest.substr(strRequest.find("\r\n\r\n") + 4),
              "{\"method\":\"getinfo\",\"params\":[1.50000000],\"id\":1}\n");
}

TEST_F(RpcServerTest, ClientWaitsForAServerThatComesUp)
{
    // A port with no server on it yet, so the client's first attempts must fail.
    nPort = rpctest::FreePort();
    const std::string strOut = (home / "wait.out").string();
    bool fOk = false;
    // The client runs in the background and the shell prints the process id of the timeout command
    // around it. Its input and both outputs are redirected, since a background process that kept
    // the shell's output open could hold up RunCommand until it ended.
    const std::string strPid = testtools::RunCommand(
        "timeout 30 " + CliPath() + " -datadir=" + home.string() +
            " -rpcwait -rpcport=" + std::to_string(nPort) + " -rpcuser=" + pszUser +
            " -rpcpassword=" + pszPassword + " help stop >" + strOut + " 2>&1 </dev/null & echo $!",
        fOk);
    const pid_t pid = std::atoi(strPid.c_str());
    // Also guards the kill below: a process id of 0 or less would signal a whole group of
    // processes.
    ASSERT_GT(pid, 0);
    // Ends the client on every way out of the test, a failed assertion included.
    struct StopByPid
    {
        pid_t pid;
        // Only while it is still the client's time limit, not a process that took its number.
        ~StopByPid()
        {
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            std::string strCommand;
            // The arguments in cmdline are separated by zero bytes, so this reads the program name
            // alone. If the process is gone the string stays empty and nothing is signalled.
            std::getline(cmdline, strCommand, '\0');
            if (strCommand == "timeout")
                kill(pid, SIGTERM);
        }
    } stop{pid};
    std::this_thread::sleep_for(1500ms);
    // Error output goes to the same file, so an empty file shows that the client has neither
    // answered nor given up.
    EXPECT_EQ(ReadFile(strOut), "");
    // The fixture's start picks a port of its own: start on the one the client waits for.
    StartUp({std::string("-rpcuser=") + pszUser, std::string("-rpcpassword=") + pszPassword,
             "-rpcport=" + std::to_string(nPort)});
    ASSERT_TRUE(StartRpcServer());
    // Polls for up to 10 seconds, so the test goes on soon after the client has printed and still
    // ends if it never does.
    const auto tEnd = std::chrono::steady_clock::now() + 10s;
    while (ReadFile(strOut).empty() && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(50ms);
    // The file may hold just the beginning of the output when it is first seen non-empty; this
    // leaves time for the rest.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ReadFile(strOut), "stop\nStop Pelmora server.\n");
}
