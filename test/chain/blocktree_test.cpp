// The block tree: a chain of several hundred cheap proof-of-work blocks entering it, the
// records that reload it, locators, height lookups, trust, the initial-download test, a failed
// index commit and the tree print.
#include "chain/blocktree.h"
#include "chain/blockfile.h"
#include "chain/kernel.h"
#include "chain/txdb.h"
#include "chainstore_fixture.h"
#include "support/failing_leveldb_env.h"
#include "testonly/testresets.h"
#include "util/amount.h"
#include "util/strencodings.h"
#include "util/time.h"

#include <gtest/gtest.h>

#include <leveldb/env.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& str)
{
    std::vector<std::string> vLines;
    std::istringstream in(str);
    for (std::string strLine; std::getline(in, strLine);)
        vLines.push_back(strLine);
    return vLines;
}

// The value after "name " in a line of the reference's dump.
std::string Field(const std::string& strLine, const std::string& strName)
{
    // The spaces on both sides keep "mod" from matching "mod2". They also mean that a name at the
    // very start of the line is not found.
    const size_t nPos = strLine.find(" " + strName + " ");
    if (nPos == std::string::npos)
        return "";
    const size_t nStart = nPos + strName.size() + 2;
    // For the last field of a line the inner find returns npos, and substr cuts the huge count
    // that results at the end of the line.
    return strLine.substr(nStart, strLine.find(' ', nStart) - nStart);
}

}  // namespace

// Adds only a suite name to ChainStoreTest, so each test starts on the test network with an empty
// tree and bestChain installed as the listener.
class BlockTreeTest : public ChainStoreTest
{
};

