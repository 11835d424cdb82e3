// The mixing client's work beside its floors: checking and signing its 10 inputs of a 30-input
// joint transaction (SignFinalTransaction) beside signing the same 10 inputs bare; splitting 1,000
// coins into denominations (CreateDenominated: the plan, 42 reserved keys, the payment and its
// commit) beside creating and committing a payment of the same 41 outputs to ready scripts. The
// wallets are file-backed on a chain view in which every coin is one block deep.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../test/support/testveilmixpool.h"
#include "mixing/veilmixpool.h"
#include "net/node.h"
#include "script/sign.h"
#include "script/standard.h"
#include "support/wallet_fixture.h"
#include "util/options.h"
#include "wallet/wallet.h"

namespace {

constexpr int64_t COIN_UNITS = 100000000;
constexpr int OWN_INPUTS = 10;
// SignSetup gives the client every third position, so this has to stay three times OWN_INPUTS:
// with 32, i = 31 would read vin[10], past the client's last input.
constexpr int ALL_INPUTS = 30;

// Plays an ordinary client on a synced chain. ForEachPeer never calls its callback, so nothing
// goes out to peers through it.
class ClientBenchContext : public CVeilmixContext
{
public:
    // Borrowed from the setup that owns the wallet, and null until that setup's constructor body
    // sets it.
    CWallet* pwallet = nullptr;
    bool IsMasternode() const override { return false; }
    bool IsChainSynced() const override { return true; }
    CWallet* Wallet() const override { return pwallet; }
    void ForEachPeer(const std::function<void(CNode&)>&) override {}
};

// A wallet on a new file holding the coins, each one block deep, in one transaction.
std::unique_ptr<CWallet> WalletWith(const std::vector<int64_t>& vCoins, CScript& scriptRet,
                                    uint256* phashRet = nullptr)
{
    EnsureWalletBenchEnv();
    const std::vector<const char*> vArgs{"bench", "-keypool=100"};
    // Parsed before the wallet is made, so that the key pool size is in place when TopUpKeyPool
    // runs.
    ParseCommandLine(static_cast<int>(vArgs.size()), vArgs.data());
    auto pwallet = std::make_unique<CWallet>(FreshBenchWalletFile("mixclient-bench"));
    pwallet->SetChainView(&OneBlockDeepChain());
    bool fFirstRun = false;
    if (pwallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
        std::abort();
    scriptRet = BuildScriptForDestination(CTxDestination(pwallet->GenerateNewKey().GetKeyId()));
    CTransaction tx;
    tx.nTime = 1600000000;
    // The outpoint spent here and the block hash set below are invented; the coins' depth comes
    // from the chain view set above.
    tx.vin.emplace_back(uint256(std::string("ab")), 0, CScript() << OP_1);
    for (const int64_t nValue : vCoins)
        tx.vout.emplace_back(nValue, scriptRet);
    CWalletTx wtx(pwallet.get(), tx);
    wtx.hashBlock = uint256(std::string("cd"));
    wtx.nIndex = 0;
    if (!pwallet->AddToWallet(wtx, false) || !pwallet->TopUpKeyPool())
        std::abort();
    if (phashRet)
        *phashRet = tx.GetHash();
    return pwallet;
}

// The client's entry (10 of the wallet's coins to 10 outputs) and a joint transaction of 30
// inputs and 30 outputs holding it, the client's inputs and outputs spread among the others'.
struct SignSetup
{
    ClientBenchContext context;
    CScript scriptOwn;
    uint256 hashCoins;
    // Has to be declared after scriptOwn and hashCoins, because members are initialised in
    // declaration order and WalletWith writes to both: placed above them, it would write to
    // objects not yet constructed.
    std::unique_ptr<CWallet> wallet =
        WalletWith(std::vector<int64_t>(OWN_INPUTS, COIN_UNITS), scriptOwn, &hashCoins);
    CTestVeilmixPool pool{context};
    CTransaction txFinal;
    std::vector<unsigned int> vOwnPositions;

    SignSetup()
    {
        context.pwallet = wallet.get();
        std::vector<CTxIn> vin;
        std::vector<CTxOut> vout;
        for (uint32_t n = 0; n < OWN_INPUTS; n++) {
            CTxIn txin(hashCoins, n);
            txin.spentScriptPubKey = scriptOwn;
            vin.push_back(txin);
            // Each output pays a new key and is 1,000 units under its coin, which leaves 10,000
            // units over the whole entry as the fee.
            vout.emplace_back(
                COIN_UNITS - 1000,
                BuildScriptForDestination(CTxDestination(wallet->GenerateNewKey().GetKeyId())));
        }
        CVeilmixEntry entry;
        if (!entry.Add(vin, OWN_INPUTS * COIN_UNITS, CTransaction(), vout, 0))
            std::abort();
        {
            LOCK(pool.cs_veilmix);
            pool.entries = {entry};
        }
        for (int i = 0; i < ALL_INPUTS; i++) {
            // The client's positions are 1, 4, 7 and so on to 28, and i / 3 turns them back into 0
            // to 9: position 13 holds its input 4.
            if (i % 3 == 1) {
                vOwnPositions.push_back(static_cast<unsigned int>(i));
                txFinal.vin.push_back(vin[static_cast<size_t>(i / 3)]);
                txFinal.vout.push_back(vout[static_cast<size_t>(i / 3)]);
            } else {
                // The others' inputs share one invented hash and are told apart by the index i.
                txFinal.vin.emplace_back(uint256(std::string(64, '5')), static_cast<uint32_t>(i));
                txFinal.vout.emplace_back(
                    COIN_UNITS - 1000,
                    CScript() << OP_DUP << OP_HASH160
                              << std::vector<unsigned char>(20, static_cast<unsigned char>(i))
                              << OP_EQUALVERIFY << OP_CHECKSIG);
            }
        }
        // The joint transaction carries no spent scripts, so the signer has to get them elsewhere;
        // vin, from which the entry was filled, keeps its own.
        for (CTxIn& txin : txFinal.vin)
            txin.spentScriptPubKey = CScript();
    }
};

SignSetup& Sign()
{
    // Built on first use, before the caller's timed loop, then shared by both signing benchmarks
    // and never destroyed.
    static SignSetup* setup = new SignSetup();
    return *setup;
}

void SignFinalTransactionTenOfThirty(benchmark::State& state)
{
    SignSetup& s = Sign();
    for (auto _ : state) {
        LOCK(s.pool.cs_veilmix);
        if (!s.pool.SignFinalTransaction(s.txFinal, nullptr))
            std::abort();
    }
}

void SignTenInputsBare(benchmark::State& state)
{
    SignSetup& s = Sign();
    for (auto _ : state) {
        // Copied so that every pass starts from the same transaction; the copy is therefore part
        // of the measured time.
        CTransaction tx = s.txFinal;
        for (const unsigned int n : s.vOwnPositions) {
            // With ALL and ANYONECANPAY a signature covers its own input and all 30 outputs, but
            // not the other inputs.
            if (!SignTransactionInput(*s.wallet, s.scriptOwn, tx, n,
                                      SIGHASH_ALL | SIGHASH_ANYONECANPAY))
                std::abort();
        }
        benchmark::DoNotOptimize(tx);
    }
}

// Wallets with a confirmed collateral-sized coin and enough 1,100-coin coins for every iteration.
constexpr int SPLITS = 300;

struct SplitSetup
{
    ClientBenchContext context;
    CScript scriptOwn;
    std::unique_ptr<CWallet> wallet;
    CTestVeilmixPool pool{context};

    SplitSetup()
    {
        std::vector<int64_t> vCoins(SPLITS, 1100 * COIN_UNITS);
        vCoins.push_back(4000000);
        wallet = WalletWith(vCoins, scriptOwn);
        context.pwallet = wallet.get();
    }
};

void CreateDenominatedThousandCoins(benchmark::State& state)
{
    // A wallet of its own: each split spends coins, so sharing one with the benchmark below would
    // let either change what the other starts from.
    static SplitSetup* s = new SplitSetup();
    for (auto _ : state) {
        LOCK(s->pool.cs_veilmix);
        if (!s->pool.CreateDenominated(1000 * COIN_UNITS))
            std::abort();
    }
}

void CreateTransactionSameFortyOneOutputs(benchmark::State& state)
{
    static SplitSetup* s = new SplitSetup();
    int64_t nLeft = 0;
    std::vector<std::pair<CScript, int64_t>> vecSend;
    // Every output goes to the one script the wallet already has, so the outputs need no new keys.
    for (const int64_t nValue : PlanDenominatedSplit(1000 * COIN_UNITS, false, nLeft))
        vecSend.emplace_back(s->scriptOwn, nValue);
    // Stops the run if the plan ever changes, as the comparison holds only for the same number of
    // outputs.
    if (vecSend.size() != 41)
        std::abort();
    for (auto _ : state) {
        CReserveKey reservekey(s->wallet.get());
        CWalletTx wtx;
        int64_t nFee = 0;
        int32_t nChangePos = -1;
        std::string strError;
        // The commit runs only when the creation succeeded, since || stops at the first failure.
        if (!s->wallet->CreateTransaction(vecSend, wtx, reservekey, nFee, nChangePos, strError,
                                          nullptr, OUTPUTS_PLAIN) ||
            !s->wallet->CommitTransaction(wtx, reservekey))
            std::abort();
    }
}

}  // namespace

BENCHMARK(SignFinalTransactionTenOfThirty)->Unit(benchmark::kMillisecond);
BENCHMARK(SignTenInputsBare)->Unit(benchmark::kMillisecond);
// A fixed count, since each iteration uses up coins: left to itself, the library would repeat
// until its minimum time was reached, which could run past the 300 large coins.
BENCHMARK(CreateDenominatedThousandCoins)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CreateTransactionSameFortyOneOutputs)->Unit(benchmark::kMillisecond)->Iterations(10);
