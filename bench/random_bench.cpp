// The pool stirring that runs for every peer message, next to the bare library call it wraps,
// and the generators' draws.
#include "util/random.h"

#include <benchmark/benchmark.h>

#include <openssl/rand.h>

#include <cstdint>
#include <utility>
#include <vector>

// Steady state: the performance data was read by the first call, so each call adds the counter.
static void RandAddSeedPerMessage(benchmark::State& state)
{
    RandAddSeed();
    for (auto _ : state)
        RandAddSeed();
}
BENCHMARK(RandAddSeedPerMessage);

static void RandAddBare(benchmark::State& state)
{
    int64_t n = 0;
    for (auto _ : state) {
        ++n;
        RAND_add(&n, sizeof(n), 1.5);
    }
}
BENCHMARK(RandAddBare);

static void GetRandBytes32(benchmark::State& state)
{
    unsigned char buf[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetRandBytes(buf, sizeof(buf)));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(GetRandBytes32);

static void GetRandBelowSmall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GetRandBelow(1000));
}
BENCHMARK(GetRandBelowSmall);

static void FastRandom32Draw(benchmark::State& state)
{
    SeedFastRandom();
    for (auto _ : state)
        benchmark::DoNotOptimize(FastRandom32());
}
BENCHMARK(FastRandom32Draw);

// A shuffle of 2,000 coins as coin selection makes it, its draws read in blocks, beside the
// same shuffle drawing each index from the library on its own.
static void Shuffle2000Batched(benchmark::State& state)
{
    std::vector<int> v(2000);
    for (auto _ : state) {
        RandomShuffle(v.begin(), v.end());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Shuffle2000Batched);

static void Shuffle2000DrawPerIndex(benchmark::State& state)
{
    std::vector<int> v(2000);
    for (auto _ : state) {
        for (size_t k = 1; k < v.size(); k++)
            std::swap(v[k], v[static_cast<size_t>(GetRandBelow(k + 1))]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Shuffle2000DrawPerIndex);

// The same shuffle of 4,000 coins (a busy wallet's send) from a cheap fixed generator, so
// that what is timed is the draws' arithmetic rather than the library's generator.
static int CountingRandBytes(unsigned char* buf, int num)
{
    static uint64_t nCounter = 0;
    for (int i = 0; i < num; i += 8) {
        nCounter = nCounter * 6364136223846793005ULL + 1442695040888963407ULL;
        for (int j = 0; j < 8 && i + j < num; j++)
            buf[i + j] = static_cast<unsigned char>(nCounter >> (8 * j));
    }
    return 1;
}

static void Shuffle4000DrawsOnly(benchmark::State& state)
{
    const RandBytesFunction previous = SetRandBytesFunction(CountingRandBytes);
    std::vector<uint32_t> v(4000);
    for (auto _ : state) {
        RandomShuffle(v.begin(), v.end());
        benchmark::ClobberMemory();
    }
    SetRandBytesFunction(previous);
}
BENCHMARK(Shuffle4000DrawsOnly);