TEST_F(BlockTreeTest, SeveralHundredBlocksEnterTheTreeAndReload)
{
    constexpr int nBlocks = 300;
    const std::vector<CBlock> vBlocks = BuildChain(nBlocks);
    // Taken after BuildChain, which takes cs_main itself in short steps and searches for nonces
    // without holding it.
    LOCK(cs_main);
    ASSERT_EQ(mapBlockIndex.size(), static_cast<size_t>(nBlocks + 1));
    ASSERT_EQ(nBestHeight, nBlocks);
    EXPECT_EQ(hashBestChain, vBlocks.back().GetHash());
    EXPECT_EQ(pentryGenesis->GetBlockHash(), uint256(EXPECTED_GENESIS_HASH));

    // Links, heights, trust and the proof hash of every entry.
    uint256 nTrust;
    int nGenerated = 0;
    for (int nHeight = 0; nHeight <= nBlocks; nHeight++) {
        const CBlockIndexEntry* pentry = mapBlockIndex.at(vBlocks[nHeight].GetHash());
        EXPECT_EQ(pentry->nHeight, nHeight);
        EXPECT_EQ(pentry->pprev,
                  nHeight ? mapBlockIndex.at(vBlocks[nHeight - 1].GetHash()) : nullptr);
        // The tip is the one entry without a successor, yet the next check wants it on the main
        // chain too, so a null pnextMain alone does not mean a side branch.
        EXPECT_EQ(pentry->pnextMain != nullptr, nHeight < nBlocks);
        EXPECT_TRUE(pentry->IsOnMainChain());
        EXPECT_FALSE(pentry->IsProofOfStake());
        // Accept hands the block's own hash to AddToBlockIndex as the proof hash, so for these
        // proof-of-work blocks the two are equal.
        EXPECT_EQ(pentry->hashProof, vBlocks[nHeight].GetHash());
        EXPECT_EQ(pentry->GetStakeEntropyBit(), vBlocks[nHeight].GetHash().begin()[0] & 1u);
        nTrust += BlockTrustOf(pentry);
        EXPECT_EQ(pentry->nTrustSum, nTrust);
        EXPECT_EQ(BlockIndexAtHeight(nHeight), pentry);
        nGenerated += pentry->GeneratedStakeModifier() ? 1 : 0;
        // At the limit the spacing keeps every proof-of-work target there.
        EXPECT_EQ(pentry->nBits, nHeight ? 0x1f00ffffu : 0x1e00ffffu);
    }
    EXPECT_EQ(nTipTrust, nTrust);
    // One generation per 7,200-second slot the chain's times reach, and the genesis one.
    const int64_t nSlots = vBlocks[nBlocks - 1].nTime / 7200 - vBlocks[0].nTime / 7200;
    EXPECT_EQ(nGenerated, nSlots + 1);
    // Guards the test itself: 300 blocks span about 28,500 seconds, enough to cross at least three
    // slot boundaries. A much shorter chain could meet the equality above with the genesis
    // generation alone.
    EXPECT_GE(nGenerated, 3);

    // The wallets hear of each new best block with the previous best block's coinbase.
    ASSERT_EQ(bestChain.vUpdatedTransactions.size(), static_cast<size_t>(nBlocks + 1));
    // When the genesis block arrives there is no previous best block, so the reported hash is
    // null.
    EXPECT_EQ(bestChain.vUpdatedTransactions[0], uint256());
    for (int i = 1; i <= nBlocks; i++)
        EXPECT_EQ(bestChain.vUpdatedTransactions[i], vBlocks[i - 1].vtx[0].GetHash());

    // Version-2 modifiers against an independent chain computation at a few heights.
    for (const int nHeight : {1, 2, 150, nBlocks}) {
        const CBlockIndexEntry* pentry = mapBlockIndex.at(vBlocks[nHeight].GetHash());
        const std::string strExpected =
            RunPython(ReferencePath() + " modv2 " + vBlocks[nHeight].GetHash().ToString() + " " +
                      pentry->pprev->hashModifierV2.ToString());
        EXPECT_EQ(pentry->hashModifierV2.ToString() + "\n", strExpected) << nHeight;
    }
    EXPECT_EQ(pentryGenesis->hashModifierV2, uint256());

    // Reloaded from the database by our own reader...
    {
        CTxDB txdb("r");
        std::map<uint256, CBlockIndexRecord> mapRecords;
        ASSERT_TRUE(txdb.ForEachBlockIndexRecord(
            [&mapRecords](const uint256& hash, const CBlockIndexRecord& record) {
                // Records are copied out first and compared afterwards. Returning true keeps the
                // walk going; had it stopped early, the size check below would fail.
                mapRecords.emplace(hash, record);
                return true;
            }));
        ASSERT_EQ(mapRecords.size(), mapBlockIndex.size());
        for (const auto& [hash, record] : mapRecords) {
            const CBlockIndexEntry* pentry = mapBlockIndex.at(hash);
            EXPECT_EQ(record.blockHash, hash);
            // The stored hash and the one worked out from the record must both equal the database
            // key, so a record filed under a wrong key fails here.
            EXPECT_EQ(record.ComputeBlockHash(), hash);
            EXPECT_EQ(record.nModifier64, pentry->nModifier64);
            EXPECT_EQ(record.hashModifierV2, pentry->hashModifierV2);
            EXPECT_EQ(record.nEntryFlags, pentry->nEntryFlags);
            EXPECT_EQ(record.hashProof, pentry->hashProof);
            EXPECT_EQ(record.nHeight, pentry->nHeight);
            EXPECT_EQ(record.nFile, pentry->nFile);
            EXPECT_EQ(record.nBlockPos, pentry->nBlockPos);
            EXPECT_EQ(record.hashPrev, pentry->pprev ? pentry->pprev->GetBlockHash() : uint256());
            EXPECT_TRUE(record.prevoutStake.IsNull());
            // Each record was written when its block arrived, before it had a successor.
            EXPECT_EQ(record.hashNext, uint256());
        }
    }

    // ... and by an independent one.
    CloseIndex();
    const std::vector<std::string> vDump =
        Lines(RunPython(ReferencePath() + " leveldb " + (DataDir() / "txleveldb").string()));
    int nRecords = 0;
    for (const std::string& strLine : vDump) {
        // The dump may hold other kinds of lines. After the 11 characters of "blockindex " come
        // the 64 hex digits of the hash.
        if (strLine.rfind("blockindex ", 0) != 0)
            continue;
        nRecords++;
        const uint256 hash(strLine.substr(11, 64));
        const CBlockIndexEntry* pentry = mapBlockIndex.at(hash);
        // Sixteen hex digits and the terminating null. The zero padding matters because the values
        // are compared as text.
        char szModifier[17];
        std::snprintf(szModifier, sizeof(szModifier), "%016llx",
                      static_cast<unsigned long long>(pentry->nModifier64));
        EXPECT_EQ(Field(strLine, "mod"), szModifier);
        EXPECT_EQ(Field(strLine, "mod2"), pentry->hashModifierV2.ToString());
        EXPECT_EQ(Field(strLine, "flags"), std::to_string(pentry->nEntryFlags));
        EXPECT_EQ(Field(strLine, "computed"), hash.ToString());
        EXPECT_EQ(Field(strLine, "height"), std::to_string(pentry->nHeight));
        EXPECT_EQ(Field(strLine, "end"), "1");
    }
    // Without this count an empty dump would pass, since the loop checks only the lines it finds.
    EXPECT_EQ(nRecords, nBlocks + 1);

    // The same block again is refused and changes nothing.
    EXPECT_FALSE(AddToBlockIndex(vBlocks[5], 1, 8, vBlocks[5].GetHash()));
    EXPECT_EQ(mapBlockIndex.size(), static_cast<size_t>(nBlocks + 1));
}

