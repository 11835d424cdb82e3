#include "rpc/rpcconnection.h"

#include "util/cleanse.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <climits>
#include <cstring>

namespace asio = boost::asio;
using boost::system::error_code;
using boost::system::system_error;

SSLIOStreamDevice::SSLIOStreamDevice(asio::io_context& iocIn, RpcTlsStream& streamIn,
                                     bool fUseTlsIn)
    : fNeedHandshake(fUseTlsIn), fUseTls(fUseTlsIn), stream(streamIn), ioc(iocIn)
{
}

// Starts one operation through initiate(done) and runs the device's context until done is
// called; an error result is thrown.
template <typename Initiate>
size_t SSLIOStreamDevice::RunIo(const Initiate& initiate, const char* pszOperation)
{
    error_code ec;
    size_t nDone = 0;
    bool fDone = false;
    initiate([&ec, &nDone, &fDone](const error_code& ecResult, size_t n) {
        ec = ecResult;
        nDone = n;
        fDone = true;
    });
    ioc.restart();
    while (!fDone && ioc.run_one() != 0) {
    }
    if (!fDone)
        ec = asio::error::operation_aborted;
    if (ec)
        throw system_error(ec, pszOperation);
    return nDone;
}

std::streamsize SSLIOStreamDevice::Read(char* pch, std::streamsize n)
{
    if (fNeedHandshake) {
        fNeedHandshake = false;
        RunIo(
            [this](auto done) {
                stream.async_handshake(asio::ssl::stream_base::server,
                                       [done](const error_code& ec) { done(ec, 0); });
            },
            "handshake");
    }
    const asio::mutable_buffer buffer(pch, static_cast<size_t>(n));
    const size_t nRead = RunIo(
        [this, buffer](auto done) {
            if (fUseTls)
                stream.async_read_some(buffer, done);
            else
                stream.next_layer().async_read_some(buffer, done);
        },
        "read_some");
    return static_cast<std::streamsize>(nRead);
}

std::streamsize SSLIOStreamDevice::Write(const char* pch, std::streamsize n)
{
    if (fNeedHandshake) {
        fNeedHandshake = false;
        RunIo(
            [this](auto done) {
                stream.async_handshake(asio::ssl::stream_base::client,
                                       [done](const error_code& ec) { done(ec, 0); });
            },
            "handshake");
    }
    const asio::const_buffer buffer(pch, static_cast<size_t>(n));
    RunIo(
        [this, buffer](auto done) {
            if (fUseTls)
                asio::async_write(stream, buffer, done);
            else
                asio::async_write(stream.next_layer(), buffer, done);
        },
        "write");
    return n;
}

bool SSLIOStreamDevice::ConnectToServer(const std::string& strHost, const std::string& strPort)
{
    asio::ip::tcp::resolver resolver(ioc);
    error_code ec;
    const asio::ip::tcp::resolver::results_type endpoints =
        resolver.resolve(strHost, strPort, asio::ip::tcp::resolver::flags(), ec);
    if (ec)
        throw system_error(ec, "resolve");
    for (const auto& entry : endpoints) {
        error_code ecIgnored;
        stream.lowest_layer().close(ecIgnored);
        error_code ecConnect;
        stream.lowest_layer().connect(entry.endpoint(), ecConnect);
        if (!ecConnect)
            return true;
    }
    return false;
}

CDeviceStreamBuf::CDeviceStreamBuf(SSLIOStreamDevice& deviceIn) : device(deviceIn)
{
    setg(chInput, chInput, chInput);
    setp(chOutput, chOutput + sizeof(chOutput));
}

