// One RPC connection as a buffered character stream, plain TCP or TLS: the stream device that
// handshakes on first use and bounds every wait by a deadline, and the accepted-connection
// objects of the server. A connection is used by one thread at a time (its worker, or the
// client's caller); only Abort may come from another thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <atomic>
#include <chrono>
#include <iostream>
#include <streambuf>
#include <string>

using RpcTlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
using RpcClock = std::chrono::steady_clock;

// Moves bytes through TLS or straight through the socket. Every operation runs on the device's
// own I/O context, so a blocking call can end at a deadline or on Abort; failures are thrown as
// boost::system::system_error naming the operation ("handshake", "read_some", "write").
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

    // Waiting for a request: the first bytes must arrive within tIdle, the rest of the request
    // within tWhole of them.
    void ExpectRequest(RpcClock::duration tIdle, RpcClock::duration tWhole);
    // Every wait from now on ends tLimit from now.
    void SetDeadlineIn(RpcClock::duration tLimit);
    // Waits without end (the default).
    void ClearDeadline();

    // Any thread: closes the socket soon and fails the current and every later operation.
    void Abort();

private:
    template <typename Initiate>
    size_t RunIo(const Initiate& initiate, const char* pszOperation);

    bool fNeedHandshake;
    const bool fUseTls;
    RpcTlsStream& stream;
    boost::asio::io_context& ioc;
    RpcClock::time_point tDeadline = RpcClock::time_point::max();
    bool fAwaitingRequest = false;
    RpcClock::duration tRequestLimit{};
    std::atomic<bool> fAborted{false};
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
    // The connection's character stream: reads give request bytes, writes send reply bytes.
    virtual std::iostream& GetStream() = 0;
    // The peer's address without the port.
    virtual std::string PeerAddressText() = 0;
    // Flushes the stream and closes the socket.
    virtual void Close() = 0;
};

// The TCP connection, made before its peer arrives; the acceptor accepts into socket() and
// peer. Members are destroyed in reverse order: stream, TLS state, socket, then the context.
class AcceptedConnectionImpl : public AcceptedConnection
{
public:
    AcceptedConnectionImpl(boost::asio::ssl::context& context, bool fUseTls);

    std::iostream& GetStream() override { return stream; }
    std::string PeerAddressText() override;
    void Close() override;

    boost::asio::ip::tcp::socket& socket() { return sslStream.next_layer(); }
    SSLIOStreamDevice& Device() { return device; }

    boost::asio::io_context ioc;
    boost::asio::ip::tcp::endpoint peer;

private:
    RpcTlsStream sslStream;
    SSLIOStreamDevice device;
    CDeviceStream stream;
};