TEST_F(BlockTreeTest, LocatorsAreDenseNearTheirBlockAndEndWithGenesis)
{
    std::vector<CBlockIndexEntry*> vEntries;
    CBlockIndexEntry* pprev = nullptr;
    for (int i = 0; i <= 120; i++) {
        // Height 0 gets the real genesis hash because a locator ends with the hash of the
        // network's genesis block, which must be found in the tree. The others get 1001 to 1120,
        // so all hashes differ.
        pprev = AddSynthetic(pprev, 1500000000 + 64 * i, false,
                             i == 0 ? uint256(EXPECTED_GENESIS_HASH) : uint256(1000 + i));
        vEntries.push_back(pprev);
    }
    // FirstKnownEntry accepts only entries on the main chain, so the links up to the tip must
    // exist before any locator is resolved.
    MakeBest(vEntries.back());

    struct Case
    {
        int nFrom;  // -1: no entry
        std::vector<int> vHeights;
    };
    // From 100 the walk goes down one at a time to 89, then by 2, 4, 8, 16 and 32 to 87, 83, 75,
    // 59 and 27. The next step of 64 would pass below zero, so the genesis hash closes the list.
    // It is appended in every case, which is why a walk that reaches height 0 by itself lists it
    // twice.
    const std::vector<Case> vCases{
        {-1, {0}},
        {0, {0, 0}},
        {5, {5, 4, 3, 2, 1, 0, 0}},
        {100, {100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 90, 89, 87, 83, 75, 59, 27, 0}},
    };
    LOCK(cs_main);
    for (const Case& c : vCases) {
        const CBlockLocator locator(c.nFrom < 0 ? nullptr : vEntries[c.nFrom]);
        std::vector<uint256> vExpected;
        for (const int nHeight : c.vHeights)
            vExpected.push_back(vEntries[nHeight]->GetBlockHash());
        EXPECT_EQ(locator.vHashes, vExpected) << c.nFrom;
        EXPECT_EQ(locator.FirstKnownEntry(), c.nFrom < 0 ? pentryGenesis : vEntries[c.nFrom]);
    }

    // Where another chain meets ours: its first hash on our main chain.
    CBlockIndexEntry* pside = AddSynthetic(vEntries[50], 1600000000, false, uint256(777));
    CBlockLocator locator(pside);
    EXPECT_EQ(locator.FirstKnownEntry(), vEntries[50]);
    // Two hashes that are not in the tree: with no match at all the answer falls back to the
    // genesis entry.
    EXPECT_EQ(CBlockLocator(std::vector<uint256>{uint256(1), uint256(2)}).FirstKnownEntry(),
              pentryGenesis);

    // Byte form: the stream version, then the hashes; no version when hashing.
    CDataStream ss(SerTypeNetwork, 95605);
    ss << CBlockLocator(std::vector<uint256>{uint256(1)});
    // 95605 is 0x00017575, written low byte first as 75 75 01 00. Then come the count of one and
    // the 32 hash bytes, also lowest first, so the 1 is followed by 31 zero bytes.
    EXPECT_EQ(EncodeHex(ss.begin(), ss.end()),
              "75750100"
              "01"
              "01" +
                  std::string(62, '0'));
    CBlockLocator read;
    ss >> read;
    EXPECT_EQ(read.vHashes, std::vector<uint256>{uint256(1)});
}

