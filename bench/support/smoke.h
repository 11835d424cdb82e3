// The suite's smoke run of the benchmarks (bench_smoke) sets PELMORA_BENCH_SMOKE: a benchmark
// whose one pass is a long scenario runs a small one then, so that it still runs through.
#pragma once

#include <cstdlib>

inline bool BenchSmokeRun()
{
    const char* psz = std::getenv("PELMORA_BENCH_SMOKE");
    return psz && *psz && *psz != '0';
}
