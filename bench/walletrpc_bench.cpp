// The wallet commands over a 10,000-transaction wallet: getbalance for all accounts and for the
// whole wallet, and listtransactions "*" 1000, each beside the walk of the wallet's own amounts
// that the command wraps (GetAmounts over the same transactions, no JSON); getnewaddress beside
// one key made and checked and one record put and committed on the open file.
#include "key/ecc.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "rpc/rpcwallet.h"
#include "script/standard.h"
#include "util/options.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletchain.h"
#include "wallet/walletdb.h"

#include "support/wallet_fixture.h"
#include "support/wallet_services.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// One wallet for every benchmark here: 10,000 received payments, every tenth one spending a
// coin of the wallet into a payment and change.
struct CBenchWallet
{
    // Every transaction anchored to a block is six blocks deep; the rest are in the pool.
    CFixedDepthChain chain{6, 0, 6, 1700000000};
    std::unique_ptr<CWallet> pwallet;
    CBenchWalletServices services;

    CBenchWallet()
    {
        pwallet = OpenBenchWallet("walletrpc-bench.dat", chain);
        std::vector<CScript> vScripts;
        for (int i = 0; i < 8; i++) {
            const CPubKey pubkey = pwallet->GenerateNewKey();
            (void)pwallet->SetAddressLabel(CTxDestination(pubkey.GetKeyId()),
                                           "account " + std::to_string(i));
            vScripts.push_back(BuildScriptForDestination(CTxDestination(pubkey.GetKeyId())));
        }
        const CScript foreign = CScript() << OP_2;
        LOCK(pwallet->cs_wallet);
        uint256 hashLast;
        for (int i = 0; i < 10000; i++) {
            CTransaction tx;
            tx.nTime = 1600000000 + i;
            if (i % 10 == 9) {
                tx.vin.emplace_back(hashLast, 0, CScript() << OP_1);
                tx.vout.emplace_back(500, foreign);
                tx.vout.emplace_back(400, vScripts[i % vScripts.size()]);
            } else {
                tx.vin.emplace_back(uint256(std::string("ab")), static_cast<uint32_t>(i),
                                    CScript() << OP_1);
                tx.vout.emplace_back(1000 + i, vScripts[i % vScripts.size()]);
                tx.vout.emplace_back(5000, foreign);
            }
            CWalletTx wtx(pwallet.get(), tx);
            wtx.hashBlock = uint256(std::string("cd"));
            wtx.nIndex = 0;
            wtx.nOrderPos = i;
            wtx.nTimeReceived = static_cast<uint32_t>(tx.nTime);
            pwallet->AddToWallet(wtx, true);
            hashLast = tx.GetHash();
        }
        pwallet->nOrderPosNext = 10000;
        RegisterWalletRpcCommands();
        services.pwallet = pwallet.get();
        g_rpcNodeServices.Install(&services);
    }
};

CBenchWallet& BenchWallet()
{
    static CBenchWallet wallet;
    g_rpcNodeServices.Install(&wallet.services);
    return wallet;
}

typedef std::list<std::pair<CTxDestination, int64_t>> AmountList;

void RpcGetBalanceAllAccounts10kTxs(benchmark::State& state)
{
    BenchWallet();
    const JsonArray params{"*", 1};
    for (auto _ : state)
        benchmark::DoNotOptimize(rpcCommandTable.Execute("getbalance", params));
}

void RpcGetBalanceWallet10kTxs(benchmark::State& state)
{
    BenchWallet();
    for (auto _ : state)
        benchmark::DoNotOptimize(rpcCommandTable.Execute("getbalance", {}));
}

// The floor of getbalance "*": the same walk of GetAmounts, summed without the command.
void BareAmountsWalk10kTxs(benchmark::State& state)
{
    CWallet& wallet = *BenchWallet().pwallet;
    for (auto _ : state) {
        LOCK2(cs_main, wallet.cs_wallet);
        int64_t nSum = 0;
        for (const auto& entry : wallet.mapWallet) {
            AmountList listReceived, listSent;
            int64_t nFee = 0;
            std::string strAccount;
            entry.second.GetAmounts(listReceived, listSent, nFee, strAccount, OWNERSHIP_SPENDABLE);
            for (const auto& r : listReceived)
                nSum += r.second;
            for (const auto& s : listSent)
                nSum -= s.second;
            nSum -= nFee;
        }
        benchmark::DoNotOptimize(nSum);
    }
}

