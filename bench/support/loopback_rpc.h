// What the RPC benchmarks share: the process's one RPC server on a free loopback port (20
// workers, so 16 kept connections are served at once, unless a benchmark asks for another count),
// the floor beside it (a bare Boost.Asio echo on 20 threads), and a client that sends one request
// over a kept connection or a new connection per call and reads each answer.
#pragma once

#include "rpc/rpcserver.h"
#include "util/options.h"
#include "util/strencodings.h"

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace benchrpc {

namespace asio = boost::asio;
using asio::ip::tcp;

inline unsigned short FreePort()
{
    asio::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

inline tcp::endpoint Loopback(unsigned short nPort)
{
    return tcp::endpoint(asio::ip::address_v4::loopback(), nPort);
}

// A POST of one call with no parameters, with the server's credentials; kept alive unless fClose.
inline std::string MakeRequest(const std::string& strMethod, bool fClose)
{
    const std::string strBody = "{\"method\":\"" + strMethod + "\",\"params\":[],\"id\":1}";
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
           EncodeBase64("bench:a-bench-password-long-enough") +
           "\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n" +
           (fClose ? "Connection: close\r\n" : "") + "\r\n" + strBody;
}

// The server with nWorkers workers ("-rpcthreads"; 20 serve 16 kept connections at once),
// started on first use with the commands registered so far and those registered later, and
// started again on a fresh port when a benchmark asks for another count; it stops when the
// program exits. Ask for the port in each benchmark: another may have moved it.
inline unsigned short RpcPort(int nWorkers = 20)
{
    static std::mutex mutex;
    static int nRunning = 0;
    static unsigned short nPort = 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (nRunning == nWorkers)
        return nPort;
    if (nRunning == 0)
        std::atexit([] { StopRpcServer(); });
    else
        StopRpcServer();
    nPort = FreePort();
    const std::string strPort = "-rpcport=" + std::to_string(nPort);
    const std::string strWorkers = "-rpcthreads=" + std::to_string(nWorkers);
    const char* argv[] = {"pelmora-bench", "-rpcuser=bench",
                          "-rpcpassword=a-bench-password-long-enough", strPort.c_str(),
                          strWorkers.c_str()};
    ParseCommandLine(5, argv);
    if (!StartRpcServer())
        std::abort();
    nRunning = nWorkers;
    return nPort;
}

// The floor: 20 threads (as many as the server's workers), each accepting a connection and
// writing back what arrives until the client closes it.
inline unsigned short EchoPort()
{
    static const unsigned short nPort = [] {
        static asio::io_context ioc;
        static tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        for (int i = 0; i < 20; i++) {
            std::thread([] {
                char buf[4096];
                while (true) {
                    tcp::socket socket(ioc);
                    boost::system::error_code ec;
                    acceptor.accept(socket, ec);
                    if (ec)
                        return;
                    socket.set_option(tcp::no_delay(true), ec);
                    while (true) {
                        const size_t n = socket.read_some(asio::buffer(buf), ec);
                        if (ec || asio::write(socket, asio::buffer(buf, n), ec) != n)
                            break;
                    }
                }
            }).detach();
        }
        return acceptor.local_endpoint().port();
    }();
    return nPort;
}

// Reads one HTTP reply (headers and a Content-Length body) off the socket; the body is left in
// strBody.
inline void ReadHttpReply(tcp::socket& socket, std::string& strBuffer, std::string* pstrBody)
{
    char buf[4096];
    size_t nHeadEnd;
    while ((nHeadEnd = strBuffer.find("\r\n\r\n")) == std::string::npos)
        strBuffer.append(buf, socket.read_some(asio::buffer(buf)));
    const size_t nLengthAt = strBuffer.find("Content-Length: ");
    const size_t nLength = std::strtoul(strBuffer.c_str() + nLengthAt + 16, nullptr, 10);
    while (strBuffer.size() < nHeadEnd + 4 + nLength)
        strBuffer.append(buf, socket.read_some(asio::buffer(buf)));
    if (pstrBody)
        pstrBody->assign(strBuffer, nHeadEnd + 4, nLength);
    strBuffer.erase(0, nHeadEnd + 4 + nLength);
}

inline void ReadEcho(tcp::socket& socket, size_t nBytes)
{
    std::string strBuffer(nBytes, '\0');
    asio::read(socket, asio::buffer(&strBuffer[0], nBytes));
}

inline void ReadRpcAnswer(tcp::socket& socket, std::string& strBuffer, size_t)
{
    ReadHttpReply(socket, strBuffer, nullptr);
}

inline void ReadEchoAnswer(tcp::socket& socket, std::string&, size_t nBytes)
{
    ReadEcho(socket, nBytes);
}

// One client sending strRequest to the port, over one kept connection or on a new connection
// each time, and reading each answer with readAnswer.
template <typename ReadAnswer>
void RunCalls(benchmark::State& state, unsigned short nPort, const std::string& strRequest,
              bool fKeepAlive, ReadAnswer readAnswer)
{
    asio::io_context ioc;
    const auto connect = [&](tcp::socket& socket) {
        socket.connect(Loopback(nPort));
        socket.set_option(tcp::no_delay(true));
    };
    if (fKeepAlive) {
        tcp::socket socket(ioc);
        connect(socket);
        std::string strBuffer;
        for (auto _ : state) {
            asio::write(socket, asio::buffer(strRequest));
            readAnswer(socket, strBuffer, strRequest.size());
        }
    } else {
        for (auto _ : state) {
            tcp::socket socket(ioc);
            connect(socket);
            asio::write(socket, asio::buffer(strRequest));
            std::string strBuffer;
            readAnswer(socket, strBuffer, strRequest.size());
        }
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace benchrpc
