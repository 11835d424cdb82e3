// Targets and rewards: the retarget of each kind against an unbounded-integer computation,
// including long gaps and the easy limit, the proof-of-work test, subsidies and maturity.
#include "chain/pow.h"
#include "chainstore_fixture.h"
#include "testonly/testresets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Fixed width with leading zeros, as the reference and the failure messages take it.
std::string Hex8(uint32_t n)
{
    char sz[9];
    std::snprintf(sz, sizeof(sz), "%08x", n);
    return sz;
}

}  // namespace

class PowTest : public ChainStoreTest
{
protected:
    // The compact form of the reference's target after a block of the kind with nBits that
    // came nSpacing seconds after the previous block of its kind.
    uint32_t Expected(uint32_t nBits, int64_t nSpacing, bool fProofOfStake)
    {
        const uint256& limit =
            fProofOfStake ? GetCurrentParams().StakeLimit() : GetCurrentParams().WorkLimit();
        const std::string strOut = RunPython(ReferencePath() + " retarget " + Hex8(nBits) + " " +
                                             std::to_string(nSpacing) + " " + limit.ToString() +
                                             " " + (fProofOfStake ? "1" : "0"));
        // The first 64 characters are the target in hex; the cut drops the line end.
        return uint256(strOut.substr(0, 64)).EncodeCompact();
    }
};

TEST_F(PowTest, RetargetOfEachKindFollowsTheSpacingOfItsLastTwoBlocks)
{
    struct Case
    {
        const char* pszName;
        ChainNetwork network;
        bool fProofOfStake;
        uint32_t nBits;    // of the last block of the kind
        int64_t nSpacing;  // from the block of that kind before it
    };
    // On the test network the new target is the old one times (576 + 2 * spacing) / 704. A spacing
    // of 64 gives 704 / 704 and keeps it, 0 gives 576 / 704, and 640, the cap for stake, gives
    // 1856 / 704. For the long gap at the limit, about 2^240 * 80576 passes 2^256. The tiny target
    // is 1, and 576 / 704 rounds down to zero.
    const std::vector<Case> vCases{
        {"on time keeps the target", NETWORK_TEST, false, 0x1e0fffff, 64},
        {"stake on time", NETWORK_TEST, true, 0x1d7fffff, 64},
        {"no time between", NETWORK_TEST, false, 0x1d7fffff, 0},
        {"stake no time between", NETWORK_TEST, true, 0x1d7fffff, 0},
        {"stake spacing capped at 640", NETWORK_TEST, true, 0x1d7fffff, 1000},
        {"stake at the cap", NETWORK_TEST, true, 0x1d00ffff, 640},
        {"work spacing not capped", NETWORK_TEST, false, 0x1d00ffff, 1000},
        {"earlier than its predecessor counts as on time", NETWORK_TEST, false, 0x1d00ffff, -500},
        {"easy limit: at the limit and late", NETWORK_TEST, false, 0x1f00ffff, 100},
        {"easy limit: stake at the limit and late", NETWORK_TEST, true, 0x1f00ffff, 1000},
        // A gap whose product no longer fits 256 bits gives the limit, not a wrapped value.
        {"long gap at the limit", NETWORK_TEST, false, 0x1f00ffff, 40000},
        {"very long gap", NETWORK_TEST, false, 0x1f00ffff, 4000000000ll},
        {"very long gap from a hard target", NETWORK_TEST, false, 0x1c00ffff, 4000000000ll},
        {"long gap from a hard target", NETWORK_TEST, false, 0x1b00ffff, 40000},
        {"main work limit", NETWORK_MAIN, false, 0x1e00ffff, 200},
        {"main work, long gap", NETWORK_MAIN, false, 0x1e00ffff, 100000000},
        {"main stake", NETWORK_MAIN, true, 0x1e0fffff, 30},
        {"tiny target rounds to zero and gives the limit", NETWORK_TEST, false, 0x01010000, 0},
    };
    for (const Case& c : vCases) {
        SelectChainParams(c.network);
        // The same small hashes are used again in each case, so the index has to be empty first.
        ClearBlockIndexForTests();
        // genesis, an older block of the kind, a block of the other kind, the last block of
        // the kind, and one more of the other kind on top.
        // Early enough that the longest gap still fits the 32-bit block time.
        const uint32_t t0 = 1000;
        CBlockIndexEntry* pgenesis =
            AddSynthetic(nullptr, t0, false, uint256(1), 0x1e00ffff, false);
        // This block needs genesis below it: a block without a predecessor does not count as an
        // earlier block of its kind. Its own nBits differ from the case's, so taking the target
        // from the wrong block would show.
        CBlockIndexEntry* pfirst =
            AddSynthetic(pgenesis, t0 + 100000, c.fProofOfStake, uint256(2), 0x1c123456, false);
        CBlockIndexEntry* pother =
            AddSynthetic(pfirst, t0 + 100010, !c.fProofOfStake, uint256(3), 0x1b654321, false);
        // Only this block carries the case's nBits and spacing. With a spacing of -500 it is older
        // than the blocks beneath it.
        CBlockIndexEntry* plast =
            AddSynthetic(pother, static_cast<uint32_t>(t0 + 100000 + c.nSpacing), c.fProofOfStake,
                         uint256(4), c.nBits, false);
        CBlockIndexEntry* ptop =
            AddSynthetic(plast, t0 + 300000, !c.fProofOfStake, uint256(5), 0x1b000001, false);
        LOCK(cs_main);
        const uint32_t nExpected = Expected(c.nBits, c.nSpacing, c.fProofOfStake);
        // Asks for the target of the block that would follow plast.
        EXPECT_EQ(NextTargetCompact(plast, c.fProofOfStake), nExpected) << c.pszName;
        // Blocks of the other kind in between change nothing.
        EXPECT_EQ(NextTargetCompact(ptop, c.fProofOfStake), nExpected) << c.pszName;
    }

    // The Part's factors, checked on a representable value.
    SelectChainParams(NETWORK_TEST);
    auto decoded = [](uint32_t nBits) {
        uint256 n;
        n.DecodeCompact(nBits);
        return n;
    };
    // These lines check the reference itself against factors written out by hand. The products
    // stay far below 2^256, so plain uint256 arithmetic is exact up to the final division.
    const uint256 bnOld = decoded(0x1d7fffff);
    EXPECT_EQ(Expected(0x1d7fffff, 0, false), uint256(bnOld * 576 / uint256(704)).EncodeCompact());
    // The spacing of 1000 is cut to 640 for stake, 576 + 1280 = 1856, but counts in full for work,
    // 576 + 2000 = 2576.
    EXPECT_EQ(Expected(0x1d00ffff, 1000, true),
              uint256(decoded(0x1d00ffff) * 1856 / uint256(704)).EncodeCompact());
    EXPECT_EQ(Expected(0x1d00ffff, 1000, false),
              uint256(decoded(0x1d00ffff) * 2576 / uint256(704)).EncodeCompact());
}

