/*
 * Turns a command line into one JSON-RPC call and its reply into printed text and an exit code.
 * CommandLineRPC strips the switches, gathers the arguments, has them converted by position
 * through a fixed table, and posts them over a fresh connection. Failures on the way travel as
 * exceptions up to CommandLineRPC, which prints them and returns the client's own exit code. An
 * error inside a well-formed reply is no exception: its code is mapped to an exit code instead.
 */
#include "rpc/rpcclient.h"

#include "chain/chainparams.h"
#include "rpc/jsontext.h"
#include "rpc/rpcconnection.h"
#include "rpc/rpcprotocol.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "util/uisignals.h"

#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/thread/exceptions.hpp>

#include <cstdio>
#include <iostream>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

struct CParamConversion
{
    const char* pszMethod;
    int nPosition;
};

// Each row names one position, so a method with three JSON arguments needs three rows. A position
// left out is sent as a string: getblock lists only 1, which keeps the hash at 0 from being read
// as JSON. A number or boolean parameter without a row would reach the server as text.
const CParamConversion vParamConversions[] = {
    {"stop", 0},
    {"getaddednodeinfo", 0},
    {"sendtoaddress", 1},
    {"settxfee", 0},
    {"getreceivedbyaddress", 1},
    {"getreceivedbyaccount", 1},
    {"listreceivedbyaddress", 0},
    {"listreceivedbyaddress", 1},
    {"listreceivedbyaddress", 2},
    {"listreceivedbyaccount", 0},
    {"listreceivedbyaccount", 1},
    {"listreceivedbyaccount", 2},
    {"getbalance", 1},
    {"getbalance", 2},
    {"getblock", 1},
    {"getblockbynumber", 0},
    {"getblockbynumber", 1},
    {"getblockhash", 0},
    {"move", 2},
    {"move", 3},
    {"sendfrom", 2},
    {"sendfrom", 3},
    {"listtransactions", 1},
    {"listtransactions", 2},
    {"listtransactions", 3},
    {"listaccounts", 0},
    {"listaccounts", 1},
    {"walletpassphrase", 1},
    {"walletpassphrase", 2},
    {"getblocktemplate", 0},
    {"listsinceblock", 1},
    {"listsinceblock", 2},
    {"sendalert", 2},
    {"sendalert", 3},
    {"sendalert", 4},
    {"sendalert", 5},
    {"sendalert", 6},
    {"sendmany", 1},
    {"sendmany", 2},
    {"reservebalance", 0},
    {"reservebalance", 1},
    {"createmultisig", 0},
    {"createmultisig", 1},
    {"addmultisigaddress", 0},
    {"addmultisigaddress", 1},
    {"listunspent", 0},
    {"listunspent", 1},
    {"listunspent", 2},
    {"getrawtransaction", 1},
    {"createrawtransaction", 0},
    {"createrawtransaction", 1},
    {"signrawtransaction", 1},
    {"signrawtransaction", 2},
    {"keypoolrefill", 0},
    {"importprivkey", 2},
    {"importaddress", 2},
    {"checkkernel", 0},
    {"checkkernel", 1},
    {"setban", 2},
    {"setban", 3},
    {"sendtostealthaddress", 1},
    {"searchrawtransactions", 1},
    {"searchrawtransactions", 2},
    {"searchrawtransactions", 3},
    {"setgenerate", 0},
    {"setgenerate", 1},
};

// Counts rows, not distinct pairs, and must be changed with the list. A repeated row would pass
// here and vanish in the set.
static_assert(sizeof(vParamConversions) / sizeof(vParamConversions[0]) == 66);

// Built before main from the list above and never changed.
const std::set<std::pair<std::string, int>> RpcParamConversionTable = []() {
    std::set<std::pair<std::string, int>> table;
    for (const CParamConversion& conversion : vParamConversions)
        table.emplace(conversion.pszMethod, conversion.nPosition);
    return table;
}();

}  // namespace

// The match is exact, so an unknown or differently spelled method gives false at every position
// and its arguments all stay strings. As the set is built during static initialization,
// initializers in other source files must not call this.
bool IsRpcParamConverted(const std::string& strMethod, int nPosition)
{
    return RpcParamConversionTable.count(std::make_pair(strMethod, nPosition)) != 0;
}

