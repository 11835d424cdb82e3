// The pool stirring that runs for every peer message, next to the bare library call it wraps,
// and the generators' draws.
#include "util/random.h"

#include <benchmark/benchmark.h>

#include <openssl/rand.h>

#include <cstdint>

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
