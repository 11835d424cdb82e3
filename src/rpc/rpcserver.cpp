#include "rpc/rpcserver.h"

#include "chain/chainparams.h"
#include "rpc/jsontext.h"
#include "rpc/rpcconnection.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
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

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

// The complete requests and the deferred tasks, run by the worker threads. A job that finds a
// worker idle is handed to it directly: each idle worker waits on a slot of its own, so a push
// wakes only the worker it hands to, and the woken worker never waits for a lock that the other
// workers and the I/O threads all take. The worker that went idle last goes first, its cache
// still warm. With none idle, a worker waiting on a kept connection it holds is claimed and gives
// the connection back; jobs that find every worker busy wait in order, and a holder about to
// wait takes them first.
class CRpcWorkQueue
{
public:
    struct CWorkerSlot : public CRpcHolder
    {
        enum : int
        {
            NOT_HOLDING,
            WAITING,  // on a held connection's socket: may be claimed
            SERVING,  // a held connection's request
            CLAIMED,  // a job is handed to it; it gives the connection back
        };

        explicit CWorkerSlot(CRpcWorkQueue& queueIn) : queue(queueIn)
        {
            // Without its pipe the worker never holds a connection.
            if (!OpenWakePipe(hWakeRead, hWakeWrite))
                hWakeRead = hWakeWrite = INVALID_SOCKET;
        }
        ~CWorkerSlot() override
        {
            CloseSocket(hWakeRead);
            CloseSocket(hWakeWrite);
        }
        CWorkerSlot(const CWorkerSlot&) = delete;
        CWorkerSlot& operator=(const CWorkerSlot&) = delete;

        SOCKET WakeSocket() const override { return hWakeRead; }
        void Wake() override { SignalWakePipe(hWakeWrite); }
        bool BeginWaiting() override
        {
            nHold.store(WAITING);
            // After the store: a push that did not see this worker waiting is seen here.
            if (queue.nQueued.load() == 0 && !queue.fStopping.load())
                return true;
            int nExpected = WAITING;
            (void)nHold.compare_exchange_strong(nExpected, SERVING);
            return false;
        }
        bool EndWaiting(bool fWoken) override
        {
            if (fWoken)
                DrainWakePipe(hWakeRead);
            int nExpected = WAITING;
            return nHold.compare_exchange_strong(nExpected, SERVING) && !queue.fStopping.load();
        }

        CRpcWorkQueue& queue;
        CMutex cs_job;
        CConditionVariable cvJob;
        std::function<void()> job GUARDED_BY(cs_job);
        bool fHasJob GUARDED_BY(cs_job) = false;
        bool fStop GUARDED_BY(cs_job) = false;
        std::atomic<int> nHold{NOT_HOLDING};
        SOCKET hWakeRead = INVALID_SOCKET;
        SOCKET hWakeWrite = INVALID_SOCKET;
    };

    // False (the job dropped) once stopped. Called by a worker while it hands a held
    // connection's request on, the job is left for that worker to run next instead.
    bool Push(std::function<void()> job)
    {
        if (tl_pInlineJob != nullptr && !*tl_pInlineJob) {
            if (fStopping.load())
                return false;
            *tl_pInlineJob = std::move(job);
            return true;
        }
        CWorkerSlot* pSlot = nullptr;
        {
            LOCK(cs_queue);
            if (fStopped)
                return false;
            if (!vIdle.empty()) {
                pSlot = vIdle.back();
                vIdle.pop_back();
            } else {
                // Counted before the holders are looked at: a holder that begins to wait after
                // the look sees the count.
                nQueued.fetch_add(1);
                for (const std::unique_ptr<CWorkerSlot>& pHolder : vSlots) {
                    int nExpected = CWorkerSlot::WAITING;
                    if (pHolder->nHold.compare_exchange_strong(nExpected, CWorkerSlot::CLAIMED)) {
                        pSlot = pHolder.get();
                        break;
                    }
                }
                if (pSlot == nullptr) {
                    vJobs.push_back(std::move(job));
                    return true;
                }
                nQueued.fetch_sub(1);
            }
        }
        {
            LOCK(pSlot->cs_job);
            pSlot->job = std::move(job);
            pSlot->fHasJob = true;
        }
        pSlot->cvJob.NotifyOne();
        SignalWakePipe(pSlot->hWakeWrite);
        return true;
    }

