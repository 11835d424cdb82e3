// Verifying one pay-to-key-hash input, with a signature-cache miss and a hit, next to the bare
// libsecp256k1 verification that a miss costs.
#include "script/verify.h"

#include <benchmark/benchmark.h>

#include <secp256k1.h>

#include <cstdlib>
#include <vector>

#include "key/ecc.h"
#include "key/key.h"
#include "primitives/transaction.h"
#include "script/sighash.h"

namespace {

struct P2pkhSpend
{
    CTransaction txFrom;
    CTransaction txTo;
    CPubKey pubkey;
    uint256 hash;
    std::vector<unsigned char> der;  // without the hash type

    P2pkhSpend()
    {
        const SigningContextHandle signing;  // for making the spend only
        static VerifyContextHandle verifyContext;
        const unsigned char secret[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                          11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                          21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
        CSecretKey key;
        if (!key.SetSecret(secret, secret + 32, true))
            std::abort();  // a valid secret: the spend below could not be made
        pubkey = key.GetPubKey();
        const CKeyID id = pubkey.GetKeyId();

        txFrom.nTime = 1700000000;
        txFrom.vin.emplace_back(uint256(), 0, CScript() << OP_1);
        txFrom.vout.emplace_back(100000, CScript()
                                             << OP_DUP << OP_HASH160
                                             << std::vector<unsigned char>(id.begin(), id.end())
                                             << OP_EQUALVERIFY << OP_CHECKSIG);
        txTo.nTime = 1700000100;
        txTo.vin.emplace_back(txFrom.GetHash(), 0);
        txTo.vout.emplace_back(90000, txFrom.vout[0].scriptPubKey);

        hash = SignatureHash(txFrom.vout[0].scriptPubKey, txTo, 0, SIGHASH_ALL);
        if (!key.Sign(hash, der)) {
            std::abort();
        }
        std::vector<unsigned char> sig = der;
        sig.push_back(SIGHASH_ALL);
        txTo.vin[0].scriptSig = CScript()
                                << sig << std::vector<unsigned char>(pubkey.begin(), pubkey.end());
        if (!VerifyInputAgainstPrevTx(txFrom, txTo, 0, CHECK_NO_CACHE_STORE, 0)) {
            std::abort();
        }
    }
};

const P2pkhSpend& Spend()
{
    static const P2pkhSpend spend;
    return spend;
}

// Bit 0x01 keeps the signature out of the cache, so every round verifies in full.
void VerifyP2pkhInputCacheMiss(benchmark::State& state)
{
    const P2pkhSpend& s = Spend();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            VerifyInputAgainstPrevTx(s.txFrom, s.txTo, 0, CHECK_NO_CACHE_STORE, 0));
    }
}

// Stored by the first round; the rest find it (the signature hash is still computed).
void VerifyP2pkhInputCacheHit(benchmark::State& state)
{
    const P2pkhSpend& s = Spend();
    for (auto _ : state) {
        benchmark::DoNotOptimize(VerifyInputAgainstPrevTx(s.txFrom, s.txTo, 0, 0, 0));
    }
}

// The floor: one ECDSA verification with the key and signature already parsed.
void Secp256k1VerifyBare(benchmark::State& state)
{
    const P2pkhSpend& s = Spend();
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    secp256k1_pubkey pubkey;
    secp256k1_ecdsa_signature sig;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, s.pubkey.begin(), s.pubkey.size()) ||
        !secp256k1_ecdsa_signature_parse_der(ctx, &sig, s.der.data(), s.der.size())) {
        std::abort();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(secp256k1_ecdsa_verify(ctx, &sig, s.hash.begin(), &pubkey));
    }
    secp256k1_context_destroy(ctx);
}

}  // namespace

BENCHMARK(VerifyP2pkhInputCacheMiss);
BENCHMARK(VerifyP2pkhInputCacheHit);
BENCHMARK(Secp256k1VerifyBare);
