// A chain for the block tests: the test network's cheap proof of work, a scratch data directory,
// the genesis block written by the loader itself, the real best-chain code behind the block tree,
// and builders of proof-of-work and proof-of-stake blocks whose coins the test keys hold. The
// clock is held just after the tip, so the chain is never "catching up" unless a test says so.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chain/chainstore_fixture.h"
#include "chain/importing.h"
#include "script/sigcheck.h"
#include "testonly/testresets.h"
#include "txbuild.h"
#include "util/time.h"
#include "validation/bestchain.h"
#include "validation/blockcheck.h"
#include "validation/blockload.h"
#include "validation/blockpeers.h"
#include "validation/blockprocess.h"
#include "validation/masternodeservices.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "validation/orphantx.h"
#include "validation/shutdown.h"
#include "validation/txadmission.h"
#include "validation/walletregistry.h"

class BlockChainTest : public ChainStoreTest
{
protected:
    void SetUp() override
    {
        ChainStoreTest::SetUp();
        RegisterBestChainWithBlockTree();
        ResetBlockState();
        ASSERT_TRUE(LoadBlockIndex(true));
        HoldClockAtTip();
    }

    void TearDown() override
    {
        ResetBlockState();
        ChainStoreTest::TearDown();
    }

    static void ResetBlockState()
    {
        ClearOrphanBlocksForTests();
        {
            LOCK(cs_main);
            mapNodeChainState.clear();
            orphanTxs.Clear();
        }
        mempool.Clear();
        ResetFreeRateLimitersForTests();
        ResetShutdownRequestForTests();
        g_masternodeServices.Install(nullptr);
        g_mixingServices.Install(nullptr);
        g_blockPeerList.Install(nullptr);
        DisconnectAllWallets();
        fImporting = false;
        fLiteMode = false;
        OverrideClockTime(0);
    }

    static CBlockIndexEntry* Tip()
    {
        LOCK(cs_main);
        return pentryBest;
    }

    // The clock reads 64 seconds after the tip, so a new block on it is neither early nor late.
    static void HoldClockAtTip()
    {
        LOCK(cs_main);
        OverrideClockTime(pentryBest->GetBlockTime() + 64);
    }

    static CTransaction Coinbase(int nHeight, uint32_t nTime, const std::vector<CTxOut>& vout)
    {
        CTransaction coinbase;
        coinbase.nTime = nTime;
        coinbase.vin.resize(1);
        coinbase.vin[0].prevout.SetNull();
        coinbase.vin[0].scriptSig << static_cast<int64_t>(nHeight) << OP_0;
        coinbase.vout = vout;
        return coinbase;
    }

    // An unsolved proof-of-work block on pprev at nTime (0: 64 s after it) whose coinbase pays
    // vPay (default 10 coins to key 1's key), with vtx after the coinbase.
    static CBlock WorkBlock(const CBlockIndexEntry* pprev,
                            const std::vector<CTransaction>& vtx = {},
                            std::vector<CTxOut> vPay = {}, uint32_t nTime = 0)
    {
        if (vPay.empty())
            vPay.emplace_back(10 * COIN, txbuild::PayToKey(txbuild::Key(1)));
        if (nTime == 0)
            nTime = pprev->nTime + 64;
        CBlock block;
        block.nVersion = CBlock::CURRENT_VERSION;
        block.hashPrevBlock = pprev->GetBlockHash();
        block.nTime = nTime;
        {
            LOCK(cs_main);
            block.nBits = NextTargetCompact(pprev, false);
        }
        block.vtx.push_back(Coinbase(pprev->nHeight + 1, nTime, vPay));
        block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return block;
    }

    // New merkle root, then a nonce that meets the target.
    static void Seal(CBlock& block)
    {
        block.hashMerkleRoot = block.ComputeMerkleTree();
        Solve(block);
    }

    // A proof-of-stake block on pprev staking output n of txStaked (paying key's public key),
    // returning the stake plus nReward to the key, signed by it.
    static CBlock StakeBlock(const CBlockIndexEntry* pprev, const CTransaction& txStaked,
                             uint32_t n, const CSecretKey& key, int64_t nReward,
                             const std::vector<CTransaction>& vtx = {})
    {
        const uint32_t nTime = (pprev->nTime + 64 + 15) / 16 * 16;
        CBlock block;
        block.nVersion = CBlock::CURRENT_VERSION;
        block.hashPrevBlock = pprev->GetBlockHash();
        block.nTime = nTime;
        {
            LOCK(cs_main);
            block.nBits = NextTargetCompact(pprev, true);
        }
        CTxOut empty(0, CScript());
        block.vtx.push_back(Coinbase(pprev->nHeight + 1, nTime, {empty}));
        CTransaction coinstake = txbuild::Spend(
            {COutPoint(txStaked.GetHash(), n)},
            {empty, CTxOut(txStaked.vout[n].nValue + nReward, txbuild::PayToKey(key))}, nTime);
        txbuild::SignAll(coinstake, {&txStaked});
        block.vtx.push_back(coinstake);
        block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
        SignBlock(block, key);
        return block;
    }

