// The peer wire path: cutting received bytes into messages (beside a bare copy of the same
// bytes), and assembling outgoing messages with their checksum (beside a bare double SHA-256 of
// the same payload); announcements of new items to a peer whose requests fill its schedule
// (beside looking the same hashes up in a map of that size).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "net/node.h"
#include "protocol/peerprotocol.h"
#include "util/time.h"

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

uint256 HashOf(uint64_t n)
{
    uint256 hash;
    std::memcpy(hash.begin(), &n, sizeof(n));
    return hash;
}

std::vector<CInv> NewItems()
{
    std::vector<CInv> vInv;
    for (uint64_t n = 0; n < MAX_INV_PER_MESSAGE; n++)
        vInv.emplace_back(MSG_TX, HashOf(MAX_REQUESTS_SCHEDULED + 1 + n));
    return vInv;
}

// One "inv" worth of new transaction ids announced by a peer whose schedule is full of requests
// sent a minute ago and still awaited: each is refused by the peer's own bound.
void AnnounceToAFullSchedule(benchmark::State& state)
{
    CNode node(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1", 30000)), "", true);
    const int64_t nSent = GetTimeMicroseconds() - 60000000;
    for (uint64_t n = 1; n <= MAX_REQUESTS_SCHEDULED; n++) {
        node.RequestLater(CInv(MSG_TX, HashOf(n)), true);
        node.MarkRequestSent(HashOf(n), nSent);
    }
    node.mapRequestSchedule.clear();
    const std::vector<CInv> vInv = NewItems();
    for (auto _ : state) {
        for (const CInv& inv : vInv)
            node.RequestLater(inv, true);
    }
    state.SetItemsProcessed(state.iterations() * vInv.size());
}

// The floor: the same ids looked up in a map of the schedule's size.
void LookUpInAFullMap(benchmark::State& state)
{
    std::map<uint256, int64_t> map;
    for (uint64_t n = 1; n <= MAX_REQUESTS_SCHEDULED; n++)
        map.emplace(HashOf(n), 1);
    const std::vector<CInv> vInv = NewItems();
    for (auto _ : state) {
        for (const CInv& inv : vInv)
            benchmark::DoNotOptimize(map.find(inv.hash));
    }
    state.SetItemsProcessed(state.iterations() * vInv.size());
}

}  // namespace

BENCHMARK(AnnounceToAFullSchedule)->Unit(benchmark::kMillisecond);
BENCHMARK(LookUpInAFullMap)->Unit(benchmark::kMillisecond);
BENCHMARK(SplitReceivedBytes)->Arg(250)->Arg(50000)->Arg(1000000);
BENCHMARK(CopyReceivedBytes)->Arg(250)->Arg(50000)->Arg(1000000);
BENCHMARK(AssembleMessage)->Arg(250)->Arg(50000)->Arg(1000000);
BENCHMARK(DoubleSha256Payload)->Arg(250)->Arg(50000)->Arg(1000000);
