#include "rpc/rpcserver.h"

#include "chain/chainparams.h"
#include "rpc/jsontext.h"
#include "rpc/rpcconnection.h"
#include "rpc/rpcdeadlines.h"
#include "rpc/rpciopool.h"
#include "rpc/rpclistener.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "rpc/rpctasktimers.h"
#include "rpc/rpcworkqueue.h"
#include "testonly/testresets.h"
#include "util/base58.h"
#include "util/cleanse.h"
#include "util/datadir.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/sync.h"
#include "util/uisignals.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Held through a whole start or stop, so the two never overlap.
CMutex cs_rpcStartStop;
// Guards the server state below; only the task timers' lock is taken under it.
CMutex cs_rpcServer ACQUIRED_AFTER(cs_rpcStartStop);
// Exists exactly while the server is started.
std::unique_ptr<CRpcIoPool> rpcIoPool GUARDED_BY(cs_rpcServer);
std::unique_ptr<asio::ssl::context> rpcTlsContext GUARDED_BY(cs_rpcServer);
std::vector<std::thread> rpcWorkerThreads GUARDED_BY(cs_rpcServer);
std::vector<std::shared_ptr<CRpcListener>> vRpcListeners GUARDED_BY(cs_rpcServer);
bool fRpcRunning GUARDED_BY(cs_rpcServer) = false;
// Written only by StartRpcServer before the threads exist, read by them afterwards.
std::string strRpcCredentials;
// Raised by each start, so that nothing accepted against earlier credentials passes unchecked.
std::atomic<uint64_t> nRpcCredentialsEpoch{0};

CRpcWorkQueue rpcWorkQueue;
CRpcDeadlines rpcDeadlines;
CRpcTaskTimers rpcTaskTimers;

// Every connection object alive, so a stop can end them and wait for their replies; guarded by
// cs_rpcConnections (a leaf).
CMutex cs_rpcConnections;
std::condition_variable_any cvRpcConnectionsGone;
std::map<AcceptedConnectionImpl*, std::weak_ptr<AcceptedConnectionImpl>> mapRpcConnections
    GUARDED_BY(cs_rpcConnections);
bool fRpcStopping GUARDED_BY(cs_rpcConnections) = false;

CMutex cs_rpcTestPeer;
std::string strRpcTestPeerAddress GUARDED_BY(cs_rpcTestPeer);

asio::ip::address FilteredPeerAddress(const AcceptedConnectionImpl& conn)
{
    LOCK(cs_rpcTestPeer);
    return strRpcTestPeerAddress.empty() ? conn.peer.address()
                                         : asio::ip::make_address(strRpcTestPeerAddress);
}

void OnRpcRequest(const std::shared_ptr<AcceptedConnectionImpl>& conn, std::string strRequest,
                  const CHttpRequestHead* pHead);

// A connection registered for the stop; it leaves the register when the last holder lets go.
std::shared_ptr<AcceptedConnectionImpl> MakeRpcConnection(asio::io_context& ioc,
                                                          asio::ssl::context* pTlsContext)
{
    std::shared_ptr<AcceptedConnectionImpl> conn(
        new AcceptedConnectionImpl(ioc, pTlsContext, rpcDeadlines, &OnRpcRequest),
        [](AcceptedConnectionImpl* p) {
            {
                LOCK(cs_rpcConnections);
                mapRpcConnections.erase(p);
            }
            cvRpcConnectionsGone.notify_all();
            delete p;
        });
    LOCK(cs_rpcConnections);
    mapRpcConnections.emplace(conn.get(), conn);
    return conn;
}

