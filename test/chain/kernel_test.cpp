// The stake kernel and the stake modifiers: kernel hits and misses against an unbounded-integer
// computation, the coinstake checks with the depth rule on stored blocks, and the 64-bit modifier
// against an independent selection.
#include "chain/kernel.h"
#include "chain/blockfile.h"
#include "chain/txdb.h"
#include "chainstore_fixture.h"
#include "crypto/hash.h"
#include "testonly/testresets.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Hex8(uint32_t n)
{
    // Eight digits and the terminating null; leading zeros are kept, so every value has the same
    // width.
    char sz[9];
    std::snprintf(sz, sizeof(sz), "%08x", n);
    return sz;
}

std::string Hex16(uint64_t n)
{
    char sz[17];
    // The cast makes the argument match %llx on platforms where uint64_t is unsigned long.
    std::snprintf(sz, sizeof(sz), "%016llx", static_cast<unsigned long long>(n));
    return sz;
}

// Gives repeatable, well spread hashes: the same n yields the same hash on each run, and the tests
// use separate ranges of n for separate roles, such as 1000 for a modifier and 2000 onwards for
// staked transactions.
uint256 HashOf(int n)
{
    const std::string str = "entry " + std::to_string(n);
    return DoubleSha256(str.begin(), str.end());
}

}  // namespace

class KernelTest : public ChainStoreTest
{
protected:
    // Returns only what fn logs. The old file is removed and the log's state reset before fn runs,
    // so lines from earlier steps cannot satisfy or spoil a check. fn runs on the calling thread,
    // which is why the lambdas passed in may assert a lock that the caller holds.
    std::string LogAfter(const std::function<void()>& fn)
    {
        boost::filesystem::remove(DataDir() / "debug.log");
        ResetDebugLogForTests();
        SettleDebugLogLocation();
        fn();
        // The empty write adds no text: a fn that logs nothing must read back as an empty string,
        // which the probe checks in CoinstakeChecksOnStoredBlocks rely on.
        WriteToDebugLog("");
        return ReadFile(DataDir() / "debug.log");
    }
};

TEST_F(KernelTest, SelectionSectionsAndTimestampRule)
{
    struct Case
    {
        int nSection;
        uint32_t nLength;
    };
    // The listed lengths equal 7200 * 63 / (63 + 2 * (63 - n)) rounded down: section 1 gives
    // 453600 / 187 = 2425, section 0 a third of the full 7200 seconds. Later sections are longer.
    for (const Case& c :
         std::vector<Case>{{0, 2400}, {1, 2425}, {31, 3571}, {62, 6978}, {63, 7200}})
        EXPECT_EQ(SelectionIntervalSection(c.nSection), c.nLength) << c.nSection;
    EXPECT_EQ(SelectionIntervalTotal(), 253952);
    // Valid sections are 0 to 63; one step outside on either side must end the process, which the
    // death test observes in a child process.
    EXPECT_DEATH((void)SelectionIntervalSection(64), "");
    EXPECT_DEATH((void)SelectionIntervalSection(-1), "");

    struct TimeCase
    {
        int64_t nTimeBlock;
        int64_t nTimeTx;
        bool fValid;
    };
    // A stake passes only when block time and transaction time are equal and a multiple of 16.
    // 1600000008 fails although both times agree, and 1600000016 against 1600000000 fails although
    // both are multiples.
    for (const TimeCase& c : std::vector<TimeCase>{{1600000000, 1600000000, true},
                                                   {1600000016, 1600000016, true},
                                                   {1600000008, 1600000008, false},
                                                   {1600000001, 1600000001, false},
                                                   {1600000016, 1600000000, false},
                                                   {1600000000, 1600000016, false}}) {
        EXPECT_EQ(StakeTimestampValid(0, c.nTimeBlock, c.nTimeTx), c.fValid)
            << c.nTimeBlock << " " << c.nTimeTx;
    }
    // The first hour does not count towards the weight: 9000 seconds between the two times leave
    // 5400.
    EXPECT_EQ(StakeWeightTime(1000, 10000), 10000 - 1000 - 3600);
}

