// Block production's threads and their rules: how many miner threads run, the shared hash meter,
// replacing and stopping the miner group (joined each time), the template size options, the
// staking loop's waits, the signing of a staked block with its 16-second search slots, and the
// refusals of CheckStake.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "mining/blockcreate.h"
#include "mining/miner.h"
#include "mining/staker.h"
#include "mining/stakestatus.h"
#include "net/net.h"
#include "net/node.h"
#include "primitives/block.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "validation/chainfixture.h"
#include "validation/shutdown.h"
#include "wallet/wallet.h"

using namespace txbuild;

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(MinerThreadCount, OnePerHardwareThreadUpToTheLimit)
{
    struct Case
    {
        unsigned nHardware;
        int64_t nLimit;
        unsigned nExpected;
    };
    for (const Case& c :
         {Case{8, -1, 8}, Case{8, 2, 2}, Case{8, 8, 8}, Case{8, 100, 8}, Case{8, 0, 0},
          Case{0, -1, 0}, Case{0, 4, 0}, Case{1, -7, 1}, Case{4, int64_t{1} << 40, 4}})
        EXPECT_EQ(MinerThreadCount(c.nHardware, c.nLimit), c.nExpected)
            << c.nHardware << " " << c.nLimit;
}

TEST(HashMeter, ClosesAPeriodAfterFourSecondsWithoutLosingCounts)
{
    ResetHashMeterForTests();
    const std::string log = LoggedBy([] {
        AddToHashMeter(500, 10000);  // opens the period at 10 s
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++)
            threads.emplace_back([] {
                for (int i = 0; i < 10000; i++)
                    AddToHashMeter(1, 12000);
            });
        for (std::thread& t : threads)
            t.join();
        AddToHashMeter(0, 14000);  // exactly 4 s: still open
        EXPECT_EQ(dHashMeterRate.load(), 0.0);
        AddToHashMeter(20000, 15000);
    });
    // 500 + 80,000 + 20,000 hashes in 5 s.
    EXPECT_DOUBLE_EQ(dHashMeterRate.load(), 100500 / 5.0);
    EXPECT_EQ(Count(log, "hashmeter     20 khash/s\n"), 1u) << log;
    ResetHashMeterForTests();
}

class BlockSizeOptionsTest : public ScratchHomeTest
{
};

TEST_F(BlockSizeOptionsTest, MaximumIsClampedAndTheOthersCutToIt)
{
    struct Case
    {
        std::vector<std::string> vArgs;
        uint64_t nMax, nPriority, nMin;
    };
    const Case cases[] = {
        {{}, 5000000, 50000, 0},
        {{"-blockmaxsize=500"}, 1000, 1000, 0},
        {{"-blockmaxsize=0"}, 1000, 1000, 0},
        {{"-blockmaxsize=-1"}, 19999000, 50000, 0},  // taken as unsigned 32-bit
        {{"-blockmaxsize=25000000"}, 19999000, 50000, 0},
        {{"-blockmaxsize=4294968296"}, 1000, 1000, 0},  // 2^32 + 1000 wraps to 1000
        {{"-blockmaxsize=20000", "-blockprioritysize=30000", "-blockminsize=25000"},
         20000,
         20000,
         20000},
        {{"-blockmaxsize=20000", "-blockprioritysize=3000", "-blockminsize=2500"},
         20000,
         3000,
         2500},
    };
    for (const Case& c : cases) {
        Parse(c.vArgs);
        const CBlockSizeLimits limits = ReadBlockSizeLimits();
        const std::string what = c.vArgs.empty() ? "defaults" : c.vArgs[0];
        EXPECT_EQ(limits.nBlockMaxSize, c.nMax) << what;
        EXPECT_EQ(limits.nBlockPrioritySize, c.nPriority) << what;
        EXPECT_EQ(limits.nBlockMinSize, c.nMin) << what;
    }
}

