// The miner's nonce scan (midstate kept, two compressions per nonce) against the floor: OpenSSL's
// SHA-256d of the same 80-byte headers with one reused digest context. Single thread, so the
// rates are per core.
#include "mining/blockhash.h"
#include "primitives/block.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstring>

namespace {

void MakeHeader(unsigned char header[80])
{
    for (int i = 0; i < 80; i++)
        header[i] = static_cast<unsigned char>(i * 29 + 11);
}

void MinerScanHeaders(benchmark::State& state)
{
    unsigned char header[80];
    MakeHeader(header);
    CHeaderHasher hasher(header);
    uint256 target;  // zero: no nonce meets it, every hash is computed
    uint32_t nNonce = 0, nFound = 0;
    uint64_t nTried = 0;
    constexpr uint32_t BATCH = 4096;
    for (auto _ : state) {
        bool fFound = hasher.Scan(nNonce, BATCH, target, nFound, nTried);
        benchmark::DoNotOptimize(fFound);
        nNonce += BATCH;
    }
    state.counters["hashes/s"] =
        benchmark::Counter(static_cast<double>(nTried), benchmark::Counter::kIsRate);
}

void OpenSslDoubleSha256Headers(benchmark::State& state)
{
    unsigned char header[80];
    MakeHeader(header);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const EVP_MD* md = EVP_sha256();
    unsigned char first[32], out[32];
    uint32_t nNonce = 0;
    constexpr uint32_t BATCH = 4096;
    uint64_t nHashes = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < BATCH; i++, nNonce++) {
            std::memcpy(header + 76, &nNonce, 4);
            EVP_DigestInit_ex(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, header, 80);
            EVP_DigestFinal_ex(ctx, first, nullptr);
            EVP_DigestInit_ex(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, first, 32);
            EVP_DigestFinal_ex(ctx, out, nullptr);
            benchmark::DoNotOptimize(out);
        }
        nHashes += BATCH;
    }
    EVP_MD_CTX_free(ctx);
    state.counters["hashes/s"] =
        benchmark::Counter(static_cast<double>(nHashes), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(MinerScanHeaders);
BENCHMARK(OpenSslDoubleSha256Headers);