TEST_F(KernelTest, KernelHitsAndMissesMatchUnboundedIntegers)
{
    // One entry is enough, since the kernel takes its modifier from the predecessor passed in. The
    // modifier is set by hand below so that the reference can be given the same value.
    CBlockIndexEntry* pprev = AddSynthetic(nullptr, 1600000000, false, HashOf(0));
    {
        LOCK(cs_main);
        pprev->hashModifierV2 = HashOf(1000);
        pprev->nModifier64 = 0x0123456789abcdefull;
    }
    struct Case
    {
        uint32_t nBits;
        int64_t nValue;
    };
    // Targets at which a stake of that value hits about half the time, rarely, always (the
    // weighted target above 2^256: the easy limit with a large stake), or never.
    const std::vector<Case> vCases{
        {0x1c00ffff, 100000000}, {0x1b7fffff, 5000000000000}, {0x1d00ffff, 50000000},
        {0x1a00ffff, 100000000}, {0x1f00ffff, 5000000000000}, {0x1f00ffff, 82000000000000},
        {0x1f00ffff, 65536},     {0x1f00ffff, 65535},         {0x1e0fffff, 100000000},
        {0x1c00ffff, 0},
    };
    std::string strArgs;
    // Keeps the inputs of one kernel so that the second loop can repeat, in the same order, what
    // was sent to the reference.
    struct Probe
    {
        uint32_t nBits;
        int64_t nValue;
        uint32_t nTimeTx;
        COutPoint prevout;
    };
    std::vector<Probe> vProbes;
    const uint32_t nTimeTxPrev = 1599990000;
    for (const Case& c : vCases) {
        // Each case is tried at 24 times, 16 seconds apart, with a different staked transaction
        // hash each time and output indexes cycling through 0, 1 and 2.
        for (int i = 0; i < 24; i++) {
            const Probe probe{c.nBits, c.nValue, 1600000000u + 16u * static_cast<uint32_t>(i),
                              COutPoint(HashOf(2000 + i), static_cast<uint32_t>(i % 3))};
            vProbes.push_back(probe);
            strArgs += " " + pprev->hashModifierV2.ToString() + " " + std::to_string(nTimeTxPrev) +
                       " " + probe.prevout.hash.ToString() + " " + std::to_string(probe.prevout.n) +
                       " " + std::to_string(probe.nTimeTx) + " " + Hex8(c.nBits) + " " +
                       std::to_string(c.nValue);
        }
    }
    // All 240 probes go to the reference in one run. It answers with three words for each probe,
    // the hash, the weighted target and hit or miss, in the order of the arguments.
    std::istringstream in(RunPython(ReferencePath() + " kernel" + strArgs));
    int nHits = 0;
    int nMisses = 0;
    LOCK(cs_main);
    for (const Probe& probe : vProbes) {
        std::string strHash, strTarget, strResult;
        // Stops at the first missing answer, since every later comparison would be out of step.
        ASSERT_TRUE(in >> strHash >> strTarget >> strResult);
        CTransaction txPrev;
        txPrev.nTime = nTimeTxPrev;
        // Three outputs cover the highest index a probe uses; only the staked one is given a
        // value.
        txPrev.vout.resize(3);
        txPrev.vout[probe.prevout.n].nValue = probe.nValue;
        uint256 hashProof;
        uint256 target;
        const bool fHit =
            CheckStakeKernelHash(pprev, probe.nBits, 1599000000, txPrev, probe.prevout,
                                 probe.nTimeTx, hashProof, target, false);
        const std::string strCase = Hex8(probe.nBits) + " " + std::to_string(probe.nValue) + " " +
                                    std::to_string(probe.nTimeTx);
        EXPECT_EQ(hashProof.ToString(), strHash) << strCase;
        EXPECT_EQ(target.ToString(), strTarget) << strCase;
        EXPECT_EQ(fHit ? "hit" : "miss", strResult) << strCase;
        // The proof must be the plain kernel hash of modifier, times and output: neither the
        // target nor the value enters it.
        EXPECT_EQ(hashProof,
                  KernelHash(pprev->hashModifierV2, nTimeTxPrev, probe.prevout, probe.nTimeTx));
        (fHit ? nHits : nMisses)++;

        // The time of the block holding the stake has no say.
        uint256 hashOther;
        uint256 targetOther;
        EXPECT_EQ(CheckStakeKernelHash(pprev, probe.nBits, 1000, txPrev, probe.prevout,
                                       probe.nTimeTx, hashOther, targetOther, false),
                  fHit);
        EXPECT_EQ(hashOther, hashProof);
    }
    // Guards the cases themselves: if the inputs drifted until nearly all hit or nearly all
    // missed, the comparison above would no longer test both outcomes.
    EXPECT_GT(nHits, 30);
    EXPECT_GT(nMisses, 30);
}

