// Sending from a file-backed wallet: 2,000 payments in a row, each spending the last one's
// unconfirmed change, with the rate, resident memory and wallet.dat growth of the first and the
// last 500 as counters; beside it the floor, one input signed and one record written through one
// handle (one checkpoint).
#include "key/ecc.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/options.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletchain.h"
#include "wallet/walletdb.h"

#include "support/wallet_fixture.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// A wallet on a new file, funded by one confirmed coin worth nCoins.
std::unique_ptr<CWallet> FundedWallet(int64_t nCoins, std::string& strFile)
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
    CTransaction tx;
    tx.nTime = 1600000000;
    tx.vin.emplace_back(uint256(std::string("ab")), 0, CScript() << OP_1);
    tx.vout.emplace_back(
        nCoins * COIN_UNITS,
        BuildScriptForDestination(CTxDestination(pwallet->GenerateNewKey().GetKeyId())));
    CWalletTx wtx(pwallet.get(), tx);
    wtx.hashBlock = uint256(std::string("cd"));
    wtx.nIndex = 0;
    if (!pwallet->AddToWallet(wtx, false))
        std::abort();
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

double FileBytes(const std::string& strFile)
{
    dbEnvMain.CheckpointFile(strFile);
    return static_cast<double>(boost::filesystem::file_size(dbEnvMain.Directory() / strFile));
}

// The 2,000 payments in a chain: counters give the milliseconds per send, resident bytes and
// file bytes per payment of the first and of the last 500, and the last 500's rate over the
// first's.
void Sends2000InAChain(benchmark::State& state)
{
    constexpr int N = 2000, Q = 500;
    for (auto _ : state) {
        std::string strFile;
        auto pwallet = FundedWallet(100000, strFile);
        const CScript scriptTo = ForeignScript();
        SendOne(*pwallet, scriptTo);  // the pool's first top-up is not a send's cost
        std::vector<double> vSeconds(N), vResident(N + 1), vFile;
        vResident[0] = ResidentBytes();
        for (int i = 0; i < N; i++) {
            if (i == 0 || i == Q || i == N - Q)
                vFile.push_back(FileBytes(strFile));
            const auto t0 = std::chrono::steady_clock::now();
            SendOne(*pwallet, scriptTo);
            vSeconds[i] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
        state.counters["ms_per_send_first500"] = 1000.0 * dFirst / Q;
        state.counters["ms_per_send_last500"] = 1000.0 * dLast / Q;
        state.counters["ms_per_send_all"] = 1000.0 * dAll / N;
        state.counters["rate_last_over_first"] = dFirst / dLast;
        state.counters["rss_bytes_per_payment_first500"] = (vResident[Q] - vResident[0]) / Q;
        state.counters["rss_bytes_per_payment_last500"] = (vResident[N] - vResident[N - Q]) / Q;
        state.counters["file_bytes_per_payment_first500"] = (vFile[1] - vFile[0]) / Q;
        state.counters["file_bytes_per_payment_last500"] = (vFile[3] - vFile[2]) / Q;
        state.counters["rss_mb_end"] = vResident[N] / 1e6;
        state.counters["file_mb_end"] = vFile[3] / 1e6;
    }
}

// The floor of one send: its input signed, and one record written through one handle, so one
// checkpoint.
void BareSignAndOneCheckpoint(benchmark::State& state)
{
    std::string strFile;
    auto pwallet = FundedWallet(100000, strFile);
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

}  // namespace

BENCHMARK(Sends2000InAChain)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSignAndOneCheckpoint)->Unit(benchmark::kMicrosecond);
