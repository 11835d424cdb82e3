// Admitting a batch of signed one-input transactions to the memory pool, beside the floor: the
// bare libsecp256k1 verification of the same signatures from their bytes (and, for scale, of the
// same signatures parsed beforehand).
// Each round starts with an empty pool and an empty signature cache, so every signature is
// verified in full.
#include <benchmark/benchmark.h>

#include <secp256k1.h>

#include <cstdlib>
#include <vector>

#include "script/sigcheck.h"
#include "support/admission_chain.h"
#include "testonly/testresets.h"
#include "validation/mempool.h"
#include "validation/txadmission.h"

namespace {

using benchchain::AdmissionSetup;
using benchchain::BATCH;
using benchchain::Setup;

void AdmitSignedBatchToPool(benchmark::State& state)
{
    AdmissionSetup& s = Setup();
    LOCK(cs_main);
    for (auto _ : state) {
        state.PauseTiming();
        mempool.Clear();
        ClearSignatureCacheForTests();
        ResetFreeRateLimitersForTests();
        state.ResumeTiming();
        for (const CTransaction& tx : s.vBatch) {
            if (!AcceptToMemoryPool(mempool, tx, true, nullptr))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// The floor: the library verifying the same signatures from their bytes, as every verification
// of a transaction's signature must (parse the key, parse the signature, verify).
void VerifyBatchSignaturesBare(benchmark::State& state)
{
    AdmissionSetup& s = Setup();
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    const CPubKey pubkey = s.key.GetPubKey();
    for (auto _ : state) {
        for (int i = 0; i < BATCH; i++) {
            secp256k1_pubkey parsedKey;
            secp256k1_ecdsa_signature sig;
            if (!secp256k1_ec_pubkey_parse(ctx, &parsedKey, pubkey.begin(), pubkey.size()) ||
                !secp256k1_ecdsa_signature_parse_der(ctx, &sig, s.vSigs[i].data(),
                                                     s.vSigs[i].size()) ||
                !secp256k1_ecdsa_verify(ctx, &sig, s.vHashes[i].begin(), &parsedKey))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    secp256k1_context_destroy(ctx);
}

// Below the floor, for scale: the verification alone, key and signatures parsed beforehand.
void VerifyBatchSignaturesPreparsed(benchmark::State& state)
{
    AdmissionSetup& s = Setup();
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    const CPubKey pubkey = s.key.GetPubKey();
    secp256k1_pubkey parsedKey;
    std::vector<secp256k1_ecdsa_signature> vParsed(BATCH);
    if (!secp256k1_ec_pubkey_parse(ctx, &parsedKey, pubkey.begin(), pubkey.size()))
        std::abort();
    for (int i = 0; i < BATCH; i++) {
        if (!secp256k1_ecdsa_signature_parse_der(ctx, &vParsed[i], s.vSigs[i].data(),
                                                 s.vSigs[i].size()))
            std::abort();
    }
    for (auto _ : state) {
        for (int i = 0; i < BATCH; i++) {
            if (!secp256k1_ecdsa_verify(ctx, &vParsed[i], s.vHashes[i].begin(), &parsedKey))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    secp256k1_context_destroy(ctx);
}

}  // namespace

BENCHMARK(AdmitSignedBatchToPool)->Unit(benchmark::kMillisecond);
BENCHMARK(VerifyBatchSignaturesBare)->Unit(benchmark::kMillisecond);
BENCHMARK(VerifyBatchSignaturesPreparsed)->Unit(benchmark::kMillisecond);
