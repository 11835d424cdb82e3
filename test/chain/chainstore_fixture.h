// Test support for the chain storage: a scratch data directory on the test network with an
// empty block tree and index database, a best-chain stand-in that only extends the tip, and a
// builder of cheap proof-of-work blocks.
#pragma once

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/kernel.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "support/chaintip.h"
#include "support/command.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <limits>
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
        LOCK(cs_main);
        if (fFailNext) {
            fFailNext = false;
            return false;
        }
        if (pentryNew->pprev != pentryBest)
            return false;
        if (!txdb.WriteHashBestChain(pentryNew->GetBlockHash()))
            return false;
        ExtendTipForTests(pentryNew);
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
        g_blockTreeListener.Install(&bestChain);
    }

    void TearDown() override
    {
        g_blockTreeListener.Install(nullptr);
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
        block.nBits = WITH_LOCK(cs_main, NextTargetCompact(pprev, false));
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return block;
    }

    // The smallest nonce whose hash meets nBits, searched on a few threads; each thread hashes
    // the first 64 header bytes once and only the last 16 per nonce. The smallest, not the first
    // found, so a test's chain has the same hashes however the threads are scheduled.
    static void Solve(CBlock& block)
    {
        uint256 bnTarget;
        bnTarget.DecodeCompact(block.nBits);
        CDataStream ss(SerTypeHash, 95605);
        ss << block;
        std::vector<unsigned char> vchHeader(ss.begin(), ss.end());
        ASSERT_EQ(vchHeader.size(), 80u);
        constexpr unsigned int nThreads = 4;
        std::atomic<uint32_t> nFoundNonce{std::numeric_limits<uint32_t>::max()};
        std::vector<std::thread> vThreads;
        for (unsigned int t = 0; t < nThreads; t++) {
            vThreads.emplace_back([&, t] {
                const EVP_MD* md = EVP_sha256();
                EVP_MD_CTX* pMid = EVP_MD_CTX_new();
                EVP_MD_CTX* pCtx = EVP_MD_CTX_new();
                EVP_DigestInit_ex(pMid, md, nullptr);
                EVP_DigestUpdate(pMid, vchHeader.data(), 64);
                unsigned char tail[16];
                std::memcpy(tail, vchHeader.data() + 64, 16);
                for (uint32_t nNonce = t; nNonce < nFoundNonce; nNonce += nThreads) {
                    for (int i = 0; i < 4; i++)
                        tail[12 + i] = static_cast<unsigned char>(nNonce >> (8 * i));
                    unsigned char hash1[32];
                    uint256 hash;
                    unsigned int nLen = 0;
                    EVP_MD_CTX_copy_ex(pCtx, pMid);
                    EVP_DigestUpdate(pCtx, tail, sizeof(tail));
                    EVP_DigestFinal_ex(pCtx, hash1, &nLen);
                    EVP_DigestInit_ex(pCtx, md, nullptr);
                    EVP_DigestUpdate(pCtx, hash1, sizeof(hash1));
                    EVP_DigestFinal_ex(pCtx, hash.begin(), &nLen);
                    if (hash <= bnTarget) {
                        uint32_t nSeen = nFoundNonce;
                        while (nNonce < nSeen &&
                               !nFoundNonce.compare_exchange_weak(nSeen, nNonce)) {
                        }
                        break;
                    }
                }
                EVP_MD_CTX_free(pCtx);
                EVP_MD_CTX_free(pMid);
            });
        }
        for (std::thread& thread : vThreads)
            thread.join();
        block.nNonce = nFoundNonce;
        ASSERT_TRUE(block.GetHash() <= bnTarget);
    }

    // Appends the block to the block files, as block acceptance does, under cs_main.
    static bool Append(const CBlock& block, uint32_t& nFile, uint32_t& nBlockPos)
    {
        LOCK(cs_main);
        return WriteBlockToDisk(block, nFile, nBlockPos);
    }

    // Writes the block to the block files and adds it to the tree.
    static CBlockIndexEntry* Accept(const CBlock& block)
    {
        LOCK(cs_main);
        uint32_t nFile = 0;
        uint32_t nBlockPos = 0;
        EXPECT_TRUE(WriteBlockToDisk(block, nFile, nBlockPos));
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

    // An entry without a block behind it, added to mapBlockIndex under hash and linked to pprev;
    // its modifiers are computed as adding a block computes them.
    static CBlockIndexEntry* AddSynthetic(CBlockIndexEntry* pprev, uint32_t nTime,
                                          bool fProofOfStake, const uint256& hash,
                                          uint32_t nBits = 0x1f00ffff, bool fModifiers = true)
    {
        LOCK(cs_main);
        CBlockIndexEntry* pentry = new CBlockIndexEntry();
        pentry->pprev = pprev;
        pentry->nHeight = pprev ? pprev->nHeight + 1 : 0;
        pentry->nTime = nTime;
        pentry->nBits = nBits;
        pentry->nFile = 1;
        pentry->nBlockPos = 8 + 1000 * static_cast<uint32_t>(pentry->nHeight);
        if (fProofOfStake) {
            pentry->nEntryFlags |= ENTRY_PROOF_OF_STAKE;
            pentry->prevoutStake = COutPoint(hash, 1);
            pentry->nStakeTime = nTime;
        }
        pentry->SetStakeEntropyBit(hash.begin()[0] & 1);
        pentry->hashProof = hash;
        if (fModifiers) {
            uint64_t nModifier = 0;
            bool fGenerated = false;
            EXPECT_TRUE(ComputeNextStakeModifier(pprev, nModifier, fGenerated));
            pentry->SetStakeModifier(nModifier, fGenerated);
            pentry->hashModifierV2 = NextStakeModifierV2(pprev, hash);
        }
        pentry->nTrustSum = (pprev ? pprev->nTrustSum : uint256()) + BlockTrustOf(pentry);
        const auto it = mapBlockIndex.emplace(hash, pentry).first;
        pentry->phashBlock = &it->first;
        if (!pprev)
            pentryGenesis = pentry;
        return pentry;
    }

    // Makes pentry the tip, linking the main chain from the genesis entry to it.
    static void MakeBest(CBlockIndexEntry* pentry)
    {
        LOCK(cs_main);
        for (CBlockIndexEntry* p = pentry; p && p->pprev; p = p->pprev)
            p->pprev->pnextMain = p;
        pentry->pnextMain = nullptr;
        pentryBest = pentry;
        SetBestHeight(pentry->nHeight);
        hashBestChain = pentry->GetBlockHash();
        nTipTrust = pentry->nTrustSum;
        ResetBlockIndexAtHeightCache();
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