CDeviceStreamBuf::int_type CDeviceStreamBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (fFailed)
        return traits_type::eof();
    try {
        const std::streamsize n = device.Read(chInput, sizeof(chInput));
        setg(chInput, chInput, chInput + n);
    } catch (const system_error& e) {
        Fail(e);
        return traits_type::eof();
    }
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize CDeviceStreamBuf::xsgetn(char* pch, std::streamsize n)
{
    std::streamsize nDone = 0;
    while (nDone < n) {
        const std::streamsize nBuffered = egptr() - gptr();
        if (nBuffered > 0) {
            const std::streamsize nTake = std::min(nBuffered, n - nDone);
            std::memcpy(pch + nDone, gptr(), static_cast<size_t>(nTake));
            gbump(static_cast<int>(nTake));
            nDone += nTake;
            continue;
        }
        if (fFailed)
            break;
        // A large remainder goes straight into the caller's memory.
        if (n - nDone >= static_cast<std::streamsize>(sizeof(chInput))) {
            try {
                nDone += device.Read(pch + nDone, n - nDone);
            } catch (const system_error& e) {
                Fail(e);
                break;
            }
            continue;
        }
        if (traits_type::eq_int_type(underflow(), traits_type::eof()))
            break;
    }
    return nDone;
}

void CDeviceStreamBuf::Fail(const std::exception& e)
{
    if (!fFailed)
        strLastError = e.what();
    fFailed = true;
}

bool CDeviceStreamBuf::FlushOutput()
{
    const std::streamsize n = pptr() - pbase();
    if (n == 0)
        return !fFailed;
    setp(chOutput, chOutput + sizeof(chOutput));
    if (fFailed)
        return false;
    try {
        device.Write(chOutput, n);
    } catch (const system_error& e) {
        Fail(e);
        return false;
    }
    return true;
}

