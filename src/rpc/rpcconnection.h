// One RPC connection, plain TCP or TLS. The client's: a buffered character stream over a stream
// device that handshakes on first use, used by its caller's thread alone. The server's: an
// accepted connection read and written asynchronously on one of the server's I/O threads, which
// runs all its handlers, or held between requests by the worker that sent its last reply; its
// public calls are safe from any thread.
#pragma once

#include "platform/sockets.h"
#include "rpc/rpcdeadlines.h"
#include "rpc/rpcprotocol.h"
#include "util/sync.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

using RpcTlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
using RpcClock = std::chrono::steady_clock;

// Moves bytes through TLS or straight through the socket, each operation run to its end on the
// device's own I/O context; failures are thrown as boost::system::system_error naming the
// operation ("handshake", "read_some", "write").
class SSLIOStreamDevice
{
public:
    SSLIOStreamDevice(boost::asio::io_context& ioc, RpcTlsStream& stream, bool fUseTls);

    // Before the first read a pending handshake runs as server; then reads what is available
    // (at least one byte; the peer's end of stream is an error).
    std::streamsize Read(char* pch, std::streamsize n);
    // Before the first write a pending handshake runs as client; then writes every byte.
    std::streamsize Write(const char* pch, std::streamsize n);

    // Resolves once (failure: system_error "resolve") and tries each endpoint in turn; true at
    // the first that accepts.
    bool ConnectToServer(const std::string& strHost, const std::string& strPort);

private:
    template <typename Initiate>
    size_t RunIo(const Initiate& initiate, const char* pszOperation);

    bool fNeedHandshake;
    const bool fUseTls;
    RpcTlsStream& stream;
    boost::asio::io_context& ioc;
};

// The buffered stream over a device: 4096-byte buffers; large reads and writes bypass them. A
// device failure leaves the stream failed for good.
class CDeviceStreamBuf : public std::streambuf
{
public:
    explicit CDeviceStreamBuf(SSLIOStreamDevice& deviceIn);

    // The device failure that failed the stream ("handshake: ..."), empty while none did.
    [[nodiscard]] const std::string& LastError() const { return strLastError; }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* pch, std::streamsize n) override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* pch, std::streamsize n) override;
    int sync() override;

private:
    bool FlushOutput();
    void Fail(const std::exception& e);

    SSLIOStreamDevice& device;
    bool fFailed = false;
    std::string strLastError;
    char chInput[4096];
    char chOutput[4096];
};

class CDeviceStream : public std::iostream
{
public:
    explicit CDeviceStream(SSLIOStreamDevice& device);

    [[nodiscard]] const std::string& LastError() const { return buf.LastError(); }

private:
    CDeviceStreamBuf buf;
};

// An accepted RPC connection as the request handling sees it.
class AcceptedConnection
{
public:
    virtual ~AcceptedConnection() = default;
    // The peer's address without the port.
    virtual std::string PeerAddressText() = 0;
    // Any thread: ends the connection once what is being written has gone out.
    virtual void Close() = 0;
};

// What a worker offers a kept plain-TCP connection it holds between requests. The worker is
// wanted elsewhere the moment other work has no worker, and then gives the connection back to
// its I/O thread: a silent or half-sent connection never keeps a request from being served.
class CRpcHolder
{
public:
    virtual ~CRpcHolder() = default;
    // Becomes readable when the worker is claimed for other work, when the server stops, or when
    // the held connection is asked to end (Wake, from any thread).
    [[nodiscard]] virtual SOCKET WakeSocket() const = 0;
    virtual void Wake() = 0;
    // Before each wait on the held socket: false when work already waits for a worker.
    [[nodiscard]] virtual bool BeginWaiting() = 0;
    // After the wait (fWoken: WakeSocket was readable): false when the worker was claimed
    // meanwhile or the server stops.
    [[nodiscard]] virtual bool EndWaiting(bool fWoken) = 0;
};

