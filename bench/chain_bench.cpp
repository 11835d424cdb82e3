// Block files and the index database: appending a block and reading it back beside the bare
// stdio calls, and the batched index write of a block's records (block index record plus one
// transaction record per transaction) beside LevelDB's bare batch write of the same bytes.
#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/txdb.h"
#include "util/clientversion.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/streams.h"

#include "support/process_state.h"

#include <benchmark/benchmark.h>

#include <leveldb/cache.h>
#include <leveldb/db.h>
#include <leveldb/filter_policy.h>
#include <leveldb/write_batch.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int BENCH_BLOCK_TXS = 100;

// A scratch data directory on the test network, removed at exit.
struct BenchDataDir
{
    boost::filesystem::path path;

    BenchDataDir()
    {
        path = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("pelmora-bench-%%%%-%%%%");
        boost::filesystem::create_directories(path);
    }
    // Points the process at the folder, on the test network, with no tip; each benchmark here
    // does so while it runs (see CChainBenchScope).
    void Apply() const
    {
        const std::string strArg = "-datadir=" + path.string();
        const char* argv[] = {"pelmora-bench", strArg.c_str()};
        ParseCommandLine(2, argv);
        SelectChainParams(NETWORK_TEST);
        ClearDataDirCache();
        // No tip and not at a multiple of 500: appends flush their buffer but do not fsync.
        LOCK(cs_main);
        SetBestHeight(0);
    }
    ~BenchDataDir()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
};

BenchDataDir& DataDir()
{
    static BenchDataDir dir;
    return dir;
}

// One benchmark's run on the folder; the process as it was before, after it.
class CChainBenchScope
{
public:
    CChainBenchScope() { DataDir().Apply(); }
    CChainBenchScope(const CChainBenchScope&) = delete;
    CChainBenchScope& operator=(const CChainBenchScope&) = delete;

private:
    const benchsupport::CBenchProcessState restore;
};

CScript Filler(size_t nLength, unsigned char ch)
{
    const std::vector<unsigned char> vch(nLength, ch);
    return CScript(vch.data(), vch.data() + vch.size());
}

// A block of BENCH_BLOCK_TXS one-input, two-output transactions whose hash meets its target.
const CBlock& BenchBlock()
{
    static const CBlock block = [] {
        CBlock b;
        for (int i = 0; i < BENCH_BLOCK_TXS; i++) {
            CTransaction tx;
            tx.nTime = 1600000000;
            tx.vin.emplace_back(COutPoint(uint256(static_cast<uint64_t>(i) + 1), 0),
                                Filler(107, 0x42));
            if (i == 0)
                tx.vin[0].prevout.SetNull();
            tx.vout.emplace_back(1000 + i, Filler(25, 0x76));
            tx.vout.emplace_back(2000 + i, Filler(25, 0x76));
            b.vtx.push_back(tx);
        }
        b.nTime = 1600000000;
        b.nBits = 0x1f00ffff;
        b.hashMerkleRoot = b.ComputeMerkleTree();
        uint256 bnTarget;
        bnTarget.DecodeCompact(b.nBits);
        while (b.GetHash() > bnTarget)
            b.nNonce++;
        return b;
    }();
    return block;
}

std::vector<char> RecordBytes(const CBlock& block)
{
    CDataStream ss(SerTypeDisk, CLIENT_VERSION);
    ss.write(reinterpret_cast<const char*>(GetCurrentParams().MessageStart()), 4);
    ss << BlockSerializedSize(block) << block;
    return std::vector<char>(ss.begin(), ss.end());
}

bool Append(const CBlock& block, uint32_t& nFile, uint32_t& nBlockPos)
{
    LOCK(cs_main);
    return WriteBlockToDisk(block, nFile, nBlockPos);
}

// Starts the block files over every so many appends, outside the timing.
void TrimAppends(benchmark::State& state, int& nAppends)
{
    if (++nAppends < 2000)
        return;
    state.PauseTiming();
    RemoveBlockFiles();
    boost::filesystem::remove(DataDir().path / "testnet" / "floor.dat");
    nAppends = 0;
    state.ResumeTiming();
}

void BlockAppend(benchmark::State& state)
{
    const CChainBenchScope scope;
    const CBlock& block = BenchBlock();
    int nAppends = 0;
    for (auto _ : state) {
        uint32_t nFile = 0;
        uint32_t nBlockPos = 0;
        if (!Append(block, nFile, nBlockPos))
            state.SkipWithError("append failed");
        TrimAppends(state, nAppends);
    }
    state.SetBytesProcessed(state.iterations() * (8 + BlockSerializedSize(block)));
    RemoveBlockFiles();
}

// Floor: the same record bytes, already serialized, appended with fopen, fwrite, fflush.
void BlockAppendFloor(benchmark::State& state)
{
    const CChainBenchScope scope;
    const std::vector<char> vch = RecordBytes(BenchBlock());
    // The network's folder, which the block append makes when it runs first.
    boost::filesystem::create_directories(DataDir().path / "testnet");
    const std::string strPath = (DataDir().path / "testnet" / "floor.dat").string();
    int nAppends = 0;
    for (auto _ : state) {
        FILE* file = std::fopen(strPath.c_str(), "ab");
        if (!file)
            std::abort();
        std::fseek(file, 0, SEEK_END);
        benchmark::DoNotOptimize(std::ftell(file));
        std::fwrite(vch.data(), 1, vch.size(), file);
        std::fflush(file);
        std::fclose(file);
        TrimAppends(state, nAppends);
    }
    state.SetBytesProcessed(state.iterations() * vch.size());
    boost::filesystem::remove(strPath);
}

