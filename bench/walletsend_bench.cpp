// Sending from a file-backed wallet, 2,000 payments at a time (40 in the suite's smoke run): in a
// chain, each spending the last one's unconfirmed change, and in a row from 2,000 confirmed coins,
// each leaving its change unconfirmed beside the others'; the rate, resident memory and wallet.dat
// growth of the first and the last quarter, and the processor time per send, as counters. Beside
// them the floor, one input signed and one record written through one handle (one checkpoint).
#include "key/ecc.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/options.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletchain.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"

#include "support/smoke.h"
#include "support/wallet_fixture.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t COIN_UNITS = 100000000;

CFixedDepthChain& SendChain()
{
    return OneBlockDeepChain();
}

std::string FreshFileName()
{
    return FreshBenchWalletFile("walletsend-bench");
}

// A wallet on a new file, funded by nCount confirmed coins worth nCoins each. The coins are held
// as a load holds them: their records are written when a send marks them spent.
std::unique_ptr<CWallet> FundedWallet(int nCount, int64_t nCoins, std::string& strFile)
{
    EnsureWalletBenchEnv();
    const std::vector<const char*> vArgs{"bench", "-keypool=100"};
    ParseCommandLine(static_cast<int>(vArgs.size()), vArgs.data());
    strFile = FreshFileName();
    auto pwallet = std::make_unique<CWallet>(strFile);
    pwallet->SetChainView(&SendChain());
    bool fFirstRun = false;
    if (pwallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
        std::abort();
    const CScript scriptOwn =
        BuildScriptForDestination(CTxDestination(pwallet->GenerateNewKey().GetKeyId()));
    for (int i = 0; i < nCount; i++) {
        CTransaction tx;
        tx.nTime = 1600000000;
        tx.vin.emplace_back(uint256(std::string("ab")), static_cast<uint32_t>(i),
                            CScript() << OP_1);
        tx.vout.emplace_back(nCoins * COIN_UNITS, scriptOwn);
        CWalletTx wtx(pwallet.get(), tx);
        wtx.hashBlock = uint256(std::string("cd"));
        wtx.nIndex = 0;
        if (!pwallet->AddToWallet(wtx, nCount > 1))
            std::abort();
    }
    return pwallet;
}

CScript ForeignScript()
{
    CSecretKey key;
    key.GenerateNew(true);
    return BuildScriptForDestination(CTxDestination(key.GetPubKey().GetKeyId()));
}

// One payment created and committed as SendMoney does.
void SendOne(CWallet& wallet, const CScript& scriptTo)
{
    CReserveKey key(&wallet);
    CWalletTx wtx;
    int64_t nFee = 0;
    int32_t nChangePos = -1;
    std::string strError;
    if (!wallet.CreateTransaction({{scriptTo, COIN_UNITS}}, wtx, key, nFee, nChangePos, strError) ||
        !wallet.CommitTransaction(wtx, key))
        std::abort();
}

double ResidentBytes()
{
    long nPages = 0, nResident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f || std::fscanf(f, "%ld %ld", &nPages, &nResident) != 2)
        std::abort();
    std::fclose(f);
    return static_cast<double>(nResident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The calling thread's processor time: the sends' cost without the machine's other load.
double ThreadCpuSeconds()
{
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        std::abort();
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double FileBytes(const std::string& strFile)
{
    dbEnvMain.CheckpointFile(strFile);
    return static_cast<double>(boost::filesystem::file_size(dbEnvMain.Directory() / strFile));
}

// N payments from the wallet: counters give the milliseconds per send, resident bytes and file
// bytes per payment of the first and of the last quarter, and the last quarter's rate over the
// first's.
void SendMany(benchmark::State& state, CWallet& wallet, const std::string& strFile)
{
    const int N = BenchSmokeRun() ? 40 : 2000, Q = N / 4;
    const CScript scriptTo = ForeignScript();
    SendOne(wallet, scriptTo);  // the pool's first top-up is not a send's cost
    std::vector<double> vSeconds(N), vResident(N + 1), vFile;
    vResident[0] = ResidentBytes();
    double dCpu = 0;
    for (int i = 0; i < N; i++) {
        if (i == 0 || i == Q || i == N - Q)
            vFile.push_back(FileBytes(strFile));
        const double dCpu0 = ThreadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        SendOne(wallet, scriptTo);
        vSeconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        dCpu += ThreadCpuSeconds() - dCpu0;
        vResident[i + 1] = ResidentBytes();
    }
    vFile.push_back(FileBytes(strFile));
    double dFirst = 0, dLast = 0, dAll = 0;
    for (int i = 0; i < N; i++) {
        dAll += vSeconds[i];
        if (i < Q)
            dFirst += vSeconds[i];
        if (i >= N - Q)
            dLast += vSeconds[i];
    }
    state.counters["ms_per_send_first_quarter"] = 1000.0 * dFirst / Q;
    state.counters["ms_per_send_last_quarter"] = 1000.0 * dLast / Q;
    state.counters["ms_per_send_all"] = 1000.0 * dAll / N;
    state.counters["cpu_ms_per_send_all"] = 1000.0 * dCpu / N;
    state.counters["rate_last_over_first"] = dFirst / dLast;
    state.counters["rss_bytes_per_payment_first_quarter"] = (vResident[Q] - vResident[0]) / Q;
    state.counters["rss_bytes_per_payment_last_quarter"] = (vResident[N] - vResident[N - Q]) / Q;
    state.counters["file_bytes_per_payment_first_quarter"] = (vFile[1] - vFile[0]) / Q;
    state.counters["file_bytes_per_payment_last_quarter"] = (vFile[3] - vFile[2]) / Q;
    state.counters["rss_mb_end"] = vResident[N] / 1e6;
    state.counters["file_mb_end"] = vFile[3] / 1e6;
}

// Each payment spends the last one's unconfirmed change.
void Sends2000InAChain(benchmark::State& state)
{
    for (auto _ : state) {
        std::string strFile;
        auto pwallet = FundedWallet(1, 100000, strFile);
        SendMany(state, *pwallet, strFile);
    }
}

// Each payment spends one of 2,000 confirmed coins of 2, the unconfirmed change of every earlier
// one (a little under 1) too small for it.
void Sends2000InARow(benchmark::State& state)
{
    for (auto _ : state) {
        std::string strFile;
        auto pwallet = FundedWallet(BenchSmokeRun() ? 50 : 2010, 2, strFile);
        SendMany(state, *pwallet, strFile);
    }
}

// The floor of one send: its input signed, and one record written through one handle, so one
// checkpoint.
void BareSignAndOneCheckpoint(benchmark::State& state)
{
    std::string strFile;
    auto pwallet = FundedWallet(1, 100000, strFile);
    const CScript scriptTo = ForeignScript();
    const CWalletTx* pfund = nullptr;
    {
        LOCK(pwallet->cs_wallet);
        pfund = &pwallet->mapWallet.begin()->second;
    }
    uint32_t n = 0;
    for (auto _ : state) {
        CWalletTx wtx(pwallet.get(), CTransaction());
        wtx.vin.emplace_back(pfund->GetHash(), 0);
        wtx.vout.emplace_back(COIN_UNITS, scriptTo);
        wtx.vout.emplace_back(COIN_UNITS + ++n, scriptTo);
        if (!SignTransactionInputFromPrevTx(*pwallet, *pfund, wtx, 0, SIGHASH_ALL))
            std::abort();
        CWalletDB walletdb(strFile, "r+");
        if (!walletdb.StoreTransaction(wtx.GetHash(), wtx))
            std::abort();
    }
}

// One send's processor time in a wallet of range(0) transactions, each a confirmed coin of 2:
// with range(1) 0 all of them unspent, with 1 all but the last 20 spent already, so that the
// wallet's size and the number of coins a send may take are seen apart. The balance check of
// SendToDestination comes first, as for sendtoaddress.
void SendCpuAtWalletTxs(benchmark::State& state)
{
    const int nTxs = static_cast<int>(state.range(0));
    std::string strFile;
    auto pwallet = FundedWallet(nTxs, 2, strFile);
    if (state.range(1) != 0) {
        LOCK2(cs_main, pwallet->cs_wallet);
        int n = 0;
        for (auto& item : pwallet->mapWallet) {
            if (n++ < nTxs - 20)
                item.second.MarkSpent(0);
        }
    }
    const CScript scriptTo = ForeignScript();
    SendOne(*pwallet, scriptTo);  // the pool's first top-up is not a send's cost
    // Nor is the first walk of the kept balance, which the sends after it keep up to date.
    if (COIN_UNITS + nPayTxFee > pwallet->GetBalance())
        std::abort();
    for (auto _ : state) {
        const double dCpu0 = ThreadCpuSeconds();
        if (COIN_UNITS + nPayTxFee > pwallet->GetBalance())
            std::abort();
        SendOne(*pwallet, scriptTo);
        state.SetIterationTime(ThreadCpuSeconds() - dCpu0);
    }
}

}  // namespace

BENCHMARK(SendCpuAtWalletTxs)
    ->ArgNames({"txs", "spent"})
    ->Args({10, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Sends2000InAChain)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Sends2000InARow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSignAndOneCheckpoint)->Unit(benchmark::kMicrosecond);
