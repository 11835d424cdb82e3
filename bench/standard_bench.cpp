// Template matching and standardness of typical and worst-case output scripts, the Base58Check
// text of an address both ways next to the bare Base58 it wraps, and the stealth scan step (one
// shared-secret derivation per output and owned address).
#include <benchmark/benchmark.h>

#include <vector>

#include "chain/base58check.h"
#include "key/stealth.h"
#include "script/standard.h"
#include "util/base58.h"

namespace {

using Bytes = std::vector<unsigned char>;

CScript KeyHashScript()
{
    return CScript() << OP_DUP << OP_HASH160 << Bytes(20, 0x22) << OP_EQUALVERIFY << OP_CHECKSIG;
}

// 16 keys, the most that matches; with 20 keys the matcher walks every template and fails late.
CScript MultisigScript(int nKeys)
{
    CScript script = CScript() << OP_1;
    Bytes key(33, 0x02);
    for (int i = 0; i < nKeys; ++i) {
        key[32] = (unsigned char)i;
        script << key;
    }
    return script << (int64_t)nKeys << OP_CHECKMULTISIG;
}

void MatchTemplate(benchmark::State& state, const CScript& script)
{
    OutputScriptType type;
    ScriptSolutions solutions;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MatchScriptTemplate(script, type, solutions));
    }
}
BENCHMARK_CAPTURE(MatchTemplate, KeyHash, KeyHashScript());
BENCHMARK_CAPTURE(MatchTemplate, ScriptHash, CScript() << OP_HASH160 << Bytes(20, 1) << OP_EQUAL);
BENCHMARK_CAPTURE(MatchTemplate, Multisig16, MultisigScript(16));
BENCHMARK_CAPTURE(MatchTemplate, Multisig20, MultisigScript(20));

void IsStandardKeyHash(benchmark::State& state)
{
    const CScript script = KeyHashScript();
    OutputScriptType type;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsStandardOutputScript(script, type));
    }
}
BENCHMARK(IsStandardKeyHash);

void AddressToText(benchmark::State& state)
{
    const CBase58Address addr{CTxDestination(CKeyID(uint160(0x123456789)))};
    for (auto _ : state) {
        benchmark::DoNotOptimize(addr.ToString());
    }
}
BENCHMARK(AddressToText);

void AddressFromText(benchmark::State& state)
{
    const std::string text = CBase58Address(CTxDestination(CKeyID(uint160(0x1234)))).ToString();
    for (auto _ : state) {
        CBase58Address addr;
        benchmark::DoNotOptimize(addr.ParseText(text));
    }
}
BENCHMARK(AddressFromText);

// The floor: Base58 of the same 25 bytes without version handling or checksum.
void BareBase58Of25Bytes(benchmark::State& state)
{
    const Bytes raw(25, 0x5a);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeBase58(raw));
    }
}
BENCHMARK(BareBase58Of25Bytes);

void StealthScanStep(benchmark::State& state)
{
    CEcSecret scan, ephem;
    EcPointBytes spendPub, ephemPub;
    if (GenerateRandomSecret(scan) != 0 || GenerateRandomSecret(ephem) != 0 ||
        SecretToPublicKey(scan, spendPub) != 0 || SecretToPublicKey(ephem, ephemPub) != 0) {
        state.SkipWithError("no secret");
        return;
    }
    CEcSecret shared;
    EcPointBytes oneTime;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StealthSecret(scan, ephemPub, spendPub, shared, oneTime));
    }
}
BENCHMARK(StealthScanStep);

}  // namespace