void BlockRead(benchmark::State& state)
{
    const CChainBenchScope scope;
    RemoveBlockFiles();
    const CBlock& block = BenchBlock();
    uint32_t nFile = 0;
    uint32_t nBlockPos = 0;
    if (!Append(block, nFile, nBlockPos))
        state.SkipWithError("append failed");
    for (auto _ : state) {
        CBlock read;
        if (!ReadBlockFromDisk(read, nFile, nBlockPos))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * BlockSerializedSize(block));
}

// Floor: open, seek and read the block's bytes, without decoding them or checking the work.
void BlockReadFloor(benchmark::State& state)
{
    const CChainBenchScope scope;
    RemoveBlockFiles();
    const CBlock& block = BenchBlock();
    uint32_t nFile = 0;
    uint32_t nBlockPos = 0;
    if (!Append(block, nFile, nBlockPos))
        state.SkipWithError("append failed");
    const std::string strPath = BlockFilePath(nFile).string();
    std::vector<char> vch(BlockSerializedSize(block));
    for (auto _ : state) {
        FILE* file = std::fopen(strPath.c_str(), "rb");
        std::fseek(file, nBlockPos, SEEK_SET);
        benchmark::DoNotOptimize(std::fread(vch.data(), 1, vch.size(), file));
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * vch.size());
}

// The records of the bench block as a block connection writes them.
struct BlockRecords
{
    CBlockIndexRecord record;
    std::vector<std::pair<uint256, CDiskTxPos>> vTxs;
};

BlockRecords MakeRecords()
{
    const CBlock& block = BenchBlock();
    BlockRecords records;
    records.record.nFile = 1;
    records.record.nBlockPos = 8;
    records.record.nHeight = 1000;
    records.record.nVersion = block.nVersion;
    records.record.hashMerkleRoot = block.hashMerkleRoot;
    records.record.nTime = block.nTime;
    records.record.nBits = block.nBits;
    records.record.nNonce = block.nNonce;
    uint32_t nTxPos = 8 + 80 + 1;
    for (const CTransaction& tx : block.vtx) {
        records.vTxs.emplace_back(tx.GetHash(), CDiskTxPos(1, 8, nTxPos));
        nTxPos += tx.SerializedSize();
    }
    return records;
}

void IndexWriteBlock(benchmark::State& state)
{
    const CChainBenchScope scope;
    const CBlock& block = BenchBlock();
    const BlockRecords records = MakeRecords();
    CTxDB txdb("cr+");
    for (auto _ : state) {
        txdb.TxnBegin();
        CBlockIndexRecord record = records.record;
        bool fOk = txdb.WriteBlockIndex(record);
        // Block connection has each txid at hand already.
        for (size_t i = 0; i < block.vtx.size(); i++)
            fOk = txdb.UpdateTxIndex(
                      records.vTxs[i].first,
                      CTxIndexRecord(records.vTxs[i].second, block.vtx[i].vout.size())) &&
                  fOk;
        if (!fOk || !txdb.TxnCommit())
            state.SkipWithError("index write failed");
    }
    state.SetItemsProcessed(state.iterations() * (1 + block.vtx.size()));
}

// Floor: LevelDB's own batch write of the same key and value bytes, serialized beforehand, on a
// database opened with the same cache and filter.
void IndexWriteBlockFloor(benchmark::State& state)
{
    const CChainBenchScope scope;
    const CBlock& block = BenchBlock();
    const BlockRecords records = MakeRecords();
    std::vector<std::pair<std::string, std::string>> vPairs;
    auto add = [&vPairs](const auto& key, const auto& value) {
        CDataStream ssKey(SerTypeDisk, CLIENT_VERSION);
        ssKey << key;
        CDataStream ssValue(SerTypeDisk, CLIENT_VERSION);
        ssValue << value;
        vPairs.emplace_back(std::string(ssKey.begin(), ssKey.end()),
                            std::string(ssValue.begin(), ssValue.end()));
    };
    CBlockIndexRecord record = records.record;
    record.blockHash = record.ComputeBlockHash();
    add(std::make_pair(std::string("blockindex"), record.blockHash), record);
    for (size_t i = 0; i < block.vtx.size(); i++)
        add(std::make_pair(std::string("tx"), records.vTxs[i].first),
            CTxIndexRecord(records.vTxs[i].second, block.vtx[i].vout.size()));

    std::unique_ptr<leveldb::Cache> pCache(leveldb::NewLRUCache(DbCacheBytesFromOption()));
    std::unique_ptr<const leveldb::FilterPolicy> pFilter(leveldb::NewBloomFilterPolicy(10));
    leveldb::Options options;
    options.block_cache = pCache.get();
    options.filter_policy = pFilter.get();
    options.create_if_missing = true;
    options.max_open_files = DB_MAX_OPEN_FILES;
    leveldb::DB* pdb = nullptr;
    const std::string strFolder = (DataDir().path / "testnet" / "floordb").string();
    if (!leveldb::DB::Open(options, strFolder, &pdb).ok()) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        leveldb::WriteBatch batch;
        for (const auto& [strKey, strValue] : vPairs)
            batch.Put(strKey, strValue);
        if (!pdb->Write(leveldb::WriteOptions(), &batch).ok())
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations() * vPairs.size());
    delete pdb;
}

}  // namespace

BENCHMARK(BlockAppend);
BENCHMARK(BlockAppendFloor);
BENCHMARK(BlockRead);
BENCHMARK(BlockReadFloor);
BENCHMARK(IndexWriteBlock);
BENCHMARK(IndexWriteBlockFloor);
