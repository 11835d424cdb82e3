// The steps of start-up whose cost grows with the data directory, in process: the block index
// load with its check of the last blocks, the wallet load with its rescan check, and the reaccept
// pass after "Done loading". Measured on 2,000 blocks and a wallet of 10,000 transactions, and
// beside it, as the floor, on an empty data directory (the genesis block written and a new wallet
// made). The rest of start-up (network, RPC server, threads) does not depend on the data and is
// measured on the program itself (startup_bench.cpp). The chain uses the test network's cheap
// proof of work: the program refuses that network, and a main-network block costs about 2^24
// hashes, far too many for 2,000 blocks in a benchmark's set-up.
#include <benchmark/benchmark.h>

#include "../test/support/blocksolver.h"
#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "key/ecc.h"
#include "node/mainwallet.h"
#include "node/nodestate.h"
#include "primitives/block.h"
#include "script/standard.h"
#include "support/key_context.h"
#include "support/smoke.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "validation/bestchain.h"
#include "validation/blockload.h"
#include "validation/blockprocess.h"
#include "validation/walletregistry.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

#include <boost/filesystem.hpp>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;

// Under the suite's smoke run a chain and wallet big enough to take every step once.
int Blocks()
{
    return BenchSmokeRun() ? 150 : 2000;
}
size_t WalletTxs()
{
    return BenchSmokeRun() ? 500 : 10000;
}

