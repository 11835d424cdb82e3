// The local masternode's two hot paths beside their floors: "masternode start-many" over 100
// masternode.conf entries (each decodes its key, finds its collateral, signs and self-verifies
// its announcement) beside 100 bare decode, sign and verify steps; one ping beside one bare
// sign plus verify. The wallet, clock and relays are a stand-in: relaying costs nothing here.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chain/base58check.h"
#include "chain/chainparams.h"
#include "key/ecc.h"
#include "key/key.h"
#include "masternode/activemasternode.h"
#include "masternode/masternode.h"
#include "masternode/masternodeconf.h"
#include "masternode/masternodeman.h"
#include "masternode/mnmessages.h"
#include "masternode/rpcmasternodelist.h"
#include "masternode/signer.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "script/standard.h"
#include "wallet/wallet.h"

#include "support/process_state.h"

namespace {

// Times starting 100 masternodes through the RPC table and sending a single ping, each against the
// bare key and signature steps. One static LocalMasternodeBench holds the context, the wallet and
// the prepared texts, and fills the global masternode configuration when first built; Bench()
// hands its objects to the process-wide slots at each call. A benchmark must select the test
// network before it calls Bench(), as the key texts depend on the network. The masternode list and
// the mode flag are global too, so the runs that fill or set them clear them afterwards.
constexpr int ENTRIES = 100;
// The context's clock stands still at this value, which also dates the prepared announcements and
// the ping text of the floor.
constexpr int64_t NOW = 1700000000;

// Gives the same key for the same b: 31 bytes of b, then a 1. The last byte keeps the secret from
// being zero even when b is 0, but b = 0xff would lie above the curve's order and is no valid
// secret.
CSecretKey KeyOf(unsigned char b, bool fCompressed)
{
    unsigned char secret[32];
    for (unsigned char& c : secret)
        c = b;
    secret[31] = 1;
    CSecretKey key;
    if (!key.SetSecret(secret, secret + 32, fCompressed))
        std::abort();
    return key;
}

// A wallet of 100 collaterals, all paying one key, and relays that go nowhere.
class BenchContext final : public CLocalMasternodeContext
{
public:
    std::vector<CCollateralOutput> vOutputs;
    // Every collateral output pays this key. Entry 89 has the same secret bytes (89 + 1 = 0x5a),
    // and only the compression flag sets the two apart.
    CSecretKey keyCollateral = KeyOf(0x5a, true);

    bool IsCatchingUp() override { return false; }
    bool BestLocalService(CService& serviceRet) override
    {
        serviceRet = CService("10.0.0.1:20000");
        return true;
    }
    bool ConnectTo(const CService&) override { return true; }
    int64_t AdjustedNow() override { return NOW; }
    int32_t ConfirmationDepth(const CTxIn&) override { return 20; }
    bool HasWallet() override { return true; }
    bool IsWalletLocked() override { return false; }
    std::vector<CCollateralOutput> CollateralOutputs(bool) override { return vOutputs; }
    // The id is ignored: with a single key behind all outputs, the answer is right for each of
    // them.
    bool LookupKey(const CKeyID&, CSecretKey& keyRet) override
    {
        keyRet = keyCollateral;
        return true;
    }
    void LockOutput(const COutPoint&) override {}
    void UnlockOutput(const COutPoint&) override {}
    void RelayEntry(const CMasternodeAnnouncement&) override {}
    void RelayPing(const CTxIn&, const std::vector<unsigned char>&, int64_t, bool) override {}
};

class BenchServices final : public CRpcNodeServices
{
public:
    CWallet wallet;
    // The qualifier is needed, as the plain name would mean this method itself.
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    // The lock of the same wallet that MainWallet() returns, so the two must change together.
    CRecursiveMutex* MainWalletLock() override { return &wallet.cs_wallet; }
    CWallet* MainWallet() override { return &wallet; }
    std::string GetWarnings(const std::string&) override { return std::string(); }
    void RequestShutdown() override {}
};

// Kept for the life of the process by Bench(), because the global slots are given pointers to its
// members.
struct LocalMasternodeBench
{
    BenchContext context;
    BenchServices services;
    std::vector<std::string> vKeyTexts;
    std::vector<std::string> vAnnouncementTexts;