TEST_F(BlockTreeTest, HeightLookupsFromEitherEndAndTheCache)
{
    std::vector<CBlockIndexEntry*> vEntries;
    CBlockIndexEntry* pprev = nullptr;
    for (int i = 0; i <= 50; i++) {
        pprev = AddSynthetic(pprev, 1500000000 + 64 * i, false, uint256(5000 + i));
        vEntries.push_back(pprev);
    }
    MakeBest(vEntries.back());
    LOCK(cs_main);
    // The order is deliberate. With the tip at 50, heights 24, 25 and 26 lie around the midpoint
    // between the two ends, the repeated 30 asks for the entry just found, and the jumps such as
    // 49 to 30 and 3 to 0 start from a different last answer.
    for (const int nHeight : {0, 50, 24, 25, 26, 1, 49, 30, 30, 3, 0}) {
        EXPECT_EQ(BlockIndexAtHeight(nHeight), vEntries[nHeight]) << nHeight;
    }
}

TEST_F(BlockTreeTest, TrustOfABlockMatchesIntegerDivision)
{
    // The list includes edge cases of the compact form: 0x01003456 has size 1, which shifts its
    // mantissa 0x003456 right by two bytes to zero, and 0x04800000 has the sign bit set. Python
    // integers have no fixed width, so the reference does not share the limits of 256-bit
    // arithmetic.
    for (const uint32_t nBits : {0x00000000u, 0x01003456u, 0x1d00ffffu, 0x1e00ffffu, 0x1f00ffffu,
                                 0x207fffffu, 0x03123456u, 0x04800000u}) {
        // The trust of a block depends on nBits alone here, so a bare entry outside the tree is
        // enough.
        CBlockIndexEntry entry;
        entry.nBits = nBits;
        char szBits[9];
        std::snprintf(szBits, sizeof(szBits), "%08x", nBits);
        EXPECT_EQ(BlockTrustOf(&entry).ToString() + "\n",
                  RunPython(ReferencePath() + " trust " + szBits))
            << szBits;
    }
}

TEST_F(BlockTreeTest, KindAndDepthWalks)
{
    // Kinds by height: W W S S W S
    const std::vector<bool> vKinds{false, false, true, true, false, true};
    std::vector<CBlockIndexEntry*> vEntries;
    CBlockIndexEntry* pprev = nullptr;
    for (size_t i = 0; i < vKinds.size(); i++) {
        pprev = AddSynthetic(pprev, 1500000000 + 64 * static_cast<uint32_t>(i), vKinds[i],
                             uint256(9000 + i));
        vEntries.push_back(pprev);
    }
    struct Case
    {
        int nFrom;
        bool fProofOfStake;
        int nExpected;
    };
    // The walk starts with the given entry itself, so 5 answers for stake at once, and from 3 it
    // skips 3 and 2 to reach 1. From 1 there is no stake block below, and the walk ends at the
    // genesis entry although that is proof of work.
    for (const Case& c : std::vector<Case>{{5, true, 5},
                                           {5, false, 4},
                                           {4, true, 3},
                                           {1, true, 0},
                                           {0, false, 0},
                                           {3, false, 1}}) {
        EXPECT_EQ(LastBlockOfKind(vEntries[c.nFrom], c.fProofOfStake), vEntries[c.nExpected])
            << c.nFrom << " " << c.fProofOfStake;
    }
    EXPECT_EQ(LastBlockOfKind(nullptr, true), nullptr);

    struct DepthCase
    {
        int nBlock;  // height of the block holding the transaction
        int nMaxDepth;
        bool fFound;
        int nDepth;
    };
    // Depth is the distance down from height 5 and must be less than nMaxDepth. The block at
    // height 0 has depth 5, so a limit of 5 misses it and 6 finds it; a limit of zero or less
    // finds nothing, even where the block exists.
    for (const DepthCase& c : std::vector<DepthCase>{{5, 1, true, 0},
                                                     {4, 1, false, 0},
                                                     {4, 2, true, 1},
                                                     {0, 5, false, 0},
                                                     {0, 6, true, 5},
                                                     {3, 0, false, 0},
                                                     {3, -1, false, 0}}) {
        // The block is recognised by file 1 and its block position, which AddSynthetic sets to 8 +
        // 1000 * height. The transaction position lies 81 bytes further on, past the 80-byte
        // header and a one-byte count.
        const CTxIndexRecord txindex(
            CDiskTxPos(1, vEntries[c.nBlock]->nBlockPos, vEntries[c.nBlock]->nBlockPos + 81), 1);
        int nDepth = -7;
        EXPECT_EQ(FindConfirmationDepth(txindex, vEntries[5], c.nMaxDepth, nDepth), c.fFound)
            << c.nBlock << " " << c.nMaxDepth;
        // The depth is compared only on success; after a miss the test asks nothing of nDepth.
        if (c.fFound) {
            EXPECT_EQ(nDepth, c.nDepth);
        }
    }
    int nDepth = 0;
    EXPECT_FALSE(FindConfirmationDepth(CTxIndexRecord(), nullptr, 10, nDepth));
}

