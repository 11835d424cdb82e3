// The RPC server answering a trivial command over loopback, on one kept connection and on a new
// connection per call, for 1 and 16 clients; beside it the floor: a bare Boost.Asio echo of the
// same request bytes on the same loopback. And writing a 10,000-element reply, beside RapidJSON
// writing the same document.
#include "rpc/jsontext.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"
#include "rpc/rpctable.h"
#include "util/options.h"
#include "util/strencodings.h"

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

CJsonValue BenchPing(const JsonArray&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("benchping\nAnswers at once.");
    return "pong";
}

unsigned short FreePort()
{
    asio::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

// The request both floors and the server see: a keep-alive POST of a trivial call.
std::string MakeRequest(bool fClose)
{
    const std::string strBody = "{\"method\":\"benchping\",\"params\":[],\"id\":1}";
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
           EncodeBase64("bench:a-bench-password-long-enough") +
           "\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n" +
           (fClose ? "Connection: close\r\n" : "") + "\r\n" + strBody;
}

// One server for the whole program: 20 workers, so 16 kept connections are served at once.
unsigned short RpcPort()
{
    static const unsigned short nPort = [] {
        static const CRpcCommandEntry vCommands[] = {{"benchping", &BenchPing, true, true, false}};
        rpcCommandTable.Register(vCommands, 1);
        const unsigned short n = FreePort();
        const std::string strPort = "-rpcport=" + std::to_string(n);
        const char* argv[] = {"pelmora-bench", "-rpcuser=bench",
                              "-rpcpassword=a-bench-password-long-enough", strPort.c_str(),
                              "-rpcthreads=20"};
        ParseCommandLine(5, argv);
        if (!StartRpcServer())
            std::abort();
        std::atexit([] { StopRpcServer(); });
        return n;
    }();
    return nPort;
}

// The floor: 20 threads (as many as the server's workers), each accepting a connection and
// writing back what arrives until the client closes it.
unsigned short EchoPort()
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

// Reads one HTTP reply (headers and a Content-Length body) off the socket.
void ReadHttpReply(tcp::socket& socket, std::string& strBuffer)
{
    char buf[4096];
    size_t nHeadEnd;
    while ((nHeadEnd = strBuffer.find("\r\n\r\n")) == std::string::npos)
        strBuffer.append(buf, socket.read_some(asio::buffer(buf)));
    const size_t nLengthAt = strBuffer.find("Content-Length: ");
    const size_t nLength = std::strtoul(strBuffer.c_str() + nLengthAt + 16, nullptr, 10);
    while (strBuffer.size() < nHeadEnd + 4 + nLength)
        strBuffer.append(buf, socket.read_some(asio::buffer(buf)));
    strBuffer.erase(0, nHeadEnd + 4 + nLength);
}

void ReadEcho(tcp::socket& socket, size_t nBytes)
{
    std::string strBuffer(nBytes, '\0');
    asio::read(socket, asio::buffer(&strBuffer[0], nBytes));
}

tcp::endpoint Loopback(unsigned short nPort)
{
    return tcp::endpoint(asio::ip::address_v4::loopback(), nPort);
}

}  // namespace

namespace {

// One client sending the trivial request to the port, over one kept connection or on a new
// connection each time, and reading each answer with readAnswer.
template <typename ReadAnswer>
void RunTrivialCalls(benchmark::State& state, unsigned short nPort, bool fKeepAlive,
                     ReadAnswer readAnswer)
{
    const std::string strRequest = MakeRequest(false);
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

void ReadRpcAnswer(tcp::socket& socket, std::string& strBuffer, size_t)
{
    ReadHttpReply(socket, strBuffer);
}

void ReadEchoAnswer(tcp::socket& socket, std::string&, size_t nBytes)
{
    ReadEcho(socket, nBytes);
}

}  // namespace

// A trivial call over one kept connection per client.
static void RpcKeepAliveCall(benchmark::State& state)
{
    RunTrivialCalls(state, RpcPort(), true, ReadRpcAnswer);
}
BENCHMARK(RpcKeepAliveCall)->Threads(1)->Threads(16)->UseRealTime();

// Floor: the same request bytes echoed over one kept connection per client.
static void AsioEchoKeepAlive(benchmark::State& state)
{
    RunTrivialCalls(state, EchoPort(), true, ReadEchoAnswer);
}
BENCHMARK(AsioEchoKeepAlive)->Threads(1)->Threads(16)->UseRealTime();

// A trivial call on a new connection each time. The client closes it once the reply is in, as
// in the echo floor: were the server to close first, its side would keep the closed connections
// in TIME_WAIT, and new connections from reused client ports would stall on them.
static void RpcNewConnectionCall(benchmark::State& state)
{
    RunTrivialCalls(state, RpcPort(), false, ReadRpcAnswer);
}
BENCHMARK(RpcNewConnectionCall)->Threads(1)->Threads(16)->UseRealTime();

// Floor: the same bytes echoed on a new connection each time.
static void AsioEchoNewConnection(benchmark::State& state)
{
    RunTrivialCalls(state, EchoPort(), false, ReadEchoAnswer);
}
BENCHMARK(AsioEchoNewConnection)->Threads(1)->Threads(16)->UseRealTime();

namespace {

constexpr int nReplyElements = 10000;

std::string ElementTxid(int i)
{
    char buf[65];
    std::snprintf(buf, sizeof(buf), "%064x", i * 2654435761u);
    return buf;
}

}  // namespace

// A 10,000-element reply (each a small object with a text, an amount and a count) written as
// the server sends it.
static void WriteRpcReply10k(benchmark::State& state)
{
    CJsonValue result = CJsonValue::EmptyArray();
    for (int i = 0; i < nReplyElements; i++) {
        CJsonValue element = CJsonValue::EmptyObject();
        element.push_back("txid", ElementTxid(i));
        element.push_back("amount", AmountToRpcValue(int64_t(i) * 12345678));
        element.push_back("confirmations", i);
        result.push_back(std::move(element));
    }
    size_t nBytes = 0;
    for (auto _ : state) {
        const std::string str = SerializeRpcReply(result, CJsonValue(), CJsonValue(1));
        nBytes = str.size();
        benchmark::DoNotOptimize(str.data());
    }
    state.SetBytesProcessed(state.iterations() * nBytes);
}
BENCHMARK(WriteRpcReply10k);

// Floor: RapidJSON's own writer making the same document from the same data, its reals in its
// own shortest form.
static void RapidJsonWriter10k(benchmark::State& state)
{
    std::vector<std::string> vTxids;
    std::vector<double> vAmounts;
    for (int i = 0; i < nReplyElements; i++) {
        vTxids.push_back(ElementTxid(i));
        vAmounts.push_back(static_cast<double>(int64_t(i) * 12345678) / 1e8);
    }
    size_t nBytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("result");
        writer.StartArray();
        for (int i = 0; i < nReplyElements; i++) {
            writer.StartObject();
            writer.Key("txid");
            writer.String(vTxids[i].data(), static_cast<rapidjson::SizeType>(vTxids[i].size()));
            writer.Key("amount");
            writer.Double(vAmounts[i]);
            writer.Key("confirmations");
            writer.Int(i);
            writer.EndObject();
        }
        writer.EndArray();
        writer.Key("error");
        writer.Null();
        writer.Key("id");
        writer.Int(1);
        writer.EndObject();
        nBytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(state.iterations() * nBytes);
}
BENCHMARK(RapidJsonWriter10k);
