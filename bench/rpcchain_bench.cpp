// The chain commands' two heavy replies: getblock's description of a 1,000-transaction block with
// every transaction in full, and decoderawtransaction of a 100-input transaction, each built and
// written as reply text. Beside each the floor: reading the same bytes into the block or
// transaction and RapidJSON writing the same reply document (parsed once beforehand), the work
// no implementation of the command can avoid.
#include "chain/blockindex.h"
#include "primitives/block.h"
#include "rpc/jsontext.h"
#include "rpc/rpcblockchain.h"
#include "rpc/rpcchaincommands.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "util/clientversion.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "util/sync.h"

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A spend of nInputs inputs, each with a signature-and-key sized scriptSig, paying two key-hash
// outputs; the bytes differ by nSeed.
CTransaction MakeSpend(uint32_t nSeed, size_t nInputs)
{
    CTransaction tx;
    tx.nTime = 1700000000 + nSeed;
    for (size_t i = 0; i < nInputs; i++) {
        uint256 hash;
        for (size_t b = 0; b < 32; b++)
            hash.begin()[b] = static_cast<unsigned char>((nSeed * 131 + i * 17 + b * 7) & 0xff);
        std::vector<unsigned char> vchSig(72, static_cast<unsigned char>(0x30 + (i & 7)));
        std::vector<unsigned char> vchKey(33, static_cast<unsigned char>(0x02 + (i & 1)));
        CTxIn txin(COutPoint(hash, static_cast<uint32_t>(i)));
        txin.scriptSig << vchSig << vchKey;
        tx.vin.push_back(txin);
    }
    for (uint32_t n = 0; n < 2; n++) {
        std::vector<unsigned char> vchId(20, static_cast<unsigned char>(nSeed + n));
        CScript script;
        script << OP_DUP << OP_HASH160 << vchId << OP_EQUALVERIFY << OP_CHECKSIG;
        tx.vout.push_back(CTxOut(int64_t(nSeed + 1) * 1000 + n, script));
    }
    return tx;
}

CBlock MakeBlock(size_t nTransactions)
{
    CBlock block;
    block.nVersion = 7;
    block.nTime = 1700000000;
    block.nBits = 0x1e0fffff;
    CTransaction coinbase;
    coinbase.vin.push_back(CTxIn(COutPoint()));
    coinbase.vin[0].scriptSig << std::vector<unsigned char>{1, 2, 3};
    coinbase.vout.push_back(CTxOut(60000000, CScript() << OP_TRUE));
    block.vtx.push_back(coinbase);
    for (size_t i = 1; i < nTransactions; i++)
        block.vtx.push_back(MakeSpend(static_cast<uint32_t>(i), 1));
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

template <typename T>
std::vector<unsigned char> Bytes(const T& obj)
{
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << obj;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

// RapidJSON writing a document it read once from the given text.
std::string WriteWithRapidJson(const rapidjson::Document& doc)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void ParseOrAbort(rapidjson::Document& doc, const std::string& strText)
{
    doc.Parse(strText.c_str(), strText.size());
    if (doc.HasParseError())
        std::abort();
}

struct BlockCase
{
    CBlock block;
    CBlockIndexEntry entry;
    std::vector<unsigned char> vchBytes;

    BlockCase() : block(MakeBlock(1000))
    {
        entry.nHeight = 1;
        entry.nTime = block.nTime;
        entry.nBits = block.nBits;
        vchBytes = Bytes(block);
    }
};

const BlockCase& TheBlock()
{
    static const BlockCase blockCase;
    return blockCase;
}

std::string GetBlockReply(const BlockCase& c)
{
    LOCK(cs_main);
    return WriteJson(BlockToRpcObject(c.block, &c.entry, true));
}

std::string TheTransactionHex()
{
    static const std::string strHex = EncodeHex(Bytes(MakeSpend(7, 100)));
    return strHex;
}

// The process's cs_main for the dispatch, no wallet; installed for one benchmark's run and the
// services found before put back after it.
class CChainOnlyServices final : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    CRecursiveMutex* MainWalletLock() override { return nullptr; }
    std::string GetWarnings(const std::string&) override { return std::string(); }
    void RequestShutdown() override {}
};

class CServicesScope
{
public:
    CServicesScope() : pBefore(g_rpcNodeServices.Installed())
    {
        g_rpcNodeServices.Install(&services);
    }
    ~CServicesScope() { g_rpcNodeServices.Install(pBefore); }
    CServicesScope(const CServicesScope&) = delete;
    CServicesScope& operator=(const CServicesScope&) = delete;

private:
    CRpcNodeServices* const pBefore;
    CChainOnlyServices services;
};

void RegisterOnce()
{
    static const bool fDone = [] {
        RegisterChainRpcCommands();
        return true;
    }();
    (void)fDone;
}

}  // namespace

