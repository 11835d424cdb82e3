#include "rpc/rpcserver.h"

#include "chain/chainparams.h"
#include "rpc/jsontext.h"
#include "rpc/rpcconnection.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "util/base58.h"
#include "util/datadir.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "util/uisignals.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <cassert>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

// Held through a whole start or stop, so the two never overlap.
std::mutex cs_rpcStartStop;
// Guards the server state below; a leaf: nothing else is locked under it.
std::mutex cs_rpcServer;
std::unique_ptr<asio::io_context> rpc_io_service;
std::unique_ptr<WorkGuard> rpcWorkGuard;
std::unique_ptr<asio::ssl::context> rpcTlsContext;
std::vector<std::thread> rpcWorkerThreads;
std::map<std::string, std::shared_ptr<asio::steady_timer>> mapRpcTaskTimers;
bool fRpcRunning = false;
// Written only by StartRpcServer before the workers exist, read by them afterwards.
std::string strRpcCredentials;

// The connections being served, so a stop can close them; guarded by cs_rpcConnections (a leaf).
std::mutex cs_rpcConnections;
std::set<AcceptedConnectionImpl*> setRpcConnections;
bool fRpcStopping = false;

std::mutex cs_rpcTestPeer;
std::string strRpcTestPeerAddress;

asio::ip::address FilteredPeerAddress(const AcceptedConnectionImpl& conn)
{
    std::lock_guard<std::mutex> lock(cs_rpcTestPeer);
    return strRpcTestPeerAddress.empty() ? conn.peer.address()
                                         : asio::ip::make_address(strRpcTestPeerAddress);
}

std::atomic<int64_t> nRpcIdleMs{30000};
std::atomic<int64_t> nRpcRequestMs{60000};

void PostRpcAccept(const std::shared_ptr<tcp::acceptor>& acceptor, asio::ssl::context& context,
                   bool fUseTls);

// Serves one accepted connection on the worker that completed its accept.
void OnRpcAccept(const std::shared_ptr<tcp::acceptor>& acceptor, asio::ssl::context& context,
                 bool fUseTls, const std::shared_ptr<AcceptedConnectionImpl>& conn,
                 const error_code& ec)
{
    // Another worker can take the next connection while this one is served.
    if (ec != asio::error::operation_aborted && acceptor->is_open())
        PostRpcAccept(acceptor, context, fUseTls);
    if (ec)
        return;

    try {
        const std::chrono::milliseconds tWhole(nRpcRequestMs.load());
        if (!IsRpcPeerAllowed(FilteredPeerAddress(*conn))) {
            // Without TLS a refused peer learns why; with it, no handshake takes place.
            if (!fUseTls) {
                conn->Device().SetDeadlineIn(tWhole);
                conn->GetStream() << MakeHttpResponse(HTTP_FORBIDDEN, "", false) << std::flush;
            }
            return;
        }
        {
            std::lock_guard<std::mutex> lock(cs_rpcConnections);
            if (fRpcStopping)
                return;
            setRpcConnections.insert(conn.get());
        }
        ServeRpcConnection(*conn);
        {
            std::lock_guard<std::mutex> lock(cs_rpcConnections);
            setRpcConnections.erase(conn.get());
        }
        conn->Close();
    } catch (const std::exception& e) {
        {
            std::lock_guard<std::mutex> lock(cs_rpcConnections);
            setRpcConnections.erase(conn.get());
        }
        LogFormatted("ThreadRPCServer connection failed: %s\n", e.what());
    }
}

void PostRpcAccept(const std::shared_ptr<tcp::acceptor>& acceptor, asio::ssl::context& context,
                   bool fUseTls)
{
    auto conn = std::make_shared<AcceptedConnectionImpl>(context, fUseTls);
    acceptor->async_accept(conn->socket(), conn->peer,
                           [acceptor, &context, fUseTls, conn](const error_code& ec) {
                               OnRpcAccept(acceptor, context, fUseTls, conn, ec);
                           });
}

// A relative path lies in the network's data directory.
boost::filesystem::path ResolveServerFile(const std::string& strOption, const char* pszDefault)
{
    boost::filesystem::path path(GetOptionString(strOption, pszDefault));
    if (!path.has_root_name() && !path.has_root_directory())
        path = ResolveDataDir(true) / path;
    return path;
}

