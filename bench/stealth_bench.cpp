// The stealth scan on hostile input: a transaction of 5,000 marker outputs and 5,000 payments to
// keys the wallet does not hold, scanned by a wallet with three owned stealth addresses, beside
// the floor of the curve work the scan does at most (the shared secret of each capped marker
// with each address). A benign payment with one marker is measured too.
#include "key/ecc.h"
#include "key/stealth.h"
#include "script/standard.h"
#include "wallet/stealthpayment.h"
#include "wallet/wallet.h"

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(StealthScanHostile5kMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BareCappedSharedSecrets)->Unit(benchmark::kMillisecond);
BENCHMARK(StealthScanOnePayment)->Unit(benchmark::kMicrosecond);
