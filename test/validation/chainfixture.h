// A small chain for the validation tests: blocks whose coinbases pay the test keys, written to
// the block files, added to the block tree and indexed transaction by transaction through the
// input code itself, with the memory pool, the orphans and the other process-wide state of this
// folder emptied around each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "chain/chainstore_fixture.h"
#include "support/txindexwalk.h"
#include "testonly/testresets.h"
#include "txbuild.h"
#include "util/serialize.h"
#include "validation/inputs.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "validation/orphantx.h"
#include "validation/txadmission.h"
#include "validation/walletregistry.h"

class ValidationChainTest : public ChainStoreTest
{
protected:
    // The main network by default: its relay policy applies, and its blocks need not be solved
    // as long as only transactions are read back. fSolved picks the test network, whose cheap
    // blocks are solved so whole blocks can be read.
    explicit ValidationChainTest(bool fSolvedIn = false) : fSolved(fSolvedIn) {}

    void SetUp() override
    {
        ChainStoreTest::SetUp();
        if (!fSolved) {
            SelectChainParams(NETWORK_MAIN);
            ClearDataDirCache();
        }
        ResetPoolState();
        Accept(GetCurrentParams().GetGenesisBlock());
    }

    void TearDown() override
    {
        ResetPoolState();
        ChainStoreTest::TearDown();
    }

    static void ResetPoolState()
    {
        mempool.Clear();
        {
            LOCK(cs_main);
            orphanTxs.Clear();
        }
        ResetFreeRateLimitersForTests();
        g_mixingServices.Install(nullptr);
        DisconnectAllWallets();
        fEnableSwiftlock = true;
        nSwiftlockDepth = 10;
    }

    // A block on the tip at nTime whose coinbase pays each value to its script, with the
    // other transactions after it.
    CBlock MakeFundingBlock(uint32_t nTime, const std::vector<CTxOut>& vPay,
                            const std::vector<CTransaction>& vtx = {})
    {
        CBlock block;
        {
            LOCK(cs_main);
            block = MakeBlock(pentryBest, nTime);
        }
        block.vtx[0].vout =
            vPay.empty() ? std::vector<CTxOut>{CTxOut(1000, CScript() << OP_TRUE)} : vPay;
        block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return block;
    }

    // Writes, adds and indexes the block as connecting it would: every spend is checked and
    // marked, and the block's transactions leave the pool with their conflicts.
    CBlockIndexEntry* Connect(CBlock block)
    {
        block.hashMerkleRoot = block.ComputeMerkleTree();
        if (fSolved)
            Solve(block);
        CBlockIndexEntry* pentry = Accept(block);
        EXPECT_NE(pentry, nullptr);
        if (!pentry)
            return nullptr;
        LOCK(cs_main);
        EXPECT_TRUE(
            IndexBlockTransactionsForTests(block, pentry->nFile, pentry->nBlockPos, pentry));
        for (const CTransaction& tx : block.vtx) {
            mempool.RemoveTx(tx, false);
            mempool.RemoveConflicting(tx);
        }
        return pentry;
    }

    // Coinbase-only blocks 64 seconds apart on the tip, each paying 10 coins to key 1.
    void Extend(int nBlocks)
    {
        for (int i = 0; i < nBlocks; i++)
            Connect(MakeFundingBlock(NextBlockTime(),
                                     {CTxOut(10 * COIN, txbuild::PayToKeyHash(txbuild::Key(1)))}));
    }

    uint32_t NextBlockTime()
    {
        LOCK(cs_main);
        return pentryBest->nTime + 64;
    }

    bool fSolved;
};