// On the acceptor's thread: a new connection started, or ended when the server stops or the
// peer is refused.
void OnRpcConnectionAccepted(const std::shared_ptr<AcceptedConnectionImpl>& conn, bool fUseTls)
{
    {
        LOCK(cs_rpcConnections);
        if (fRpcStopping) {
            conn->Abort();
            return;
        }
    }
    try {
        if (!IsRpcPeerAllowed(FilteredPeerAddress(*conn))) {
            // Without TLS a refused peer learns why; with it, no handshake takes place.
            if (fUseTls)
                conn->Close();
            else
                conn->Reply(MakeHttpResponse(HTTP_FORBIDDEN, "", false), false);
            return;
        }
        conn->Start();
    } catch (const std::exception& e) {
        conn->Abort();
        LogFormatted("ThreadRPCServer connection failed: %s\n", e.what());
    }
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
    g_rpcNodeServices.Get().RequestShutdown();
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
void Listen(const tcp::endpoint& endpoint, bool fSetV6Only, bool fV6Only, bool& fV6OnlyFailed,
            bool fUseTls) REQUIRES(cs_rpcServer)
{
    asio::ssl::context* pTlsContext = fUseTls ? rpcTlsContext.get() : nullptr;
    auto listener = std::make_shared<CRpcListener>(
        *rpcIoPool,
        [pTlsContext](asio::io_context& ioc) { return MakeRpcConnection(ioc, pTlsContext); },
        [fUseTls](const std::shared_ptr<AcceptedConnectionImpl>& conn) {
            OnRpcConnectionAccepted(conn, fUseTls);
        });
    listener->Listen(endpoint, fSetV6Only, fV6Only, fV6OnlyFailed);
    vRpcListeners.push_back(listener);
}

// Ends the server state made so far; no server thread is running.
void DestroyServerState() REQUIRES(cs_rpcServer)
{
    vRpcListeners.clear();
    // The connection objects still held by pending handlers go with the I/O contexts.
    rpcIoPool.reset();
    rpcTlsContext.reset();
}

}  // namespace

void SetRpcConnectionDeadlines(std::chrono::milliseconds tIdle, std::chrono::milliseconds tWhole)
{
    rpcDeadlines.Set(tIdle, tWhole);
}

void SetRpcPeerAddressForTests(const std::string& strAddress)
{
    LOCK(cs_rpcTestPeer);
    strRpcTestPeerAddress = strAddress;
}

namespace {

// Loads the certificate and key when TLS is on. False, the start's failure shown, when either
// file is missing; an unusable file throws the library's error. Either way the state is ended.
bool ConfigureRpcTls(bool fUseTls) REQUIRES(cs_rpcServer)
{
    rpcTlsContext->set_options(asio::ssl::context::no_compression);
    if (!fUseTls)
        return true;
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
    const std::string strCiphers = GetOptionString(
        "-rpcsslciphers", "TLSv1.2+HIGH:TLSv1+HIGH:!SSLv3:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH");
    // A list the library refuses leaves its default in place.
    SSL_CTX_set_cipher_list(rpcTlsContext->native_handle(), strCiphers.c_str());
    return true;
}

// IPv6 first, then IPv4 where that did not listen, in loopback mode or without the IPv6-only
// setting. Each failed family's text is logged, as the peer listener logs its own; false, with
// the last one, when neither listens.
bool ListenOnRpcPort(bool fLoopback, bool fUseTls, std::string& strError) REQUIRES(cs_rpcServer)
{
    const unsigned short nPort =
        static_cast<unsigned short>(GetOptionInt64("-rpcport", GetCurrentParams().RpcPort()));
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
        LogFormatted("%s\n", strError);
    }
    if (fListening && !fLoopback && !fV6OnlyFailed)
        return true;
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
        // Logged even when IPv6 listens: clients that dial 127.0.0.1 would find nothing there.
        LogFormatted("%s\n", strError);
    }
    return fListening;
}

void StartRpcThreads(int64_t nWorkers) REQUIRES(cs_rpcServer)
{
    {
        LOCK(cs_rpcConnections);
        fRpcStopping = false;
    }
    rpcWorkQueue.Restart();
    for (int64_t i = 0; i < nWorkers; i++) {
        CRpcWorkQueue::CWorkerSlot& slot = rpcWorkQueue.AddWorker();
        rpcWorkerThreads.emplace_back([&slot]() { rpcWorkQueue.Run(slot); });
    }
    rpcIoPool->Run();
}

}  // namespace

bool StartRpcServer()
{
    LOCK2(cs_rpcStartStop, cs_rpcServer);
    const std::string strUser = GetOptionString("-rpcuser", "");
    const std::string strPassword = GetOptionString("-rpcpassword", "");
    strRpcCredentials = strUser + ":" + strPassword;
    nRpcCredentialsEpoch.fetch_add(1);
    if ((strPassword.empty() || strPassword == strUser) &&
        GetCurrentParams().IsRpcPasswordRequired()) {
        ShowStartFailure(MakeRefusalMessage());
        return false;
    }

    assert(rpcIoPool == nullptr);
    // At least one worker: with none, requests would be read and never served.
    const int64_t nWorkers = std::max<int64_t>(1, GetOptionInt64("-rpcthreads", 4));
    // As many I/O threads as workers: an I/O thread answers a kept call itself, so a connection
    // that shared its thread with another would wait behind that one's answers.
    rpcIoPool = std::make_unique<CRpcIoPool>(static_cast<size_t>(nWorkers));
    rpcTlsContext = std::make_unique<asio::ssl::context>(asio::ssl::context::sslv23);
    const bool fUseTls = GetOptionBool("-rpcssl", false);
    if (!ConfigureRpcTls(fUseTls))
        return false;

    const bool fLoopback = !HasOption("-rpcallowip");
    std::string strError;
    if (!ListenOnRpcPort(fLoopback, fUseTls, strError)) {
        DestroyServerState();
        ShowStartFailure(strError);
        return false;
    }
    if (!fLoopback && !fUseTls)
        LogFormatted(
            "WARNING: the RPC server listens beyond this machine without -rpcssl: user "
            "names, passwords and every call cross the network in the clear\n");
    StartRpcThreads(nWorkers);
    rpcTaskTimers.Start(rpcIoPool->First(), rpcWorkQueue);
    fRpcRunning = true;
    return true;
}