JsonArray ConvertRpcCommandLineParams(const std::string& strMethod,
                                      const std::vector<std::string>& vArgs)
{
    JsonArray params;
    for (size_t i = 0; i < vArgs.size(); i++) {
        const std::string& strArg = vArgs[i];
        // For sendtoaddress, argument 0 stays a string while argument 1, say 1.5, is parsed and
        // becomes a number.
        if (!IsRpcParamConverted(strMethod, static_cast<int>(i))) {
            params.emplace_back(strArg);
            continue;
        }
        CJsonValue value;
        // The first argument that fails ends the conversion, so no partial array is returned.
        if (!ReadJson(strArg, value))
            throw std::runtime_error("Error parsing JSON:" + strArg);
        params.push_back(std::move(value));
    }
    return params;
}

CJsonValue PostRpcRequest(const std::string& strMethod, const JsonArray& params)
{
    const std::string strUser = GetOptionString("-rpcuser", "");
    const std::string strPassword = GetOptionString("-rpcpassword", "");
    if (strUser.empty() && strPassword.empty())
        throw std::runtime_error(FormatString(
            TranslateString("You must set rpcpassword=<password> in the configuration file:\n%s\n"
                            "If the file does not exist, create it with owner-readable-only file "
                            "permissions."),
            ResolveConfigFilePath().string()));

    const bool fUseTls = GetOptionBool("-rpcssl", false);
    const std::string strHost = GetOptionString("-rpcconnect", "127.0.0.1");
    const std::string strPort =
        GetOptionString("-rpcport", std::to_string(GetCurrentParams().RpcPort()));

    // Declaration order matters: the stream and device below hold references to these objects, and
    // reverse destruction lets the users go first.
    boost::asio::io_context ioc;
    boost::asio::ssl::context context(boost::asio::ssl::context::sslv23);
    context.set_options(boost::asio::ssl::context::no_compression |
                        boost::asio::ssl::context::no_sslv2);
    RpcTlsStream sslStream(ioc, context);
    if (fUseTls) {
        // The credentials go only to a server that proves who it is.
        const std::string strCaFile = GetOptionString("-rpcsslcafile", "");
        // Both branches report through the same code, so one test covers them.
        boost::system::error_code ec;
        if (strCaFile.empty())
            context.set_default_verify_paths(ec);
        else
            context.load_verify_file(strCaFile, ec);
        if (ec)
            throw std::runtime_error("couldn't load the certificate authorities " + strCaFile +
                                     ": " + ec.message());
        sslStream.set_verify_mode(boost::asio::ssl::verify_peer);
        // The certificate must match the text given in -rpcconnect, so with the default it has to
        // name 127.0.0.1. These settings must precede the handshake, which the device runs on its
        // first write.
        sslStream.set_verify_callback(boost::asio::ssl::host_name_verification(strHost));
    }
    SSLIOStreamDevice device(ioc, sslStream, fUseTls);
    CDeviceStream stream(device);

    const bool fWait = GetOptionBool("-rpcwait", false);
    // False means that no resolved address accepted. A name that does not resolve throws instead
    // and leaves this loop, so -rpcwait does not retry it; otherwise the retries have no limit.
    while (!device.ConnectToServer(strHost, strPort)) {
        if (!fWait)
            throw std::runtime_error("couldn't connect to server");
        SleepMilliseconds(1000);
    }

    std::map<std::string, std::string> mapExtra;
    mapExtra["Authorization"] = "Basic " + EncodeBase64(strUser + ":" + strPassword);
    // A constant id is enough, since the connection carries a single request; the id in the reply
    // is not compared.
    const std::string strRequest = SerializeRpcRequest(strMethod, params, CJsonValue(1));
    // The flush pushes out whatever the stream still buffers; without it the server could wait for
    // the rest of the request. Write errors do not throw here but set the stream's state and its
    // last error.
    stream << MakeHttpPostRequest(strRequest, mapExtra) << std::flush;
    // A refused handshake would otherwise read as a server that said nothing.
    if (!stream.good() && !stream.LastError().empty())
        throw std::runtime_error("couldn't send the request to the server: " + stream.LastError());

    int nProto = 0;
    const int nStatus = ParseHttpStatusLine(stream, nProto);
    HttpHeaderMap mapHeaders;
    std::string strReply;
    (void)ReceiveHttpMessage(stream, mapHeaders, strReply, nProto, MAX_RPC_BODY_BYTES);

    if (nStatus == HTTP_UNAUTHORIZED)
        throw std::runtime_error("incorrect rpcuser or rpcpassword (authorization failed)");
    // Statuses 400, 404 and 500 go on to the parser, because their bodies can hold a JSON error
    // worth more than the number. A 503 stops here.
    if (nStatus > HTTP_BAD_REQUEST && nStatus != HTTP_NOT_FOUND &&
        nStatus != HTTP_INTERNAL_SERVER_ERROR)
        throw std::runtime_error(FormatString("server returned HTTP error %d", nStatus));
    if (strReply.empty())
        throw std::runtime_error("no response from server");
    CJsonValue valReply;
    if (!ReadJson(strReply, valReply))
        throw std::runtime_error("couldn't parse reply from server");
    if (valReply.get_obj().empty())
        throw std::runtime_error("expected reply to have result, error and id properties");
    return valReply;
}