TEST_F(KernelTest, WeightedTargetScalesWithValueAndTimesMustNotGoBack)
{
    CBlockIndexEntry* pprev = AddSynthetic(nullptr, 1600000000, false, HashOf(0));
    CTransaction txPrev;
    txPrev.nTime = 1600000000;
    txPrev.vout.resize(1);
    const COutPoint prevout(HashOf(5), 0);
    uint256 hash;
    uint256 target;
    uint256 bnBase;
    bnBase.DecodeCompact(0x1c00ffff);
    LOCK(cs_main);
    // The largest product here is below 2^244, so the plain 256-bit multiplication in the
    // expectation cannot wrap. Whether the kernel hits is of no interest, hence the discarded
    // result.
    for (const int64_t nValue : {int64_t(1), int64_t(100000000), int64_t(200000000)}) {
        txPrev.vout[0].nValue = nValue;
        (void)CheckStakeKernelHash(pprev, 0x1c00ffff, 0, txPrev, prevout, 1600000016, hash, target,
                                   false);
        EXPECT_EQ(target, bnBase * uint256(static_cast<uint64_t>(nValue)));
    }

    // A coinstake one second before the staked transaction breaks the time rule; equal times
    // pass it.
    txPrev.vout[0].nValue = 100000000;
    // A marker value: the time rule must fail before any hash is written, so the caller's variable
    // has to keep it.
    const uint256 hashBefore(0xdead);
    const std::string strLog = LogAfter([&] {
        AssertLockHeld(cs_main);
        hash = hashBefore;
        EXPECT_FALSE(CheckStakeKernelHash(pprev, 0x1c00ffff, 0, txPrev, prevout, txPrev.nTime - 1,
                                          hash, target, false));
        EXPECT_EQ(hash, hashBefore);
    });
    EXPECT_NE(strLog.find("ERROR: CheckStakeKernelHash() : nTime violation"), std::string::npos);
    // The last argument is true here, which makes the check log its modifier line. Finding that
    // line shows the call got past the time rule, whatever the kernel's result.
    const std::string strEqual = LogAfter([&] {
        AssertLockHeld(cs_main);
        (void)CheckStakeKernelHash(pprev, 0x207fffff, 0, txPrev, prevout, txPrev.nTime, hash,
                                   target, true);
    });
    EXPECT_EQ(strEqual.find("nTime violation"), std::string::npos);
    EXPECT_NE(strEqual.find("CheckStakeKernelHash() : check modifier=0x"), std::string::npos);
}

