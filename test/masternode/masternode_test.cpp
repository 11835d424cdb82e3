// The masternode record: status windows under a held clock, the final spent status, a busy
// cs_main, scores against hashlib, the block-hash cache with relative heights and a
// reorganisation, the copy rule and the stored form's reader rules.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "chain/chainparams.h"
#include "mnfixture.h"
#include "support/hex.h"
#include "testonly/testresets.h"
#include "util/streams.h"

namespace {

using mntest::MakeEntry;
using mntest::MasternodeTest;
using mntest::RunPython;
using mntest::SpentCollaterals;
using testsupport::ToHex;

// Checks a single masternode record and the helpers around it: CheckStatus, the score for a block,
// the cache of block hashes by height, copying, the stored form and the spend used to test a
// collateral. Time comes from a clock held at NOW, and an outpoint counts as spent when a test
// puts it into SpentCollaterals. Scores and cached hashes depend on the global block index, which
// BuildChain, AddBlock and SetTip arrange. Expected scores and address key ids are computed by
// Python scripts, apart from the code under test.
TEST_F(MasternodeTest, StatusFollowsTheTimeSinceLastSeen)
{
    // Both limits belong to the later status: 3899 seconds is still ENABLED and 3900 is EXPIRED,
    // 4199 is EXPIRED and 4200 is REMOVE. The spent collateral counts only below 3900.
    const struct
    {
        int64_t nUnseen;
        bool fSpent;
        int32_t nExpected;
    } vCases[] = {
        {0, false, CMasternodeEntry::ENABLED},
        {3899, false, CMasternodeEntry::ENABLED},
        {3900, false, CMasternodeEntry::EXPIRED},
        {4199, false, CMasternodeEntry::EXPIRED},
        {4200, false, CMasternodeEntry::REMOVE},
        {NOW, false, CMasternodeEntry::REMOVE},  // nLastSeen 0: a stopped masternode
        {3899, true, CMasternodeEntry::VIN_SPENT},
        {3900, true, CMasternodeEntry::EXPIRED},  // expiry is decided before the collateral
    };
    for (const auto& c : vCases) {
        CMasternodeEntry entry = MakeEntry(uint256(1), 0);
        entry.nLastSeen = NOW - c.nUnseen;
        // No row expects this status, so even the ENABLED rows prove that CheckStatus wrote its
        // result.
        entry.nStatus = CMasternodeEntry::POS_ERROR;
        SpentCollaterals().clear();
        if (c.fSpent)
            SpentCollaterals().insert(entry.vin.prevout);
        entry.CheckStatus();
        EXPECT_EQ(entry.nStatus, c.nExpected) << c.nUnseen << " " << c.fSpent;
    }
}

TEST_F(MasternodeTest, SpentIsFinalAndSkippedInputsAreNotTested)
{
    CMasternodeEntry entry = MakeEntry(uint256(1), 0);
    SpentCollaterals().insert(entry.vin.prevout);
    entry.CheckStatus();
    ASSERT_EQ(entry.nStatus, CMasternodeEntry::VIN_SPENT);
    // The collateral is made unspent and the record freshly seen, so a new evaluation would give
    // ENABLED; VIN_SPENT must hold all the same.
    SpentCollaterals().clear();
    entry.nLastSeen = NOW;
    entry.CheckStatus();
    EXPECT_EQ(entry.nStatus, CMasternodeEntry::VIN_SPENT);

    CMasternodeEntry skipped = MakeEntry(uint256(2), 0);
    // The collateral is spent here too, so ENABLED shows that the flag kept it from being looked
    // at.
    skipped.fSkipInputCheck = true;
    SpentCollaterals().insert(skipped.vin.prevout);
    skipped.CheckStatus();
    EXPECT_EQ(skipped.nStatus, CMasternodeEntry::ENABLED);
}

TEST_F(MasternodeTest, BusyChainLockLeavesTheStatusAlone)
{
    CMasternodeEntry entry = MakeEntry(uint256(1), 0);
    // 5000 seconds is past the 4200 limit, so a completed check gives REMOVE, and ENABLED means
    // that the check was skipped.
    entry.nLastSeen = NOW - 5000;
    std::atomic<bool> fHeld{false}, fRelease{false};
    // The lock has to be held by another thread while this one calls CheckStatus. The holder lets
    // go only after fRelease, which is set after that call, so a CheckStatus that waited for
    // cs_main would hang the test.
    std::thread holder([&] {
        LOCK(cs_main);
        fHeld = true;
        while (!fRelease)
            std::this_thread::yield();
    });
    // Without this wait CheckStatus could run before the holder has the lock.
    while (!fHeld)
        std::this_thread::yield();
    entry.CheckStatus();
    EXPECT_EQ(entry.nStatus, CMasternodeEntry::ENABLED);
    fRelease = true;
    // Joined before the second check, so cs_main is certainly free again.
    holder.join();
    entry.CheckStatus();
    EXPECT_EQ(entry.nStatus, CMasternodeEntry::REMOVE);
}

TEST_F(MasternodeTest, StatusTexts)
{
    CMasternodeEntry entry;
    // Values outside 1 to 5, including 0 and negative ones, fall back to "ACTIVE".
    const std::pair<int32_t, const char*> vCases[] = {
        {1, "ENABLED"},   {2, "EXPIRED"}, {3, "VIN_SPENT"}, {4, "REMOVE"},
        {5, "POS_ERROR"}, {0, "ACTIVE"},  {6, "ACTIVE"},    {-1, "ACTIVE"}};
    for (const auto& [nStatus, pszText] : vCases) {
        entry.nStatus = nStatus;
        EXPECT_EQ(entry.StatusText(), pszText);
    }
}

TEST_F(MasternodeTest, ScoresMatchHashlib)
{
    const auto vChain = BuildChain(5);
    uint256 txidCarry;
    // The low 64 bits are 0x1ffffffff. Adding index 3 gives 0x200000002, so the lowest 32-bit word
    // becomes 2 and the carry raises the next from 1 to 2. In the last row, all ones plus
    // 0xffffffff wraps to 0xfffffffe.
    txidCarry.SetHexString("00000000000000000000000000000000000000000000000000000001ffffffff");
    const struct
    {
        uint256 txid;
        uint32_t n;
    } vCases[] = {
        {uint256(0x1234), 0},
        {uint256(0x1234), 1},      // another index, another score
        {txidCarry, 3},            // the index carries into the next word
        {~uint256(), 0xFFFFFFFF},  // the sum wraps
    };
    std::string strArgs = "score_reference.py";
    std::vector<uint256> vScores;
    uint256 hashBlock;
    ASSERT_TRUE(CachedBlockHashAtHeight(hashBlock, 4));
    // A height is answered with the hash of the block below it, so 4 gives block 3.
    EXPECT_EQ(hashBlock, vChain[3]->GetBlockHash());
    for (const auto& c : vCases) {
        const CMasternodeEntry entry = MakeEntry(c.txid, c.n);
        vScores.push_back(entry.ScoreForBlock(1, 4));
        // Hash and txid are passed as bytes in memory order, which is the reverse of what
        // GetHexString prints.
        strArgs += " " + ToHex(hashBlock.begin(), hashBlock.end()) + ":" +
                   ToHex(c.txid.begin(), c.txid.end()) + ":" + std::to_string(c.n);
    }
    const std::vector<std::string> vExpected = RunPython(strArgs);
    // Checked first, so that a script that printed too little fails here and is not indexed past
    // its end.
    ASSERT_EQ(vExpected.size(), vScores.size());
    for (size_t i = 0; i < vScores.size(); i++)
        EXPECT_EQ(vScores[i].GetHexString(), vExpected[i]) << i;
    EXPECT_NE(vScores[0], vScores[1]);
    // An unknown block scores 0.
    EXPECT_EQ(MakeEntry(uint256(1), 0).ScoreForBlock(1, 8), uint256());
}

TEST_F(MasternodeTest, BlockHashCacheHeights)
{
    uint256 hash;
    EXPECT_FALSE(CachedBlockHashAtHeight(hash, 1)) << "no best block";
    BuildChain(0);
    EXPECT_FALSE(CachedBlockHashAtHeight(hash, 1)) << "best height 0";
    ClearBlockIndexForTests();

    const auto vChain = BuildChain(10);
    // With the tip at 10, a positive height h is answered by block h - 1 for h from 2 to 11.
    // Height 1 would need the genesis block and 12 would need block 11, so both fail. 0 is taken
    // as 10 and gives block 9. Zero and negative heights move with the tip, so their answers are
    // not kept.
    const struct
    {
        int64_t nHeight;
        int nBlock;  // -1: not found
        bool fCached;
    } vCases[] = {
        {11, 10, true},   // best + 1: the tip
        {10, 9, true},    // best: the block below the tip
        {0, 9, false},    // 0 counts as the best height, relative: never cached
        {-1, 10, false},  // negative: the tip, never cached
        {-1000000, 10, false}, {2, 1, true},
        {1, -1, false},   // the genesis block is never an answer
        {12, -1, false},  // best + 2
    };
    for (const auto& c : vCases) {
        // Emptied for each row, so an earlier answer cannot serve this lookup and the size counts
        // this row's entry alone.
        ClearBlockHashCacheForTests();
        uint256 hashGot;
        const bool fFound = CachedBlockHashAtHeight(hashGot, c.nHeight);
        EXPECT_EQ(fFound, c.nBlock >= 0) << c.nHeight;
        if (c.nBlock >= 0) {
            EXPECT_EQ(hashGot, vChain[c.nBlock]->GetBlockHash()) << c.nHeight;
        }
        EXPECT_EQ(BlockHashCacheSize(), c.fCached ? 1u : 0u) << c.nHeight;
    }
}

TEST_F(MasternodeTest, ReorganisationReplacesCachedHashesAboveTheFork)
{
    const auto vChain = BuildChain(10);
    uint256 hashLow, hashHigh;
    // Fills the cache on both sides of the coming fork: height 5 stands for block 4, which both
    // branches share, and height 10 for block 9, which will change.
    ASSERT_TRUE(CachedBlockHashAtHeight(hashLow, 5));
    ASSERT_TRUE(CachedBlockHashAtHeight(hashHigh, 10));
    EXPECT_EQ(hashHigh, vChain[9]->GetBlockHash());

    // A longer branch from block 7.
    CBlockIndexEntry* p = vChain[7];
    std::vector<CBlockIndexEntry*> vBranch;
    // vBranch[i] has height 8 + i, so vBranch[1] is block 9 and the last one is block 12, the
    // answer for height 13.
    for (int h = 8; h <= 12; h++)
        vBranch.push_back(p = AddBlock(p, "side" + std::to_string(h)));
    SetTip(p);

    uint256 hash;
    ASSERT_TRUE(CachedBlockHashAtHeight(hash, 10));
    EXPECT_EQ(hash, vBranch[1]->GetBlockHash()) << "block 9 of the new branch";
    ASSERT_TRUE(CachedBlockHashAtHeight(hash, 5));
    EXPECT_EQ(hash, hashLow);
    ASSERT_TRUE(CachedBlockHashAtHeight(hash, 13));
    EXPECT_EQ(hash, vBranch.back()->GetBlockHash());

    // Back to a shorter chain: heights above its tip + 1 are unknown again.
    SetTip(vChain[6]);
    EXPECT_FALSE(CachedBlockHashAtHeight(hash, 13));
    EXPECT_FALSE(CachedBlockHashAtHeight(hash, 10));
    ASSERT_TRUE(CachedBlockHashAtHeight(hash, 7));
    EXPECT_EQ(hash, vChain[6]->GetBlockHash());
}

TEST_F(MasternodeTest, CopiesRenewOnlyTheLastPaidTime)
{
    CMasternodeEntry entry = MakeEntry(uint256(5), 2);
    entry.nLastPaidTime = 1000;
    entry.sigTime = 2000;
    entry.nLastSeen = 3000;
    entry.nVoteChoice = -1;
    entry.vchSig = {1, 2, 3};
    const CMasternodeEntry copy(entry);
    EXPECT_EQ(copy.nLastPaidTime, NOW);
    EXPECT_EQ(copy.sigTime, 2000);
    EXPECT_EQ(copy.nLastSeen, 3000);
    EXPECT_EQ(copy.nVoteChoice, -1);
    EXPECT_EQ(copy.vchSig, entry.vchSig);
    EXPECT_EQ(copy.vin, entry.vin);
    CMasternodeEntry assigned;
    // The clock moves between construction and assignment, so NOW + 7 can only come from the
    // assignment itself. The source's 1000 is copied in neither case.
    OverrideClockTime(NOW + 7);
    assigned = entry;
    EXPECT_EQ(assigned.nLastPaidTime, NOW + 7);
    EXPECT_EQ(assigned.sigTime, 2000);
}

TEST_F(MasternodeTest, DefaultRecord)
{
    const CMasternodeEntry entry;
    EXPECT_TRUE(entry.vin.prevout.IsNull());
    EXPECT_EQ(entry.vin.nSequence, 0xFFFFFFFFu);
    EXPECT_FALSE(entry.pubkey.IsValid());
    EXPECT_EQ(entry.nStatus, CMasternodeEntry::ENABLED);
    EXPECT_EQ(entry.sigTime, NOW);
    EXPECT_EQ(entry.nLastPaidTime, NOW);
    EXPECT_EQ(entry.nLastSeen, 0);
    EXPECT_TRUE(entry.fAllowFreeTx);
    EXPECT_EQ(entry.nProtocolVersion, 95050);
}

TEST_F(MasternodeTest, StoredFormReadsAnyVersionAndSkipsOverlongKeys)
{
    CMasternodeEntry entry = MakeEntry(uint256(9), 1);
    entry.nLastPaidTime = 1234;
    CDataStream ss(SerTypeDisk, 2010500);
    ss << entry;
    std::string strBytes = ss.UnreadString();
    // Overwrites the leading version byte; the reader must take the record all the same.
    strBytes[0] = 7;
    // The first key's length prefix sits after version, vin (41 bytes) and addr (18 bytes):
    // replace the empty key by a 70-byte one.
    ASSERT_EQ(strBytes[1 + 41 + 18], 0);
    // The offset is 60. The new key takes 71 bytes, one for the length 70 and 70 of data, and
    // pushes the old zero length byte to 131, where the next line removes it. 70 is more than the
    // 65 bytes of the longest public key.
    strBytes.insert(1 + 41 + 18, std::string(1, 70) + std::string(70, '\x02'));
    strBytes.erase(1 + 41 + 18 + 71, 1);
    CDataStream ssIn(strBytes.begin(), strBytes.end(), SerTypeDisk, 2010500);
    CMasternodeEntry read;
    ssIn >> read;
    // Nothing is left over, so the reader consumed all 70 bytes of the refused key and the fields
    // after it stayed aligned.
    EXPECT_TRUE(ssIn.empty());
    EXPECT_FALSE(read.pubkey.IsValid());
    EXPECT_EQ(read.vin, entry.vin);
    EXPECT_EQ(read.nLastPaidTime, 1234) << "a record read back keeps its stored time";
    EXPECT_EQ(read.nProtocolVersion, 95605);

    // One missing byte at the end must raise an error and not pass as a shorter record.
    CDataStream ssCut(strBytes.begin(), strBytes.end() - 1, SerTypeDisk, 2010500);
    EXPECT_THROW(ssCut >> read, std::ios_base::failure);
}

// The spend the status check tries pays 9,999.99 coins out of the collateral to the network's
// mixing collateral address, whose key id the chain reference decodes from the Base58 text; the
// network changing between calls changes the payee with it.
TEST_F(MasternodeTest, TheCollateralTestSpendPaysTheNetworksCollateralAddress)
{
    // The selected network is global, so it is put back at the end for the tests that follow.
    const ChainNetwork networkBefore = GetCurrentParams().GetNetworkKind();
    const CTxIn vin(uint256(7), 3);
    // Each network comes up twice, in alternation, so a payee kept from the previous network would
    // show up as a wrong script.
    for (ChainNetwork network : {NETWORK_MAIN, NETWORK_TEST, NETWORK_MAIN, NETWORK_TEST}) {
        SelectChainParams(network);
        const std::string strAddress = GetCurrentParams().MixingCollateralAddress();
        bool fOk = false;
        const std::string strOut = testtools::RunCommand("/usr/bin/python3 " PELMORA_SOURCE_DIR
                                                         "/test/chain/chain_reference.py address " +
                                                             strAddress,
                                                         fOk);
        ASSERT_TRUE(fOk);
        const size_t nSpace = strOut.find(' ');
        ASSERT_NE(nSpace, std::string::npos) << strOut;
        // A key id is 20 bytes, so 40 hex digits follow the space.
        const std::string strKeyId = strOut.substr(nSpace + 1, 40);
        // The second call on the same network must give the same spend as the first.
        for (int nCall = 0; nCall < 2; nCall++) {
            const CTransaction tx = CollateralTestSpend(vin);
            ASSERT_EQ(tx.vin.size(), 1u);
            EXPECT_EQ(tx.vin[0], vin);
            ASSERT_EQ(tx.vout.size(), 1u);
            // 9,999.99 coins times 100,000,000 units per coin is 999,999,000,000.
            EXPECT_EQ(tx.vout[0].nValue, 999999000000);
            const CScript& script = tx.vout[0].scriptPubKey;
            // The pay-to-key-hash script: duplicate, hash, push 20 bytes, then the key id, then
            // compare and check the signature.
            EXPECT_EQ(ToHex(script.begin(), script.end()), "76a914" + strKeyId + "88ac")
                << strAddress;
        }
    }
    SelectChainParams(networkBefore);
}

TEST(RandomShuffleIndexTest, StaysInRange)
{
    // The upper bound is exclusive, so n = 1 leaves 0 as the sole result. The draws are random,
    // hence 200 for each size.
    for (int n : {1, 2, 7, 1000}) {
        for (int i = 0; i < 200; i++) {
            const int r = RandomShuffleIndex(n);
            EXPECT_GE(r, 0);
            EXPECT_LT(r, n);
        }
    }
}

}  // namespace
