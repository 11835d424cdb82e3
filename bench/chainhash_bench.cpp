// The hashes the chain computes most: a transaction id, a block header's hash and a merkle root,
// beside the floor of each (the crypto library's low-level SHA-256 over the same bytes, nothing
// else), and the id through the portable block function, the engine's speed without the SHA
// extensions.
#define OPENSSL_SUPPRESS_DEPRECATED  // the floor is the low-level interface itself
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <vector>

#include "crypto/sha256.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/clientversion.h"
#include "util/streams.h"
#include "util/version.h"

namespace {

// A typical payment: two key-hash inputs with signatures, two outputs.
CTransaction Payment()
{
    CTransaction tx;
    tx.nTime = 1700000000;
    for (uint32_t i = 0; i < 2; ++i) {
        CScript scriptSig;
        scriptSig << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 0x02);
        tx.vin.emplace_back(COutPoint(uint256(base_uint<256>(0x1234 + i)), i), scriptSig);
    }
    for (int i = 0; i < 2; ++i) {
        tx.vout.emplace_back(100000000, CScript() << OP_DUP << OP_HASH160
                                                  << std::vector<unsigned char>(20, 0x11)
                                                  << OP_EQUALVERIFY << OP_CHECKSIG);
    }
    return tx;
}

CBlock Header()
{
    CBlock block;
    block.nVersion = 7;
    block.hashPrevBlock = uint256(base_uint<256>(0xabcdef));
    block.hashMerkleRoot = uint256(base_uint<256>(0x123456));
    block.nTime = 1700000000;
    block.nBits = 0x1d00ffff;
    block.nNonce = 42;
    return block;
}

template <typename T>
std::vector<unsigned char> BytesOf(const T& obj)
{
    CDataStream ss(SerTypeHash, ProtocolVersion);
    ss << obj;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

// SHA-256 of SHA-256 through the low-level interface.
void LowLevelDoubleSha256(const unsigned char* data, size_t len, unsigned char out[32])
{
    unsigned char first[32];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, data, len);
    SHA256_Final(first, &ctx);
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, first, sizeof(first));
    SHA256_Final(out, &ctx);
}

void TransactionId(benchmark::State& state)
{
    const CTransaction tx = Payment();
    for (auto _ : state)
        benchmark::DoNotOptimize(tx.GetHash());
}

void TransactionIdPortableKernel(benchmark::State& state)
{
    const CTransaction tx = Payment();
    const Sha256Kernel previous = ActiveSha256Kernel();
    (void)SelectSha256Kernel(Sha256Kernel::PORTABLE);  // always available
    for (auto _ : state)
        benchmark::DoNotOptimize(tx.GetHash());
    (void)SelectSha256Kernel(previous);  // the kernel it had, so available
}

void TransactionIdFloor(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = BytesOf(Payment());
    unsigned char out[32];
    for (auto _ : state) {
        LowLevelDoubleSha256(bytes.data(), bytes.size(), out);
        benchmark::DoNotOptimize(out);
    }
}

void BlockHeaderHash(benchmark::State& state)
{
    const CBlock block = Header();
    for (auto _ : state)
        benchmark::DoNotOptimize(block.GetHash());
}

void BlockHeaderHashFloor(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = BytesOf(Header());
    unsigned char out[32];
    for (auto _ : state) {
        LowLevelDoubleSha256(bytes.data(), bytes.size(), out);
        benchmark::DoNotOptimize(out);
    }
}

// A block of 256 payments: the ids, then the tree above them.
void MerkleRoot(benchmark::State& state)
{
    CBlock block = Header();
    for (int i = 0; i < 256; ++i) {
        CTransaction tx = Payment();
        tx.nLockTime = i;
        block.vtx.push_back(tx);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(block.ComputeMerkleTree());
}

}  // namespace

BENCHMARK(TransactionId);
BENCHMARK(TransactionIdPortableKernel);
BENCHMARK(TransactionIdFloor);
BENCHMARK(BlockHeaderHash);
BENCHMARK(BlockHeaderHashFloor);
BENCHMARK(MerkleRoot);
