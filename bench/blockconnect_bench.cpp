// Connecting a block of N signed inputs with a cold and a warm signature cache, next to the N
// bare libsecp256k1 verifications on one core that a cold connect cannot avoid (targets: cold on
// one core at most 1.3x the floor; cold with the checks on a pool of 8 cores at most 0.3x); and
// importing a block file of 2,000 blocks, in blocks per second. Both run on the test network's
// cheap proof of work in a scratch data directory.
#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../test/support/blocksolver.h"
#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "key/ecc.h"
#include "key/key.h"
#include "primitives/block.h"
#include "script/sigcheck.h"
#include "script/sighash.h"
#include "script/standard.h"
#include "script/verify.h"
#include "support/process_state.h"
#include "support/smoke.h"
#include "testonly/testresets.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/time.h"
#include "validation/bestchain.h"
#include "validation/blockconnect.h"
#include "validation/blockimport.h"
#include "validation/blockload.h"
#include "validation/blockprocess.h"
#include "validation/blocksigchecks.h"

namespace {

constexpr int64_t COIN = 100000000;

// A fresh scratch data directory on the test network with the genesis block loaded.
class ScratchChain
{
    const benchsupport::CBenchDataDirBefore before;

public:
    ScratchChain()
    {
        path = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("pelmora-bench-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        const std::string strDataDir = "-datadir=" + path.string();
        const char* argv[] = {"pelmora-bench", strDataDir.c_str()};
        ParseCommandLine(2, argv);
        SelectChainParams(NETWORK_TEST);
        ClearDataDirCache();
        // Only now: with nothing open, the release opens an index where the data directory
        // points, which before this would be the last benchmark's folder, removed already.
        ReleaseIndex();
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        ResetBlockFileNumberForTests();
        ClearOrphanBlocksForTests();
        RegisterBestChainWithBlockTree();
        OverrideClockTime(GetCurrentParams().GetGenesisBlock().nTime + 64);
        if (!LoadBlockIndex(true))
            std::abort();
    }
    // Lets go of the index database another benchmark may have left open, wherever it is.
    static void ReleaseIndex()
    {
        try {
            CTxDB txdb("r");
            txdb.Close();
        } catch (const std::exception&) {
            // Nothing was open, and nothing can be opened where the data directory pointed.
        }
    }

    ~ScratchChain()
    {
        ReleaseIndex();
        g_blockTreeListener.Install(nullptr);
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        ResetBlockFileNumberForTests();
        OverrideClockTime(0);
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
        before.Restore();
    }

    boost::filesystem::path path;
};

// The test solver: the lowest nonce meeting the block's target, on every core.
void Solve(CBlock& block)
{
    if (!testsupport::SolveBlock(block))
        std::abort();
}

CSecretKey BenchKey()
{
    std::vector<unsigned char> secret(32, 0);
    secret[31] = 7;
    CSecretKey key;
    if (!key.SetSecret(secret.begin(), secret.end(), true))
        std::abort();
    return key;
}

// A solved block on the tip at 64 s after it, the coinbase paying vPay.
CBlock NextBlock(const std::vector<CTxOut>& vPay, const std::vector<CTransaction>& vtx = {})
{
    LOCK(cs_main);
    CBlock block;
    block.nVersion = CBlock::CURRENT_VERSION;
    block.hashPrevBlock = pentryBest->GetBlockHash();
    block.nTime = pentryBest->nTime + 64;
    block.nBits = NextTargetCompact(pentryBest, false);
    CTransaction coinbase;
    coinbase.nTime = block.nTime;
    coinbase.vin.resize(1);
    coinbase.vin[0].prevout.SetNull();
    coinbase.vin[0].scriptSig << static_cast<int64_t>(pentryBest->nHeight + 1) << OP_0;
    coinbase.vout = vPay;
    block.vtx.push_back(coinbase);
    block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
    block.hashMerkleRoot = block.ComputeMerkleTree();
    Solve(block);
    return block;
}

void ProcessOrDie(CBlock& block)
{
    LOCK(cs_main);
    if (!ProcessBlock(nullptr, block))
        std::abort();
    OverrideClockTime(block.nTime + 64);
}

constexpr int FAN_OUT = 20;

// A one-input spend of output n of txPrev to vout, signed; the hash and signature go out.
CTransaction SignedSpend(const CSecretKey& key, const CScript& scriptPrev,
                         const CTransaction& txPrev, int n, const std::vector<CTxOut>& vout,
                         uint256* phash, std::vector<unsigned char>* psig)
{
    CTransaction tx;
    tx.nTime = txPrev.nTime + 64;
    tx.vin.emplace_back(txPrev.GetHash(), static_cast<uint32_t>(n));
    tx.vout = vout;
    const uint256 hash = SignatureHash(scriptPrev, tx, 0, SIGHASH_ALL);
    std::vector<unsigned char> vchSig;
    if (!key.Sign(hash, vchSig))
        std::abort();
    if (phash)
        *phash = hash;
    if (psig)
        *psig = vchSig;
    vchSig.push_back(SIGHASH_ALL);
    const CPubKey pubkey = key.GetPubKey();
    tx.vin[0].scriptSig = CScript()
                          << vchSig << std::vector<unsigned char>(pubkey.begin(), pubkey.end());
    return tx;
}

// A chain that pays N key-hash outputs through small fan-out transactions, and an unconnected
// block of N one-input spends of them with its entry in the tree; the signatures and hashes
// beside it.
struct SpendingBlock
{
    ScratchChain chain;
    CBlock block;
    CBlockIndexEntry* pentry = nullptr;
    std::vector<uint256> vHashes;
    std::vector<std::vector<unsigned char>> vSigs;
    std::vector<CTransaction> vFanOut;
    CPubKey pubkey;