void ShowStartFailure(const std::string& strMessage)
{
    uiSignals.NotifyMessageBox(strMessage, "", MessageBoxStyle::StyleError);
    GetRpcNodeServices().RequestShutdown();
}

std::string MakeRefusalMessage()
{
    unsigned char rand_pwd[32];
    if (!GetRandBytes(rand_pwd, sizeof(rand_pwd)))
        GetSecretRandBytes(rand_pwd, sizeof(rand_pwd));
    std::string strWhat = "To use Ruriveze";
    if (HasOption("-server"))
        strWhat = FormatString(TranslateString("To use the %s option"), "\"-server\"");
    else if (HasOption("-daemon"))
        strWhat = FormatString(TranslateString("To use the %s option"), "\"-daemon\"");
    return FormatString(
        TranslateString("%s, you must set a rpcpassword in the configuration file:\n"
                        "%s\n"
                        "It is recommended you use the following random password:\n"
                        "rpcuser=pelmorarpc\n"
                        "rpcpassword=%s\n"
                        "(you do not need to remember this password)\n"
                        "The username and password MUST NOT be the same.\n"
                        "If the file does not exist, create it with owner-readable-only file "
                        "permissions.\n"
                        "It is also recommended to set alertnotify so you are notified of "
                        "problems;\n"
                        "for example: alertnotify=echo %%s | mail -s \"Pelmora Alert\" "
                        "admin@example.com\n"),
        strWhat, ResolveConfigFilePath().string(),
        EncodeBase58(&rand_pwd[0], &rand_pwd[0] + sizeof(rand_pwd)));
}

// Opens, binds and listens; the first accept is posted. Throws the system error of a failed step.
std::shared_ptr<tcp::acceptor> Listen(const tcp::endpoint& endpoint, bool fSetV6Only, bool fV6Only,
                                      bool& fV6OnlyFailed, bool fUseTls)
{
    auto acceptor = std::make_shared<tcp::acceptor>(*rpc_io_service);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    if (fSetV6Only) {
        error_code ec;
        acceptor->set_option(asio::ip::v6_only(fV6Only), ec);
        fV6OnlyFailed = static_cast<bool>(ec);
    }
    acceptor->bind(endpoint);
    acceptor->listen(asio::socket_base::max_listen_connections);
    PostRpcAccept(acceptor, *rpcTlsContext, fUseTls);
    return acceptor;
}

// Ends the server state made so far; called with cs_rpcServer held and no workers running.
void DestroyServerState()
{
    rpcWorkGuard.reset();
    rpcTlsContext.reset();
    rpc_io_service.reset();
}

}  // namespace

void SetRpcConnectionDeadlines(std::chrono::milliseconds tIdle, std::chrono::milliseconds tWhole)
{
    nRpcIdleMs.store(tIdle.count());
    nRpcRequestMs.store(tWhole.count());
}

void SetRpcPeerAddressForTests(const std::string& strAddress)
{
    std::lock_guard<std::mutex> lock(cs_rpcTestPeer);
    strRpcTestPeerAddress = strAddress;
}