// The program's command line without the program name.
void Parse(const std::vector<std::string>& vArgs)
{
    std::vector<const char*> argv{"pelmora-bench"};
    for (const std::string& str : vArgs)
        argv.push_back(str.c_str());
    ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

void UseDataDir(const fs::path& dir)
{
    Parse({"-datadir=" + dir.string(), "-printtoconsole=0"});
    ClearDataDirCache();
    SelectChainParams(NETWORK_TEST);
    ClearDataDirCache();
}

// Forgets the chain in memory and closes the stores, as at the end of a process.
void CloseEverything()
{
    if (pwalletMain) {
        {
            LOCK(cs_main);
            ShutdownStoreWalletLocator();
        }
        ShutdownDeleteMainWallet();
    }
    dbEnvMain.Flush(true);
    dbEnvMain.Close();
    {
        CTxDB txdb("r");
        txdb.Close();
    }
    ClearBlockIndexForTests();
    ResetBlockTreeStateForTests();
    ResetBlockFileNumberForTests();
}

// The wallet environment another benchmark of the run opened, closed while this one uses the
// process's own on its data directory, and opened again on its folder afterwards: the wallets
// kept by that benchmark find their files where they left them.
class CWalletEnvRestore
{
public:
    CWalletEnvRestore()
    {
        if (!dbEnvMain.IsOpen())
            return;
        pathBefore = dbEnvMain.Directory();
        dbEnvMain.Flush(true);
        dbEnvMain.Close();
    }
    ~CWalletEnvRestore()
    {
        if (dbEnvMain.IsOpen()) {
            dbEnvMain.Flush(true);
            dbEnvMain.Close();
        }
        if (!pathBefore.empty() && !dbEnvMain.Open(pathBefore))
            std::abort();
    }
    CWalletEnvRestore(const CWalletEnvRestore&) = delete;
    CWalletEnvRestore& operator=(const CWalletEnvRestore&) = delete;

private:
    fs::path pathBefore;
};

// The measured steps; false when one failed.
bool RunDataSteps(const fs::path& dir)
{
    if (!dbEnvMain.Open(dir))
        return false;
    if (!LoadBlockIndex(true))
        return false;
    std::ostringstream strErrors;
    if (!StartupLoadMainWallet("wallet.dat", strErrors) || !strErrors.str().empty())
        return false;
    pwalletMain->ReacceptWalletTransactions();
    return true;
}

void Seal(CBlock& block)
{
    block.hashMerkleRoot = block.ComputeMerkleTree();
    CDataStream ss(SerTypeHash, ProtocolVersion);
    ss << block;
    std::vector<unsigned char> vchHeader(ss.begin(), ss.end());
    const std::optional<uint32_t> nonce = testsupport::SolveHeader80(vchHeader.data());
    block.nNonce = nonce ? *nonce : 0;
}

// 2,000 blocks: coinbases up to height 100 pay the wallet one coin and keep the rest spendable
// by anyone; from height 12 on, each block chains spends of that coin, each paying the wallet a
// small amount, until the wallet holds 10,000 transactions.
struct PopulatedDir
{
    fs::path dir;
    size_t nWalletTxs = 0;
    bool fOk = false;

    PopulatedDir()
    {
        dir = fs::temp_directory_path() / fs::unique_path("pelmora-bench-data-%%%%-%%%%");
        fs::create_directories(dir);
        // Another benchmark may have left its chain or index open elsewhere.
        CloseEverything();
        UseDataDir(dir);
        if (!RunDataSteps(dir))
            return;
        const CScript scriptWallet =
            BuildScriptForDestination(CTxDestination(pwalletMain->vchDefaultKey.GetKeyId()));
        const CScript scriptAnyone = CScript() << OP_TRUE;
        COutPoint prevoutFree;
        int64_t nFree = 0;
        // The 100 paying coinbases, then the spends.
        size_t nSpendsLeft = WalletTxs() - 100;
        for (int nHeight = 1; nHeight <= Blocks(); nHeight++) {
            LOCK(cs_main);
            const CBlockIndexEntry* pprev = pentryBest;
            CBlock block;
            block.nVersion = CBlock::CURRENT_VERSION;
            block.hashPrevBlock = pprev->GetBlockHash();
            block.nTime = pprev->nTime + 64;
            block.nBits = NextTargetCompact(pprev, false);
            OverrideClockTime(block.nTime + 32);
            CTransaction coinbase;
            coinbase.nTime = block.nTime;
            coinbase.vin.resize(1);
            coinbase.vin[0].prevout.SetNull();
            coinbase.vin[0].scriptSig << static_cast<int64_t>(nHeight) << OP_0;
            const int64_t nReward = WorkRewardForHeight(nHeight);
            if (nReward > COIN) {
                coinbase.vout.emplace_back(COIN, scriptWallet);
                coinbase.vout.emplace_back(nReward - COIN, scriptAnyone);
            } else {
                coinbase.vout.emplace_back(0, scriptAnyone);
            }
            block.vtx.push_back(coinbase);
            if (nHeight == 1) {
                prevoutFree = COutPoint(coinbase.GetHash(), 1);
                nFree = nReward - COIN;
            }
            for (int i = 0; i < 5 && nHeight >= 12 && nSpendsLeft > 0; i++, nSpendsLeft--) {
                CTransaction tx;
                tx.nTime = block.nTime;
                tx.vin.resize(1);
                tx.vin[0].prevout = prevoutFree;
                nFree -= COIN / 100;
                tx.vout.emplace_back(COIN / 100, scriptWallet);
                tx.vout.emplace_back(nFree, scriptAnyone);
                prevoutFree = COutPoint(tx.GetHash(), 1);
                block.vtx.push_back(tx);
            }
            Seal(block);
            block.nDoSScore = 0;
            if (!ProcessBlock(nullptr, block) || pentryBest->GetBlockHash() != block.GetHash())
                return;
        }
        {
            LOCK(pwalletMain->cs_wallet);
            nWalletTxs = pwalletMain->mapWallet.size();
        }
        CloseEverything();
        fOk = true;
    }
    ~PopulatedDir() { fs::remove_all(dir); }
};

// One set for the whole program, shared by both benchmarks.
struct KeyContexts
{
    KeyContexts()
    {
        benchsupport::StartKeySigningContextOnce();
        verify = std::make_unique<VerifyContextHandle>();
    }
    std::unique_ptr<VerifyContextHandle> verify;
};

void EnsureKeyContexts()
{
    static KeyContexts contexts;
}

// The node's best-chain code listens to the block tree for one run, as start-up installs it,
// and what listened before listens again after: a scratch chain of another benchmark leaves its
// own listener, which only extends the tip.
class CBestChainForRun
{
public:
    CBestChainForRun() : pPrevious(g_blockTreeListener.Installed())
    {
        RegisterBestChainWithBlockTree();
    }
    ~CBestChainForRun() { g_blockTreeListener.Install(pPrevious); }
    CBestChainForRun(const CBestChainForRun&) = delete;
    CBestChainForRun& operator=(const CBestChainForRun&) = delete;

private:
    CBlockTreeListener* const pPrevious;
};

void BM_StartupDataSteps2000Blocks10000WalletTxs(benchmark::State& state)
{
    EnsureKeyContexts();
    const CBestChainForRun bestChain;
    const CWalletEnvRestore restore;
    static PopulatedDir populated;
    if (!populated.fOk) {
        state.SkipWithError("building the data directory failed");
        return;
    }
    UseDataDir(populated.dir);
    for (auto _ : state) {
        if (!RunDataSteps(populated.dir)) {
            state.SkipWithError("a start-up step failed");
            break;
        }
        state.PauseTiming();
        CloseEverything();
        state.ResumeTiming();
    }
    OverrideClockTime(0);
    SelectChainParams(NETWORK_MAIN);
    Parse({});
    ClearDataDirCache();
    state.counters["wallet_txs"] = static_cast<double>(populated.nWalletTxs);
}
BENCHMARK(BM_StartupDataSteps2000Blocks10000WalletTxs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StartupDataStepsEmptyDirFloor(benchmark::State& state)
{
    EnsureKeyContexts();
    const CBestChainForRun bestChain;
    const CWalletEnvRestore restore;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir =
            fs::temp_directory_path() / fs::unique_path("pelmora-bench-empty-%%%%-%%%%");
        fs::create_directories(dir);
        UseDataDir(dir);
        state.ResumeTiming();
        const bool fOk = RunDataSteps(dir);
        state.PauseTiming();
        CloseEverything();
        fs::remove_all(dir);
        state.ResumeTiming();
        if (!fOk) {
            state.SkipWithError("a start-up step failed");
            break;
        }
    }
    SelectChainParams(NETWORK_MAIN);
    Parse({});
    ClearDataDirCache();
}
BENCHMARK(BM_StartupDataStepsEmptyDirFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