// getblock's reply for a 1,000-transaction block, every transaction in full.
static void GetBlockWithDetails1000(benchmark::State& state)
{
    const BlockCase& c = TheBlock();
    size_t nBytes = 0;
    for (auto _ : state) {
        const std::string str = GetBlockReply(c);
        nBytes = str.size();
        benchmark::DoNotOptimize(str.data());
    }
    state.SetBytesProcessed(state.iterations() * nBytes);
}
BENCHMARK(GetBlockWithDetails1000)->Unit(benchmark::kMillisecond);

// Floor: the block read from its bytes, and RapidJSON writing the same reply.
static void BlockReadAndRapidJsonWrite1000(benchmark::State& state)
{
    const BlockCase& c = TheBlock();
    rapidjson::Document doc;
    ParseOrAbort(doc, GetBlockReply(c));
    size_t nBytes = 0;
    for (auto _ : state) {
        CDataStream ss(c.vchBytes, SerTypeNetwork, ProtocolVersion);
        CBlock block;
        ss >> block;
        benchmark::DoNotOptimize(block.vtx.data());
        const std::string str = WriteWithRapidJson(doc);
        nBytes = str.size();
        benchmark::DoNotOptimize(str.data());
    }
    state.SetBytesProcessed(state.iterations() * nBytes);
}
BENCHMARK(BlockReadAndRapidJsonWrite1000)->Unit(benchmark::kMillisecond);

// decoderawtransaction of a 100-input transaction through the command table, reply written.
static void DecodeRawTransaction100(benchmark::State& state)
{
    const CServicesScope scope;
    RegisterOnce();
    const JsonArray params{TheTransactionHex()};
    size_t nBytes = 0;
    for (auto _ : state) {
        const std::string str = WriteJson(rpcCommandTable.Execute("decoderawtransaction", params));
        nBytes = str.size();
        benchmark::DoNotOptimize(str.data());
    }
    state.SetBytesProcessed(state.iterations() * nBytes);
}
BENCHMARK(DecodeRawTransaction100)->Unit(benchmark::kMicrosecond);

// Floor: the hex turned into bytes and read as a transaction, and RapidJSON writing the reply.
static void TransactionReadAndRapidJsonWrite100(benchmark::State& state)
{
    const CServicesScope scope;
    RegisterOnce();
    const std::string strHex = TheTransactionHex();
    rapidjson::Document doc;
    ParseOrAbort(doc, WriteJson(rpcCommandTable.Execute("decoderawtransaction", {strHex})));
    size_t nBytes = 0;
    for (auto _ : state) {
        CDataStream ss(DecodeHex(strHex), SerTypeNetwork, ProtocolVersion);
        CTransaction tx;
        ss >> tx;
        benchmark::DoNotOptimize(tx.vin.data());
        const std::string str = WriteWithRapidJson(doc);
        nBytes = str.size();
        benchmark::DoNotOptimize(str.data());
    }
    state.SetBytesProcessed(state.iterations() * nBytes);
}
BENCHMARK(TransactionReadAndRapidJsonWrite100)->Unit(benchmark::kMicrosecond);