// A node with a wallet and no peers: the miner threads wait, so starting, replacing and stopping
// them shows only the group's handling.
class MinerGroupTest : public ValidationChainTest
{
protected:
    void TearDown() override
    {
        StopBlockProduction();
        ResetShutdownRequestForTests();
        ValidationChainTest::TearDown();
    }
    CWallet wallet;
};

TEST_F(MinerGroupTest, ReplacingOrStoppingTheGroupJoinsTheOldThreads)
{
    Parse({"-datadir=" + (home / "data").string(), "-genproclimit=2"});
    const unsigned nCores = MinerThreadCount(std::thread::hardware_concurrency(), 2);
    ASSERT_GT(nCores, 0u);
    std::string log = LoggedBy([&] {
        StartMinerThreads(true, &wallet);
        EXPECT_EQ(RunningMinerThreads(), nCores);
        StartMinerThreads(true, &wallet);  // replaces: the first set has ended when this returns
        EXPECT_EQ(RunningMinerThreads(), nCores);
    });
    EXPECT_EQ(Count(log, "PelmoraMiner terminated\n"), nCores) << log;

    log = LoggedBy([&] {
        // Started threads log as they come up; wait for the second set before stopping it.
        for (int i = 0; i < 200 && RunningMinerThreads() != nCores; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        StopBlockProduction();
        EXPECT_EQ(RunningMinerThreads(), 0u);
    });
    EXPECT_EQ(Count(log, "PelmoraMiner terminated\n"), nCores) << log;

    for (const auto& [vArgs, fGenerate, pwallet] :
         {std::tuple<std::vector<std::string>, bool, CWallet*>{{"-genproclimit=0"}, true, &wallet},
          {{}, false, &wallet},
          {{}, true, nullptr}}) {
        Parse(vArgs);
        StartMinerThreads(fGenerate, pwallet);
        EXPECT_EQ(RunningMinerThreads(), 0u);
    }

    Parse({});
    RequestShutdown();
    StartMinerThreads(true, &wallet);
    EXPECT_EQ(RunningMinerThreads(), 0u) << "no miner starts once the node is stopping";
}

// The RPC dispatch holds cs_main while "setgenerate" replaces the miners; miners that are waiting
// for cs_main must still end, or the command and the node hang.
TEST_F(MinerGroupTest, ReplacingWhileHoldingTheMainLockJoinsWaitingMiners)
{
    Parse({"-datadir=" + (home / "data").string(), "-genproclimit=2"});
    CNode peer(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true);
    {
        LOCK(cs_vNodes);
        vNodes.push_back(&peer);  // past the wait for peers, on to the chain under cs_main
    }
    {
        LOCK(cs_main);
        StartMinerThreads(true, &wallet);
        SleepMilliseconds(50);
        StartMinerThreads(true, &wallet);
        SleepMilliseconds(50);
        StartMinerThreads(false, &wallet);
        EXPECT_EQ(RunningMinerThreads(), 0u);
    }
    LOCK(cs_vNodes);
    vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), &peer), vNodes.end());
}