TEST_F(PowTest, FirstBlocksOfAKindGetTheLimit)
{
    for (const ChainNetwork network : {NETWORK_MAIN, NETWORK_TEST}) {
        SelectChainParams(network);
        ClearBlockIndexForTests();
        const uint32_t nWorkLimit = GetCurrentParams().WorkLimit().EncodeCompact();
        const uint32_t nStakeLimit = GetCurrentParams().StakeLimit().EncodeCompact();
        EXPECT_EQ(nWorkLimit, network == NETWORK_MAIN ? 0x1e00ffffu : 0x1f00ffffu);
        LOCK(cs_main);
        // Without a predecessor there is no history of either kind, so both get their limit.
        EXPECT_EQ(NextTargetCompact(nullptr, false), nWorkLimit);
        EXPECT_EQ(NextTargetCompact(nullptr, true), nStakeLimit);
        CBlockIndexEntry* pentry =
            AddSynthetic(nullptr, 1600000000, false, uint256(1), 0x1b00ffff, false);
        // Genesis alone, and genesis with one block, still give the limit for work. A retarget
        // needs two blocks of the kind that each have a predecessor, which is first the case at
        // the third entry.
        EXPECT_EQ(NextTargetCompact(pentry, false), nWorkLimit);
        EXPECT_EQ(NextTargetCompact(pentry, true), nStakeLimit);
        pentry = AddSynthetic(pentry, 1600000064, false, uint256(2), 0x1b00ffff, false);
        EXPECT_EQ(NextTargetCompact(pentry, false), nWorkLimit);
        pentry = AddSynthetic(pentry, 1600000128, false, uint256(3), 0x1b00ffff, false);
        EXPECT_NE(NextTargetCompact(pentry, false), nWorkLimit);
        // The first stake block after a run of work blocks: no earlier stake block with a
        // predecessor.
        EXPECT_EQ(NextTargetCompact(pentry, true), nStakeLimit);
        // One stake block is not enough either: there is no spacing to measure until a second one
        // exists.
        pentry = AddSynthetic(pentry, 1600000192, true, uint256(4), 0x1b00ffff, false);
        EXPECT_EQ(NextTargetCompact(pentry, true), nStakeLimit);
    }
}