TEST_F(KernelTest, ModifiersAgainstAnIndependentSelection)
{
    // A mixed chain 64 to 127 seconds a block, long enough for several generations with more
    // than 64 candidates.
    std::vector<CBlockIndexEntry*> vEntries;
    CBlockIndexEntry* pprev = nullptr;
    uint32_t nTime = 1600000000;
    for (int i = 0; i < 700; i++) {
        // Every third block after genesis is a stake block, so both kinds are among the
        // candidates.
        pprev = AddSynthetic(pprev, nTime, i > 0 && i % 3 == 0, HashOf(i));
        vEntries.push_back(pprev);
        // 29 and 64 share no factor, so the spacing takes each value from 64 to 127 once in 64
        // blocks. That is about 75 blocks in a slot of 7200 seconds.
        nTime += 64 + static_cast<uint32_t>((i * 29) % 64);
    }
    LOCK(cs_main);
    // Genesis counts as a generation with a zero modifier; the walk back to the last generation
    // needs this end point.
    EXPECT_TRUE(vEntries[0]->GeneratedStakeModifier());
    EXPECT_EQ(vEntries[0]->nModifier64, 0u);
    EXPECT_EQ(vEntries[0]->hashModifierV2, uint256());

    int nChecked = 0;
    uint64_t nLastModifier = 0;
    int64_t nLastGeneration = vEntries[0]->nTime;
    const boost::filesystem::path path = DataDir() / "modifier.txt";
    for (size_t i = 1; i < vEntries.size(); i++) {
        const CBlockIndexEntry* pentry = vEntries[i];
        // A block generates when its predecessor lies in a later 7200-second slot than the last
        // generation. Genesis at 1600000000 is in slot 222222, so the first new modifier belongs
        // to the block after the first one timed 1600005600 or later. The block's own time does
        // not decide.
        const bool fNewSlot = nLastGeneration / 7200 < pentry->pprev->GetBlockTime() / 7200;
        EXPECT_EQ(pentry->GeneratedStakeModifier(), fNewSlot) << i;
        if (!fNewSlot) {
            // Between generations the modifier is handed on unchanged.
            EXPECT_EQ(pentry->nModifier64, nLastModifier) << i;
            continue;
        }
        {
            // The stream lives in its own scope so that the file is flushed and closed before the
            // script opens it.
            std::ofstream out(path.string());
            out << "prevmod " << Hex16(nLastModifier) << "\n";
            // Only the entries before i are listed: a block is never a candidate for the modifier
            // it carries.
            for (size_t j = 0; j < i; j++) {
                const CBlockIndexEntry* p = vEntries[j];
                out << p->nTime << " " << p->GetBlockHash().ToString() << " "
                    << p->hashProof.ToString() << " " << (p->IsProofOfStake() ? 1 : 0) << " "
                    << p->GetStakeEntropyBit() << "\n";
            }
        }
        EXPECT_EQ(Hex16(pentry->nModifier64) + "\n",
                  RunPython(ReferencePath() + " modifier " + path.string()))
            << i;
        nChecked++;
        // The stored modifier, not the reference's, seeds the next round, so a wrong generation is
        // reported on its own and does not make the later ones differ. The time kept is that of
        // the generating block, not of its predecessor.
        nLastModifier = pentry->nModifier64;
        nLastGeneration = pentry->nTime;
    }
    // Without a minimum, a chain that never generated would pass with nothing compared.
    EXPECT_GE(nChecked, 5);

    // The version-2 modifier chains source and predecessor.
    for (const size_t i : {size_t(1), size_t(3), size_t(699)}) {
        const CBlockIndexEntry* pentry = vEntries[i];
        EXPECT_EQ(pentry->hashModifierV2.ToString() + "\n",
                  RunPython(ReferencePath() + " modv2 " + pentry->GetBlockHash().ToString() + " " +
                            pentry->pprev->hashModifierV2.ToString()));
    }
    // Without a predecessor the result is zero, whatever the source.
    EXPECT_EQ(NextStakeModifierV2(nullptr, HashOf(1)), uint256());
}