TEST(StakeWaits, LockedWalletThenPeersAndCatchUpThenSettling)
{
    const int64_t nNow = 1800000000;
    struct Case
    {
        bool fLocked;
        size_t nPeers;
        bool fCatchingUp;
        bool fTryToSync;
        int64_t nBestAge;
        StakeWait expected;
    };
    const Case cases[] = {
        {true, 8, false, false, 0, StakeWait::WALLET_LOCKED},
        {true, 0, true, true, 9999, StakeWait::WALLET_LOCKED},
        {false, 2, false, false, 0, StakeWait::PEERS_OR_SYNC},
        {false, 0, false, true, 0, StakeWait::PEERS_OR_SYNC},
        {false, 8, true, false, 0, StakeWait::PEERS_OR_SYNC},
        {false, 3, false, true, 601, StakeWait::SETTLING},
        {false, 3, false, true, 600, StakeWait::NONE},
        {false, 3, false, false, 9999, StakeWait::NONE},  // settled once: stakes anyway
        {false, 3, false, true, -50, StakeWait::NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextStakeWait(c.fLocked, c.nPeers, c.fCatchingUp, c.fTryToSync, nNow - c.nBestAge,
                                nNow),
                  c.expected)
            << c.fLocked << " " << c.nPeers << " " << c.fCatchingUp << " " << c.fTryToSync << " "
            << c.nBestAge;
}

// A wallet whose coinstake is given by the test: one input, the empty output, one payment, its
// time moved back by nBack seconds from the search time.
class FakeStakingWallet : public IStakingWallet
{
public:
    bool fFinds = false;
    uint32_t nBack = 0;
    int nCalls = 0;
    std::vector<int64_t> vSearchTimes;
    std::vector<uint256> vMarked;

    bool IsLocked() const override { return false; }
    bool CreateCoinStake(uint32_t, int64_t nSearchInterval, int64_t, CTransaction& txNew,
                         CSecretKey& key) override
    {
        nCalls++;
        vSearchTimes.push_back(txNew.nTime);
        EXPECT_EQ(nSearchInterval, 1);
        if (!fFinds)
            return false;
        txNew.nTime -= nBack;
        txNew.vin.assign(1, CTxIn(COutPoint(uint256(7), 1)));
        txNew.vout.assign(1, CTxOut(0, CScript()));
        txNew.vout.push_back(CTxOut(12 * COIN, PayToKey(Key(3))));
        key = Key(3);
        return true;
    }
    void MarkBlockMade(const uint256& hash) override { vMarked.push_back(hash); }
    void FixSpentCoins(int& n, int64_t& nAmount) override { n = 0, nAmount = 0; }
};

class StakeAndSignTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetStakeSearchForTests(); }
    void TearDown() override { ResetStakeSearchForTests(); }

    // A proof-of-stake template: the empty coinbase output, and pool transactions at the times.
    static CBlock Template(const std::vector<uint32_t>& vTxTimes)
    {
        CBlock block;
        block.nBits = 0x1e00ffffu;
        block.nTime = 1000;
        CTransaction coinbase;
        coinbase.nTime = 1000;
        coinbase.vin.assign(1, CTxIn(COutPoint()));
        coinbase.vout.assign(1, CTxOut(0, CScript()));
        block.vtx.push_back(coinbase);
        for (uint32_t n : vTxTimes) {
            CTransaction tx;
            tx.nTime = n;
            tx.vin.assign(1, CTxIn(COutPoint(uint256(n), 0)));
            tx.vout.assign(1, CTxOut(COIN, PayToKeyHash(Key(4))));
            block.vtx.push_back(tx);
        }
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return block;
    }
};

TEST_F(StakeAndSignTest, OneSearchPerSlotAndTheIntervalBetweenSearches)
{
    FakeStakingWallet wallet;
    const int64_t t0 = 16 * 100000000LL + 5;
    CBlock block = Template({});
    // The first call only notes the time: its slot began before it.
    EXPECT_FALSE(StakeAndSignEx(block, wallet, 0, t0, t0));
    EXPECT_EQ(wallet.nCalls, 0);
    EXPECT_EQ(nLastStakeSearchTime.load(), t0);
    // The next slot is searched once, whatever the number of calls in it.
    EXPECT_FALSE(StakeAndSignEx(block, wallet, 0, t0 + 12, t0));
    EXPECT_EQ(wallet.nCalls, 1);
    EXPECT_EQ(wallet.vSearchTimes.back(), t0 - 5 + 16);
    EXPECT_EQ(nLastStakeSearchInterval.load(), 11);
    EXPECT_FALSE(StakeAndSignEx(block, wallet, 0, t0 + 20, t0));
    EXPECT_EQ(wallet.nCalls, 1);
    // Three slots later: the interval covers them.
    EXPECT_FALSE(StakeAndSignEx(block, wallet, 0, t0 + 60, t0));
    EXPECT_EQ(wallet.nCalls, 2);
    EXPECT_EQ(nLastStakeSearchInterval.load(), 48);
    EXPECT_EQ(block.vtx.size(), 1u);
    EXPECT_TRUE(block.vchBlockSig.empty());

    // A proof-of-work template (paying coinbase) is never signed here.
    CBlock work = Template({});
    work.vtx[0].vout[0] = CTxOut(COIN, PayToKeyHash(Key(4)));
    EXPECT_FALSE(StakeAndSignEx(work, wallet, 0, t0 + 200, t0));
    EXPECT_EQ(wallet.nCalls, 2);
}

