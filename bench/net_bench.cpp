// The peer wire path: cutting received bytes into messages (beside a bare copy of the same
// bytes), and assembling outgoing messages with their checksum (beside a bare double SHA-256 of
// the same payload).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "net/node.h"

namespace {

std::vector<unsigned char> Payload(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<unsigned char>(i * 31 + 7);
    return v;
}

// Messages of the given payload size back to back, about 4 MB in all.
std::vector<char> Stream(size_t nPayload)
{
    const std::vector<unsigned char> payload = Payload(nPayload);
    const uint256 hash = DoubleSha256(payload.begin(), payload.end());
    std::vector<char> one(GetCurrentParams().MessageStart(), GetCurrentParams().MessageStart() + 4);
    const char command[12] = {'t', 'x'};
    one.insert(one.end(), command, command + 12);
    for (int i = 0; i < 4; i++)
        one.push_back(static_cast<char>(nPayload >> (8 * i)));
    one.insert(one.end(), hash.begin(), hash.begin() + 4);
    one.insert(one.end(), payload.begin(), payload.end());
    std::vector<char> stream;
    while (stream.size() < 4000000)
        stream.insert(stream.end(), one.begin(), one.end());
    return stream;
}

constexpr size_t CHUNK = 65536;  // what one receive call takes

void SplitReceivedBytes(benchmark::State& state)
{
    const std::vector<char> stream = Stream(state.range(0));
    CNode node(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1", 1)), "", true);
    for (auto _ : state) {
        LOCK(node.cs_vRecvMsg);
        for (size_t pos = 0; pos < stream.size(); pos += CHUNK) {
            const size_t n = std::min(CHUNK, stream.size() - pos);
            if (!node.AppendReceivedBytes(&stream[pos], n))
                state.SkipWithError("refused");
        }
        benchmark::DoNotOptimize(node.vRecvMsg.size());
        node.vRecvMsg.clear();
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

// The floor: copying the same bytes into fresh buffers of the messages' sizes.
void CopyReceivedBytes(benchmark::State& state)
{
    const std::vector<char> stream = Stream(state.range(0));
    const size_t nMessage = state.range(0) + 24;
    for (auto _ : state) {
        std::vector<std::vector<char>> messages;
        for (size_t pos = 0; pos < stream.size(); pos += nMessage) {
            const size_t n = std::min(nMessage, stream.size() - pos);
            messages.emplace_back(stream.begin() + pos, stream.begin() + pos + n);
        }
        benchmark::DoNotOptimize(messages.data());
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void AssembleMessage(benchmark::State& state)
{
    const std::vector<unsigned char> payload = Payload(state.range(0));
    CNode node(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1", 1)), "", true);
    CDataStream ss(SerTypeNetwork, INIT_PROTO_VERSION);
    ss.write(reinterpret_cast<const char*>(payload.data()), payload.size());
    for (auto _ : state) {
        node.QueueMessage("tx", ss);
        LOCK(node.cs_vSend);
        benchmark::DoNotOptimize(node.vSendQueue.back().data());
        node.vSendQueue.clear();
        node.nSendSize = 0;
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}

// The floor: the double SHA-256 of the same payload, nothing else.
void DoubleSha256Payload(benchmark::State& state)
{
    const std::vector<unsigned char> payload = Payload(state.range(0));
    for (auto _ : state) {
        const uint256 hash = DoubleSha256Bytes(payload.data(), payload.size());
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}

}  // namespace

BENCHMARK(SplitReceivedBytes)->Arg(250)->Arg(50000)->Arg(1000000);
BENCHMARK(CopyReceivedBytes)->Arg(250)->Arg(50000)->Arg(1000000);
BENCHMARK(AssembleMessage)->Arg(250)->Arg(50000)->Arg(1000000);
BENCHMARK(DoubleSha256Payload)->Arg(250)->Arg(50000)->Arg(1000000);