void RpcListTransactions1000(benchmark::State& state)
{
    BenchWallet();
    const JsonArray params{"*", 1000};
    for (auto _ : state)
        benchmark::DoNotOptimize(rpcCommandTable.Execute("listtransactions", params));
}

// Its floor: GetAmounts of the newest 1000 history items.
void BareNewestAmounts1000(benchmark::State& state)
{
    CWallet& wallet = *BenchWallet().pwallet;
    for (auto _ : state) {
        LOCK2(cs_main, wallet.cs_wallet);
        size_t nEntries = 0;
        for (auto it = wallet.mapOrderedTx.rbegin();
             it != wallet.mapOrderedTx.rend() && nEntries < 1000; ++it) {
            AmountList listReceived, listSent;
            int64_t nFee = 0;
            std::string strAccount;
            it->second.first->GetAmounts(listReceived, listSent, nFee, strAccount,
                                         OWNERSHIP_SPENDABLE);
            nEntries += listReceived.size() + listSent.size();
        }
        benchmark::DoNotOptimize(nEntries);
    }
}

// A labelled pool key, with the pool topped up to its size again, as on a running node.
void RpcGetNewAddress10kTxs(benchmark::State& state)
{
    CWallet& wallet = *BenchWallet().pwallet;
    // The pool's first fill is start-up's work, not a call's.
    if (!wallet.TopUpKeyPool())
        std::abort();
    const JsonArray params{"bench"};
    for (auto _ : state)
        benchmark::DoNotOptimize(rpcCommandTable.Execute("getnewaddress", params));
}

// Its floor: the key the pool's top-up makes, checked as the wallet checks it, and one record of
// that size put and committed on the same open file, without a handle of its own.
void BareKeyAndRecordCommit(benchmark::State& state)
{
    CWallet& wallet = *BenchWallet().pwallet;
    Db* pdb = nullptr;
    {
        CWalletDB walletdb(wallet.strWalletFile, "r");
        LOCK(dbEnvMain.cs_dbFiles);
        pdb = dbEnvMain.mapDbHandle[wallet.strWalletFile];
    }
    if (!pdb)
        std::abort();
    for (auto _ : state) {
        CSecretKey key;
        key.GenerateNew(true);
        const CPubKey pubkey = key.GetPubKey();
        if (!key.MatchesPubKey(pubkey))
            std::abort();
        const CPrivKey privkey = key.GetPrivKey(pubkey);
        CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ssKey << std::make_pair(std::string("barekey"), pubkey);
        CDataStream ssValue(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ssValue << privkey;
        const std::string strKey = ssKey.UnreadString();
        const std::string strValue = ssValue.UnreadString();
        Dbt datKey(const_cast<char*>(strKey.data()), strKey.size());
        Dbt datValue(const_cast<char*>(strValue.data()), strValue.size());
        DbTxn* ptxn = dbEnvMain.BeginTransaction();
        if (!ptxn || pdb->put(ptxn, &datKey, &datValue, 0) != 0 || ptxn->commit(0) != 0)
            state.SkipWithError("put failed");
    }
}

// The durable floor: the same key and one record written through a handle of its own, so with
// the one checkpoint of its close.
void BareKeyAndCheckpointedRecord(benchmark::State& state)
{
    CWallet& wallet = *BenchWallet().pwallet;
    for (auto _ : state) {
        CSecretKey key;
        key.GenerateNew(true);
        const CPubKey pubkey = key.GetPubKey();
        if (!key.MatchesPubKey(pubkey))
            std::abort();
        CWalletDB walletdb(wallet.strWalletFile, "r+");
        if (!walletdb.StorePlainKey(pubkey, key.GetPrivKey(pubkey), CKeyCreationInfo(1700000000)))
            state.SkipWithError("write failed");
    }
}

}  // namespace

BENCHMARK(RpcGetNewAddress10kTxs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareKeyAndRecordCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareKeyAndCheckpointedRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(RpcGetBalanceAllAccounts10kTxs)->Unit(benchmark::kMillisecond);
BENCHMARK(RpcGetBalanceWallet10kTxs)->Unit(benchmark::kMillisecond);
BENCHMARK(BareAmountsWalk10kTxs)->Unit(benchmark::kMillisecond);
BENCHMARK(RpcListTransactions1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BareNewestAmounts1000)->Unit(benchmark::kMillisecond);
