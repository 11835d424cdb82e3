// The signature hash over a large transaction, and one signature check with a cache miss and a
// cache hit, next to the bare elliptic-curve verification they wrap.
#include <benchmark/benchmark.h>

#include <vector>

#include "key/ecc.h"
#include "key/key.h"
#include "key/pubkey.h"
#include "primitives/transaction.h"
#include "script/sigcheck.h"
#include "script/sighash.h"
#include "util/random.h"

namespace {

// Builds unsigned filler transactions in memory and times hashing or checking one input of them.
// The filler input scripts give each transaction a realistic size, while the script code being
// signed is passed in separately. SignedInput signs input 1 of a three-input transaction in its
// constructor, and the three verification benchmarks each build one before their loop, so key
// generation and signing stay untimed. Each of them first declares a KeyContextsHandle, which
// therefore outlives the SignedInput.
CTransaction ManyInputs(size_t nInputs)
{
    CTransaction tx;
    for (size_t i = 0; i < nInputs; ++i) {
        CScript scriptSig;
        // 72 and 33 bytes are common lengths of a signature with its hash-type byte and of a
        // compressed public key; with a length byte before each, the script is 1 + 72 + 1 + 33 =
        // 107 bytes.
        scriptSig << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 0x02);
        tx.vin.emplace_back(COutPoint(GetRandUint256(), static_cast<uint32_t>(i)), scriptSig);
    }
    const std::vector<unsigned char> keyHash(20, 0x11);
    for (int i = 0; i < 2; ++i) {
        tx.vout.emplace_back(100000000, CScript() << OP_DUP << OP_HASH160 << keyHash
                                                  << OP_EQUALVERIFY << OP_CHECKSIG);
    }
    return tx;
}

CScript KeyHashCode()
{
    return CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 0x22)
                     << OP_EQUALVERIFY << OP_CHECKSIG;
}

void SignatureHash1000Inputs(benchmark::State& state)
{
    const CTransaction tx = ManyInputs(1000);
    const CScript code = KeyHashCode();
    const int nHashType = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SignatureHash(code, tx, 500, nHashType));
    }
}
// With SIGHASH_ANYONECANPAY the hash covers the signed input alone instead of all 1000, so the two
// runs show what the other inputs cost.
BENCHMARK(SignatureHash1000Inputs)->Arg(SIGHASH_ALL)->Arg(SIGHASH_ALL | SIGHASH_ANYONECANPAY);

// One signed input with its key, for the checks below.
struct SignedInput
{
    CTransaction tx;
    CScript code;
    std::vector<unsigned char> vchPubKey;
    std::vector<unsigned char> vchSig;  // hash-type byte last
    uint256 hash;

    SignedInput() : tx(ManyInputs(3)), code(KeyHashCode())
    {
        CSecretKey key;
        key.GenerateNew(true);
        const CPubKey pubkey = key.GetPubKey();
        vchPubKey.assign(pubkey.begin(), pubkey.end());
        // The checks below must pass the same code, transaction, input index 1 and hash type, or
        // they would compute another hash and the signature would not match.
        hash = SignatureHash(code, tx, 1, SIGHASH_ALL);
        if (!key.Sign(hash, vchSig)) {
            throw std::runtime_error("signing failed");
        }
        // Appended only after signing, because the hash type is not part of the DER signature.
        vchSig.push_back(SIGHASH_ALL);
    }
};

void VerifyFloor(benchmark::State& state)
{
    KeyContextsHandle contexts;
    const SignedInput input;
    const CPubKey pubkey(input.vchPubKey);
    // The bare verification takes pure DER, so the trailing hash-type byte is cut off.
    const std::vector<unsigned char> der(input.vchSig.begin(), input.vchSig.end() - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pubkey.Verify(input.hash, der));
    }
}
BENCHMARK(VerifyFloor);

void CheckSignatureCacheMiss(benchmark::State& state)
{
    KeyContextsHandle contexts;
    const SignedInput input;
    // Never stored, so every check verifies in full.
    for (auto _ : state) {
        benchmark::DoNotOptimize(CheckSignatureForTx(input.vchSig, input.vchPubKey, input.code,
                                                     input.tx, 1, 0, CHECK_NO_CACHE_STORE));
    }
}
BENCHMARK(CheckSignatureCacheMiss);

void CheckSignatureCacheHit(benchmark::State& state)
{
    KeyContextsHandle contexts;
    const SignedInput input;
    // This untimed check, made without CHECK_NO_CACHE_STORE, puts the signature in the cache, so
    // the identical calls in the loop find it there.
    if (!CheckSignatureForTx(input.vchSig, input.vchPubKey, input.code, input.tx, 1, 0,
                             CHECK_NONE)) {
        state.SkipWithError("signature does not verify");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(CheckSignatureForTx(input.vchSig, input.vchPubKey, input.code,
                                                     input.tx, 1, 0, CHECK_NONE));
    }
}
BENCHMARK(CheckSignatureCacheHit);

}  // namespace
