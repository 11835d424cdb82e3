// The stealth scan on hostile input: a transaction of 5,000 marker outputs and 5,000 payments to
// keys the wallet does not hold, scanned by a wallet with three owned stealth addresses, beside
// the floor of the curve work the scan does at most (the shared secret of each capped marker
// with each address). A benign payment with one marker is measured too, and one stealth point
// multiplication (the receiver's shared secret and spend secret) beside the bare library multiply
// and beside the library's read, multiply and write of the same point.
#include "key/ecc.h"
#include "key/stealth.h"
#include "script/standard.h"
#include "wallet/stealthpayment.h"
#include "wallet/wallet.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct ScanSetup
{
    std::unique_ptr<SigningContextHandle> signing = std::make_unique<SigningContextHandle>();
    std::unique_ptr<VerifyContextHandle> verify = std::make_unique<VerifyContextHandle>();
    CWallet wallet;
    std::vector<CStealthAddress> vOwned;

    ScanSetup()
    {
        for (int i = 0; i < 3; i++) {
            CStealthAddress sx;
            std::string strError;
            if (!wallet.NewStealthAddress(strError, "", sx) || !wallet.AddStealthAddress(sx))
                std::abort();
            vOwned.push_back(sx);
        }
    }
};

ScanSetup& Setup()
{
    static ScanSetup setup;
    return setup;
}

EcPointBytes RandomPoint()
{
    CEcSecret e;
    EcPointBytes vch;
    if (GenerateRandomSecret(e) != 0 || SecretToPublicKey(e, vch) != 0)
        std::abort();
    return vch;
}

CTransaction HostileTx(int nMarkers)
{
    CTransaction tx;
    tx.nTime = 1600000000;
    tx.vin.emplace_back(uint256(std::string("fe")), 0, CScript() << OP_1);
    const EcPointBytes vchPoint = RandomPoint();
    for (int i = 0; i < nMarkers; i++) {
        CSecretKey key;
        key.GenerateNew(true);
        tx.vout.emplace_back(1000,
                             BuildScriptForDestination(CTxDestination(key.GetPubKey().GetKeyId())));
        tx.vout.emplace_back(0, BuildStealthMarkerScript(i % 2 ? vchPoint : RandomPoint(), {}));
    }
    return tx;
}

void StealthScanHostile5kMarkers(benchmark::State& state)
{
    ScanSetup& setup = Setup();
    const CTransaction tx = HostileTx(5000);
    WalletValueMap mapNarr;
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.wallet.FindStealthTransactions(tx, mapNarr));
}

// The curve work of the capped scan alone: one shared secret per (scanned marker, address).
void BareCappedSharedSecrets(benchmark::State& state)
{
    ScanSetup& setup = Setup();
    std::vector<EcPointBytes> vPoints;
    for (unsigned int i = 0; i < MAX_STEALTH_MARKERS_PER_TX; i++)
        vPoints.push_back(RandomPoint());
    for (auto _ : state) {
        for (const EcPointBytes& vchPoint : vPoints) {
            for (const CStealthAddress& sx : setup.vOwned) {
                CEcSecret scan, shared;
                std::copy(sx.scan_privkey.begin(), sx.scan_privkey.end(), scan.begin());
                EcPointBytes vchOut;
                benchmark::DoNotOptimize(
                    StealthSecret(scan, vchPoint, sx.spend_pubkey, shared, vchOut));
            }
        }
    }
}

void StealthScanOnePayment(benchmark::State& state)
{
    ScanSetup& setup = Setup();
    const CTransaction tx = HostileTx(1);
    WalletValueMap mapNarr;
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.wallet.FindStealthTransactions(tx, mapNarr));
}

// One point multiplication with what the stealth routine adds around it: reading the point,
// writing and hashing the product, adding the spend secret.
void StealthPointMultiplication(benchmark::State& state)
{
    CEcSecret scan, spend, ephem, out;
    EcPointBytes ephemPub;
    if (GenerateRandomSecret(scan) != 0 || GenerateRandomSecret(spend) != 0 ||
        GenerateRandomSecret(ephem) != 0 || SecretToPublicKey(ephem, ephemPub) != 0) {
        state.SkipWithError("no secret");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(StealthSecretSpend(scan, ephemPub, spend, out));
}

// The floor: the library's multiply of a parsed point by a secret, nothing else.
void BareSecpPubkeyTweakMul(benchmark::State& state)
{
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    CEcSecret scan, ephem;
    EcPointBytes ephemPub;
    secp256k1_pubkey point;
    if (GenerateRandomSecret(scan) != 0 || GenerateRandomSecret(ephem) != 0 ||
        SecretToPublicKey(ephem, ephemPub) != 0 ||
        !secp256k1_ec_pubkey_parse(ctx, &point, ephemPub.data(), ephemPub.size())) {
        state.SkipWithError("no point");
        secp256k1_context_destroy(ctx);
        return;
    }
    for (auto _ : state) {
        secp256k1_pubkey product = point;
        benchmark::DoNotOptimize(secp256k1_ec_pubkey_tweak_mul(ctx, &product, scan.begin()));
        benchmark::DoNotOptimize(product);
    }
    secp256k1_context_destroy(ctx);
}

// The library's part of the stealth multiplication: reading the compressed point (a square root),
// the multiply and writing the product, each by the library alone. The stealth routine spends
// all but a few percent of its time in these calls, so its distance from the bare multiply above
// is this decompression, not context set-up or allocation.
void BareSecpParseTweakMulSerialize(benchmark::State& state)
{
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    CEcSecret scan, ephem;
    EcPointBytes ephemPub;
    if (GenerateRandomSecret(scan) != 0 || GenerateRandomSecret(ephem) != 0 ||
        SecretToPublicKey(ephem, ephemPub) != 0) {
        state.SkipWithError("no point");
        secp256k1_context_destroy(ctx);
        return;
    }
    for (auto _ : state) {
        secp256k1_pubkey point;
        unsigned char out[33];
        size_t len = sizeof(out);
        if (!secp256k1_ec_pubkey_parse(ctx, &point, ephemPub.data(), ephemPub.size()) ||
            !secp256k1_ec_pubkey_tweak_mul(ctx, &point, scan.begin()) ||
            !secp256k1_ec_pubkey_serialize(ctx, out, &len, &point, SECP256K1_EC_COMPRESSED))
            std::abort();
        benchmark::DoNotOptimize(out);
    }
    secp256k1_context_destroy(ctx);
}

}  // namespace

BENCHMARK(StealthScanHostile5kMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BareCappedSharedSecrets)->Unit(benchmark::kMillisecond);
BENCHMARK(StealthScanOnePayment)->Unit(benchmark::kMicrosecond);
BENCHMARK(StealthPointMultiplication)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareSecpPubkeyTweakMul)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareSecpParseTweakMulSerialize)->Unit(benchmark::kMicrosecond);
