// The RPC server answering a trivial command over loopback, on one kept connection and on a new
// connection per call (with 1, 4 and 16 workers), for 1 and 16 clients; beside it the floor: a bare
// Boost.Asio echo of the same request bytes on the same loopback. And writing a 10,000-element
// reply, beside RapidJSON writing the same document.
#include "rpc/jsontext.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"

#include "support/loopback_rpc.h"

#include <benchmark/benchmark.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace benchrpc;

CJsonValue BenchPing(const JsonArray&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("benchping\nAnswers at once.");
    return "pong";
}

// The server with the trivial command registered and nWorkers workers.
unsigned short PingPort(int nWorkers = 20)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        static const CRpcCommandEntry vCommands[] = {{"benchping", &BenchPing, true, true, false}};
        rpcCommandTable.Register(vCommands, 1);
    });
    return RpcPort(nWorkers);
}

// One client sending the trivial request, a keep-alive POST, to the port.
template <typename ReadAnswer>
void RunTrivialCalls(benchmark::State& state, unsigned short nPort, bool fKeepAlive,
                     ReadAnswer readAnswer)
{
    RunCalls(state, nPort, MakeRequest("benchping", false), fKeepAlive, readAnswer);
}

}  // namespace

// A trivial call over one kept connection per client.
static void RpcKeepAliveCall(benchmark::State& state)
{
    RunTrivialCalls(state, PingPort(), true, ReadRpcAnswer);
}
BENCHMARK(RpcKeepAliveCall)->Threads(1)->Threads(16)->UseRealTime();

// Floor: the same request bytes echoed over one kept connection per client.
static void AsioEchoKeepAlive(benchmark::State& state)
{
    RunTrivialCalls(state, EchoPort(), true, ReadEchoAnswer);
}
BENCHMARK(AsioEchoKeepAlive)->Threads(1)->Threads(16)->UseRealTime();

// A trivial call on a new connection each time, on a server with the argument's workers (and as
// many I/O threads, up to one per core): the default 4, 1 and 16. The client closes it once the
// reply is in, as in the echo floor: were the server to close first, its side would keep the
// closed connections in TIME_WAIT, and new connections from reused client ports would stall on
// them.
static void RpcNewConnectionCall(benchmark::State& state)
{
    RunTrivialCalls(state, PingPort(static_cast<int>(state.range(0))), false, ReadRpcAnswer);
}
BENCHMARK(RpcNewConnectionCall)
    ->ArgName("workers")
    ->Arg(4)
    ->Arg(1)
    ->Arg(16)
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime();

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