TEST_F(PowTest, ProofOfWorkMustMeetItsTargetWithinTheLimit)
{
    struct Case
    {
        ChainNetwork network;
        uint256 hash;
        uint32_t nBits;
        bool fExpected;
        const char* pszLog;
    };
    uint256 bnTarget;
    bnTarget.DecodeCompact(0x1d00ffff);
    // The first three cases find the edge: a hash equal to the target passes and one above it
    // fails. The others use a zero hash, which no target could refuse, so only the range of nBits
    // decides. 0x00000000 and 0x04800000 both have a zero mantissa, 0x1f00ffff is above the main
    // limit but exactly the test limit, and 0x1f010000 is the next step above that.
    const std::vector<Case> vCases{
        {NETWORK_MAIN, bnTarget, 0x1d00ffff, true, nullptr},
        {NETWORK_MAIN, bnTarget - uint256(1), 0x1d00ffff, true, nullptr},
        {NETWORK_MAIN, bnTarget + uint256(1), 0x1d00ffff, false, "hash doesn't match nBits"},
        {NETWORK_MAIN, uint256(), 0x00000000, false, "nBits below minimum work"},
        {NETWORK_MAIN, uint256(), 0x04800000, false, "nBits below minimum work"},
        {NETWORK_MAIN, uint256(), 0x1f00ffff, false, "nBits below minimum work"},
        {NETWORK_TEST, uint256(), 0x1f00ffff, true, nullptr},
        {NETWORK_TEST, uint256(), 0x1f010000, false, "nBits below minimum work"},
    };
    for (const Case& c : vCases) {
        SelectChainParams(c.network);
        // The log starts empty for each case, since several expect the same message and an earlier
        // one would otherwise satisfy the search.
        boost::filesystem::remove(DataDir() / "debug.log");
        ResetDebugLogForTests();
        SettleDebugLogLocation();
        EXPECT_EQ(CheckProofOfWork(c.hash, c.nBits), c.fExpected) << Hex8(c.nBits);
        if (c.pszLog) {
            WriteToDebugLog("");
            EXPECT_NE(ReadFile(DataDir() / "debug.log")
                          .find(std::string("ERROR: CheckProofOfWork() : ") + c.pszLog),
                      std::string::npos)
                << Hex8(c.nBits);
        }
    }
}

TEST_F(PowTest, RewardsAndMaturityByHeight)
{
    struct RewardCase
    {
        int nHeight;
        int64_t nWork;
        int64_t nStake;  // with 12,345 units of fees
    };
    // The work reward ends after height 100. The stake reward is a fixed amount plus the fees:
    // 60000000 + 12345 up to height 44200, and 40000000 + 12345 from 44201 on.
    for (const RewardCase& c : std::vector<RewardCase>{{0, 82000000000000, 60012345},
                                                       {1, 82000000000000, 60012345},
                                                       {100, 82000000000000, 60012345},
                                                       {101, 0, 60012345},
                                                       {44200, 0, 60012345},
                                                       {44201, 0, 40012345},
                                                       {1000000, 0, 40012345}}) {
        EXPECT_EQ(WorkRewardForHeight(c.nHeight), c.nWork) << c.nHeight;
        EXPECT_EQ(StakeRewardForHeight(0, 12345, c.nHeight), c.nStake) << c.nHeight;
        // The coin age does not enter the reward.
        EXPECT_EQ(StakeRewardForHeight(987654321, 12345, c.nHeight), c.nStake) << c.nHeight;
    }
    // Ties the raw number in the table to whole coins: 82000000000000 is 820000 coins of 100000000
    // units.
    EXPECT_EQ(WorkRewardForHeight(100), 820000 * COIN_UNITS);

    struct MaturityCase
    {
        int nBestHeight;
        int nExpected;
    };
    // The depth follows the height of the best block: 10 up to height 100 and 60 from 101.
    CBlockIndexEntry* pentry = nullptr;
    for (const MaturityCase& c :
         std::vector<MaturityCase>{{0, 10}, {100, 10}, {101, 60}, {500, 60}}) {
        ClearBlockIndexForTests();
        pentry = AddSynthetic(nullptr, 1600000000, false, uint256(1), 0x1f00ffff, false);
        LOCK(cs_main);
        // A single entry with its height overwritten stands in for a whole chain. It is made best
        // by hand, after the height is set, so that the depth is read from the height under test.
        pentry->nHeight = c.nBestHeight;
        pentryBest = pentry;
        EXPECT_EQ(CoinbaseMaturityDepth(), c.nExpected) << c.nBestHeight;
    }
}
