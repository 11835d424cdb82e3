// Own SHA-256 engine against OpenSSL, and the double SHA-256 of block headers.
#include "crypto/hash.h"
#include "crypto/sha256.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <vector>

namespace {

// Measures SHA-256 throughput on a fixed byte pattern, single and double, through the own engine
// and through OpenSSL. Each benchmark builds its input before the timed loop, passes every digest
// to DoNotOptimize so the work is not dropped, and reports the bytes hashed so that sizes can be
// compared.
std::vector<unsigned char> Buffer(size_t n)
{
    std::vector<unsigned char> v(n);
    // The cast keeps the low eight bits: index 1 gives 10, and index 37 gives 262, stored as 6.
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<unsigned char>(i * 7 + 3);
    return v;
}

void Sha256OwnEngine(benchmark::State& state)
{
    const auto data = Buffer(state.range(0));
    unsigned char out[32];
    CSha256Engine engine;
    for (auto _ : state) {
        // The engine is shared by all rounds, so Reset has to come before each Update.
        engine.Reset().Update(data.data(), data.size()).Finish(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

void Sha256OpenSslFetched(benchmark::State& state)
{
    const auto data = Buffer(state.range(0));
    unsigned char out[32];
    for (auto _ : state) {
        EvpSha256(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

// The floor a naive caller gets: EVP_Digest looks the digest up and makes a context each call.
void Sha256OpenSslEvpDigest(benchmark::State& state)
{
    const auto data = Buffer(state.range(0));
    unsigned char out[32];
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), out, nullptr, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

void DoubleSha256Header(benchmark::State& state)
{
    const auto header = Buffer(80);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DoubleSha256(header.begin(), header.end()));
    }
    state.SetBytesProcessed(state.iterations() * header.size());
}

void DoubleSha256HeaderOwnEngine(benchmark::State& state)
{
    const auto header = Buffer(80);
    unsigned char first[32], out[32];
    CSha256Engine engine;
    for (auto _ : state) {
        engine.Reset().Update(header.data(), header.size()).Finish(first);
        // The second pass takes the 32 raw digest bytes. With padding, 80 bytes fill two 64-byte
        // blocks and 32 bytes fill one, so a round compresses three blocks.
        engine.Reset().Update(first, sizeof(first)).Finish(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * header.size());
}

void DoubleSha256Buffer(benchmark::State& state)
{
    const auto data = Buffer(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(DoubleSha256(data.begin(), data.end()));
    }
    // Only the input is counted, not the 32 bytes of the second pass.
    state.SetBytesProcessed(state.iterations() * data.size());
}

}  // namespace

// 64 bytes pad out to two blocks, which shows the cost per call; 1 << 20 bytes show the bulk
// speed.
BENCHMARK(Sha256OwnEngine)->Arg(64)->Arg(1 << 20);
BENCHMARK(Sha256OpenSslFetched)->Arg(64)->Arg(1 << 20);
BENCHMARK(Sha256OpenSslEvpDigest)->Arg(64)->Arg(1 << 20);
BENCHMARK(DoubleSha256Header);
BENCHMARK(DoubleSha256HeaderOwnEngine);
BENCHMARK(DoubleSha256Buffer)->Arg(250)->Arg(1 << 20);
