// Memory-stream writing and reading of large byte strings and of many small records (the vector
// reader's batching), and hashing a serialized record through the hashing stream.
#include "crypto/hashingstream.h"
#include "util/streams.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/uint256.h"

namespace {

// About the shape of a transaction input: a hash, an index, a short script and a sequence.
struct BenchRecord
{
    uint256 hash;
    uint32_t n = 0;
    std::vector<unsigned char> script;
    uint32_t nSequence = 0xffffffff;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        // The vector reads and writes in the benchmarks below go through this pair, so the field
        // order here must match Unserialize exactly.
        s << hash << n << script << nSequence;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> hash >> n >> script >> nSequence;
    }
};

std::vector<BenchRecord> Records(size_t nCount)
{
    std::vector<BenchRecord> v(nCount);
    for (size_t i = 0; i < nCount; i++) {
        // The factor is odd, so products modulo 2^64 differ from index to index: record 0 gets 0,
        // record 1 the factor itself.
        v[i].hash = uint256(i * 0x9e3779b97f4a7c15ULL);
        v[i].n = static_cast<uint32_t>(i);
        // The fill byte is the index modulo 256, so record 256 has the same script as record 0.
        v[i].script.assign(107, static_cast<unsigned char>(i));
    }
    return v;
}

void DataStreamWriteRecords(benchmark::State& state)
{
    const std::vector<BenchRecord> v = Records(state.range(0));
    size_t nBytes = 0;
    for (auto _ : state) {
        // Made anew in each pass, so the timing includes growing the buffer from empty.
        CDataStream ss(SerTypeNetwork, 95605);
        ss << v;
        nBytes = ss.size();
        benchmark::DoNotOptimize(ss);
    }
    state.SetBytesProcessed(state.iterations() * nBytes);
}

void DataStreamReadRecords(benchmark::State& state)
{
    CDataStream ssFull(SerTypeNetwork, 95605);
    // Serialized once, before the loop, so the timing covers reading only.
    ssFull << Records(state.range(0));
    for (auto _ : state) {
        // Reading uses a stream up, so each pass builds its own from the full bytes, and that
        // setup is timed too.
        CDataStream ss(ssFull.begin(), ssFull.end(), SerTypeNetwork, 95605);
        std::vector<BenchRecord> v;
        ss >> v;
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * ssFull.size());
}

void DataStreamReadBytes(benchmark::State& state)
{
    CDataStream ssFull(SerTypeDisk, 2010500);
    ssFull << std::vector<unsigned char>(state.range(0), 0x5a);
    for (auto _ : state) {
        CDataStream ss(ssFull.begin(), ssFull.end(), SerTypeDisk, 2010500);
        std::vector<unsigned char> vch;
        ss >> vch;
        benchmark::DoNotOptimize(vch);
    }
    // ssFull itself is never read from, so its size is still that of the whole serialized vector.
    state.SetBytesProcessed(state.iterations() * ssFull.size());
}

void HashingStreamRecord(benchmark::State& state)
{
    const std::vector<BenchRecord> v = Records(2);
    for (auto _ : state) {
        // A new stream per pass keeps one pass's bytes out of the next one's hash.
        CHashingStream ss(SerTypeHash, 95605);
        ss << v;
        benchmark::DoNotOptimize(ss.GetHash());
    }
}

}  // namespace

BENCHMARK(DataStreamWriteRecords)->Arg(10)->Arg(10000);
BENCHMARK(DataStreamReadRecords)->Arg(10)->Arg(10000);
BENCHMARK(DataStreamReadBytes)->Arg(1000)->Arg(1 << 20);
// Takes no Arg because the function fixes its input at two records and never calls state.range.
BENCHMARK(HashingStreamRecord);