bool StartRpcServer()
{
    std::lock_guard<std::mutex> lockStartStop(cs_rpcStartStop);
    std::lock_guard<std::mutex> lock(cs_rpcServer);
    const std::string strUser = GetOptionString("-rpcuser", "");
    const std::string strPassword = GetOptionString("-rpcpassword", "");
    strRpcCredentials = strUser + ":" + strPassword;
    if ((strPassword.empty() || strPassword == strUser) &&
        GetCurrentParams().IsRpcPasswordRequired()) {
        ShowStartFailure(MakeRefusalMessage());
        return false;
    }

    assert(rpc_io_service == nullptr);
    rpc_io_service = std::make_unique<asio::io_context>();
    rpcWorkGuard = std::make_unique<WorkGuard>(rpc_io_service->get_executor());
    rpcTlsContext = std::make_unique<asio::ssl::context>(asio::ssl::context::sslv23);
    rpcTlsContext->set_options(asio::ssl::context::no_compression);

    const bool fUseTls = GetOptionBool("-rpcssl", false);
    if (fUseTls) {
        rpcTlsContext->set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3);
        const boost::filesystem::path pathCert =
            ResolveServerFile("-rpcsslcertificatechainfile", "server.cert");
        const boost::filesystem::path pathKey =
            ResolveServerFile("-rpcsslprivatekeyfile", "server.pem");
        // Without them every handshake would fail while the server looked started.
        for (const auto& [path, pszWhat] :
             {std::make_pair(pathCert, "certificate"), std::make_pair(pathKey, "private key")}) {
            if (!boost::filesystem::exists(path)) {
                LogFormatted("ThreadRPCServer ERROR: missing server %s file %s\n", pszWhat,
                             path.string());
                DestroyServerState();
                ShowStartFailure(FormatString(
                    TranslateString("The RPC server's %s file %s is missing (needed by -rpcssl)."),
                    pszWhat, path.string()));
                return false;
            }
        }
        try {
            rpcTlsContext->use_certificate_chain_file(pathCert.string());
            rpcTlsContext->use_private_key_file(pathKey.string(), asio::ssl::context::pem);
        } catch (const boost::system::system_error&) {
            DestroyServerState();
            throw;
        }
        const std::string strCiphers =
            GetOptionString("-rpcsslciphers",
                            "TLSv1.2+HIGH:TLSv1+HIGH:!SSLv3:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH");
        // A list the library refuses leaves its default in place.
        SSL_CTX_set_cipher_list(rpcTlsContext->native_handle(), strCiphers.c_str());
    }

    const bool fLoopback = !HasOption("-rpcallowip");
    const unsigned short nPort =
        static_cast<unsigned short>(GetOptionInt64("-rpcport", GetCurrentParams().RpcPort()));
    std::string strError;
    bool fListening = false;
    bool fV6OnlyFailed = false;
    try {
        const asio::ip::address addr = fLoopback
                                           ? asio::ip::address(asio::ip::address_v6::loopback())
                                           : asio::ip::address(asio::ip::address_v6::any());
        Listen(tcp::endpoint(addr, nPort), true, fLoopback, fV6OnlyFailed, fUseTls);
        fListening = true;
    } catch (const boost::system::system_error& e) {
        strError =
            FormatString(TranslateString("An error occurred while setting up the RPC port %u "
                                         "for listening on IPv6, falling back to IPv4: %s"),
                         nPort, e.what());
    }
    if (!fListening || fLoopback || fV6OnlyFailed) {
        try {
            const asio::ip::address addr = fLoopback
                                               ? asio::ip::address(asio::ip::address_v4::loopback())
                                               : asio::ip::address(asio::ip::address_v4::any());
            bool fIgnored = false;
            Listen(tcp::endpoint(addr, nPort), false, false, fIgnored, fUseTls);
            fListening = true;
        } catch (const boost::system::system_error& e) {
            strError = FormatString(
                TranslateString("An error occurred while setting up the RPC port %u for listening "
                                "on IPv4: %s"),
                nPort, e.what());
        }
    }
    if (!fListening) {
        DestroyServerState();
        ShowStartFailure(strError);
        return false;
    }
    if (!fLoopback && !fUseTls)
        LogFormatted(
            "WARNING: the RPC server listens beyond this machine without -rpcssl: user "
            "names, passwords and every call cross the network in the clear\n");

    {
        std::lock_guard<std::mutex> lockConnections(cs_rpcConnections);
        fRpcStopping = false;
    }
    // At least one worker: with none, connections would be accepted and never served.
    const int64_t nThreads = std::max<int64_t>(1, GetOptionInt64("-rpcthreads", 4));
    for (int64_t i = 0; i < nThreads; i++) {
        asio::io_context* pService = rpc_io_service.get();
        rpcWorkerThreads.emplace_back([pService]() { pService->run(); });
    }
    fRpcRunning = true;
    return true;
}

void StopRpcServer()
{
    std::lock_guard<std::mutex> lockStartStop(cs_rpcStartStop);
    asio::io_context* pService = nullptr;
    std::vector<std::thread> vWorkers;
    {
        std::lock_guard<std::mutex> lock(cs_rpcServer);
        if (!rpc_io_service)
            return;
        fRpcRunning = false;
        mapRpcTaskTimers.clear();
        pService = rpc_io_service.get();
        vWorkers = std::move(rpcWorkerThreads);
        rpcWorkerThreads.clear();
    }
    {
        // Idle keep-alive clients would otherwise hold their workers, and the stop, forever.
        std::lock_guard<std::mutex> lockConnections(cs_rpcConnections);
        fRpcStopping = true;
        for (AcceptedConnectionImpl* pConn : setRpcConnections)
            pConn->Device().Abort();
    }
    pService->stop();
    // Unlocked: a worker finishing a task may still ask to schedule another.
    for (std::thread& worker : vWorkers)
        worker.join();
    std::lock_guard<std::mutex> lock(cs_rpcServer);
    DestroyServerState();
}