    // The slot of one more worker, which runs Run with it; made while the queue is started.
    CWorkerSlot& AddWorker()
    {
        LOCK(cs_queue);
        vSlots.push_back(std::make_unique<CWorkerSlot>(*this));
        return *vSlots.back();
    }

    // A worker's loop: returns once stopped, leaving jobs not yet begun undone.
    void Run(CWorkerSlot& slot)
    {
        AcceptedConnectionImpl::SetThreadHolder(slot.hWakeRead != INVALID_SOCKET ? &slot : nullptr);
        while (true) {
            std::function<void()> job;
            if (slot.nHold.exchange(CWorkerSlot::NOT_HOLDING) == CWorkerSlot::CLAIMED) {
                // Claimed while it held a connection: the job is on its way to the slot.
                if (!WaitForJob(slot, job))
                    return;
            } else {
                LOCK(cs_queue);
                if (fStopped)
                    return;
                if (!vJobs.empty()) {
                    job = std::move(vJobs.front());
                    vJobs.pop_front();
                    nQueued.fetch_sub(1);
                } else {
                    vIdle.push_back(&slot);
                }
            }
            if (!job && !WaitForJob(slot, job))
                return;
            RunJob(job);
            ServeHeldConnections(slot);
        }
    }

    // After the workers of an earlier start were joined.
    void Restart()
    {
        LOCK(cs_queue);
        fStopped = false;
        fStopping.store(false);
        nQueued.store(0);
        vSlots.clear();
        vIdle.clear();
    }

    void Stop()
    {
        std::deque<std::function<void()>> vDropped;
        std::vector<CWorkerSlot*> vWake;
        {
            LOCK(cs_queue);
            fStopped = true;
            fStopping.store(true);
            vDropped.swap(vJobs);
            nQueued.store(0);
            vIdle.clear();
            for (const std::unique_ptr<CWorkerSlot>& pSlot : vSlots)
                vWake.push_back(pSlot.get());
        }
        for (CWorkerSlot* pSlot : vWake) {
            {
                LOCK(pSlot->cs_job);
                pSlot->fStop = true;
            }
            pSlot->cvJob.NotifyAll();
            SignalWakePipe(pSlot->hWakeWrite);
        }
    }

private:
    // Set on a worker while the request of a connection it holds goes to the request handler.
    static thread_local std::function<void()>* tl_pInlineJob;

    static void RunJob(std::function<void()>& job)
    {
        try {
            job();
        } catch (const std::exception& e) {
            LogFormatted("ThreadRPCServer worker failed: %s\n", e.what());
        }
        job = nullptr;
    }

    // While a reply on this thread leaves it holding a kept connection: its next request read,
    // handed on and executed here, until the connection is given back or ends.
    static void ServeHeldConnections(CWorkerSlot& slot)
    {
        while (std::shared_ptr<AcceptedConnectionImpl> conn =
                   AcceptedConnectionImpl::TakeHeldConnection()) {
            std::function<void()> job;
            tl_pInlineJob = &job;
            (void)conn->ServeHeld(slot);
            tl_pInlineJob = nullptr;
            conn.reset();
            if (job)
                RunJob(job);
        }
    }

    // False when stopped first; a job handed over just before the stop is dropped with the rest.
    static bool WaitForJob(CWorkerSlot& slot, std::function<void()>& job)
    {
        LOCK(slot.cs_job);
        while (!slot.fHasJob && !slot.fStop)
            slot.cvJob.Wait(slot.cs_job);
        if (slot.fStop)
            return false;
        job = std::move(slot.job);
        slot.job = nullptr;
        slot.fHasJob = false;
        return true;
    }

    // Taken alone, never with a slot's lock.
    CMutex cs_queue;
    std::deque<std::function<void()>> vJobs GUARDED_BY(cs_queue);
    std::vector<CWorkerSlot*> vIdle GUARDED_BY(cs_queue);
    std::vector<std::unique_ptr<CWorkerSlot>> vSlots GUARDED_BY(cs_queue);
    bool fStopped GUARDED_BY(cs_queue) = false;
    // Read by holders without the lock: the jobs in vJobs, and fStopped.
    std::atomic<size_t> nQueued{0};
    std::atomic<bool> fStopping{false};
};

