// A main-network chain written straight into a scratch data directory, for the benchmarks that
// need coins on disk: the folder with its own block index, a listener that only ever extends the
// tip (as the best-chain code does for a block on it), the next block paying given outputs, and
// the append that writes, indexes and connects a block.
#pragma once

#include "../../test/support/chaintip.h"
#include "../../test/support/txindexwalk.h"
#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/diskpos.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "testonly/testresets.h"
#include "util/datadir.h"
#include "util/options.h"
#include "validation/inputs.h"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace benchsupport {

class CScratchTip : public CBlockTreeListener
{
public:
    bool SetBestChain(CTxDB& txdb, CBlockIndexEntry* pentryNew) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        if (!txdb.WriteHashBestChain(pentryNew->GetBlockHash()))
            return false;
        ExtendTipForTests(pentryNew);
        return true;
    }
    void UpdatedTransaction(const uint256&) override {}
};

// A fresh folder made the data directory of the main network, with an empty block tree that
// reports to the listener; removed with the object, or at exit for one never destroyed.
class CScratchChain
{
public:
    explicit CScratchChain(const std::string& strTag)
    {
        path = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("pelmora-bench-" + strTag + "-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        RemoveAtExit(path);
        const std::string strArg = "-datadir=" + path.string();
        const char* argv[] = {"pelmora-bench", strArg.c_str()};
        ParseCommandLine(2, argv);
        SelectChainParams(NETWORK_MAIN);
        ClearDataDirCache();
        {
            // Another benchmark may have opened the index elsewhere; this one keeps its own.
            // Only now: with nothing open, the handle opens an index where the data directory
            // points, which before this would be the last benchmark's folder, removed already.
            CTxDB txdb("r");
            txdb.Close();
        }
        LOCK(cs_main);
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        ResetBlockFileNumberForTests();
        pListenerBefore = g_blockTreeListener.Installed();
        g_blockTreeListener.Install(&listener);
    }
    ~CScratchChain()
    {
        // Still this chain's: put back what listened before, so nothing is left pointing here.
        if (g_blockTreeListener.Installed() == &listener)
            g_blockTreeListener.Install(pListenerBefore);
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
    CScratchChain(const CScratchChain&) = delete;
    CScratchChain& operator=(const CScratchChain&) = delete;

    // The process still points at this chain's folder on the main network: no other benchmark
    // moved it since.
    bool IsCurrent() const
    {
        return GetOptionString("-datadir", "") == path.string() &&
               GetCurrentParams().GetNetworkKind() == NETWORK_MAIN;
    }

    // The next block on the tip, its coinbase paying vPay, a minute after the tip.
    static CBlock NextBlock(const std::vector<CTxOut>& vPay) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        CBlock block;
        CTransaction coinbase;
        coinbase.nTime = pentryBest->nTime + 64;
        coinbase.vin.emplace_back(COutPoint(), CScript()
                                                   << static_cast<int64_t>(pentryBest->nHeight + 1)
                                                   << static_cast<int64_t>(coinbase.nTime));
        coinbase.vout = vPay;
        block.vtx.push_back(coinbase);
        block.hashPrevBlock = pentryBest->GetBlockHash();
        block.nTime = coinbase.nTime;
        block.nBits = NextTargetCompact(pentryBest, false);
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return block;
    }

    // Writes, adds and indexes a block, marking what its transactions spend.
    static void Append(const CBlock& block) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        uint32_t nFile = 0, nBlockPos = 0;
        if (!WriteBlockToDisk(block, nFile, nBlockPos) ||
            !AddToBlockIndex(block, nFile, nBlockPos, block.GetHash()))
            std::abort();
        if (!IndexBlockTransactionsForTests(block, nFile, nBlockPos, pentryBest))
            std::abort();
    }

private:
    // A chain that a benchmark keeps for the whole process is never destroyed: its folder goes
    // at exit (one removed with its chain already is passed over).
    static void RemoveAtExit(const boost::filesystem::path& path)
    {
        struct Folders
        {
            std::vector<boost::filesystem::path> vPaths;
            ~Folders()
            {
                for (const boost::filesystem::path& p : vPaths) {
                    boost::system::error_code ec;
                    boost::filesystem::remove_all(p, ec);
                }
            }
        };
        static Folders folders;
        folders.vPaths.push_back(path);
    }

    boost::filesystem::path path;
    CScratchTip listener;
    CBlockTreeListener* pListenerBefore = nullptr;
};

}  // namespace benchsupport