bool IsRpcServerRunning()
{
    std::lock_guard<std::mutex> lock(cs_rpcServer);
    return fRpcRunning;
}

bool RunRpcTaskLater(const std::string& strName, std::function<void()> task, int64_t nSeconds)
{
    std::lock_guard<std::mutex> lock(cs_rpcServer);
    if (!fRpcRunning || !rpc_io_service)
        return false;
    std::shared_ptr<asio::steady_timer>& timer = mapRpcTaskTimers[strName];
    if (!timer)
        timer = std::make_shared<asio::steady_timer>(*rpc_io_service);
    // Setting the expiry cancels a wait still pending: its task does not run.
    timer->expires_after(std::chrono::seconds(nSeconds));
    timer->async_wait([strName, task = std::move(task)](const error_code& ec) {
        if (ec)
            return;
        // A failing task must not end the worker that ran it.
        try {
            task();
        } catch (const std::exception& e) {
            LogFormatted("ThreadRPCServer task %s failed: %s\n", KeepSafeCharacters(strName),
                         e.what());
        }
    });
    return true;
}

bool IsRpcPeerAllowed(const asio::ip::address& address)
{
    asio::ip::address addr = address;
    if (addr.is_v6()) {
        const asio::ip::address_v6 v6 = addr.to_v6();
        const asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
        bool fFirst12Zero = true;
        for (int i = 0; i < 12; i++)
            fFirst12Zero = fFirst12Zero && bytes[i] == 0;
        const bool fLastZeroOrOne = bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 &&
                                    (bytes[15] == 0 || bytes[15] == 1);
        if (v6.is_v4_mapped() || (fFirst12Zero && !fLastZeroOrOne))
            addr = asio::ip::address_v4(
                asio::ip::address_v4::bytes_type{{bytes[12], bytes[13], bytes[14], bytes[15]}});
    }
    std::string strText;
    if (addr.is_v4()) {
        if (addr.to_v4().to_bytes()[0] == 127)
            return true;
        strText = addr.to_v4().to_string();
    } else {
        const asio::ip::address_v6 v6 = addr.to_v6();
        if (v6 == asio::ip::address_v6::loopback() && v6.scope_id() == 0)
            return true;
        strText = asio::ip::address_v6(v6.to_bytes()).to_string();
        if (v6.scope_id() != 0)
            strText += "%" + std::to_string(v6.scope_id());
    }
    for (const std::string& strMask : GetOptionValues("-rpcallowip")) {
        if (MatchesWildcard(strText, strMask))
            return true;
    }
    return false;
}

bool MatchesRpcCredentials(const std::string& strGiven, const std::string& strExpected)
{
    if (strExpected.empty())
        return strGiven.empty();
    size_t nAccumulator = strGiven.size() ^ strExpected.size();
    for (size_t i = 0; i < strGiven.size(); i++)
        nAccumulator |= static_cast<unsigned char>(strGiven[i]) ^
                        static_cast<unsigned char>(strExpected[i % strExpected.size()]);
    return nAccumulator == 0;
}

bool CheckHttpBasicAuth(const HttpHeaderMap& mapHeaders, const std::string& strCredentials)
{
    const auto it = mapHeaders.find("authorization");
    const std::string strAuth = it == mapHeaders.end() ? std::string() : it->second;
    if (strAuth.compare(0, 6, "Basic ") != 0 || strAuth.size() < 6)
        return false;
    std::string strEncoded = strAuth.substr(6);
    size_t nBegin = 0;
    size_t nEnd = strEncoded.size();
    while (nBegin < nEnd && IsAsciiSpace(strEncoded[nBegin]))
        nBegin++;
    while (nEnd > nBegin && IsAsciiSpace(strEncoded[nEnd - 1]))
        nEnd--;
    const std::string strDecoded = DecodeBase64(strEncoded.substr(nBegin, nEnd - nBegin));
    return MatchesRpcCredentials(strDecoded, strCredentials);
}

bool CheckHttpBasicAuth(const HttpHeaderMap& mapHeaders)
{
    return CheckHttpBasicAuth(mapHeaders, strRpcCredentials);
}