thread_local std::function<void()>* CRpcWorkQueue::tl_pInlineJob = nullptr;

// The I/O threads, one context each. The first accepts on the listening sockets (and holds the
// task timers); each new connection goes to the next context in turn, so connections, kept ones
// too, spread over every thread whichever accepted them, and a connection's handlers all run on
// one thread: it needs no lock of its own. Made and ended by the start and stop alone; Next is
// safe from any thread.
class CRpcIoPool
{
public:
    explicit CRpcIoPool(size_t nThreads)
    {
        for (size_t i = 0; i < std::max<size_t>(1, nThreads); i++) {
            vContexts.push_back(std::make_unique<asio::io_context>(1));
            vGuards.emplace_back(vContexts.back()->get_executor());
        }
    }
    CRpcIoPool(const CRpcIoPool&) = delete;
    CRpcIoPool& operator=(const CRpcIoPool&) = delete;
    // The later contexts go first: nothing of theirs is left in the first one by then.
    ~CRpcIoPool()
    {
        vGuards.clear();
        while (!vContexts.empty())
            vContexts.pop_back();
    }

    asio::io_context& First() { return *vContexts.front(); }
    asio::io_context& Next() { return *vContexts[nNext.fetch_add(1) % vContexts.size()]; }

    void Run()
    {
        for (const std::unique_ptr<asio::io_context>& pContext : vContexts) {
            asio::io_context* pService = pContext.get();
            vThreads.emplace_back([pService]() {
                // A failing handler ends its own connection's work, not the thread.
                while (true) {
                    try {
                        pService->run();
                        return;
                    } catch (const std::exception& e) {
                        LogFormatted("ThreadRPCServer connection failed: %s\n", e.what());
                    }
                }
            });
        }
    }

    void Stop()
    {
        vGuards.clear();
        for (const std::unique_ptr<asio::io_context>& pContext : vContexts)
            pContext->stop();
        for (std::thread& thread : vThreads)
            thread.join();
        vThreads.clear();
    }

private:
    std::vector<std::unique_ptr<asio::io_context>> vContexts;
    std::vector<WorkGuard> vGuards;
    std::vector<std::thread> vThreads;
    std::atomic<size_t> nNext{0};
};

// A listening socket and the timer that delays its next accept after one failed. Both made at
// the start: made later, in a shortage of descriptors, the timer might fail as the accept did.
struct CRpcListener
{
    explicit CRpcListener(asio::io_context& ioc) : acceptor(ioc), retry(ioc) {}
    tcp::acceptor acceptor;
    asio::steady_timer retry;
};

// Held through a whole start or stop, so the two never overlap.
CMutex cs_rpcStartStop;
// Guards the server state below; a leaf: nothing else is locked under it.
CMutex cs_rpcServer ACQUIRED_AFTER(cs_rpcStartStop);
// Exists exactly while the server is started.
std::unique_ptr<CRpcIoPool> rpcIoPool GUARDED_BY(cs_rpcServer);
std::unique_ptr<asio::ssl::context> rpcTlsContext GUARDED_BY(cs_rpcServer);
std::vector<std::thread> rpcWorkerThreads GUARDED_BY(cs_rpcServer);
std::vector<std::shared_ptr<CRpcListener>> vRpcListeners GUARDED_BY(cs_rpcServer);
std::map<std::string, std::shared_ptr<asio::steady_timer>> mapRpcTaskTimers
    GUARDED_BY(cs_rpcServer);
bool fRpcRunning GUARDED_BY(cs_rpcServer) = false;
// Written only by StartRpcServer before the threads exist, read by them afterwards.
std::string strRpcCredentials;

CRpcWorkQueue rpcWorkQueue;
CRpcDeadlines rpcDeadlines;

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
                  CHttpRequestHead* pHead);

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

void PostRpcAccept(CRpcIoPool& pool, const std::shared_ptr<CRpcListener>& listener,
                   asio::ssl::context& context, bool fUseTls, bool fAfterFailure = false);

// How long the next accept waits after one failed (out of descriptors or memory): tried again
// at once, it would fail again at once and keep its I/O thread busy doing nothing else.
constexpr std::chrono::milliseconds tAcceptRetry(100);