// The TCP connection, made before its peer arrives; the acceptor accepts into socket() and peer.
// It reads one whole request at a time and hands it to the request handler, so a slow command
// holds no I/O thread and a slow client no worker. On plain TCP the socket is lent out of the
// I/O thread's hands while a request is served: the worker sends the reply itself and, on a kept
// connection, waits for the next request on the socket, reads, frames and hands it on in its
// own thread, with the same deadlines, until it is wanted elsewhere. A connection ends by a half
// close followed by reading what the client still sends, so a reply is never cut by a reset over
// unread bytes.
class AcceptedConnectionImpl : public AcceptedConnection,
                               public std::enable_shared_from_this<AcceptedConnectionImpl>
{
public:
    // Runs on the connection's I/O thread, or on the worker holding it, with the bytes of one
    // request: the complete request, or
    // what the client sent before it ended its side. It must answer through Reply or Close.
    // With the whole request framed within its bounds, pHead holds its head as read while
    // framing ("connection" not normalised), valid until the handler first replies or returns;
    // null otherwise.
    using RequestHandler = std::function<void(const std::shared_ptr<AcceptedConnectionImpl>&,
                                              std::string, const CHttpRequestHead* pHead)>;

    // Without a TLS context the bytes go straight through the socket. Every handler runs on
    // ioc, which one thread alone must run.
    AcceptedConnectionImpl(boost::asio::io_context& ioc, boost::asio::ssl::context* pTlsContext,
                           const CRpcDeadlines& deadlines, RequestHandler handler);

    boost::asio::ip::tcp::socket& socket() { return sock; }
    boost::asio::ip::tcp::endpoint peer;

    std::string PeerAddressText() override;
    void Close() override;

    // After the accept: the TLS handshake when TLS is on, then the first request.
    void Start();
    // Any thread: writes the reply after tDelay (the delay holds no thread), then reads the next
    // request when fKeepAlive holds and the connection is not stopping, else ends. Undelayed on
    // plain TCP, the calling thread sends what the socket takes at once itself: the reply does not
    // wait for the I/O thread to wake. A worker thread with a holder that sent a kept reply whole
    // holds the connection from then on (TakeHeldConnection). The request handler on the I/O
    // thread, answering at once, sends and goes on to the next request without a round through
    // the I/O thread's queue.
    void Reply(std::string strReply, bool fKeepAlive,
               std::chrono::milliseconds tDelay = std::chrono::milliseconds(0));

    // The request handler on the I/O thread, before it hands the request to a worker: on plain
    // TCP the socket is lent out of the I/O thread's hands for the worker's direct reply and
    // hold. Without the call the reply goes out from the I/O thread (an answer made at once
    // there needs no lending). Does nothing elsewhere.
    void LendToWorker();
    // The request handler on the I/O thread, done with a request's bytes: they are wiped, and
    // the buffer, wiped whole, takes the next request's bytes, so a kept connection does not
    // allocate one for every call. A buffer larger than usual is only wiped.
    void GiveBackInputBuffer(std::string&& strBuffer);

    // The calling thread (a worker) may hold kept connections through pHolder; null: it may not.
    static void SetThreadHolder(CRpcHolder* pHolder);
    // The connection a reply on this thread left held by it, if any; taken by the call.
    [[nodiscard]] static std::shared_ptr<AcceptedConnectionImpl> TakeHeldConnection();
    // On the holding worker: waits for the next request on the socket and hands it to the request
    // handler on this thread (true); or gives the connection back to its I/O thread, or closes it
    // at the client's end between requests (false). Waits no longer than the deadlines allow.
    bool ServeHeld(CRpcHolder& holder);
    // Any thread: a connection waiting for a request ends now; one whose request is being served
    // ends after writing its reply.
    void Stop();
    // Any thread: closes the socket now.
    void Abort();

    // What the request handler notes about the connection between its requests: the
    // Authorization header it accepted last and the credentials it was checked against, and the
    // kept head (CHttpRequestHead::nKeptHead) on which it last reached a request's acceptance,
    // with that request's keep-alive. Only the thread running the handler touches it; wiped with
    // the connection.
    struct CAcceptedAuth
    {
        CAcceptedAuth() = default;
        CAcceptedAuth(const CAcceptedAuth&) = delete;
        CAcceptedAuth& operator=(const CAcceptedAuth&) = delete;
        ~CAcceptedAuth() { Forget(); }
        void Forget();
        // A head with these bytes accepted before against these credentials; fKeepAliveRet
        // then as it was decided.
        [[nodiscard]] bool AcceptedHead(uint64_t nKeptHead, uint64_t nEpoch,
                                        bool& fKeepAliveRet) const;
        // A head accepted against credentials nEpoch, with the keep-alive it decides; a head
        // the framer does not keep (0) is not noted.
        void NoteAcceptedHead(uint64_t nKeptHead, uint64_t nEpoch, bool fKeepAlive);

        std::string strHeader;
        uint64_t nCredentials = 0;
        uint64_t nAcceptedHead = 0;
        uint64_t nHeadCredentials = 0;
        bool fHeadKeepsAlive = false;
    };
    CAcceptedAuth& AcceptedAuth() { return acceptedAuth; }

private:
    enum class Phase
    {
        Reading,  // waiting for (the rest of) a request
        Serving,  // a request handed over, or the socket lent to a worker that holds it
        Writing,  // the reply going out
        Closing,  // half closed, reading what still arrives
        Closed,
    };

    void BeginRequest(RpcClock::time_point tFrom = RpcClock::now());
    void ScanInput();
    void ReadMore();
    void OnRead(const boost::system::error_code& ec, size_t nRead);
    void HandOver(size_t nSize, bool fFramed);
    // The first nSize bytes of the input as the request, with the head the framer read (into
    // head, or the framer's kept one) or null.
    std::string TakeRequest(size_t nSize, bool fFramed, CHttpRequestHead& head,
                            const CHttpRequestHead*& pHead);
    // How many of the bytes the socket took without waiting, sent by the calling thread while
    // the socket is lent; 0 once that time has ended. fHold: the whole kept reply went out and
    // the calling worker holds the connection now.
    size_t SendDirect(const char* pch, size_t nSize, bool fKeepAlive, bool& fHold);
    // On the holder: waits until the socket is readable or the deadline passes; fWanted: the
    // connection must go back. True when a read (or the hand-back) is due.
    bool WaitHeld(CRpcHolder& holder, SOCKET hSocket, RpcClock::time_point tDeadline,
                  bool& fWanted);
    // On the holder: the framed request to the handler on this thread, as the I/O thread hands
    // one over (true); false when the connection was asked to end meanwhile and went back.
    bool HandHeldRequest(RpcClock::time_point tBegun);
    // On the holder: the client ended its side between requests.
    void CloseHeld();
    // On the holder: the connection back to its I/O thread, its next request (or its idle time)
    // counted from tFrom; ec: what a read met.
    void GiveBack(RpcClock::time_point tFrom, const boost::system::error_code& ec);
    // On the I/O thread: a held connection given back.
    void Returned(RpcClock::time_point tFrom, const boost::system::error_code& ec);
    // On the I/O thread, before it touches the socket of a connection being served: the lent
    // socket back in the I/O thread's hands. False when the connection ended meanwhile.
    bool ReclaimSocket();
    // On the I/O thread: a held connection wakes its holder to give it back; false when none
    // holds it.
    bool AskHolder(bool fAbort);
    // On the I/O thread, within the hand-over that allows it: sends what the socket takes now
    // and writes the rest, or reads the next request, as a reply posted there would.
    void ReplyInline(std::string strReply, bool fKeepAlive);
    void BeginReply(std::string strReply, size_t nSent, bool fKeepAlive);
    void Send(std::string str, size_t nDone = 0);
    void WriteMore();
    void OnWritten(const boost::system::error_code& ec, size_t nWritten);
    void ReplyWritten(RpcClock::time_point tWritten);
    void EndGracefully();
    void Drain();
    void CloseAfterDiscarding();
    void CloseNow();
    // One deadline at a time, for the phase at hand; none while a request is served.
    void SetDeadline(RpcClock::time_point tAt);
    void SetDeadlineIn(int64_t nMs);
    void ClearDeadline();
    void OnDeadline();

    // The context of the one I/O thread that runs every handler of this connection.
    boost::asio::io_context& ioc;
    boost::asio::ip::tcp::socket sock;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> pTls;
    boost::asio::steady_timer timer;
    const CRpcDeadlines& deadlines;
    const RequestHandler handler;

    // Held by a direct send, by the holder's hand-overs and by the I/O thread's close, so a send
    // never reaches a closed (or reused) descriptor; a leaf.
    CMutex csDirect;
    // The socket, out of the I/O thread's hands while a request is served on plain TCP.
    SOCKET hLent GUARDED_BY(csDirect) = INVALID_SOCKET;
    // A request is served with nothing else being written: its reply may go out directly.
    bool fDirectSend GUARDED_BY(csDirect) = false;
    // A worker holds the lent socket and alone reads it; its wake-up, for the asks below.
    bool fHeld GUARDED_BY(csDirect) = false;
    CRpcHolder* pHolder GUARDED_BY(csDirect) = nullptr;
    // When the held connection's last reply went out: its idle time counts from then.
    RpcClock::time_point tHeldFrom GUARDED_BY(csDirect);
    // The I/O thread asked for the connection's stop or end; the next reply is not held.
    bool fStopAsked GUARDED_BY(csDirect) = false;
    bool fAbortAsked GUARDED_BY(csDirect) = false;
    // The holder closed the lent socket at the client's end.
    bool fLentClosed GUARDED_BY(csDirect) = false;

    // The input, the framer and the read buffer belong to the I/O thread, or to the holder while
    // a worker holds the connection; everything else below to the I/O thread.
    Phase phase = Phase::Serving;
    // While the I/O thread hands a request over: the socket may still be lent (LendToWorker).
    bool fLendable = false;
    // While the I/O thread hands a request over with nothing else to write and nothing after the
    // request: a reply made there may go out at once (ReplyInline). Read only on that thread.
    bool fInlineReply = false;
    bool fStopping = false;
    bool fKeepAliveAfterReply = false;
    RpcClock::time_point tDeadline = RpcClock::time_point::max();
    bool fTimerWaiting = false;
    uint64_t nTimerArmings = 0;
    std::string strInput;
    // A buffer given back, empty: strInput's successor once a request takes it.
    std::string strSpareInput;
    CHttpRequestFramer framer;
    bool fRequestBegun = false;
    bool fContinueSent = false;
    std::deque<std::string> vOutput;
    size_t nOutputDone = 0;
    bool fWriting = false;
    // A read is pending; what the holder's read met, when it met the end or a failure.
    bool fReading = false;
    boost::system::error_code ecAhead;
    char chRead[16384];
    CAcceptedAuth acceptedAuth;
};