int RpcErrorExitCode(int64_t nCode)
{
    // -5 gives 5, while 0, positive codes and -64 fall through to the switch. Testing the range
    // before negating keeps the cast within int.
    if (nCode <= -1 && nCode >= -63)
        return static_cast<int>(-nCode);
    switch (nCode) {
        case static_cast<int>(RpcErrorCode::RequestMalformed):
            return 64;
        case static_cast<int>(RpcErrorCode::NoSuchMethod):
            return 65;
        case static_cast<int>(RpcErrorCode::JsonParseFailed):
            return 66;
        default:
            return 67;
    }
}

std::string RpcExitCodeHelp()
{
    // Kept by hand: a change to RpcErrorExitCode or to RPC_CLIENT_FAILURE_EXIT_CODE needs the same
    // change here.
    return "Exit codes:\n"
           "  0      success\n"
           "  1-63   the server's error code -1 to -63, without its sign\n"
           "  64     the request was malformed (-32600)\n"
           "  65     no such method, or it is disabled (-32601)\n"
           "  66     the server could not parse the request (-32700)\n"
           "  67     any other server error code\n"
           "  87     the client failed: arguments, connection, authorization or reply\n";
}

int CommandLineRPC(int argc, char* argv[])
{
    std::string strPrint;
    int nRet = 0;
    try {
        // Count and pointer move together, so argv[1] is the next candidate. Skipping ends at the
        // method name, so a later -1 remains a parameter.
        while (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
            argc--;
            argv++;
        }
        if (argc < 2)
            throw std::runtime_error("too few parameters");
        const std::string strMethod = argv[1];
        // With only a method name both ends of the range coincide and the list is empty.
        std::vector<std::string> vArgs(&argv[2], &argv[argc]);
        // Secrets passed this way stay out of the process list and the shell history.
        if (GetOptionBool("-stdin", false)) {
            // Lines continue the numbering of the arguments: for walletpassphrase with none on the
            // command line, line one is position 0, a string, and line two is position 1, JSON. An
            // empty line still counts as a parameter.
            std::string strLine;
            while (std::getline(std::cin, strLine)) {
                // Input with CRLF line ends would otherwise leave a carriage return at the end of
                // a password.
                if (!strLine.empty() && strLine.back() == '\r')
                    strLine.pop_back();
                vArgs.push_back(strLine);
            }
        }
        const JsonArray params = ConvertRpcCommandLineParams(strMethod, vArgs);
        const CJsonValue reply = PostRpcRequest(strMethod, params);
        const CJsonValue& result = FindJsonMember(reply, "result");
        const CJsonValue& error = FindJsonMember(reply, "error");
        if (!error.is_null()) {
            strPrint = "error: " + WriteJson(error);
            // Never 0, so a server error cannot look like success or be printed to standard
            // output.
            nRet = RpcErrorExitCode(FindJsonMember(error, "code").get_int64());
        } else if (result.is_null()) {
            strPrint.clear();
        } else if (result.type() == str_type) {
            // Printed without JSON quotes, so scripts can use the value directly.
            strPrint = result.get_str();
        } else {
            strPrint = WriteJsonPretty(result);
        }
    } catch (const boost::thread_interrupted&) {
        // This type does not derive from std::exception; without its own clause an interruption
        // would be reported as an unknown failure below.
        throw;
    } catch (const std::exception& e) {
        strPrint = std::string("error: ") + e.what();
        nRet = RPC_CLIENT_FAILURE_EXIT_CODE;
    } catch (...) {
        ReportExceptionAndRethrow(nullptr, "CommandLineRPC()");
    }
    // A null result prints nothing, not even an empty line, and still returns 0.
    if (!strPrint.empty())
        std::fprintf(nRet == 0 ? stdout : stderr, "%s\n", strPrint.c_str());
    return nRet;
}
