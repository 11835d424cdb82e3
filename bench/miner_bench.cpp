// The miner's nonce scan (midstate kept, two nonces' compressions interleaved) against its
// floors: OpenSSL's SHA-256d of the same 80-byte headers through one reused digest context, the
// same two compressions per nonce through OpenSSL's low-level block function (its SHA-extension
// code, midstate kept), and two plain calls of the node's own block function per nonce. Single
// thread, so the rates are per core.
// The low-level block function is deprecated as an interface, not removed; it is the bare
// compression one floor needs.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypto/common.h"
#include "crypto/sha256.h"
#include "mining/blockhash.h"
#include "primitives/block.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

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

// The header's last 16 bytes padded to a block, and the padded block of a 32-byte digest.
void MakeTailBlocks(const unsigned char header[80], unsigned char tail[64],
                    unsigned char second[64])
{
    std::memset(tail, 0, 64);
    std::memcpy(tail, header + 64, 16);
    tail[16] = 0x80;
    tail[62] = 0x02;
    tail[63] = 0x80;
    std::memset(second, 0, 64);
    second[32] = 0x80;
    second[62] = 0x01;
}

void OpenSslTransformTwoCompressions(benchmark::State& state)
{
    unsigned char header[80], tail[64], second[64];
    MakeHeader(header);
    MakeTailBlocks(header, tail, second);
    SHA256_CTX mid, init;
    SHA256_Init(&mid);
    SHA256_Init(&init);
    SHA256_Transform(&mid, header);
    uint32_t nNonce = 0;
    constexpr uint32_t BATCH = 4096;
    uint64_t nHashes = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < BATCH; i++, nNonce++) {
            std::memcpy(tail + 12, &nNonce, 4);
            SHA256_CTX first = mid;
            SHA256_Transform(&first, tail);
            for (int w = 0; w < 8; w++)
                crypto_detail::WriteBE32(second + 4 * w, first.h[w]);
            SHA256_CTX out = init;
            SHA256_Transform(&out, second);
            benchmark::DoNotOptimize(out.h[7]);
        }
        nHashes += BATCH;
    }
    state.counters["hashes/s"] =
        benchmark::Counter(static_cast<double>(nHashes), benchmark::Counter::kIsRate);
}

void OwnBlockFunctionTwoCompressions(benchmark::State& state)
{
    unsigned char header[80], tail[64], second[64];
    MakeHeader(header);
    MakeTailBlocks(header, tail, second);
    uint32_t mid[8], init[8];
    CSha256Engine::Initialize(mid);
    CSha256Engine::Initialize(init);
    CSha256Engine::Compress(mid, header);
    uint32_t nNonce = 0;
    constexpr uint32_t BATCH = 4096;
    uint64_t nHashes = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < BATCH; i++, nNonce++) {
            std::memcpy(tail + 12, &nNonce, 4);
            uint32_t s[8];
            std::memcpy(s, mid, sizeof(s));
            CSha256Engine::Compress(s, tail);
            for (int w = 0; w < 8; w++)
                crypto_detail::WriteBE32(second + 4 * w, s[w]);
            std::memcpy(s, init, sizeof(s));
            CSha256Engine::Compress(s, second);
            benchmark::DoNotOptimize(s[7]);
        }
        nHashes += BATCH;
    }
    state.counters["hashes/s"] =
        benchmark::Counter(static_cast<double>(nHashes), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(MinerScanHeaders);
BENCHMARK(OpenSslDoubleSha256Headers);
BENCHMARK(OpenSslTransformTwoCompressions);
BENCHMARK(OwnBlockFunctionTwoCompressions);