// Logged once per run of failures: they last as long as the shortage.
void RetryRpcAcceptLater(CRpcIoPool& pool, const std::shared_ptr<CRpcListener>& listener,
                         asio::ssl::context& context, bool fUseTls, bool fAfterFailure,
                         const std::string& strWhy)
{
    if (!fAfterFailure)
        LogFormatted("ThreadRPCServer accept failed: %s\n", strWhy);
    listener->retry.expires_after(tAcceptRetry);
    listener->retry.async_wait([&pool, listener, &context, fUseTls](const error_code& ec) {
        // A stop closes the listening socket meanwhile.
        if (!ec && listener->acceptor.is_open())
            PostRpcAccept(pool, listener, context, fUseTls, true);
    });
}

// Runs on the I/O thread of the acceptor's context; the connection's own context serves it.
void OnRpcAccept(CRpcIoPool& pool, const std::shared_ptr<CRpcListener>& listener,
                 asio::ssl::context& context, bool fUseTls, bool fAfterFailure,
                 const std::shared_ptr<AcceptedConnectionImpl>& conn, const error_code& ec)
{
    if (ec) {
        if (ec != asio::error::operation_aborted && listener->acceptor.is_open())
            RetryRpcAcceptLater(pool, listener, context, fUseTls, fAfterFailure, ec.message());
        return;
    }
    if (listener->acceptor.is_open())
        PostRpcAccept(pool, listener, context, fUseTls);
    // Each reply goes out in one write: waiting to fill a segment would only delay it.
    error_code ecIgnored;
    conn->socket().set_option(tcp::no_delay(true), ecIgnored);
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

void PostRpcAccept(CRpcIoPool& pool, const std::shared_ptr<CRpcListener>& listener,
                   asio::ssl::context& context, bool fUseTls, bool fAfterFailure)
{
    std::shared_ptr<AcceptedConnectionImpl> conn;
    try {
        conn = MakeRpcConnection(pool.Next(), fUseTls ? &context : nullptr);
    } catch (const std::exception& e) {
        // The connection's timer or TLS engine can fail in the same shortage as an accept.
        RetryRpcAcceptLater(pool, listener, context, fUseTls, fAfterFailure, e.what());
        return;
    }
    listener->acceptor.async_accept(
        conn->socket(), conn->peer,
        [&pool, listener, &context, fUseTls, fAfterFailure, conn](const error_code& ec) {
            OnRpcAccept(pool, listener, context, fUseTls, fAfterFailure, conn, ec);
        });
}

// Closes the listening sockets and returns once the accepts they had pending have ended.
void CloseRpcListeners(const std::vector<std::shared_ptr<CRpcListener>>& vListeners)
{
    for (const std::shared_ptr<CRpcListener>& listener : vListeners) {
        std::promise<void> closed;
        asio::post(listener->acceptor.get_executor(), [&listener, &closed]() {
            error_code ecIgnored;
            listener->acceptor.close(ecIgnored);
            listener->retry.cancel(ecIgnored);
            // Runs after the completions the close queued.
            asio::post(listener->acceptor.get_executor(), [&closed]() { closed.set_value(); });
        });
        closed.get_future().wait();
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
    auto listener = std::make_shared<CRpcListener>(rpcIoPool->First());
    tcp::acceptor& acceptor = listener->acceptor;
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    if (fSetV6Only) {
        error_code ec;
        acceptor.set_option(asio::ip::v6_only(fV6Only), ec);
        fV6OnlyFailed = static_cast<bool>(ec);
    }
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    PostRpcAccept(*rpcIoPool, listener, *rpcTlsContext, fUseTls);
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
    rpcDeadlines.nIdleMs.store(tIdle.count());
    rpcDeadlines.nRequestMs.store(tWhole.count());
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
    if ((strPassword.empty() || strPassword == strUser) &&
        GetCurrentParams().IsRpcPasswordRequired()) {
        ShowStartFailure(MakeRefusalMessage());
        return false;
    }

    assert(rpcIoPool == nullptr);
    // At least one worker: with none, requests would be read and never served.
    const int64_t nWorkers = std::max<int64_t>(1, GetOptionInt64("-rpcthreads", 4));
    // The I/O threads only move bytes and check requests: as many as the workers, at most one
    // per core.
    const int64_t nCores = std::max<int64_t>(1, std::thread::hardware_concurrency());
    rpcIoPool = std::make_unique<CRpcIoPool>(static_cast<size_t>(std::min(nWorkers, nCores)));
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
        mapRpcTaskTimers.clear();
        pPool = rpcIoPool.get();
        vListeners = vRpcListeners;
        vWorkers = std::move(rpcWorkerThreads);
        rpcWorkerThreads.clear();
    }
    // Unlocked from here: a worker finishing a request may still ask to schedule a task.
    CloseRpcListeners(vListeners);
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
    LOCK(cs_rpcServer);
    if (!fRpcRunning || !rpcIoPool)
        return false;
    std::shared_ptr<asio::steady_timer>& timer = mapRpcTaskTimers[strName];
    if (!timer)
        timer = std::make_shared<asio::steady_timer>(rpcIoPool->First());
    // Setting the expiry cancels a wait still pending: its task does not run.
    timer->expires_after(std::chrono::seconds(nSeconds));
    timer->async_wait([strName, task = std::move(task)](const error_code& ec) {
        if (ec)
            return;
        // Tasks take locks and may wait on them: a worker runs them, never an I/O thread.
        (void)rpcWorkQueue.Push([strName, task]() {
            // A failing task must not end the worker that ran it.
            try {
                task();
            } catch (const std::exception& e) {
                LogFormatted("ThreadRPCServer task %s failed: %s\n", KeepSafeCharacters(strName),
                             e.what());
            }
        });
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

// The HTTP reply to an authenticated request's body; fKeepAlive is cleared by an error reply,
// which ends the connection.
std::string ExecuteRpcBody(const std::string& strBody, bool& fKeepAlive)
{
    JsonRpcRequest request;
    try {
        CJsonValue valRequest;
        if (!ReadJson(strBody, valRequest))
            throw MakeRpcErrorObject(RpcErrorCode::JsonParseFailed, "Parse error");
        std::string strReply;
        if (valRequest.type() == obj_type) {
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

// Runs on the connection's I/O thread with one request's bytes: what can be answered from the
// request line and headers is answered here; an authenticated body waits for a worker.
// The request line, headers and body as the stream readers give them; false when the request was
// answered or closed already.
bool ReadRpcRequest(const std::shared_ptr<AcceptedConnectionImpl>& conn, std::string strRequest,
                    std::string& strUri, HttpHeaderMap& mapHeaders, std::string& strBody,
                    int& nReceived)
{
    std::istringstream stream(std::move(strRequest));
    int nProto = 0;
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

void OnRpcRequest(const std::shared_ptr<AcceptedConnectionImpl>& conn, std::string strRequest,
                  CHttpRequestHead* pHead)
{
    std::string strUri;
    HttpHeaderMap mapHeaders;
    std::string strBody;
    int nReceived = HTTP_OK;
    if (pHead) {
        // Framed whole within its bounds: what the readers would give, without reading again.
        strUri = std::move(pHead->strUri);
        mapHeaders = std::move(pHead->mapHeaders);
        NormaliseHttpConnectionHeader(mapHeaders, pHead->nProto);
        strBody = strRequest.substr(pHead->nBodyStart);
    } else if (!ReadRpcRequest(conn, std::move(strRequest), strUri, mapHeaders, strBody,
                               nReceived)) {
        return;
    }
    if (nReceived == HTTP_BAD_REQUEST || strUri != "/") {
        const int nStatus = nReceived == HTTP_BAD_REQUEST ? HTTP_BAD_REQUEST : HTTP_NOT_FOUND;
        conn->Reply(MakeHttpResponse(nStatus, "", false), false);
        return;
    }
    if (mapHeaders.count("authorization") == 0) {
        conn->Reply(MakeHttpResponse(HTTP_UNAUTHORIZED, "", false), false);
        return;
    }
    if (!CheckHttpBasicAuth(mapHeaders)) {
        LogFormatted("ThreadRPCServer incorrect password attempt from %s\n",
                     conn->PeerAddressText());
        // Slows guessing of a short password; only this client waits, no thread does.
        const bool fShort = GetOptionString("-rpcpassword", "").size() < 20;
        conn->Reply(MakeHttpResponse(HTTP_UNAUTHORIZED, "", false), false,
                    std::chrono::milliseconds(fShort ? 250 : 0));
        return;
    }
    const bool fKeepAlive = mapHeaders["connection"] != "close";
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
