#include "rpc/rpcconnection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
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
// called, the deadline passes or Abort closes the socket; in the last two cases the socket is
// closed, the operation completes as aborted and the result is an error.
template <typename Initiate>
size_t SSLIOStreamDevice::RunIo(const Initiate& initiate, const char* pszOperation)
{
    if (fAborted.load())
        throw system_error(asio::error::operation_aborted, pszOperation);
    error_code ec;
    size_t nDone = 0;
    bool fDone = false;
    initiate([&ec, &nDone, &fDone](const error_code& ecResult, size_t n) {
        ec = ecResult;
        nDone = n;
        fDone = true;
    });
    ioc.restart();
    if (tDeadline == RpcClock::time_point::max()) {
        while (!fDone && ioc.run_one() != 0) {
        }
    } else {
        while (!fDone && ioc.run_one_until(tDeadline) != 0) {
        }
    }
    if (!fDone) {
        error_code ecIgnored;
        stream.lowest_layer().close(ecIgnored);
        ioc.restart();
        while (!fDone && ioc.run_one() != 0) {
        }
        ec = asio::error::timed_out;
    }
    if (!ec && fAborted.load())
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
    if (fAwaitingRequest && nRead > 0) {
        fAwaitingRequest = false;
        tDeadline = RpcClock::now() + tRequestLimit;
    }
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

void SSLIOStreamDevice::ExpectRequest(RpcClock::duration tIdle, RpcClock::duration tWhole)
{
    tDeadline = RpcClock::now() + tIdle;
    fAwaitingRequest = true;
    tRequestLimit = tWhole;
}

void SSLIOStreamDevice::SetDeadlineIn(RpcClock::duration tLimit)
{
    tDeadline = RpcClock::now() + tLimit;
    fAwaitingRequest = false;
}

void SSLIOStreamDevice::ClearDeadline()
{
    tDeadline = RpcClock::time_point::max();
    fAwaitingRequest = false;
}

void SSLIOStreamDevice::Abort()
{
    fAborted.store(true);
    // Runs on the device's own context, in the thread that waits there, so the socket is never
    // touched by two threads at once.
    asio::post(ioc, [this]() {
        error_code ecIgnored;
        stream.lowest_layer().close(ecIgnored);
    });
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

AcceptedConnectionImpl::AcceptedConnectionImpl(asio::ssl::context& context, bool fUseTls)
    : sslStream(ioc, context), device(ioc, sslStream, fUseTls), stream(device)
{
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

void AcceptedConnectionImpl::Close()
{
    stream.flush();
    error_code ecIgnored;
    socket().close(ecIgnored);
}
