// Test support for the chain storage: a scratch data directory on the test network with an
// empty block tree and index database, a best-chain stand-in that only extends the tip, and a
// builder of cheap proof-of-work blocks.
#pragma once

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "support/command.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Moves the tip only forward, one block at a time, as the best-chain code does when a block
// extends the tip.
class ExtendOnlyBestChain : public CBlockTreeListener
{
public:
    std::vector<uint256> vUpdatedTransactions;
    bool fFailNext = false;

    bool SetBestChain(CTxDB& txdb, CBlockIndexEntry* pentryNew) override
    {
        if (fFailNext) {
            fFailNext = false;
            return false;
        }
        if (pentryNew->pprev != pentryBest)
            return false;
        if (!txdb.WriteHashBestChain(pentryNew->GetBlockHash()))
            return false;
        if (!pentryGenesis)
            pentryGenesis = pentryNew;
        if (pentryNew->pprev)
            pentryNew->pprev->pnextMain = pentryNew;
        pentryBest = pentryNew;
        nBestHeight = pentryNew->nHeight;
        hashBestChain = pentryNew->GetBlockHash();
        nTipTrust = pentryNew->nTrustSum;
        ResetBlockIndexAtHeightCache();
        return true;
    }
    void UpdatedTransaction(const uint256& hashTx) override
    {
        vUpdatedTransactions.push_back(hashTx);
    }
};

class ChainStoreTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        boost::filesystem::create_directories(home / "data");
        Parse({"-datadir=" + (home / "data").string()});
        SelectChainParams(NETWORK_TEST);
        ClearDataDirCache();
        ResetChainState();
        RegisterBlockTreeListener(&bestChain);
    }

    void TearDown() override
    {
        RegisterBlockTreeListener(nullptr);
        CloseIndex();
        ResetChainState();
        SelectChainParams(NETWORK_MAIN);
        ScratchHomeTest::TearDown();
    }

    static void ResetChainState()
    {
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        ResetBlockFileNumberForTests();
        fFastIndex = true;
    }

    // Releases the shared index database (opening it first when needed), so that another
    // reader may open the folder.
    static void CloseIndex()
    {
        CTxDB txdb("r");
        txdb.Close();
    }

    boost::filesystem::path DataDir() const { return ResolveDataDir(true); }

    // A coinbase-only block on pprev (null: no predecessor) at nTime, paying to OP_TRUE.
    static CBlock MakeBlock(const CBlockIndexEntry* pprev, uint32_t nTime, int64_t nValue = 1000)
    {
        CTransaction coinbase;
        coinbase.nTime = nTime;
        coinbase.vin.resize(1);
        coinbase.vin[0].prevout.SetNull();
        coinbase.vin[0].scriptSig << static_cast<int64_t>(pprev ? pprev->nHeight + 1 : 0)
                                  << static_cast<int64_t>(nTime);
        coinbase.vout.emplace_back(nValue, CScript() << OP_TRUE);
        CBlock block;
        block.vtx.push_back(coinbase);
        block.hashPrevBlock = pprev ? pprev->GetBlockHash() : uint256();
        block.nTime = nTime;
        block.nBits = NextTargetCompact(pprev, false);
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return block;
    }

    // Searches the nonce on a few threads until the hash meets nBits.
    static void Solve(CBlock& block)
    {
        uint256 bnTarget;
        bnTarget.DecodeCompact(block.nBits);
        constexpr unsigned int nThreads = 4;
        std::atomic<bool> fFound{false};
        std::atomic<uint32_t> nFoundNonce{0};
        std::vector<std::thread> vThreads;
        for (unsigned int t = 0; t < nThreads; t++) {
            vThreads.emplace_back([&, t] {
                CBlock header = block;
                header.vtx.clear();
                for (uint32_t nNonce = t; !fFound; nNonce += nThreads) {
                    header.nNonce = nNonce;
                    if (header.GetHash() <= bnTarget) {
                        if (!fFound.exchange(true))
                            nFoundNonce = nNonce;
                        return;
                    }
                }
            });
        }
        for (std::thread& thread : vThreads)
            thread.join();
        block.nNonce = nFoundNonce;
    }

    // Writes the block to the block files and adds it to the tree.
    static CBlockIndexEntry* Accept(const CBlock& block)
    {
        uint32_t nFile = 0;
        uint32_t nBlockPos = 0;
        EXPECT_TRUE(WriteBlockToDisk(block, nFile, nBlockPos));
        LOCK(cs_main);
        EXPECT_TRUE(AddToBlockIndex(block, nFile, nBlockPos, block.GetHash()));
        const auto it = mapBlockIndex.find(block.GetHash());
        return it == mapBlockIndex.end() ? nullptr : it->second;
    }

    // The genesis block and nBlocks solved blocks 64 to 127 seconds apart on top of it.
    std::vector<CBlock> BuildChain(int nBlocks, bool fSolve = true)
    {
        std::vector<CBlock> vBlocks;
        const CBlock& genesis = GetCurrentParams().GetGenesisBlock();
        vBlocks.push_back(genesis);
        Accept(genesis);
        uint32_t nTime = genesis.nTime;
        for (int i = 0; i < nBlocks; i++) {
            nTime += 64 + static_cast<uint32_t>((i * 37) % 64);
            CBlock block;
            {
                LOCK(cs_main);
                block = MakeBlock(pentryBest, nTime);
            }
            if (fSolve)
                Solve(block);
            vBlocks.push_back(block);
            Accept(block);
        }
        return vBlocks;
    }

    static std::string RunPython(const std::string& strArgs)
    {
        bool fOk = false;
        const std::string strOut = testtools::RunCommand("/usr/bin/python3 " + strArgs, fOk);
        EXPECT_TRUE(fOk) << "the reference needs /usr/bin/python3: " << strArgs;
        return strOut;
    }

    static std::string ReferencePath()
    {
        return std::string(PELMORA_SOURCE_DIR) + "/test/chain/chainstore_reference.py";
    }

    ExtendOnlyBestChain bestChain;
};