    LocalMasternodeBench()
    {
        // Made before the first GetPubKey below. Being complete before the enclosing object is,
        // these statics are also destroyed after it.
        static SigningContextHandle signing;
        static VerifyContextHandle verify;
        // Made in a run on the test network: the key texts below are read back under it.
        const CScript script =
            BuildScriptForDestination(CTxDestination(context.keyCollateral.GetPubKey().GetKeyId()));
        // start-many works on the whole configuration, so entries left by others would be started
        // and counted too.
        masternodeConfFile.Clear();
        for (int i = 0; i < ENTRIES; i++) {
            // A distinct id for each entry, 1000 to 1099. The output index 0 here has to match the
            // "0" in the configuration entry and in the announcement's input.
            const uint256 txid(static_cast<uint64_t>(1000 + i));
            context.vOutputs.push_back({txid, 0, script});
            vKeyTexts.push_back(
                CBase58Secret(KeyOf(static_cast<unsigned char>(i + 1), false)).ToString());
            const std::string strIp = "10.0.1." + std::to_string(i + 1) + ":20000";
            masternodeConfFile.AddEntry("mn" + std::to_string(i), strIp,
                                        SecretString(vKeyTexts.back().c_str()), txid.ToString(),
                                        "0");
            // Built only for its text, which the floor signs; it carries the entry's own
            // collateral, address and keys. This object itself is never signed or listed.
            CMasternodeAnnouncement a;
            a.vin = CTxIn(txid, 0);
            a.addr = CService(strIp);
            a.sigTime = NOW;
            a.pubkey = context.keyCollateral.GetPubKey();
            a.pubkey2 = KeyOf(static_cast<unsigned char>(i + 1), false).GetPubKey();
            a.nProtocolVersion = 95605;
            vAnnouncementTexts.push_back(a.SignedText());
        }
        // A wallet with a plain key, as every real one has: locking it then changes nothing.
        if (!services.wallet.AddKey(context.keyCollateral))
            std::abort();
        localMasternode.SetContext(&context);
        g_rpcNodeServices.Install(&services);
        RegisterMasternodeRpcCommands();
    }
};

// The collaterals are no coins of a chain: the list takes them as spendable while these run.
class EveryCollateralSpendable final : public CCollateralSpendTest
{
public:
    bool Spendable(const CTxIn&) override { return true; }
};
// Static, so the pointer given to Install stays valid for as long as it is in place.
EveryCollateralSpendable collateralSpendable;

// The fixture is built on the first call only, under the network selected at that moment; the
// installs are repeated every time. That also puts back the spend test, which some runs remove
// with Install(nullptr) when they end.
LocalMasternodeBench& Bench()
{
    static LocalMasternodeBench bench;
    // Again at each run: another benchmark may have installed its own since.
    localMasternode.SetContext(&bench.context);
    g_rpcNodeServices.Install(&bench.services);
    g_collateralSpendTest.Install(&collateralSpendable);
    return bench;
}

void BM_StartMany100(benchmark::State& state)
{
    // Comes before Bench() and stays in scope for the whole run.
    const benchsupport::CBenchNetwork network(NETWORK_TEST);
    Bench();
    // The size check after the loop needs an empty list to start from.
    masternodeMan.Clear();
    // The list is not cleared between rounds, so every round after the first starts entries that
    // are already listed.
    for (auto _ : state) {
        try {
            const CJsonValue result = rpcCommandTable.Execute("masternode", {"start-many"});
            benchmark::DoNotOptimize(result);
        } catch (const CRpcErrorObject& e) {
            // The same cleanup as on the normal path, since this one returns early.
            masternodeMan.Clear();
            g_collateralSpendTest.Install(nullptr);
            state.SkipWithError(e.Message().c_str());
            return;
        }
    }
    // A command that did not throw is not proof enough: all entries must be in the list. More
    // rounds do not raise the number, as they reuse the same 100 collaterals.
    if (masternodeMan.Size() != ENTRIES)
        std::abort();
    masternodeMan.Clear();
    g_collateralSpendTest.Install(nullptr);
}
BENCHMARK(BM_StartMany100)->Unit(benchmark::kMillisecond);

// The floor: per entry, the key decoded, the announcement signed with the collateral key and the
// signature checked.
void BM_StartMany100_Floor(benchmark::State& state)
{
    const benchsupport::CBenchNetwork network(NETWORK_TEST);
    LocalMasternodeBench& bench = Bench();
    for (auto _ : state) {
        for (int i = 0; i < ENTRIES; i++) {
            CSecretKey key;
            CPubKey pubkey;
            std::string strError;
            std::vector<unsigned char> vchSig;
            // SetKey's results go unused afterwards: the decoding is part of the cost, but the
            // announcement is signed with the collateral key.
            if (!veilmixSigner.SetKey(bench.vKeyTexts[i], strError, key, pubkey) ||
                !veilmixSigner.SignMessage(bench.vAnnouncementTexts[i], strError, vchSig,
                                           bench.context.keyCollateral) ||
                !veilmixSigner.VerifyMessage(bench.context.keyCollateral.GetPubKey(), vchSig,
                                             bench.vAnnouncementTexts[i], strError))
                std::abort();
            benchmark::DoNotOptimize(vchSig);
        }
    }
}
BENCHMARK(BM_StartMany100_Floor)->Unit(benchmark::kMillisecond);

void BM_LocalPing(benchmark::State& state)
{
    const benchsupport::CBenchNetwork network(NETWORK_TEST);
    Bench();
    masternodeMan.Clear();
    localMasternode.Reset();
    // Set before ManageStatus runs, and switched off again after the loop, because it is global.
    fMasternodeMode = true;
    std::string strError;
    // The key of configuration entry 0, whose secret is made from byte 1.
    if (!localMasternode.SetMasternodeKey(Bench().vKeyTexts[0], strError)) {
        std::fprintf(stderr, "BM_LocalPing: %s\n", strError.c_str());
        std::abort();
    }
    localMasternode.ManageStatus();
    // Starting up is setup and not timed; without the started state the loop would not measure a
    // ping, so the program stops with the reason.
    if (localMasternode.GetState().status != LMN_STARTED) {
        std::fprintf(stderr, "BM_LocalPing: not started (%d): %s\n",
                     localMasternode.GetState().status,
                     localMasternode.GetState().notCapableReason.c_str());
        std::abort();
    }
    for (auto _ : state) {
        if (!localMasternode.Vmeep(strError))
            std::abort();
    }
    // Undoes the setup, so that benchmarks run later do not find a started masternode.
    fMasternodeMode = false;
    localMasternode.Reset();
    masternodeMan.Clear();
    g_collateralSpendTest.Install(nullptr);
}
BENCHMARK(BM_LocalPing)->Unit(benchmark::kMicrosecond);

void BM_LocalPing_Floor(benchmark::State& state)
{
    const benchsupport::CBenchNetwork network(NETWORK_TEST);
    // The same key that BM_LocalPing decodes from the first key text.
    const CSecretKey key = KeyOf(1, false);
    const CPubKey pubkey = key.GetPubKey();
    // Uses the address and time that BenchContext reports. The text is built once, so the loop
    // holds only signing and checking.
    const std::string strText = PingSignedText(CService("10.0.0.1:20000"), NOW, false);
    std::string strError;
    std::vector<unsigned char> vchSig;
    Bench();
    for (auto _ : state) {
        if (!veilmixSigner.SignMessage(strText, strError, vchSig, key) ||
            !veilmixSigner.VerifyMessage(pubkey, vchSig, strText, strError))
            std::abort();
        benchmark::DoNotOptimize(vchSig);
    }
}
BENCHMARK(BM_LocalPing_Floor)->Unit(benchmark::kMicrosecond);

}  // namespace
