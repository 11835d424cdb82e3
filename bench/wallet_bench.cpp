// The wallet object: the nine balances over 10,000 wallet transactions with cold caches (every
// amount computed again) and warm ones, beside a bare walk that sums the same outputs; a first
// start's key pool of 1001 keys, beside making and checking the 1001 keys alone; and syncing a
// transaction with 1,000 outputs to the wallet, beside the ownership test of its outputs and one
// record write. And getinfo's wallet members and getbalance over the same 10,000 transactions,
// between changes and on the first call after one, beside a walk that asks the chain for every
// transaction as the balances did before their answers were kept.
#include "key/ecc.h"
#include "key/key.h"
#include "script/ismine.h"
#include "script/standard.h"
#include "util/options.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletchain.h"
#include "wallet/walletdb.h"

#include "support/wallet_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

CFixedDepthChain& FlatChain()
{
    return OneBlockDeepChain();
}

std::string FreshFileName()
{
    return FreshBenchWalletFile("walletobj-bench");
}

// A wallet on a new file with a handful of keys and nTx confirmed payments to them.
std::unique_ptr<CWallet> WalletWithTxs(int nTx, std::vector<CScript>& vScripts)
{
    EnsureWalletBenchEnv();
    ParseCommandLine(1, std::vector<const char*>{"bench"}.data());
    auto pwallet = std::make_unique<CWallet>(FreshFileName());
    pwallet->SetChainView(&FlatChain());
    bool fFirstRun = false;
    if (pwallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
        std::abort();
    for (int i = 0; i < 8; i++)
        vScripts.push_back(
            BuildScriptForDestination(CTxDestination(pwallet->GenerateNewKey().GetKeyId())));
    LOCK(pwallet->cs_wallet);
    for (int i = 0; i < nTx; i++) {
        CTransaction tx;
        tx.nTime = 1600000000 + i;
        tx.vin.emplace_back(uint256(std::string("ab")), static_cast<uint32_t>(i),
                            CScript() << OP_1);
        tx.vout.emplace_back(1000 + i, vScripts[i % vScripts.size()]);
        tx.vout.emplace_back(5000, CScript() << OP_2);
        CWalletTx wtx(pwallet.get(), tx);
        wtx.hashBlock = uint256(std::string("cd"));
        wtx.nIndex = 0;
        wtx.nOrderPos = i;
        // The load path: in memory only, as a loaded file would fill it.
        pwallet->AddToWallet(wtx, true);
    }
    return pwallet;
}

int64_t NineBalances(const CWallet& w)
{
    return w.GetBalance() + w.GetUnconfirmedBalance() + w.GetImmatureBalance() + w.GetStake() +
           w.GetNewlyMinted() + w.GetWatchOnlyBalance() + w.GetUnconfirmedWatchOnlyBalance() +
           w.GetWatchOnlyStake() + w.GetImmatureWatchOnlyBalance();
}

void NineBalances10kTxsCold(benchmark::State& state)
{
    std::vector<CScript> vScripts;
    auto pwallet = WalletWithTxs(10000, vScripts);
    for (auto _ : state) {
        pwallet->InvalidateCaches();
        benchmark::DoNotOptimize(NineBalances(*pwallet));
    }
}

void NineBalances10kTxsWarm(benchmark::State& state)
{
    std::vector<CScript> vScripts;
    auto pwallet = WalletWithTxs(10000, vScripts);
    benchmark::DoNotOptimize(NineBalances(*pwallet));
    for (auto _ : state)
        benchmark::DoNotOptimize(NineBalances(*pwallet));
}

// The floor of both: one walk of the same map, summing every output that pays the wallet, with
// the ownership test of each output.
void BareOwnedOutputSum10kTxs(benchmark::State& state)
{
    std::vector<CScript> vScripts;
    auto pwallet = WalletWithTxs(10000, vScripts);
    for (auto _ : state) {
        int64_t nSum = 0;
        LOCK(pwallet->cs_wallet);
        for (const auto& entry : pwallet->mapWallet) {
            for (const CTxOut& txout : entry.second.vout) {
                if (GetScriptOwnership(*pwallet, txout.scriptPubKey) != OwnershipNone)
                    nSum += txout.nValue;
            }
        }
        benchmark::DoNotOptimize(nSum);
    }
}

// What getinfo reads of the wallet.
int64_t GetInfoWalletMembers(CWallet& w)
{
    int64_t n = w.GetVersion() + w.GetBalance() + w.GetMixedBalance() + w.GetNewlyMinted() +
                w.GetStake() + w.OldestPoolKeyTime();
    LOCK(w.cs_wallet);
    return n + static_cast<int64_t>(w.setKeyPool.size());
}

void GetInfoMembers10kTxsUnchanged(benchmark::State& state)
{
    std::vector<CScript> vScripts;
    auto pwallet = WalletWithTxs(10000, vScripts);
    benchmark::DoNotOptimize(GetInfoWalletMembers(*pwallet));
    for (auto _ : state)
        benchmark::DoNotOptimize(GetInfoWalletMembers(*pwallet));
}

// The first getbalance after a change: one transaction's spent flag moves, as a send or a new
// block moves some.
void GetBalance10kTxsFirstAfterChange(benchmark::State& state)
{
    std::vector<CScript> vScripts;
    auto pwallet = WalletWithTxs(10000, vScripts);
    CWalletTx* pwtx = nullptr;
    {
        LOCK(pwallet->cs_wallet);
        pwtx = &pwallet->mapWallet.begin()->second;
    }
    bool fSpent = false;
    for (auto _ : state) {
        {
            LOCK(pwallet->cs_wallet);
            fSpent = !fSpent;
            if (fSpent)
                pwtx->MarkSpent(0);
            else
                pwtx->MarkUnspent(0);
        }
        benchmark::DoNotOptimize(pwallet->GetBalance());
    }
}

// The floor: the balance's walk as it was before the answers were kept, asking the chain for
// every transaction's finality and depth and reading each one's cached credit.
void BareChainWalkBalance10kTxs(benchmark::State& state)
{
    std::vector<CScript> vScripts;
    auto pwallet = WalletWithTxs(10000, vScripts);
    CWalletChainView& chain = pwallet->Chain();
    for (auto _ : state) {
        int64_t nTotal = 0;
        LOCK2(cs_main, pwallet->cs_wallet);
        for (const auto& entry : pwallet->mapWallet) {
            const CWalletTx& wtx = entry.second;
            if (chain.IsFinal(wtx) && chain.GetChainDepth(wtx, true) >= 1)
                nTotal += wtx.GetAvailableCredit();
        }
        benchmark::DoNotOptimize(nTotal);
    }
}

void FirstStartKeyPool1001(benchmark::State& state)
{
    EnsureWalletBenchEnv();
    ParseCommandLine(1, std::vector<const char*>{"bench"}.data());
    for (auto _ : state) {
        CWallet wallet(FreshFileName());
        wallet.SetChainView(&FlatChain());
        bool fFirstRun = false;
        if (wallet.LoadWallet(fFirstRun) != WALLET_LOAD_OK || !wallet.TopUpKeyPool())
            std::abort();
    }
}

// The floor: making and self-checking the same 1001 keys, nothing stored.
void BareKeyGeneration1001(benchmark::State& state)
{
    EnsureWalletBenchEnv();
    for (auto _ : state) {
        for (int i = 0; i < 1001; i++) {
            CSecretKey key;
            key.GenerateNew(true);
            benchmark::DoNotOptimize(key.MatchesPubKey(key.GetPubKey()));
        }
    }
}

CTransaction ThousandOutputTx(const std::vector<CScript>& vScripts, uint32_t nSeed)
{
    CTransaction tx;
    tx.nTime = 1650000000 + nSeed;
    tx.vin.emplace_back(uint256(std::string("ef")), nSeed, CScript() << OP_1);
    for (int i = 0; i < 1000; i++)
        tx.vout.emplace_back(1000 + i, vScripts[i % vScripts.size()]);
    return tx;
}

void SyncThousandOutputTx(benchmark::State& state)
{
    std::vector<CScript> vScripts;
    auto pwallet = WalletWithTxs(0, vScripts);
    uint32_t nSeed = 0;
    CBlock block;
    for (auto _ : state) {
        state.PauseTiming();
        block.vtx = {ThousandOutputTx(vScripts, ++nSeed)};
        state.ResumeTiming();
        pwallet->SyncTransaction(block.vtx[0], &block, true);
    }
}

// The floor: the ownership test of the 1,000 outputs and one "tx" record write.
void BareOwnershipAndRecordWrite(benchmark::State& state)
{
    std::vector<CScript> vScripts;
    auto pwallet = WalletWithTxs(0, vScripts);
    uint32_t nSeed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CWalletTx wtx(pwallet.get(), ThousandOutputTx(vScripts, ++nSeed));
        state.ResumeTiming();
        int n = 0;
        for (const CTxOut& txout : wtx.vout)
            n += GetScriptOwnership(*pwallet, txout.scriptPubKey) != OwnershipNone;
        benchmark::DoNotOptimize(n);
        CWalletDB walletdb(pwallet->strWalletFile, "r+");
        benchmark::DoNotOptimize(walletdb.StoreTransaction(wtx.GetHash(), wtx));
    }
}

}  // namespace

BENCHMARK(NineBalances10kTxsCold)->Unit(benchmark::kMillisecond);
BENCHMARK(NineBalances10kTxsWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BareOwnedOutputSum10kTxs)->Unit(benchmark::kMillisecond);
BENCHMARK(GetInfoMembers10kTxsUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetBalance10kTxsFirstAfterChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareChainWalkBalance10kTxs)->Unit(benchmark::kMicrosecond);
BENCHMARK(FirstStartKeyPool1001)->Unit(benchmark::kMillisecond);
BENCHMARK(BareKeyGeneration1001)->Unit(benchmark::kMillisecond);
BENCHMARK(SyncThousandOutputTx)->Unit(benchmark::kMillisecond);
BENCHMARK(BareOwnershipAndRecordWrite)->Unit(benchmark::kMillisecond);