    static void SignBlock(CBlock& block, const CSecretKey& key)
    {
        block.hashMerkleRoot = block.ComputeMerkleTree();
        block.vchBlockSig.clear();
        const bool fSigned = key.Sign(block.GetHash(), block.vchBlockSig);
        EXPECT_TRUE(fSigned);
    }

    static bool Process(CBlock& block, CBlockPeer* pfrom = nullptr)
    {
        LOCK(cs_main);
        block.nDoSScore = 0;
        return ProcessBlock(pfrom, block);
    }

    // Seals and processes a block that must become the tip; the clock follows it.
    CBlockIndexEntry* AddWorkBlock(const std::vector<CTransaction>& vtx = {},
                                   const std::vector<CTxOut>& vPay = {})
    {
        CBlock block = WorkBlock(Tip(), vtx, vPay);
        Seal(block);
        EXPECT_TRUE(Process(block));
        EXPECT_EQ(Tip()->GetBlockHash(), block.GetHash());
        HoldClockAtTip();
        return Tip();
    }

    void AddWorkBlocks(int nBlocks)
    {
        for (int i = 0; i < nBlocks; i++)
            AddWorkBlock();
    }

    static CTransaction ReadCoinbase(const CBlockIndexEntry* pentry)
    {
        CBlock block;
        EXPECT_TRUE(ReadBlockFromDisk(block, pentry));
        return block.vtx.empty() ? CTransaction() : block.vtx[0];
    }

    // The ERROR lines the log received while running f.
    template <typename F>
    static std::string Errors(F f)
    {
        const std::string strLog = txbuild::LoggedBy(f);
        std::string strErrors;
        size_t nPos = 0;
        while ((nPos = strLog.find("ERROR: ", nPos)) != std::string::npos) {
            const size_t nEnd = strLog.find('\n', nPos);
            strErrors += strLog.substr(nPos + 7, nEnd - nPos - 7) + "\n";
            nPos = nEnd;
        }
        return strErrors;
    }

    // A stand-in entry for an unprocessed block, so that more blocks can be built on it.
    struct Pending
    {
        uint256 hash;
        CBlockIndexEntry entry;
    };

    // nBlocks sealed blocks on the tip that are not processed, oldest first (vPay: what their
    // coinbases pay, the default when empty).
    std::vector<CBlock> UnprocessedChain(int nBlocks, const std::vector<CTxOut>& vPay = {})
    {
        std::vector<CBlock> vBlocks;
        const CBlockIndexEntry* pprev = Tip();
        for (int i = 0; i < nBlocks; i++) {
            CBlock block = WorkBlock(pprev, {}, vPay);
            Seal(block);
            vBlocks.push_back(block);
            auto pending = std::make_unique<Pending>();
            pending->hash = block.GetHash();
            pending->entry.phashBlock = &pending->hash;
            pending->entry.pprev = const_cast<CBlockIndexEntry*>(pprev);
            pending->entry.nHeight = pprev->nHeight + 1;
            pending->entry.nTime = block.nTime;
            pending->entry.nBits = block.nBits;
            pprev = &pending->entry;
            vPending.push_back(std::move(pending));
        }
        return vBlocks;
    }

    std::vector<std::unique_ptr<Pending>> vPending;
};

// A peer that records what block handling asked of it.
class RecordingPeer : public CBlockPeer
{
public:
    explicit RecordingPeer(int nIdIn, int nStartingHeightIn = -1)
        : nId(nIdIn), nStartingHeight(nStartingHeightIn)
    {
    }

    int GetId() const override { return nId; }
    int GetStartingHeight() const override { return nStartingHeight; }
    CBlockIndexEntry*& LastGetBlocksStart() override { return pentryLastStart; }
    uint256& LastGetBlocksStop() override { return hashLastStop; }
    void PushGetBlocks(const CBlockLocator& locator, const uint256& hashStop) override
    {
        vGetBlocks.emplace_back(locator, hashStop);
    }
    void QueueInventory(const uint256& hashBlock) override { vQueued.push_back(hashBlock); }
    void RequestLater(const uint256& hashBlock) override { vRequested.push_back(hashBlock); }

    int nId;
    int nStartingHeight;
    CBlockIndexEntry* pentryLastStart = nullptr;
    uint256 hashLastStop;
    std::vector<std::pair<CBlockLocator, uint256>> vGetBlocks;
    std::vector<uint256> vQueued;
    std::vector<uint256> vRequested;
};