    explicit SpendingBlock(int nInputs)
    {
        const SigningContextHandle signing;
        const CSecretKey key = BenchKey();
        pubkey = key.GetPubKey();
        const CScript scriptPay = BuildScriptForDestination(pubkey.GetKeyId());
        // Block 1 pays one output per fan-out transaction; after maturity each fans out into
        // FAN_OUT outputs, so every spend fetches a small previous transaction.
        const int nFunding = (nInputs + FAN_OUT - 1) / FAN_OUT;
        CBlock funding =
            NextBlock(std::vector<CTxOut>(nFunding, CTxOut(FAN_OUT * COIN, scriptPay)));
        ProcessOrDie(funding);
        for (int i = 0; i < 10; i++) {
            CBlock filler = NextBlock({CTxOut(COIN, scriptPay)});
            ProcessOrDie(filler);
        }
        for (int i = 0; i < nFunding; i++) {
            CTransaction tx = SignedSpend(
                key, scriptPay, funding.vtx[0], i,
                std::vector<CTxOut>(FAN_OUT, CTxOut(COIN - 1000, scriptPay)), nullptr, nullptr);
            vFanOut.push_back(tx);
        }
        CBlock blockFanOut = NextBlock({CTxOut(COIN, scriptPay)}, vFanOut);
        ProcessOrDie(blockFanOut);

        std::vector<CTransaction> vSpends;
        for (int i = 0; i < nInputs; i++) {
            vHashes.emplace_back();
            vSigs.emplace_back();
            vSpends.push_back(SignedSpend(key, scriptPay, vFanOut[i / FAN_OUT], i % FAN_OUT,
                                          {CTxOut(COIN - 10000, scriptPay)}, &vHashes.back(),
                                          &vSigs.back()));
        }
        block = NextBlock({CTxOut(COIN, scriptPay)}, vSpends);
        // In the tree, not on the best chain: each connect starts from the same state.
        g_blockTreeListener.Install(nullptr);
        uint32_t nFile = 0;
        uint32_t nBlockPos = 0;
        LOCK(cs_main);
        if (!WriteBlockToDisk(block, nFile, nBlockPos) ||
            !AddToBlockIndex(block, nFile, nBlockPos, block.GetHash()))
            std::abort();
        pentry = mapBlockIndex.at(block.GetHash());
    }

    // Verifies every spend's signature as pool admission does, which leaves it in the cache;
    // connecting a block only reads the cache.
    void WarmCache() const
    {
        for (size_t i = 1; i < block.vtx.size(); i++) {
            if (!VerifyInputAgainstPrevTx(vFanOut[(i - 1) / FAN_OUT], block.vtx[i], 0, 0, 0))
                std::abort();
        }
    }

