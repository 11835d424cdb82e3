#include "util/format.h"
#include "util/time.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// A typical log line: a few integers, a string and a double.
static void FormatStringLogLine(benchmark::State& state)
{
    const std::string strPeer = "127.0.0.1:20000";
    int64_t nHeight = 123456;
    for (auto _ : state) {
        std::string s = FormatString("received block %d from peer=%s (%d bytes, %.2f s)\n", nHeight,
                                     strPeer, 4321, 0.125);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(FormatStringLogLine);

// The space flag and the string cut take the slower path through a temporary stream.
static void FormatStringTemporaryStream(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s = FormatString("% d %.3s", 42, "abcdef");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(FormatStringTemporaryStream);

// The floor: the C library's formatting of the same line into a fixed buffer.
static void SnprintfLogLineFloor(benchmark::State& state)
{
    const std::string strPeer = "127.0.0.1:20000";
    long long nHeight = 123456;
    char buf[256];
    for (auto _ : state) {
        int n = snprintf(buf, sizeof(buf), "received block %lld from peer=%s (%d bytes, %.2f s)\n",
                         nHeight, strPeer.c_str(), 4321, 0.125);
        std::string s(buf, n);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(SnprintfLogLineFloor);

// A block's time as its log line shows it, one call per block connected.
static void FormatTimestampBlockTime(benchmark::State& state)
{
    int64_t nTime = 1497946155;
    for (auto _ : state) {
        std::string s = FormatTimestamp("%x %H:%M:%S", nTime++);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(FormatTimestampBlockTime);

// The floor: the C library's conversion and formatting of the same time.
static void StrftimeBlockTimeFloor(benchmark::State& state)
{
    time_t nTime = 1497946155;
    char buf[64];
    for (auto _ : state) {
        struct tm tmTime;
        gmtime_r(&nTime, &tmTime);
        ++nTime;
        std::string s(buf, std::strftime(buf, sizeof(buf), "%x %H:%M:%S", &tmTime));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(StrftimeBlockTimeFloor);
