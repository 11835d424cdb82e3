// The wallet file: one record write through a short-lived handle (open, put, close with its
// checkpoint) beside the bare Berkeley DB put and commit of the same bytes on the same open
// database, and loading a file of 10,000 transactions and 2,000 keys beside a bare cursor walk
// over the same file.
#include "key/ecc.h"
#include "key/key.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "support/key_context.h"
#include "support/wallet_fixture.h"
#include "wallet/db.h"
#include "wallet/walletcontents.h"
#include "wallet/walletdb.h"
#include "wallet/walletload.h"
#include "wallet/wallettx.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int LOAD_TXS = 10000;
constexpr int LOAD_KEYS = 2000;

CBenchWalletDir& WalletDir()
{
    static CBenchWalletDir dir;
    return dir;
}

std::string Address(int64_t i)
{
    return "PBenchAddress" + std::to_string(i);
}

// A handle per record, as the wallet writes every change: open, put, close and checkpoint.
void WalletRecordWriteWithCheckpoint(benchmark::State& state)
{
    WalletDir();
    {
        CWalletDB db("write.dat", "cr+");
    }
    int64_t i = 0;
    for (auto _ : state) {
        CWalletDB db("write.dat", "r+");
        if (!db.StoreLabel(Address(i++ % 1000), "a label of ordinary length"))
            state.SkipWithError("write failed");
    }
}

// The floor: the library's own put and commit of the same serialized record, on the same open
// database and environment, without the handle and its checkpoint.
void BareBdbPutCommit(benchmark::State& state)
{
    WalletDir();
    {
        CWalletDB db("bare.dat", "cr+");
    }
    Db* pdb = nullptr;
    {
        LOCK(dbEnvMain.cs_dbFiles);
        pdb = dbEnvMain.mapDbHandle["bare.dat"];
    }
    int64_t i = 0;
    for (auto _ : state) {
        CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ssKey << std::make_pair(std::string("name"), Address(i++ % 1000));
        CDataStream ssValue(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ssValue << std::string("a label of ordinary length");
        const std::string strKey = ssKey.UnreadString();
        const std::string strValue = ssValue.UnreadString();
        Dbt datKey(const_cast<char*>(strKey.data()), strKey.size());
        Dbt datValue(const_cast<char*>(strValue.data()), strValue.size());
        DbTxn* ptxn = dbEnvMain.BeginTransaction();
        if (!ptxn || pdb->put(ptxn, &datKey, &datValue, 0) != 0 || ptxn->commit(0) != 0)
            state.SkipWithError("put failed");
    }
}

// 10,000 transactions with positions and 2,000 keys with creation info, written once.
const std::string& LoadFile()
{
    static const std::string strFile = [] {
        WalletDir();
        benchsupport::StartKeySigningContextOnce();
        CWalletDB db("load.dat", "cr+");
        if (!db.BeginDbTxn())
            std::abort();
        for (int i = 0; i < LOAD_KEYS; i++) {
            CSecretKey key;
            key.GenerateNew(true);
            if (!db.StorePlainKey(key.GetPubKey(), key.GetPrivKey(),
                                  CKeyCreationInfo(1600000000 + i)))
                std::abort();
        }
        for (int i = 0; i < LOAD_TXS; i++) {
            CTransaction tx;
            tx.nTime = 1600000000 + i;
            tx.vin.emplace_back(uint256(static_cast<uint64_t>(i) + 1), 0,
                                CScript() << std::vector<unsigned char>(72, 0x30));
            tx.vout.emplace_back(100000000, CScript()
                                                << OP_DUP << std::vector<unsigned char>(20, 1));
            tx.vout.emplace_back(5000000, CScript() << OP_DUP << std::vector<unsigned char>(20, 2));
            CWalletTx wtx(nullptr, tx);
            wtx.nTimeReceived = tx.nTime;
            wtx.nOrderPos = i;
            wtx.mapValue["comment"] = "payment";
            wtx.MarkSpent(1);
            if (!db.StoreTransaction(wtx.GetHash(), wtx))
                std::abort();
        }
        if (!db.StoreOrderPosNext(LOAD_TXS) || !db.CommitDbTxn())
            std::abort();
        return std::string("load.dat");
    }();
    return strFile;
}

void LoadWallet10kTxs2kKeys(benchmark::State& state)
{
    const std::string& strFile = LoadFile();
    VerifyContextHandle verify;
    for (auto _ : state) {
        CWalletFileContents wallet;
        bool fFirstRun = false;
        if (LoadWalletFile(wallet, strFile, fFirstRun) != WALLET_LOAD_OK ||
            wallet.mapWallet.size() != LOAD_TXS || wallet.mapKeys.size() != LOAD_KEYS)
            state.SkipWithError("load failed");
    }
}

// The floor: the same records read by a bare cursor walk, nothing decoded.
void BareCursorWalk12kRecords(benchmark::State& state)
{
    const std::string& strFile = LoadFile();
    for (auto _ : state) {
        CWalletDB db(strFile, "r");
        Dbc* pcursor = db.OpenCursor();
        size_t nRecords = 0;
        while (true) {
            CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
            CDataStream ssValue(DB_STREAM_TYPE, DB_STREAM_VERSION);
            if (db.ReadCursorRecord(pcursor, ssKey, ssValue) != 0)
                break;
            nRecords++;
        }
        pcursor->close();
        benchmark::DoNotOptimize(nRecords);
    }
}

}  // namespace

BENCHMARK(WalletRecordWriteWithCheckpoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareBdbPutCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadWallet10kTxs2kKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BareCursorWalk12kRecords)->Unit(benchmark::kMillisecond);