namespace {

// One member of a batch: its reply object, whatever went wrong.
CJsonValue ExecuteBatchMember(const CJsonValue& valRequest)
{
    JsonRpcRequest request;
    try {
        request.LoadFromJson(valRequest);
        const CJsonValue result = rpcCommandTable.Execute(request.method, request.params);
        return MakeRpcReplyObject(result, CJsonValue(), request.id);
    } catch (const CRpcErrorObject& objError) {
        return MakeRpcReplyObject(CJsonValue(), objError.Get(), request.id);
    } catch (const std::exception& e) {
        return MakeRpcReplyObject(CJsonValue(),
                                  MakeRpcErrorObject(RpcErrorCode::JsonParseFailed, e.what()).Get(),
                                  request.id);
    }
}

void WriteEmptyReply(std::iostream& stream, int nStatus)
{
    stream << MakeHttpResponse(nStatus, "", false) << std::flush;
}

}  // namespace

void ServeRpcConnection(AcceptedConnectionImpl& conn)
{
    std::iostream& stream = conn.GetStream();
    SSLIOStreamDevice& device = conn.Device();
    bool fKeepAlive = true;
    while (fKeepAlive) {
        const std::chrono::milliseconds tWhole(nRpcRequestMs.load());
        device.ExpectRequest(std::chrono::milliseconds(nRpcIdleMs.load()), tWhole);
        int nProto = 0;
        std::string strMethod;
        std::string strUri;
        bool fTooLong = false;
        if (!ParseHttpRequestLine(stream, nProto, strMethod, strUri, &fTooLong)) {
            if (fTooLong)
                WriteEmptyReply(stream, HTTP_BAD_REQUEST);
            return;
        }
        HttpHeaderMap mapHeaders;
        std::string strBody;
        const int nReceived =
            ReceiveHttpMessage(stream, mapHeaders, strBody, nProto, MAX_RPC_BODY_BYTES);
        device.SetDeadlineIn(tWhole);
        if (nReceived == HTTP_BAD_REQUEST) {
            WriteEmptyReply(stream, HTTP_BAD_REQUEST);
            return;
        }
        if (strUri != "/") {
            WriteEmptyReply(stream, HTTP_NOT_FOUND);
            return;
        }
        if (mapHeaders.count("authorization") == 0) {
            stream << MakeHttpResponse(HTTP_UNAUTHORIZED, "", false) << std::flush;
            return;
        }
        if (!CheckHttpBasicAuth(mapHeaders)) {
            LogFormatted("ThreadRPCServer incorrect password attempt from %s\n",
                         conn.PeerAddressText());
            // Slows guessing of a short password; this worker alone waits.
            if (GetOptionString("-rpcpassword", "").size() < 20)
                SleepMilliseconds(250);
            stream << MakeHttpResponse(HTTP_UNAUTHORIZED, "", false) << std::flush;
            return;
        }
        fKeepAlive = mapHeaders["connection"] != "close";

        JsonRpcRequest request;
        try {
            CJsonValue valRequest;
            if (!ReadJson(strBody, valRequest))
                throw MakeRpcErrorObject(RpcErrorCode::JsonParseFailed, "Parse error");
            std::string strReply;
            if (valRequest.type() == obj_type) {
                request.LoadFromJson(valRequest);
                const CJsonValue result = rpcCommandTable.Execute(request.method, request.params);
                strReply = SerializeRpcReply(result, CJsonValue(), request.id);
            } else if (valRequest.type() == array_type) {
                CJsonValue replies = CJsonValue::EmptyArray();
                for (const CJsonValue& member : valRequest.get_array())
                    replies.push_back(ExecuteBatchMember(member));
                strReply = WriteJson(replies) + "\n";
            } else {
                throw MakeRpcErrorObject(RpcErrorCode::JsonParseFailed,
                                         "Top-level object parse error");
            }
            stream << MakeHttpResponse(HTTP_OK, strReply, fKeepAlive) << std::flush;
        } catch (const CRpcErrorObject& objError) {
            WriteRpcErrorResponse(stream, objError.Get(), request.id);
            return;
        } catch (const std::exception& e) {
            WriteRpcErrorResponse(stream,
                                  MakeRpcErrorObject(RpcErrorCode::JsonParseFailed, e.what()).Get(),
                                  request.id);
            return;
        }
        if (!stream.good())
            return;
    }
}
