// Spending: coin selection over 10,000 candidates, with a coin of exactly the target and with
// none (the subset search runs), beside the bare shuffle and order of the same candidates; and
// creating a transaction of 1, 50 and 500 inputs, beside signing the same inputs alone.
#include "key/ecc.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/amount.h"
#include "util/options.h"
#include "util/random.h"
#include "wallet/coinselection.h"
#include "wallet/wallet.h"
#include "wallet/walletchain.h"

#include "support/wallet_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

// Every transaction anchored to a block is 20 blocks deep; the rest are nowhere.
CFixedDepthChain& DeepChain()
{
    static CFixedDepthChain chain(20, -1, 200, 1600000000, 10);
    return chain;
}

// 10,000 candidates of 0.01 to 10 coins from others' transactions, on a wallet without a file.
struct SelectionSetup
{
    KeyContextsHandle contexts;
    CWallet wallet;
    std::vector<std::unique_ptr<CWalletTx>> vTxs;
    std::vector<CSpendableOutput> vCoins;
    SelectionSetup()
    {
        wallet.SetChainView(&DeepChain());
        std::mt19937_64 rng(42);
        const CScript script = CScript() << OP_DUP << OP_2;
        for (int i = 0; i < 10000; i++) {
            CTransaction tx;
            tx.nTime = 1600000000;
            tx.vin.emplace_back(uint256(std::string("ab")), static_cast<uint32_t>(i),
                                CScript() << OP_1);
            tx.vout.emplace_back(COIN / 100 + static_cast<int64_t>(rng() % (10 * COIN)), script);
            vTxs.push_back(std::make_unique<CWalletTx>(&wallet, tx));
            vCoins.emplace_back(vTxs.back().get(), 0, 20, true);
        }
    }
};

SelectionSetup& Selection()
{
    static SelectionSetup setup;
    return setup;
}

void SelectCoins10kExactCoin(benchmark::State& state)
{
    SelectionSetup& s = Selection();
    const int64_t nTarget = s.vCoins[5000].tx->vout[0].nValue;
    for (auto _ : state) {
        CoinSet setCoins;
        int64_t nValueRet = 0;
        LOCK2(cs_main, s.wallet.cs_wallet);
        if (!s.wallet.SelectCoins(nTarget, 1700000000, 1, 1, s.vCoins, setCoins, nValueRet))
            std::abort();
        benchmark::DoNotOptimize(nValueRet);
    }
}

// No candidate equals the target and no single coin reaches it: the subset search runs its
// 1000 rounds over all 10,000 coins.
void SelectCoins10kNoExactMatch(benchmark::State& state)
{
    SelectionSetup& s = Selection();
    const int64_t nTarget = 1234 * COIN + 56789123;
    for (auto _ : state) {
        CoinSet setCoins;
        int64_t nValueRet = 0;
        LOCK2(cs_main, s.wallet.cs_wallet);
        if (!s.wallet.SelectCoins(nTarget, 1700000000, 1, 1, s.vCoins, setCoins, nValueRet))
            std::abort();
        benchmark::DoNotOptimize(nValueRet);
    }
}

// The floor: the copy, shuffle and order every selection begins with.
void BareShuffleAndOrder10k(benchmark::State& state)
{
    SelectionSetup& s = Selection();
    for (auto _ : state) {
        std::vector<CSpendableOutput> v = s.vCoins;
        for (size_t k = 1; k < v.size(); k++)
            std::swap(v[k], v[static_cast<size_t>(GetRandIntBelow(static_cast<int>(k + 1)))]);
        std::sort(v.begin(), v.end(), DenominatedLast);
        benchmark::DoNotOptimize(v.data());
    }
}

// A wallet without a file holding one confirmed payment of nInputs outputs of 1 coin to its
// keys; the send needs every one of them.
struct CreationSetup
{
    KeyContextsHandle contexts;
    CWallet wallet;
    CCoinSelection control;
    std::vector<std::pair<CScript, int64_t>> vecSend;
    explicit CreationSetup(int nInputs)
    {
        ParseCommandLine(1, std::vector<const char*>{"bench"}.data());
        wallet.SetChainView(&DeepChain());
        std::vector<CScript> vScripts;
        for (int i = 0; i < 8; i++)
            vScripts.push_back(
                BuildScriptForDestination(CTxDestination(wallet.GenerateNewKey().GetKeyId())));
        CTransaction tx;
        tx.nTime = 1600000000;
        tx.vin.emplace_back(uint256(std::string("cd")), 0, CScript() << OP_1);
        for (int i = 0; i < nInputs; i++)
            tx.vout.emplace_back(COIN, vScripts[i % vScripts.size()]);
        CWalletTx wtx(&wallet, tx);
        wtx.hashBlock = uint256(std::string("ef"));
        wtx.nIndex = 0;
        LOCK(wallet.cs_wallet);
        (void)wallet.AddToWallet(wtx, true);
        control.destChange = CTxDestination(wallet.GenerateNewKey().GetKeyId());
        vecSend.emplace_back(CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 7)
                                       << OP_EQUALVERIFY << OP_CHECKSIG,
                             nInputs * COIN - COIN / 2);
    }
    CWalletTx Create()
    {
        CWalletTx wtx;
        CReserveKey key(&wallet);
        int64_t nFee = 0;
        int32_t nChangePos = -1;
        std::string strError;
        if (!wallet.CreateTransaction(vecSend, wtx, key, nFee, nChangePos, strError, &control))
            std::abort();
        return wtx;
    }
};

void CreateTransactionInputs(benchmark::State& state)
{
    CreationSetup setup(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.Create().vin.data());
}

// The floor: signing the same inputs of an already built transaction, once each.
void BareSigningInputs(benchmark::State& state)
{
    CreationSetup setup(static_cast<int>(state.range(0)));
    CWalletTx wtx = setup.Create();
    const CWalletTx* prev = setup.wallet.FindWalletTx(wtx.vin[0].prevout.hash);
    for (auto _ : state) {
        for (unsigned int i = 0; i < wtx.vin.size(); i++) {
            wtx.vin[i].scriptSig.clear();
            if (!SignTransactionInputFromPrevTx(setup.wallet, *prev, wtx, i))
                std::abort();
        }
        benchmark::DoNotOptimize(wtx.vin.data());
    }
}

}  // namespace

BENCHMARK(SelectCoins10kExactCoin)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectCoins10kNoExactMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BareShuffleAndOrder10k)->Unit(benchmark::kMillisecond);
BENCHMARK(CreateTransactionInputs)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSigningInputs)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