    // One connect inside a transaction that is dropped again.
    void ConnectOnce()
    {
        LOCK(cs_main);
        CTxDB txdb("r+");
        txdb.TxnBegin();
        if (!ConnectBlock(block, txdb, pentry))
            std::abort();
        txdb.TxnAbort();
    }
};

// The pool's size for one benchmark: 0 keeps every check on the connecting thread.
class PoolThreads
{
public:
    explicit PoolThreads(int nThreads) : nBefore(SignatureCheckThreads())
    {
        SetSignatureCheckThreads(nThreads);
    }
    ~PoolThreads() { SetSignatureCheckThreads(nBefore); }

private:
    int nBefore;
};

void BM_ConnectBlockColdCache(benchmark::State& state)
{
    const VerifyContextHandle verify;
    const PoolThreads threads(0);
    SpendingBlock spending(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ClearSignatureCacheForTests();
        state.ResumeTiming();
        spending.ConnectOnce();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The connecting thread and seven workers: eight cores.
void BM_ConnectBlockColdCachePoolOf8(benchmark::State& state)
{
    const VerifyContextHandle verify;
    const PoolThreads threads(7);
    SpendingBlock spending(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ClearSignatureCacheForTests();
        state.ResumeTiming();
        spending.ConnectOnce();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ConnectBlockWarmCache(benchmark::State& state)
{
    const VerifyContextHandle verify;
    const PoolThreads threads(0);
    SpendingBlock spending(static_cast<int>(state.range(0)));
    ClearSignatureCacheForTests();
    spending.WarmCache();
    for (auto _ : state)
        spending.ConnectOnce();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: the same N signatures verified bare, one after the other.
void BM_BareVerifications(benchmark::State& state)
{
    const VerifyContextHandle verify;
    const int nInputs = static_cast<int>(state.range(0));
    const SigningContextHandle signing;
    const CSecretKey key = BenchKey();
    const CPubKey pubkey = key.GetPubKey();
    std::vector<uint256> vHashes;
    std::vector<std::vector<unsigned char>> vSigs;
    for (int i = 0; i < nInputs; i++) {
        uint256 hash;
        *hash.begin() = static_cast<unsigned char>(i);
        *(hash.begin() + 1) = static_cast<unsigned char>(i >> 8);
        std::vector<unsigned char> vchSig;
        if (!key.Sign(hash, vchSig))
            std::abort();
        vHashes.push_back(hash);
        vSigs.push_back(vchSig);
    }
    for (auto _ : state) {
        for (int i = 0; i < nInputs; i++) {
            if (!pubkey.Verify(vHashes[i], vSigs[i]))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * nInputs);
}

BENCHMARK(BM_ConnectBlockColdCache)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectBlockColdCachePoolOf8)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConnectBlockWarmCache)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareVerifications)->Arg(500)->Unit(benchmark::kMillisecond);

// Fewer under the suite's smoke run.
int ImportBlocks()
{
    return BenchSmokeRun() ? 200 : 2000;
}

// The block file of ImportBlocks() coinbase-only blocks on the genesis block, written once per
// process.
const std::vector<unsigned char>& ImportFileBytes()
{
    static const std::vector<unsigned char> vchFile = [] {
        ScratchChain chain;
        CDataStream ss(SerTypeDisk, CLIENT_VERSION);
        const CScript scriptPay = CScript() << OP_TRUE;
        for (int i = 0; i < ImportBlocks(); i++) {
            // Past the work reward's last height a coinbase may claim nothing.
            CBlock block = NextBlock({CTxOut(i < 100 ? COIN : 0, scriptPay)});
            ProcessOrDie(block);
            CDataStream ssBlock(SerTypeDisk, CLIENT_VERSION);
            ssBlock << block;
            ss.write(reinterpret_cast<const char*>(GetCurrentParams().MessageStart()), 4);
            ss << static_cast<uint32_t>(ssBlock.size());
            const std::vector<char> vchBlock(ssBlock.begin(), ssBlock.end());
            ss.write(vchBlock.data(), vchBlock.size());
        }
        return std::vector<unsigned char>(ss.begin(), ss.end());
    }();
    return vchFile;
}

void BM_ImportBootstrap(benchmark::State& state)
{
    const std::vector<unsigned char>& vchFile = ImportFileBytes();
    for (auto _ : state) {
        state.PauseTiming();
        auto chain = std::make_unique<ScratchChain>();
        const boost::filesystem::path pathFile = chain->path / "bootstrap.dat";
        {
            FILE* file = std::fopen(pathFile.string().c_str(), "wb");
            if (!file || std::fwrite(vchFile.data(), 1, vchFile.size(), file) != vchFile.size())
                std::abort();
            std::fclose(file);
        }
        // The clock stands just after the file's last block, so none lies in the future.
        OverrideClockTime(GetCurrentParams().GetGenesisBlock().nTime + 64 * (ImportBlocks() + 1));
        FILE* file = std::fopen(pathFile.string().c_str(), "rb");
        state.ResumeTiming();
        if (!LoadExternalBlockFile(file))
            std::abort();
        state.PauseTiming();
        {
            LOCK(cs_main);
            if (nBestHeight != ImportBlocks())
                std::abort();
        }
        chain.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ImportBlocks());
    state.SetLabel("items/s are blocks/s");
}

BENCHMARK(BM_ImportBootstrap)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
