// The server fixture: a scratch home (options, data directory, log), a stand-in node, a few test
// commands in the command table and a server on a free loopback port, stopped after each test.
#pragma once

#include "rpc/jsontext.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"
#include "rpc/rpctable.h"
#include "rpctest_client.h"
#include "rpctest_services.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "util/strencodings.h"
#include "util/uisignals.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rpctest {

inline CJsonValue Echo(const JsonArray& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("echo ...\nReturns its parameters.");
    return params;
}

// Order, repeated names and reals, as the raw-text checks read them.
inline CJsonValue Ordered(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("ordered\nA fixed object.");
    CJsonValue nested = CJsonValue::EmptyObject();
    nested.push_back("b", JsonArray{CJsonValue(1.0), CJsonValue()});
    nested.push_back("a", -0.5);
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("zeta", 1);
    obj.push_back("alpha", "a\"b");
    obj.push_back("dup", true);
    obj.push_back("dup", false);
    obj.push_back("amount", AmountToRpcValue(123456789));
    obj.push_back("half", 1.5);
    obj.push_back("tenth", 0.1);
    obj.push_back("nested", nested);
    return obj;
}

inline CJsonValue Fail(const JsonArray&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("fail\nAlways fails.");
    throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "nothing here");
}

inline CJsonValue Boom(const JsonArray&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("boom\nFails plainly.");
    throw std::runtime_error("boom");
}

// Waits, then returns null or a text of the given length.
inline CJsonValue Sleep(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("sleep <ms> ( length )\nWaits.");
    std::this_thread::sleep_for(std::chrono::milliseconds(params[0].get_int64()));
    if (params.size() == 1)
        return CJsonValue();
    return std::string(static_cast<size_t>(params[1].get_int64()), 'x');
}

inline void RegisterTestCommands()
{
    static const CRpcCommandEntry vCommands[] = {
        {"echo", &Echo, true, true, false},
        // A name the client converts (positions 2 and 3), to see what arrives.
        {"setban", &Echo, true, true, false},
        {"ordered", &Ordered, true, false, false},
        {"fail", &Fail, true, false, false},
        {"boom", &Boom, true, false, false},
        {"sleep", &Sleep, true, true, false},
        {"walletonly", &Echo, true, false, true},
    };
    rpcCommandTable.Register(vCommands, sizeof(vCommands) / sizeof(vCommands[0]));
}

// A port nobody uses now on 127.0.0.1, or, for a server that will listen on every interface,
// on any address of either family.
inline unsigned short FreePort(bool fEveryInterface = false)
{
    boost::asio::io_context ioc;
    boost::system::error_code ec;
    if (fEveryInterface) {
        boost::asio::ip::tcp::acceptor acceptor(ioc);
        acceptor.open(boost::asio::ip::tcp::v6(), ec);
        if (!ec)
            acceptor.set_option(boost::asio::ip::v6_only(false), ec);
        if (!ec)
            acceptor.bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v6::any(), 0),
                          ec);
        if (!ec)
            return acceptor.local_endpoint().port();
    }
    boost::asio::ip::tcp::acceptor acceptor(
        ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace rpctest

class RpcServerTest : public ScratchHomeTest
{
protected:
    static constexpr const char* pszUser = "alice";
    static constexpr const char* pszPassword = "a-password-of-24-letters";

    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        rpctest::RegisterTestCommands();
    }

    void TearDown() override
    {
        StopRpcServer();
        SetRpcPeerAddressForTests("");
        SetRpcConnectionDeadlines(std::chrono::seconds(30), std::chrono::seconds(60));
        ScratchHomeTest::TearDown();
    }

    // Options as given plus the test's credentials and port (later values do not replace
    // earlier ones, so a test's own -rpcpassword wins). Tests run in parallel processes: a port
    // another one took between the pick and the bind is not this test's failure, so the start
    // is tried again on another port.
    bool Start(std::vector<std::string> vArgs = {})
    {
        vArgs.push_back(std::string("-rpcuser=") + pszUser);
        vArgs.push_back(std::string("-rpcpassword=") + pszPassword);
        std::vector<std::string> vFirstWins;
        bool fEveryInterface = false;
        for (const std::string& str : vArgs) {
            const std::string strName = str.substr(0, str.find('='));
            bool fSeen = false;
            for (const std::string& strSeen : vFirstWins)
                fSeen = fSeen || strSeen.substr(0, strSeen.find('=')) == strName;
            if (!fSeen || strName == "-rpcallowip")
                vFirstWins.push_back(str);
            fEveryInterface = fEveryInterface || strName == "-rpcallowip";
        }
        std::string strMessage;
        boost::signals2::scoped_connection connection = uiSignals.NotifyMessageBox.connect(
            [&strMessage](const std::string& str, const std::string&, uint32_t) {
                strMessage = str;
            });
        for (int nTry = 0;; nTry++) {
            nPort = rpctest::FreePort(fEveryInterface);
            std::vector<std::string> vStart = vFirstWins;
            vStart.push_back("-rpcport=" + std::to_string(nPort));
            StartUp(vStart);
            strMessage.clear();
            if (StartRpcServer())
                return true;
            if (nTry == 4 || strMessage.find("for listening on IPv4") == std::string::npos)
                return false;
            services.nShutdownRequests--;
        }
    }

    static std::string Auth(const std::string& strCredentials)
    {
        return "Authorization: Basic " + EncodeBase64(strCredentials) + "\r\n";
    }
    static std::string GoodAuth() { return Auth(std::string(pszUser) + ":" + pszPassword); }

    // A request with the given body; the headers are added as written.
    static std::string Post(const std::string& strBody, const std::string& strHeaders = GoodAuth(),
                            const std::string& strFirstLine = "POST / HTTP/1.1")
    {
        return strFirstLine + "\r\n" + strHeaders +
               "Content-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
    }

    // One request on a fresh connection, its reply, and whether the server then closed.
    CRawReply Exchange(const std::string& strRequest, bool* pfClosed = nullptr)
    {
        CRawClient client(nPort);
        client.Send(strRequest);
        CRawReply reply;
        EXPECT_TRUE(client.ReadReply(reply)) << strRequest;
        if (pfClosed)
            *pfClosed = client.WaitClosed(std::chrono::seconds(5));
        return reply;
    }

    std::string LogText() const { return ReadFile(DefaultDataDir() / "debug.log"); }

    CScopedTestNodeServices services;
    unsigned short nPort = 0;
};