TEST_F(KernelTest, FewCandidatesLeaveTheHighBitsClearAndGenesisMustHaveGenerated)
{
    // Genesis and 20 blocks, all in one slot; the 21st block's predecessor starts the next.
    std::vector<CBlockIndexEntry*> vEntries;
    CBlockIndexEntry* pprev = nullptr;
    for (int i = 0; i <= 20; i++) {
        // The times run from 7200000 to 7201280, well inside slot 1000, which ends at 7207199.
        pprev = AddSynthetic(pprev, 7200 * 1000 + 64 * static_cast<uint32_t>(i), false, HashOf(i));
        vEntries.push_back(pprev);
    }
    LOCK(cs_main);
    for (size_t i = 1; i < vEntries.size(); i++)
        EXPECT_FALSE(vEntries[i]->GeneratedStakeModifier()) << i;
    // Moves the tip to the first second of slot 1001, so the block after it has to generate.
    pprev->nTime = 7200 * 1001;
    uint64_t nModifier = 1;
    bool fGenerated = false;
    ASSERT_TRUE(ComputeNextStakeModifier(pprev, nModifier, fGenerated));
    EXPECT_TRUE(fGenerated);
    // Each selected candidate sets one bit, from bit 0 upward. The 21 entries can fill bits 0 to
    // 20 at most, so everything from bit 21 up stays clear.
    EXPECT_EQ(nModifier >> 21, 0u);
    EXPECT_NE(nModifier, 0u);

    // Only when the walk reaches a genesis block that did not generate is there no modifier.
    vEntries[0]->nEntryFlags &= ~uint32_t(ENTRY_NEW_MODIFIER);
    const std::string strLog = LogAfter([&] {
        AssertLockHeld(cs_main);
        // Entries 5 down to 1 never generated, so the walk passes them all and ends at genesis,
        // whose flag has just been cleared.
        EXPECT_FALSE(ComputeNextStakeModifier(vEntries[5], nModifier, fGenerated));
    });
    EXPECT_NE(strLog.find("ERROR: GetLastStakeModifier: no generation at genesis block"),
              std::string::npos);
    EXPECT_NE(strLog.find("ERROR: ComputeNextStakeModifier: unable to get last modifier"),
              std::string::npos);
    // No predecessor means the block is genesis itself: the call succeeds with a zero modifier and
    // reports a generation, even while the stored genesis lacks the flag.
    ASSERT_TRUE(ComputeNextStakeModifier(nullptr, nModifier, fGenerated));
    EXPECT_EQ(nModifier, 0u);
    EXPECT_TRUE(fGenerated);
}