TEST_F(BlockTreeTest, CatchingUpUntilTheTipIsYoungOrHasStoodFifteenSeconds)
{
    // The tree is still empty, and having no tip counts as catching up.
    EXPECT_TRUE(IsCatchingUp());
    const int64_t nNow = 1800000000;
    struct Case
    {
        int64_t nTipAge;
        std::vector<std::pair<int64_t, bool>> vAsked;  // seconds after first seen, answer
    };
    // A tip exactly eight hours old is young enough, one second more is not. An older tip keeps
    // the answer true until it has been the tip for 15 seconds: still true at 14, false at 15.
    const std::vector<Case> vCases{
        {9 * 3600, {{0, true}, {14, true}, {15, false}, {100, false}}},
        {8 * 3600, {{0, false}}},
        {8 * 3600 + 1, {{0, true}, {16, false}}},
        {60, {{0, false}, {5, false}}},
    };
    for (const Case& c : vCases) {
        // Both resets are needed between cases: the first empties the tree, the second drops what
        // is remembered about the earlier tip, whose 15 seconds would otherwise run on.
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        CBlockIndexEntry* pentry =
            AddSynthetic(nullptr, static_cast<uint32_t>(nNow - c.nTipAge), false, uint256(3));
        MakeBest(pentry);
        for (const auto& [nAfter, fExpected] : c.vAsked) {
            OverrideClockTime(nNow + nAfter);
            EXPECT_EQ(IsCatchingUp(), fExpected) << c.nTipAge << " +" << nAfter;
        }
    }
    OverrideClockTime(0);
}

TEST_F(BlockTreeTest, FailedIndexCommitLeavesNoEntryBehind)
{
    FailingAppendEnv env;
    // The database must be closed before the environment is replaced, so that BuildChain opens it
    // anew through env.
    CloseIndex();
    const CScopedInstall<leveldb::Env> install(g_txDbEnv, env);
    const std::vector<CBlock> vBlocks = BuildChain(2, false);
    CBlock block;
    {
        LOCK(cs_main);
        block = MakeBlock(pentryBest, pentryBest->nTime + 64);
    }
    uint32_t nFile = 0;
    uint32_t nBlockPos = 0;
    ASSERT_TRUE(Append(block, nFile, nBlockPos));
    {
        LOCK(cs_main);
        // Set after the block is in the block file and two blocks are indexed, so the failure hits
        // just this index commit.
        env.fFail = true;
        EXPECT_FALSE(AddToBlockIndex(block, nFile, nBlockPos, block.GetHash()));
        EXPECT_EQ(mapBlockIndex.count(block.GetHash()), 0u);
        EXPECT_EQ(nBestHeight, 2);
        env.fFail = false;
        // Nothing half-added blocks a second attempt.
        EXPECT_TRUE(AddToBlockIndex(block, nFile, nBlockPos, block.GetHash()));
        EXPECT_EQ(nBestHeight, 3);
    }
    // The database was opened through env, which is destroyed when this test returns, before
    // TearDown runs. It has to be closed while env still exists.
    CloseIndex();
}

TEST_F(BlockTreeTest, FailedBestChainSwitchIsReported)
{
    BuildChain(1, false);
    CBlock block;
    {
        LOCK(cs_main);
        block = MakeBlock(pentryBest, pentryBest->nTime + 64);
    }
    // Set only after BuildChain, because the next SetBestChain call uses the flag up and clears
    // it.
    bestChain.fFailNext = true;
    LOCK(cs_main);
    EXPECT_FALSE(AddToBlockIndex(block, 1, 5000, block.GetHash()));
    // The entry itself is stored; only the switch failed.
    EXPECT_EQ(mapBlockIndex.count(block.GetHash()), 1u);
    EXPECT_EQ(nBestHeight, 1);
}

