// What the wallet benchmarks stand on: a chain view without a chain, in which a transaction
// anchored to a block is a fixed number of blocks deep, and the key contexts and database
// environment of the process, on a scratch folder unless another benchmark opened one.
#pragma once

#include "key/ecc.h"
#include "util/options.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletchain.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The questions a chain without blocks answers the same way whatever its depths: no entries to
// walk or read, every block time on the main chain, the pool taking everything, no index, no
// relay.
class CChainWithoutBlocks : public CWalletChainView
{
public:
    explicit CChainWithoutBlocks(int64_t nBlockTimeIn = 1700000000) : nBlockTime(nBlockTimeIn) {}

    bool IsFinal(const CTransaction&) override { return true; }
    bool LookupBlockTime(const uint256&, int64_t& nTime, bool& fMainChain) override
    {
        nTime = nBlockTime;
        fMainChain = true;
        return true;
    }
    const CBlockIndexEntry* LookupEntry(const uint256&) override { return nullptr; }
    bool IsOnMainChain(const CBlockIndexEntry*) override { return true; }
    int64_t BestReceivedTime() override { return 0; }
    const CBlockIndexEntry* GenesisEntry() override { return nullptr; }
    const CBlockIndexEntry* BestEntry() override { return nullptr; }
    const CBlockIndexEntry* NextMainEntry(const CBlockIndexEntry*) override { return nullptr; }
    const CBlockIndexEntry* EntryAtHeight(int) override { return nullptr; }
    bool ReadBlock(const CBlockIndexEntry*, CBlock&) override { return false; }
    const CBlockIndexEntry* FirstKnownEntry(const CBlockLocator&) override { return nullptr; }
    CBlockLocator LocatorOf(const CBlockIndexEntry*) override { return CBlockLocator(); }
    bool AcceptToMemoryPool(const CAnchoredTx&) override { return true; }
    bool ReadTxSpends(const uint256&, std::vector<bool>&) override { return false; }
    bool LookupTransaction(const uint256&, CTransaction&) override { return false; }
    bool IsKnownTransaction(const uint256&) override { return false; }
    void RelayTransaction(const CTransaction&, const uint256&) override {}
    void RelayLockRequest(const CTransaction&) override {}

private:
    const int64_t nBlockTime;
};

class CFixedDepthChain final : public CChainWithoutBlocks
{
public:
    // nDepth: a transaction anchored to a block; nUnanchoredDepth: one that is not (0 in the
    // pool, -1 nowhere). Blocks are nBlockTime old on a chain nBestHeight high.
    CFixedDepthChain(int nDepthIn, int nUnanchoredDepthIn, int nBestHeightIn, int64_t nBlockTimeIn,
                     int nCoinbaseMaturityIn = 60)
        : CChainWithoutBlocks(nBlockTimeIn),
          nDepth(nDepthIn),
          nUnanchoredDepth(nUnanchoredDepthIn),
          nBestHeight(nBestHeightIn),
          nCoinbaseMaturity(nCoinbaseMaturityIn)
    {
    }

    int GetChainDepth(const CAnchoredTx& tx, bool) override
    {
        return tx.hashBlock == 0 ? nUnanchoredDepth : nDepth;
    }
    int GetDepthFromBranch(const CAnchoredTx& tx) override
    {
        return tx.hashBlock == 0 ? 0 : nDepth;
    }
    int BlocksUntilMature(const CAnchoredTx&) override { return 0; }
    // A block given anchors the transaction to it.
    int SetMerkleBranch(CAnchoredTx& tx, const CBlock* pblock) override
    {
        if (pblock) {
            tx.hashBlock = pblock->GetHash();
            tx.nIndex = 0;
        }
        return tx.hashBlock == 0 ? 0 : nDepth;
    }
    int BestHeight() override { return nBestHeight; }
    int CoinbaseMaturity() override { return nCoinbaseMaturity; }

private:
    const int nDepth;
    const int nUnanchoredDepth;
    const int nBestHeight;
    const int nCoinbaseMaturity;
};

// Every transaction anchored to a block is one block deep; the rest are in the pool.
inline CFixedDepthChain& OneBlockDeepChain()
{
    static CFixedDepthChain chain(1, 0, 1, 1700000000);
    return chain;
}

// A wallet file name no benchmark of this process used yet.
inline std::string FreshBenchWalletFile(const std::string& strPrefix)
{
    static int n = 0;
    return strPrefix + "-" + std::to_string(++n) + ".dat";
}

// The process's database environment on a scratch folder of its own, unless another benchmark
// opened one first; the folder (2-16 MB of logs and files) goes at exit.
struct CBenchWalletDir
{
    boost::filesystem::path path;

    CBenchWalletDir()
    {
        if (dbEnvMain.IsOpen())
            return;
        path = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("pelmora-walletbench-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        if (!dbEnvMain.Open(path))
            std::abort();
    }
    ~CBenchWalletDir()
    {
        if (path.empty())
            return;
        if (dbEnvMain.IsOpen() && dbEnvMain.Directory() == path)
            dbEnvMain.Close();
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
    CBenchWalletDir(const CBenchWalletDir&) = delete;
    CBenchWalletDir& operator=(const CBenchWalletDir&) = delete;
};

// The key contexts and the database environment, made once for the whole process.
inline void EnsureWalletBenchEnv()
{
    struct Env
    {
        std::unique_ptr<SigningContextHandle> signing = std::make_unique<SigningContextHandle>();
        std::unique_ptr<VerifyContextHandle> verify = std::make_unique<VerifyContextHandle>();
        CBenchWalletDir dir;
    };
    static Env env;
    (void)env;
}

// A wallet on a new file of that name reading the chain, loaded as start-up loads it, under the
// process's environment and a command line without options.
inline std::unique_ptr<CWallet> OpenBenchWallet(const std::string& strFile, CWalletChainView& chain)
{
    EnsureWalletBenchEnv();
    ParseCommandLine(1, std::vector<const char*>{"bench"}.data());
    auto pwallet = std::make_unique<CWallet>(strFile);
    pwallet->SetChainView(&chain);
    bool fFirstRun = false;
    if (pwallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
        std::abort();
    return pwallet;
}