TEST_F(KernelTest, CoinstakeChecksOnStoredBlocks)
{
    // 130 stored blocks: the best height is above 100, so generated coins need 60 blocks.
    const std::vector<CBlock> vBlocks = BuildChain(130, false);
    {
        LOCK(cs_main);
        CTxDB txdb("r+");
        // The stake check finds the staked transaction through the transaction index, so each
        // coinbase is entered with its place on disk: the block's position, 80 bytes of header and
        // one byte for the transaction count.
        for (const CBlock& block : vBlocks) {
            const CBlockIndexEntry* pentry = mapBlockIndex.at(block.GetHash());
            ASSERT_TRUE(txdb.AddTxIndex(block.vtx[0], CDiskTxPos(pentry->nFile, pentry->nBlockPos,
                                                                 pentry->nBlockPos + 80 + 1)));
        }
    }
    // Builds the smallest coinstake: one input spending the coinbase at nHeight, an empty first
    // output that marks the kind, and a second output that pays. Its time is 16 seconds after the
    // tip.
    auto coinstake = [&](int nHeight, const CScript& scriptSig) {
        CTransaction tx;
        tx.nTime = vBlocks.back().nTime + 16;
        tx.vin.emplace_back(COutPoint(vBlocks[nHeight].vtx[0].GetHash(), 0), scriptSig);
        tx.vout.resize(2);
        tx.vout[0].nValue = 0;
        tx.vout[1] = CTxOut(2000, CScript() << OP_TRUE);
        return tx;
    };
    struct Case
    {
        const char* pszName;
        int nHeight;  // of the block whose coinbase is staked; -1: an unknown output
        uint32_t nBits;
        CScript scriptSig;
        bool fExpected;
        // The score left on the transaction: 100 for a stake that is too young or wrongly signed,
        // 1 for a missed kernel or an output that cannot be found.
        int nDoS;
        const char* pszLog;
        bool fProbeExpected;  // the probe checks no script
    };
    // 0x207fffff weighs any stake above 2^256: the kernel always hits; 0x03000001 never does.
    const std::vector<Case> vCases{
        {"old enough", 71, 0x207fffff, CScript(), true, 0, nullptr, true},
        {"one block too young", 72, 0x207fffff, CScript(), false, 100,
         "CheckProofOfStake() : tried to stake at depth 59", false},
        {"the predecessor itself", 130, 0x207fffff, CScript(), false, 100,
         "CheckProofOfStake() : tried to stake at depth 1", false},
        {"kernel misses", 71, 0x03000001, CScript(), false, 1,
         "CheckProofOfStake() : INFO: check kernel failed on coinstake", false},
        {"unknown output", -1, 0x207fffff, CScript(), false, 1,
         "CheckProofOfStake() : INFO: read txPrev failed", false},
        {"script fails", 71, 0x207fffff, CScript() << OP_RETURN, false, 100,
         "CheckProofOfStake() : VerifySignature failed on coinstake", true},
        // The genesis output pays the alert key: an empty signature does not spend it.
        {"the genesis coinbase", 0, 0x207fffff, CScript(), false, 100,
         "CheckProofOfStake() : VerifySignature failed on coinstake", true},
    };
    LOCK(cs_main);
    // The depths in the table hold only for this best height and this maturity, so stop here if
    // either differs.
    ASSERT_EQ(nBestHeight, 130);
    ASSERT_EQ(CoinbaseMaturityDepth(), 60);
    for (const Case& c : vCases) {
        // The transaction is built anew for each case, so no score carries over. For the unknown
        // output a valid coinstake is built first and its input then pointed at a hash that no
        // stored transaction has.
        CTransaction tx = coinstake(c.nHeight < 0 ? 0 : c.nHeight, c.scriptSig);
        if (c.nHeight < 0)
            tx.vin[0].prevout = COutPoint(HashOf(1), 0);
        uint256 hashProof;
        uint256 target;
        bool fResult = false;
        const std::string strLog = LogAfter([&] {
            AssertLockHeld(cs_main);
            fResult = CheckProofOfStake(pentryBest, tx, c.nBits, hashProof, target);
        });
        EXPECT_EQ(fResult, c.fExpected) << c.pszName << "\n" << strLog;
        EXPECT_EQ(tx.nDoSScore, c.nDoS) << c.pszName;
        if (c.pszLog) {
            EXPECT_NE(strLog.find(std::string("ERROR: ") + c.pszLog), std::string::npos)
                << c.pszName << "\n"
                << strLog;
        }

        // The staking wallet's probe agrees, checks no script and logs nothing of its own.
        int64_t nBlockTime = 0;
        const std::string strProbeLog = LogAfter([&] {
            AssertLockHeld(cs_main);
            EXPECT_EQ(
                TestStakeKernel(pentryBest, c.nBits, tx.nTime, tx.vin[0].prevout, &nBlockTime),
                c.fProbeExpected)
                << c.pszName;
        });
        // The block time is compared only on success; it is that of the block holding the staked
        // coin, not of the tip.
        if (c.fProbeExpected) {
            EXPECT_EQ(nBlockTime, vBlocks[c.nHeight].nTime) << c.pszName;
        }
        EXPECT_EQ(strProbeLog, "") << c.pszName;
    }

    // A coinbase is not a coinstake and must be refused at once, even with the easiest target.
    CTransaction notCoinstake = vBlocks[3].vtx[0];
    uint256 hashProof;
    uint256 target;
    const std::string strLog = LogAfter([&] {
        AssertLockHeld(cs_main);
        EXPECT_FALSE(CheckProofOfStake(pentryBest, notCoinstake, 0x207fffff, hashProof, target));
    });
    EXPECT_NE(strLog.find("ERROR: CheckProofOfStake() : called on non-coinstake " +
                          notCoinstake.GetHash().ToString()),
              std::string::npos);
}