namespace {

// The connections alive now. A holder made here may be the last: it must be let go with
// cs_rpcConnections free, since the connection's end takes it.
std::vector<std::shared_ptr<AcceptedConnectionImpl>> LiveRpcConnections()
    EXCLUSIVE_LOCKS_REQUIRED(cs_rpcConnections)
{
    std::vector<std::shared_ptr<AcceptedConnectionImpl>> vConnections;
    for (const auto& entry : mapRpcConnections) {
        if (std::shared_ptr<AcceptedConnectionImpl> conn = entry.second.lock())
            vConnections.push_back(std::move(conn));
    }
    return vConnections;
}

// Ends every connection that waits for a request and waits, up to the whole-request time, for
// those with a request in hand to write their replies and go.
void EndRpcConnections()
{
    const auto tEnd = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(rpcDeadlines.nRequestMs.load());
    std::vector<std::shared_ptr<AcceptedConnectionImpl>> vConnections;
    {
        LOCK(cs_rpcConnections);
        fRpcStopping = true;
        vConnections = LiveRpcConnections();
    }
    for (const std::shared_ptr<AcceptedConnectionImpl>& conn : vConnections)
        conn->Stop();
    vConnections.clear();
    {
        LOCK(cs_rpcConnections);
        while (!mapRpcConnections.empty() && std::chrono::steady_clock::now() < tEnd)
            cvRpcConnectionsGone.wait_until(cs_rpcConnections, tEnd);
        vConnections = LiveRpcConnections();
    }
    for (const std::shared_ptr<AcceptedConnectionImpl>& conn : vConnections)
        conn->Abort();
}

}  // namespace

void StopRpcServer()
{
    LOCK(cs_rpcStartStop);
    // Only this thread, holding cs_rpcStartStop, may end the pool or the acceptors.
    CRpcIoPool* pPool = nullptr;
    std::vector<std::shared_ptr<CRpcListener>> vListeners;
    std::vector<std::thread> vWorkers;
    {
        LOCK(cs_rpcServer);
        if (!rpcIoPool)
            return;
        fRpcRunning = false;
        rpcTaskTimers.Stop();
        pPool = rpcIoPool.get();
        vListeners = vRpcListeners;
        vWorkers = std::move(rpcWorkerThreads);
        rpcWorkerThreads.clear();
    }
    // Unlocked from here: a worker finishing a request may still ask to schedule a task.
    for (const std::shared_ptr<CRpcListener>& listener : vListeners)
        listener->Close();
    vListeners.clear();
    EndRpcConnections();
    rpcWorkQueue.Stop();
    for (std::thread& worker : vWorkers)
        worker.join();
    pPool->Stop();
    LOCK(cs_rpcServer);
    DestroyServerState();
}

bool IsRpcServerRunning()
{
    LOCK(cs_rpcServer);
    return fRpcRunning;
}