CDeviceStreamBuf::int_type CDeviceStreamBuf::overflow(int_type c)
{
    if (!FlushOutput())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize CDeviceStreamBuf::xsputn(const char* pch, std::streamsize n)
{
    if (n <= epptr() - pptr()) {
        std::memcpy(pptr(), pch, static_cast<size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    if (!FlushOutput())
        return 0;
    try {
        device.Write(pch, n);
    } catch (const system_error& e) {
        Fail(e);
        return 0;
    }
    return n;
}

int CDeviceStreamBuf::sync()
{
    return FlushOutput() ? 0 : -1;
}

CDeviceStream::CDeviceStream(SSLIOStreamDevice& device) : std::iostream(nullptr), buf(device)
{
    rdbuf(&buf);
}

namespace {

// The largest piece handed to one write: each piece must go out within the idle time.
constexpr size_t nWritePiece = 65536;
// How long a connection that has sent its last reply waits for the client to end its side.
constexpr RpcClock::duration tLingerLimit = std::chrono::seconds(5);

// The calling worker's holder, and the connection its last reply left held by it.
thread_local CRpcHolder* tl_pHolder = nullptr;
thread_local std::shared_ptr<AcceptedConnectionImpl> tl_pHeld;

// Milliseconds from now to tAt, rounded up, at least 0: a wait never ends before its deadline.
int WaitMillisecondsUntil(RpcClock::time_point tAt)
{
    const auto tLeft = tAt - RpcClock::now();
    if (tLeft <= RpcClock::duration::zero())
        return 0;
    const int64_t nMs = std::chrono::ceil<std::chrono::milliseconds>(tLeft).count();
    return static_cast<int>(std::min<int64_t>(nMs, INT_MAX));
}

}  // namespace

AcceptedConnectionImpl::AcceptedConnectionImpl(asio::io_context& iocIn,
                                               asio::ssl::context* pTlsContext,
                                               const CRpcDeadlines& deadlinesIn,
                                               RequestHandler handlerIn)
    : ioc(iocIn), sock(iocIn), timer(iocIn), deadlines(deadlinesIn), handler(std::move(handlerIn))
{
    // Only a TLS connection pays for a TLS engine.
    if (pTlsContext != nullptr)
        pTls = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(sock, *pTlsContext);
}

std::string AcceptedConnectionImpl::PeerAddressText()
{
    const asio::ip::address address = peer.address();
    if (!address.is_v6() || address.to_v6().scope_id() == 0)
        return address.to_string();
    // The scope as its number, where the library would write an interface name.
    const asio::ip::address_v6 v6 = address.to_v6();
    return asio::ip::address_v6(v6.to_bytes()).to_string() + "%" + std::to_string(v6.scope_id());
}

void AcceptedConnectionImpl::Start()
{
    asio::post(ioc, [self = shared_from_this()]() {
        if (self->phase == Phase::Closed)
            return;
        self->phase = Phase::Reading;
        // A direct send must never wait for a slow client.
        error_code ec;
        self->sock.non_blocking(true, ec);
        if (ec) {
            self->CloseNow();
            return;
        }
        if (!self->pTls) {
            self->BeginRequest();
            return;
        }
        self->SetDeadlineIn(self->deadlines.nIdleMs.load());
        self->pTls->async_handshake(asio::ssl::stream_base::server, [self](const error_code& ec) {
            if (self->phase != Phase::Reading)
                return;
            if (ec) {
                self->CloseNow();
                return;
            }
            self->BeginRequest();
        });
    });
}

void AcceptedConnectionImpl::SetDeadline(RpcClock::time_point tAt)
{
    tDeadline = tAt;
    // A wait that ends sooner finds the later deadline and waits again: moving a deadline
    // later costs no call into the system.
    if (fTimerWaiting && timer.expiry() <= tAt)
        return;
    fTimerWaiting = true;
    const uint64_t nArming = ++nTimerArmings;
    timer.expires_at(tAt);
    timer.async_wait([self = shared_from_this(), nArming](const error_code& ec) {
        if (ec || nArming != self->nTimerArmings)
            return;
        self->fTimerWaiting = false;
        if (self->phase == Phase::Closed || self->tDeadline == RpcClock::time_point::max())
            return;
        if (RpcClock::now() < self->tDeadline)
            self->SetDeadline(self->tDeadline);
        else
            self->OnDeadline();
    });
}

void AcceptedConnectionImpl::SetDeadlineIn(int64_t nMs)
{
    SetDeadline(RpcClock::now() + std::chrono::milliseconds(nMs));
}

void AcceptedConnectionImpl::ClearDeadline()
{
    tDeadline = RpcClock::time_point::max();
}

void AcceptedConnectionImpl::OnDeadline()
{
    // None while a request is served: the time a command takes is its own.
    if (phase == Phase::Reading || phase == Phase::Writing || phase == Phase::Closing)
        CloseNow();
}

void AcceptedConnectionImpl::BeginRequest(RpcClock::time_point tFrom)
{
    phase = Phase::Reading;
    framer.Reset();
    fContinueSent = false;
    // Bytes already in belong to the next request: its whole-request time has begun.
    fRequestBegun = !strInput.empty();
    SetDeadline(tFrom + std::chrono::milliseconds(fRequestBegun ? deadlines.nRequestMs.load()
                                                                : deadlines.nIdleMs.load()));
    ScanInput();
}

void AcceptedConnectionImpl::ScanInput()
{
    if (framer.Scan(strInput, MAX_RPC_BODY_BYTES)) {
        HandOver(framer.RequestSize(), true);
        return;
    }
    if (framer.AwaitsContinue() && !fContinueSent) {
        fContinueSent = true;
        Send(HTTP_CONTINUE_REPLY);
    }
    ReadMore();
}

void AcceptedConnectionImpl::ReadMore()
{
    if (fReading)
        return;
    if (ecAhead) {
        // The end the read ahead met, now that a request waits for it.
        const error_code ec = ecAhead;
        ecAhead = error_code();
        OnRead(ec, 0);
        return;
    }
    fReading = true;
    auto done = [self = shared_from_this()](const error_code& ec, size_t nRead) {
        self->OnRead(ec, nRead);
    };
    const asio::mutable_buffer buffer(chRead, sizeof(chRead));
    if (pTls)
        pTls->async_read_some(buffer, std::move(done));
    else
        sock.async_read_some(buffer, std::move(done));
}

void AcceptedConnectionImpl::OnRead(const error_code& ec, size_t nRead)
{
    fReading = false;
    if (phase == Phase::Closed)
        return;
    if (phase == Phase::Closing) {
        if (ec)
            CloseNow();
        else
            Drain();
        return;
    }
    if (phase != Phase::Reading) {
        // Kept for the next request.
        if (ec)
            ecAhead = ec;
        else
            strInput.append(chRead, nRead);
        return;
    }
    if (ec) {
        // A client that ended its side with a request begun still gets its answer, as a
        // stream read to its end would give it.
        if ((ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) &&
            !strInput.empty())
            HandOver(strInput.size(), false);
        else
            CloseNow();
        return;
    }
    strInput.append(chRead, nRead);
    if (!fRequestBegun) {
        fRequestBegun = true;
        SetDeadlineIn(deadlines.nRequestMs.load());
    }
    ScanInput();
}

std::string AcceptedConnectionImpl::TakeRequest(size_t nSize, bool fFramed, CHttpRequestHead& head,
                                                const CHttpRequestHead*& pHead)
{
    pHead = fFramed ? framer.TakeHeadView(head) : nullptr;
    std::string strRequest;
    if (nSize == strInput.size()) {
        strRequest.swap(strInput);
        strInput.swap(strSpareInput);
    } else {
        strRequest = strInput.substr(0, nSize);
        strInput.erase(0, nSize);
    }
    return strRequest;
}

void AcceptedConnectionImpl::GiveBackInputBuffer(std::string&& strBuffer)
{
    // A client's usual request is a few hundred bytes; a connection does not keep a large one.
    constexpr size_t nMaxSpareInput = 16384;
    CleanseMemory(strBuffer.data(), strBuffer.size());
    if (strBuffer.capacity() > nMaxSpareInput)
        return;
    // The stale bytes past its end too, zeroed by the resize: they may have held a credential.
    strBuffer.resize(strBuffer.capacity());
    strBuffer.clear();
    strSpareInput.swap(strBuffer);
}

void AcceptedConnectionImpl::HandOver(size_t nSize, bool fFramed)
{
    CHttpRequestHead head;
    const CHttpRequestHead* pHead = nullptr;
    // A head taken for the handler is wiped however the handler ends, its entries kept for the
    // headers the thread reads next.
    const CHttpHeadersRecycle wipe{head.mapHeaders};
    std::string strRequest = TakeRequest(nSize, fFramed, head, pHead);
    phase = Phase::Serving;
    ClearDeadline();
    // A continue reply still going out would interleave with a direct send.
    fLendable = !pTls && !fWriting && !fStopping;
    // A request pipelined behind this one would be handed over from within this hand-over.
    fInlineReply = fLendable && strInput.empty() && !ecAhead;
    handler(shared_from_this(), std::move(strRequest), pHead);
    fLendable = false;
    fInlineReply = false;
}

void AcceptedConnectionImpl::LendToWorker()
{
    if (!fLendable)
        return;
    fLendable = false;
    fInlineReply = false;
    {
        // Out of the reactor's hands, so what arrives while a worker holds the socket does not
        // wake this thread for nothing.
        error_code ec;
        const SOCKET hSocket = sock.release(ec);
        if (!ec) {
            // Nor does a timer: nothing of this thread's keeps the connection while it is lent.
            ++nTimerArmings;
            fTimerWaiting = false;
            timer.cancel(ec);
            LOCK(csDirect);
            hLent = hSocket;
            fDirectSend = true;
            fHeld = false;
            fStopAsked = false;
            fAbortAsked = false;
            fLentClosed = false;
        }
    }
}

size_t AcceptedConnectionImpl::SendDirect(const char* pch, size_t nSize, bool fKeepAlive,
                                          bool& fHold)
{
    fHold = false;
    LOCK(csDirect);
    if (!fDirectSend)
        return 0;
    fDirectSend = false;
    size_t nSent = 0;
    while (nSent < nSize) {
        // Non-blocking: a full socket or a failure ends the loop, and the I/O thread writes the
        // rest or meets the failure.
        const ssize_t n = SendOnSocket(hLent, pch + nSent, nSize - nSent, true);
        if (n <= 0)
            break;
        nSent += static_cast<size_t>(n);
    }
    if (nSize > 0 && nSent == nSize && fKeepAlive && !fStopAsked && !fAbortAsked &&
        tl_pHolder != nullptr && !tl_pHeld) {
        fHeld = true;
        pHolder = tl_pHolder;
        tHeldFrom = RpcClock::now();
        fHold = true;
    }
    return nSent;
}

void AcceptedConnectionImpl::Reply(std::string strReply, bool fKeepAlive,
                                   std::chrono::milliseconds tDelay)
{
    if (tDelay.count() <= 0 && ioc.get_executor().running_in_this_thread() && fInlineReply) {
        ReplyInline(std::move(strReply), fKeepAlive);
        return;
    }
    // A delayed reply sends nothing now, yet ends the direct sending all the same.
    bool fHold = false;
    const size_t nSent =
        SendDirect(strReply.data(), tDelay.count() <= 0 ? strReply.size() : 0, fKeepAlive, fHold);
    if (fHold) {
        tl_pHeld = shared_from_this();
        return;
    }
    asio::post(ioc, [self = shared_from_this(), strReply = std::move(strReply), nSent, fKeepAlive,
                     tDelay]() mutable {
        if (self->phase != Phase::Serving || !self->ReclaimSocket())
            return;
        if (tDelay.count() <= 0) {
            self->BeginReply(std::move(strReply), nSent, fKeepAlive);
            return;
        }
        // Rare (a wrong password): a timer of its own.
        self->phase = Phase::Writing;
        auto pause = std::make_shared<asio::steady_timer>(self->ioc, tDelay);
        pause->async_wait(
            [self, pause, strReply = std::move(strReply), fKeepAlive](const error_code&) mutable {
                if (self->phase == Phase::Writing)
                    self->BeginReply(std::move(strReply), 0, fKeepAlive);
            });
    });
}

void AcceptedConnectionImpl::CAcceptedAuth::Forget()
{
    CleanseMemory(strHeader.data(), strHeader.size());
    strHeader.clear();
    nCredentials = 0;
    nAcceptedHead = 0;
    nHeadCredentials = 0;
    fHeadKeepsAlive = false;
}

bool AcceptedConnectionImpl::CAcceptedAuth::AcceptedHead(uint64_t nKeptHead, uint64_t nEpoch,
                                                         bool& fKeepAliveRet) const
{
    if (nKeptHead == 0 || nKeptHead != nAcceptedHead || nEpoch != nHeadCredentials)
        return false;
    fKeepAliveRet = fHeadKeepsAlive;
    return true;
}

void AcceptedConnectionImpl::CAcceptedAuth::NoteAcceptedHead(uint64_t nKeptHead, uint64_t nEpoch,
                                                             bool fKeepAlive)
{
    nAcceptedHead = nKeptHead;
    nHeadCredentials = nKeptHead == 0 ? 0 : nEpoch;
    fHeadKeepsAlive = fKeepAlive;
}

void AcceptedConnectionImpl::SetThreadHolder(CRpcHolder* pHolder)
{
    tl_pHolder = pHolder;
}

std::shared_ptr<AcceptedConnectionImpl> AcceptedConnectionImpl::TakeHeldConnection()
{
    std::shared_ptr<AcceptedConnectionImpl> conn = std::move(tl_pHeld);
    tl_pHeld.reset();
    return conn;
}

bool AcceptedConnectionImpl::ServeHeld(CRpcHolder& holder)
{
    SOCKET hSocket = INVALID_SOCKET;
    RpcClock::time_point tFrom;
    {
        LOCK(csDirect);
        if (!fHeld)
            return false;
        hSocket = hLent;
        tFrom = tHeldFrom;
    }
    // Bytes already in (sent before the reply was read) begin the next request now.
    bool fBegun = !strInput.empty();
    RpcClock::time_point tBegun = tFrom;
    bool fScan = fBegun;
    framer.Reset();
    while (true) {
        if (fScan) {
            fScan = false;
            if (framer.Scan(strInput, MAX_RPC_BODY_BYTES))
                return HandHeldRequest(tBegun);
            // The interim reply goes out from the I/O thread.
            if (framer.AwaitsContinue()) {
                GiveBack(tBegun, error_code());
                return false;
            }
        }
        const RpcClock::time_point tDeadline =
            fBegun ? tBegun + std::chrono::milliseconds(deadlines.nRequestMs.load())
                   : tFrom + std::chrono::milliseconds(deadlines.nIdleMs.load());
        bool fWanted = !holder.BeginWaiting();
        if (!fWanted && !WaitHeld(holder, hSocket, tDeadline, fWanted))
            continue;
        // Read when readable, and once more before the connection goes back: one whose client
        // has ended needs no I/O thread to close it.
        const ssize_t nRead = ReceiveFromSocket(hSocket, chRead, sizeof(chRead), true);
        error_code ec;
        if (nRead > 0) {
            if (!fBegun) {
                fBegun = true;
                tBegun = RpcClock::now();
            }
            strInput.append(chRead, static_cast<size_t>(nRead));
            fScan = true;
        } else if (nRead == 0 && strInput.empty()) {
            CloseHeld();
            return false;
        } else if (nRead == 0) {
            ec = asio::error::eof;
        } else {
            const int nError = GetLastSocketError();
            if (!IsSocketErrorTransient(nError) && nError != SOCKET_EINTR)
                ec = error_code(nError, boost::system::system_category());
        }
        if (!fWanted && !ec)
            continue;
        GiveBack(fBegun ? tBegun : tFrom, ec);
        return false;
    }
}

bool AcceptedConnectionImpl::WaitHeld(CRpcHolder& holder, SOCKET hSocket,
                                      RpcClock::time_point tDeadline, bool& fWanted)
{
    struct pollfd pfds[2] = {};
    pfds[0].fd = hSocket;
    pfds[0].events = POLLIN;
    pfds[1].fd = holder.WakeSocket();
    pfds[1].events = POLLIN;
    const int nReady = PollSockets(pfds, 2, WaitMillisecondsUntil(tDeadline));
    const int nPollError = nReady == SOCKET_ERROR ? GetLastSocketError() : 0;
    bool fAsked = false;
    {
        LOCK(csDirect);
        fAsked = fStopAsked || fAbortAsked;
    }
    // Past the deadline the I/O thread ends the connection as it would have.
    fWanted = !holder.EndWaiting(nReady > 0 && pfds[1].revents != 0) || fAsked ||
              (nReady == SOCKET_ERROR && nPollError != SOCKET_EINTR) ||
              (nReady == 0 && RpcClock::now() >= tDeadline);
    return fWanted || (nReady > 0 && pfds[0].revents != 0);
}

bool AcceptedConnectionImpl::HandHeldRequest(RpcClock::time_point tBegun)
{
    CHttpRequestHead head;
    const CHttpRequestHead* pHead = nullptr;
    // Wiped however the handler ends, as in HandOver.
    const CHttpHeadersRecycle wipe{head.mapHeaders};
    std::string strRequest = TakeRequest(framer.RequestSize(), true, head, pHead);
    bool fAsked = false;
    {
        LOCK(csDirect);
        fAsked = fStopAsked || fAbortAsked;
        if (!fAsked) {
            // From here on served as a request the I/O thread handed over.
            fHeld = false;
            pHolder = nullptr;
            fDirectSend = true;
        }
    }
    if (fAsked) {
        GiveBack(tBegun, error_code());
        return false;
    }
    handler(shared_from_this(), std::move(strRequest), pHead);
    return true;
}

void AcceptedConnectionImpl::CloseHeld()
{
    // The client ended its side between requests: nothing to answer, nothing unread.
    LOCK(csDirect);
    fHeld = false;
    pHolder = nullptr;
    fDirectSend = false;
    CloseSocket(hLent);
    fLentClosed = true;
}

void AcceptedConnectionImpl::GiveBack(RpcClock::time_point tFrom, const error_code& ec)
{
    {
        LOCK(csDirect);
        fHeld = false;
        pHolder = nullptr;
    }
    asio::post(ioc, [self = shared_from_this(), tFrom, ec]() { self->Returned(tFrom, ec); });
}

void AcceptedConnectionImpl::Returned(RpcClock::time_point tFrom, const error_code& ec)
{
    if (phase != Phase::Serving || !ReclaimSocket())
        return;
    bool fAbort = false;
    {
        LOCK(csDirect);
        fAbort = fAbortAsked;
    }
    if (fAbort || fStopping) {
        CloseNow();
        return;
    }
    if (ec)
        ecAhead = ec;
    BeginRequest(tFrom);
}

bool AcceptedConnectionImpl::ReclaimSocket()
{
    SOCKET hSocket = INVALID_SOCKET;
    {
        LOCK(csDirect);
        fDirectSend = false;
        if (fLentClosed) {
            fLentClosed = false;
            phase = Phase::Closed;
            return false;
        }
        std::swap(hSocket, hLent);
    }
    if (hSocket == INVALID_SOCKET)
        return true;
    error_code ec;
    sock.assign(peer.protocol(), hSocket, ec);
    if (ec) {
        CloseSocket(hSocket);
        CloseNow();
        return false;
    }
    sock.non_blocking(true, ec);
    if (ec) {
        CloseNow();
        return false;
    }
    return true;
}

bool AcceptedConnectionImpl::AskHolder(bool fAbort)
{
    LOCK(csDirect);
    fStopAsked = true;
    fAbortAsked = fAbortAsked || fAbort;
    if (!fHeld)
        return false;
    pHolder->Wake();
    return true;
}

void AcceptedConnectionImpl::ReplyInline(std::string strReply, bool fKeepAlive)
{
    fInlineReply = false;
    fLendable = false;
    // Non-blocking: what the socket does not take now, or a failure, is the write's to meet.
    const SOCKET hSocket = sock.native_handle();
    size_t nSent = 0;
    while (nSent < strReply.size()) {
        const ssize_t n =
            SendOnSocket(hSocket, strReply.data() + nSent, strReply.size() - nSent, true);
        if (n <= 0)
            break;
        nSent += static_cast<size_t>(n);
    }
    BeginReply(std::move(strReply), nSent, fKeepAlive);
}

void AcceptedConnectionImpl::BeginReply(std::string strReply, size_t nSent, bool fKeepAlive)
{
    phase = Phase::Writing;
    fKeepAliveAfterReply = fKeepAlive;
    if (nSent < strReply.size())
        Send(std::move(strReply), nSent);
    else
        ReplyWritten(RpcClock::now());
}

void AcceptedConnectionImpl::Send(std::string str, size_t nDone)
{
    if (vOutput.empty())
        nOutputDone = nDone;
    vOutput.push_back(std::move(str));
    if (!fWriting)
        WriteMore();
}

void AcceptedConnectionImpl::WriteMore()
{
    fWriting = true;
    // A reply's own bound: a client that stops reading for the idle time loses the connection.
    if (phase == Phase::Writing)
        SetDeadlineIn(deadlines.nIdleMs.load());
    const std::string& strFront = vOutput.front();
    const asio::const_buffer buffer(strFront.data() + nOutputDone,
                                    std::min(nWritePiece, strFront.size() - nOutputDone));
    auto done = [self = shared_from_this()](const error_code& ec, size_t n) {
        self->OnWritten(ec, n);
    };
    if (pTls)
        asio::async_write(*pTls, buffer, std::move(done));
    else
        asio::async_write(sock, buffer, std::move(done));
}

void AcceptedConnectionImpl::OnWritten(const error_code& ec, size_t nWritten)
{
    if (phase == Phase::Closed)
        return;
    if (ec) {
        CloseNow();
        return;
    }
    nOutputDone += nWritten;
    if (nOutputDone == vOutput.front().size()) {
        vOutput.pop_front();
        nOutputDone = 0;
    }
    if (!vOutput.empty()) {
        WriteMore();
        return;
    }
    fWriting = false;
    if (phase == Phase::Writing)
        ReplyWritten(RpcClock::now());
}

void AcceptedConnectionImpl::ReplyWritten(RpcClock::time_point tWritten)
{
    if (fKeepAliveAfterReply && !fStopping)
        BeginRequest(tWritten);
    else
        EndGracefully();
}

void AcceptedConnectionImpl::EndGracefully()
{
    phase = Phase::Closing;
    {
        LOCK(csDirect);
        fDirectSend = false;
    }
    error_code ecIgnored;
    sock.shutdown(asio::ip::tcp::socket::shutdown_send, ecIgnored);
    strInput.clear();
    if (fStopping) {
        CloseAfterDiscarding();
        return;
    }
    const int64_t nIdleMs = deadlines.nIdleMs.load();
    SetDeadlineIn(std::min<int64_t>(
        nIdleMs, std::chrono::duration_cast<std::chrono::milliseconds>(tLingerLimit).count()));
    Drain();
}

void AcceptedConnectionImpl::Drain()
{
    // A read still pending goes on draining when it completes.
    if (fReading)
        return;
    fReading = true;
    sock.async_read_some(asio::buffer(chRead, sizeof(chRead)),
                         [self = shared_from_this()](const error_code& ec, size_t nRead) {
                             self->OnRead(ec, nRead);
                         });
}

// Unread bytes at the close would make it a reset, which can destroy the reply the system is
// still sending; with none the system delivers the rest on its own.
void AcceptedConnectionImpl::CloseAfterDiscarding()
{
    error_code ec;
    for (size_t nAvailable = sock.available(ec); !ec && nAvailable > 0;
         nAvailable = sock.available(ec))
        sock.read_some(asio::buffer(chRead, std::min(nAvailable, sizeof(chRead))), ec);
    CloseNow();
}

void AcceptedConnectionImpl::CloseNow()
{
    phase = Phase::Closed;
    ClearDeadline();
    ++nTimerArmings;
    fTimerWaiting = false;
    error_code ecIgnored;
    timer.cancel(ecIgnored);
    LOCK(csDirect);
    fDirectSend = false;
    // A holder closes the lent socket itself; this thread only ever asks it to give it back.
    if (!fHeld)
        CloseSocket(hLent);
    sock.close(ecIgnored);
}

void AcceptedConnectionImpl::Stop()
{
    asio::post(ioc, [self = shared_from_this()]() {
        self->fStopping = true;
        // A held connection is given back and ends; a reply still to come is not held and ends
        // the connection once written.
        if (self->phase == Phase::Serving)
            (void)self->AskHolder(false);
        else if (self->phase == Phase::Reading)
            self->CloseNow();
        else if (self->phase == Phase::Closing)
            self->CloseAfterDiscarding();
    });
}

void AcceptedConnectionImpl::Abort()
{
    asio::post(ioc, [self = shared_from_this()]() {
        if (self->phase == Phase::Closed)
            return;
        if (self->phase == Phase::Serving && self->AskHolder(true))
            return;
        self->CloseNow();
    });
}

void AcceptedConnectionImpl::Close()
{
    asio::post(ioc, [self = shared_from_this()]() {
        if (self->phase == Phase::Closed || self->phase == Phase::Closing)
            return;
        if (self->phase == Phase::Serving && !self->ReclaimSocket())
            return;
        if (self->phase == Phase::Reading) {
            self->CloseNow();
            return;
        }
        if (self->fWriting) {
            // Ends once the bytes in hand are out.
            self->phase = Phase::Writing;
            self->fKeepAliveAfterReply = false;
            return;
        }
        self->EndGracefully();
    });
}