TEST_F(BlockTreeTest, TreePrintShowsSideBranchesBeforeTheMainChain)
{
    const std::vector<CBlock> vBlocks = BuildChain(3);
    CBlock side;
    {
        LOCK(cs_main);
        // The other time and reward give this block a different hash from vBlocks[2], its sibling
        // at height 2. One block above height 1 has less trust than the two on the main chain, so
        // the tip stays at height 3.
        side = MakeBlock(mapBlockIndex.at(vBlocks[1].GetHash()), vBlocks[1].nTime + 100, 7);
    }
    Solve(side);
    Accept(side);

    // The old file goes first, then the log state is reset and its place settled again, so the
    // tree is printed into a fresh file.
    boost::filesystem::remove(DataDir() / "debug.log");
    ResetDebugLogForTests();
    SettleDebugLogLocation();
    {
        LOCK(cs_main);
        ASSERT_EQ(nBestHeight, 3);
        LogBlockTree();
    }
    auto line = [](const CBlock& block) {
        LOCK(cs_main);
        const CBlockIndexEntry* pentry = mapBlockIndex.at(block.GetHash());
        return FormatString("%d (%u,%u) %s  %08x  %s  mint %7s  tx %u\n", pentry->nHeight,
                            pentry->nFile, pentry->nBlockPos, block.GetHash().ToString(),
                            block.nBits, FormatTimestamp("%x %H:%M:%S", block.nTime),
                            FormatCoinAmount(0), 1);
    };
    // The side branch opens with a fork line, stands one column further in and closes with a bar.
    // Only then do the main chain's heights 2 and 3 follow in the first column.
    const std::string strExpected = line(vBlocks[0]) + line(vBlocks[1]) + "|\\\n" + "| " +
                                    line(side) + "|\n" + line(vBlocks[2]) + line(vBlocks[3]);
    const std::string strLog = ReadFile(DataDir() / "debug.log");
    EXPECT_NE(strLog.find(strExpected), std::string::npos) << strLog;
}

TEST_F(BlockTreeTest, RefreshedBlockTimeNeverGoesBack)
{
    OverrideClockTime(1700000000);
    struct Case
    {
        uint32_t nTime;
        uint32_t nExpected;
    };
    // The result is the later of the block's time and the clock: one second behind is raised to
    // 1700000000, while 500 seconds ahead is kept.
    for (const Case& c : std::vector<Case>{{0, 1700000000},
                                           {1699999999, 1700000000},
                                           {1700000000, 1700000000},
                                           {1700000500, 1700000500}}) {
        CBlock block;
        block.nTime = c.nTime;
        RefreshBlockTime(block);
        EXPECT_EQ(block.nTime, c.nExpected) << c.nTime;
    }
    OverrideClockTime(0);
}

// A block becomes the best only with more trust than the tip: a sum equal to the tip's leaves
// the tip where it was, one unit more moves it.
TEST_F(BlockTreeTest, OnlyMoreTrustThanTheTipMakesABlockTheBest)
{
    BuildChain(1, false);
    const struct
    {
        uint64_t nTrustAbove;
        bool fBest;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nTrustAbove);
        LOCK(cs_main);
        CBlockIndexEntry* pentryTip = pentryBest;
        // The first case leaves the tip in place, so both blocks have the same parent. The added
        // second keeps the second block from being the first one again, which would be refused as
        // a duplicate.
        const CBlock block =
            MakeBlock(pentryTip, pentryTip->nTime + 64 + static_cast<uint32_t>(c.nTrustAbove));
        CBlockIndexEntry own;
        own.nBits = block.nBits;
        const uint256 nNewSum = pentryTip->nTrustSum + BlockTrustOf(&own);
        // The tip's trust as if another branch had reached it.
        nTipTrust = nNewSum - uint256(c.nTrustAbove);
        // Adding succeeds in both cases: not becoming the best block is no failure, and the entry
        // is stored either way.
        ASSERT_TRUE(AddToBlockIndex(block, 1, 5000 + 1000 * c.nTrustAbove, block.GetHash()));
        ASSERT_EQ(mapBlockIndex.at(block.GetHash())->nTrustSum, nNewSum);
        EXPECT_EQ(pentryBest == pentryTip, !c.fBest);
        EXPECT_EQ(hashBestChain == block.GetHash(), c.fBest);
    }
}