bool RunRpcTaskLater(const std::string& strName, std::function<void()> task, int64_t nSeconds)
{
    return rpcTaskTimers.RunLater(strName, std::move(task), nSeconds);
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

// The HTTP reply to an authenticated request's body; fKeepAlive is cleared by an error reply,
// which ends the connection.
std::string ExecuteRpcBody(const std::string& strBody, bool& fKeepAlive)
{
    JsonRpcRequest request;
    try {
        std::string strReply;
        CJsonValue valRequest;
        const bool fPlain = request.LoadFromPlainText(strBody);
        if (!fPlain && !ReadJson(strBody, valRequest))
            throw MakeRpcErrorObject(RpcErrorCode::JsonParseFailed, "Parse error");
        if (fPlain || valRequest.type() == obj_type) {
            if (!fPlain)
                request.LoadFromJson(valRequest);
            strReply = SerializeRpcReplyText(
                rpcCommandTable.ExecuteToJson(request.method, request.params), request.id);
        } else if (valRequest.type() == array_type) {
            CJsonValue replies = CJsonValue::EmptyArray();
            for (const CJsonValue& member : valRequest.get_array())
                replies.push_back(ExecuteBatchMember(member));
            strReply = WriteJson(replies) + "\n";
        } else {
            throw MakeRpcErrorObject(RpcErrorCode::JsonParseFailed, "Top-level object parse error");
        }
        return MakeHttpResponse(HTTP_OK, strReply, fKeepAlive);
    } catch (const CRpcErrorObject& objError) {
        fKeepAlive = false;
        return MakeRpcErrorResponse(objError.Get(), request.id);
    } catch (const std::exception& e) {
        fKeepAlive = false;
        return MakeRpcErrorResponse(
            MakeRpcErrorObject(RpcErrorCode::JsonParseFailed, e.what()).Get(), request.id);
    }
}

// A single call that the command's kept answer serves, as ExecuteRpcBody would write its reply;
// false for anything else, which a worker then runs. Waits for no lock a call may hold, so the
// thread that read the request answers it: no hand-over to a worker and back.
bool AnswerKeptCall(const std::string& strBody, bool fKeepAlive, std::string& strReplyRet)
{
    try {
        JsonRpcRequest request;
        if (!request.LoadFromPlainText(strBody)) {
            CJsonValue valRequest;
            if (!ReadJson(strBody, valRequest) || valRequest.type() != obj_type)
                return false;
            request.LoadFromJson(valRequest);
        }
        std::string strResult;
        if (!rpcCommandTable.ExecuteKeptToJson(request.method, request.params, strResult))
            return false;
        strReplyRet = MakeRpcResultHttpResponse(strResult, request.id, fKeepAlive);
        return true;
    } catch (const CRpcErrorObject&) {
        // The worker meets the same failure and answers it.
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// Runs on the connection's I/O thread with one request's bytes: what can be answered from the
// request line and headers is answered here; an authenticated body waits for a worker.
// The request line, headers and body as the stream readers give them; false when the request was
// answered or closed already.
bool ReadRpcRequest(const std::shared_ptr<AcceptedConnectionImpl>& conn, std::string strRequest,
                    int& nProto, std::string& strUri, HttpHeaderMap& mapHeaders,
                    std::string& strBody, int& nReceived)
{
    std::istringstream stream(std::move(strRequest));
    std::string strMethod;
    bool fTooLong = false;
    if (!ParseHttpRequestLine(stream, nProto, strMethod, strUri, &fTooLong)) {
        if (fTooLong)
            conn->Reply(MakeHttpResponse(HTTP_BAD_REQUEST, "", false), false);
        else
            conn->Close();
        return false;
    }
    nReceived = ReceiveHttpMessage(stream, mapHeaders, strBody, nProto, MAX_RPC_BODY_BYTES);
    return true;
}

bool EqualInConstantTime(const std::string& str1, const std::string& str2)
{
    if (str1.size() != str2.size())
        return false;
    unsigned char chDiffer = 0;
    for (size_t i = 0; i < str1.size(); i++)
        chDiffer |= static_cast<unsigned char>(str1[i] ^ str2[i]);
    return chDiffer == 0;
}

// Names and values looked at on every request, made once rather than counted from literals each
// time.
const std::string strAuthorizationName = "authorization";
constexpr std::string_view svRootUri = "/";

// The request's Basic credentials, decoded and checked unless its Authorization header is, byte
// for byte, the one this connection had accepted last against the same credentials: a kept
// connection's client sends the same header with every call. Any other header is checked in
// full, and one that fails is forgotten.
bool IsRequestAuthorized(AcceptedConnectionImpl& conn, const HttpHeaderMap& mapHeaders,
                         uint64_t nEpoch)
{
    const auto it = mapHeaders.find(strAuthorizationName);
    if (it == mapHeaders.end())
        return false;
    AcceptedConnectionImpl::CAcceptedAuth& accepted = conn.AcceptedAuth();
    if (accepted.nCredentials == nEpoch && !accepted.strHeader.empty() &&
        EqualInConstantTime(accepted.strHeader, it->second))
        return true;
    accepted.Forget();
    if (!CheckHttpBasicAuth(mapHeaders))
        return false;
    accepted.strHeader = it->second;
    accepted.nCredentials = nEpoch;
    return true;
}

// The request's line and headers read and checked as a new connection's would be: true, with
// its body and keep-alive, for one to serve; false when it was answered or closed already. A
// head the framer keeps that passes is noted for the same bytes' next requests.
bool CheckRpcRequestHead(const std::shared_ptr<AcceptedConnectionImpl>& conn,
                         std::string strRequest, const CHttpRequestHead* pHead, uint64_t nEpoch,
                         std::string& strBody, bool& fKeepAliveRet)
{
    // Whatever becomes of this head, no verdict on an earlier one outlives it.
    conn->AcceptedAuth().NoteAcceptedHead(0, 0, false);
    int nProto = 0;
    std::string strUri;
    HttpHeaderMap mapRead;
    // Whichever way the request ends, the header entries read here serve this thread's next
    // request.
    const CHttpHeadersRecycle recycle{mapRead};
    int nReceived = HTTP_OK;
    const std::string* pUri = &strUri;
    const HttpHeaderMap* pHeaders = &mapRead;
    if (pHead) {
        // Framed whole within its bounds: what the readers would give, without reading again.
        nProto = pHead->nProto;
        pUri = &pHead->strUri;
        pHeaders = &pHead->mapHeaders;
        strRequest.erase(0, pHead->nBodyStart);
        strBody = std::move(strRequest);
    } else if (!ReadRpcRequest(conn, std::move(strRequest), nProto, strUri, mapRead, strBody,
                               nReceived)) {
        return false;
    }
    const HttpHeaderMap& mapHeaders = *pHeaders;
    if (nReceived == HTTP_BAD_REQUEST || *pUri != svRootUri) {
        const int nStatus = nReceived == HTTP_BAD_REQUEST ? HTTP_BAD_REQUEST : HTTP_NOT_FOUND;
        conn->Reply(MakeHttpResponse(nStatus, "", false), false);
        return false;
    }
    if (mapHeaders.count(strAuthorizationName) == 0) {
        conn->Reply(MakeHttpResponse(HTTP_UNAUTHORIZED, "", false), false);
        return false;
    }
    if (!IsRequestAuthorized(*conn, mapHeaders, nEpoch)) {
        LogFormatted("ThreadRPCServer incorrect password attempt from %s\n",
                     conn->PeerAddressText());
        // Slows guessing of a short password; only this client waits, no thread does.
        const bool fShort = GetOptionString("-rpcpassword", "").size() < 20;
        conn->Reply(MakeHttpResponse(HTTP_UNAUTHORIZED, "", false), false,
                    std::chrono::milliseconds(fShort ? 250 : 0));
        return false;
    }
    fKeepAliveRet = HttpConnectionKeptAlive(mapHeaders, nProto);
    conn->AcceptedAuth().NoteAcceptedHead(pHead ? pHead->nKeptHead : 0, nEpoch, fKeepAliveRet);
    return true;
}

void OnRpcRequest(const std::shared_ptr<AcceptedConnectionImpl>& conn, std::string strRequest,
                  const CHttpRequestHead* pHead)
{
    const uint64_t nEpoch = nRpcCredentialsEpoch.load();
    bool fKeepAlive = false;
    std::string strBody;
    if (pHead && conn->AcceptedAuth().AcceptedHead(pHead->nKeptHead, nEpoch, fKeepAlive)) {
        // Byte for byte the head this connection's last accepted request began with (the framer
        // compared them in constant time), under the same credentials: the same verdict, without
        // looking at its headers again.
        strRequest.erase(0, pHead->nBodyStart);
        strBody = std::move(strRequest);
    } else if (!CheckRpcRequestHead(conn, std::move(strRequest), pHead, nEpoch, strBody,
                                    fKeepAlive)) {
        return;
    }
    std::string strKeptReply;
    if (AnswerKeptCall(strBody, fKeepAlive, strKeptReply)) {
        conn->GiveBackInputBuffer(std::move(strBody));
        conn->Reply(std::move(strKeptReply), fKeepAlive);
        return;
    }
    conn->LendToWorker();
    const bool fQueued =
        rpcWorkQueue.Push([conn, strBody = std::move(strBody), fKeepAlive]() mutable {
            bool fKeep = fKeepAlive;
            std::string strReply = ExecuteRpcBody(strBody, fKeep);
            // The body may carry a pass phrase or a key: gone before the reply leaves.
            CleanseMemory(strBody.data(), strBody.size());
            conn->Reply(std::move(strReply), fKeep);
        });
    if (!fQueued)
        conn->Abort();
}

}  // namespace