TEST_F(StakeAndSignTest, AFoundStakeMakesASignedBlockWithoutLaterTransactions)
{
    FakeStakingWallet wallet;
    wallet.fFinds = true;
    wallet.nBack = 3;
    const int64_t t0 = 16 * 100000000LL;
    const uint32_t nStakeTime = static_cast<uint32_t>(t0 + 16 - 3);
    CBlock block = Template({nStakeTime - 100, nStakeTime + 1, nStakeTime, nStakeTime + 500});
    const uint256 hashEarly = block.vtx[1].GetHash(), hashEqual = block.vtx[3].GetHash();
    EXPECT_FALSE(StakeAndSignEx(block, wallet, 0, t0, t0));
    ASSERT_TRUE(StakeAndSignEx(block, wallet, 0, t0 + 17, t0));
    EXPECT_EQ(nLastStakeSearchTime.load(), t0) << "a successful search does not move it";

    ASSERT_TRUE(block.IsStakeBlock());
    EXPECT_EQ(block.nTime, nStakeTime);
    EXPECT_EQ(block.vtx[0].nTime, nStakeTime);
    ASSERT_EQ(block.vtx.size(), 4u);
    EXPECT_EQ(block.vtx[1].nTime, nStakeTime);
    EXPECT_EQ(block.vtx[2].GetHash(), hashEarly);
    EXPECT_EQ(block.vtx[3].GetHash(), hashEqual);
    EXPECT_EQ(block.hashMerkleRoot, block.ComputeMerkleTree());
    EXPECT_TRUE(Key(3).GetPubKey().Verify(block.GetHash(), block.vchBlockSig));
    // Already staked: unchanged, no new search.
    const uint256 hashBlock = block.GetHash();
    EXPECT_TRUE(StakeAndSignEx(block, wallet, 0, t0 + 40, t0));
    EXPECT_EQ(block.GetHash(), hashBlock);
    EXPECT_EQ(wallet.nCalls, 1);
}

TEST_F(StakeAndSignTest, AStakeTooFarBeforeTheBestBlockIsNotUsed)
{
    FakeStakingWallet wallet;
    wallet.fFinds = true;
    const int64_t t0 = 16 * 100000000LL;
    CBlock block = Template({});
    EXPECT_FALSE(StakeAndSignEx(block, wallet, 0, t0, t0));
    // The stake's time t0 + 16 is not after best - 16,200.
    EXPECT_FALSE(StakeAndSignEx(block, wallet, 0, t0 + 16, t0 + 16 + 16200));
    EXPECT_EQ(wallet.nCalls, 1);
    EXPECT_FALSE(block.IsStakeBlock());
    EXPECT_TRUE(block.vchBlockSig.empty());
    EXPECT_EQ(nLastStakeSearchTime.load(), t0 + 16);
    EXPECT_TRUE(StakeAndSignEx(block, wallet, 0, t0 + 32, t0 + 32 + 16199));
}

TEST_F(StakeAndSignTest, CheckStakeRefusesAWorkBlock)
{
    FakeStakingWallet wallet;
    CBlock block = Template({});
    const std::string log = LoggedBy([&] { EXPECT_FALSE(CheckStake(block, wallet)); });
    EXPECT_NE(log.find("ERROR: CheckStake() : " + block.GetHash().GetHexString() +
                       " is not a proof-of-stake block"),
              std::string::npos)
        << log;
    EXPECT_TRUE(wallet.vMarked.empty());
}

}  // namespace
