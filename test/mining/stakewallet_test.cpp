// Block production on a real wallet: the staking code's coinstake found on a chosen kernel, the
// block signed with the kernel's key, and without a masternode to pay the wallet's error line and
// no staked block, as on a network that has no masternodes yet; and the release of a producing
// thread's key reservation while another thread holds the wallet's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "key/ecc.h"
#include "mining/blockkey.h"
#include "mining/staker.h"
#include "mining/stakestatus.h"
#include "primitives/block.h"
#include "script/standard.h"
#include "testonly/testresets.h"
#include "validation/masternodeservices.h"
#include "wallet/wallet_fixture.h"

namespace {

// A multiple of the 16-second slot.
constexpr int64_t T0 = 1700000000;

class OneWinner : public CMasternodeServices
{
public:
    CPubKey winner;
    bool CurrentWinnerKey(int, int64_t, int, CPubKey& pubkeyRet) const override
    {
        pubkeyRet = winner;
        return winner.IsValid();
    }
};

class StakeWalletTest : public WalletObjectTest
{
public:
    void SetUp() override
    {
        // The wallet fixture starts the signing context that this program's environment holds.
        StopKeySigningContext();
        WalletObjectTest::SetUp();
        ResetStakeSearchForTests();
        OverrideClockTime(T0);
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        CTransaction tx = Payment({{NewScript(), 40 * COIN}}, 1);
        tx.nTime = T0 - 100000;
        const CBlock& block = chain.AddBlock({tx}, tx.nTime);
        wallet->SyncTransaction(tx, &block, true);
        for (int i = 0; i < 12; i++)
            chain.AddBlock({}, T0 - 1000);
        funding = tx;
    }
    void TearDown() override
    {
        g_masternodeServices.Install(nullptr);
        ResetStakeSearchForTests();
        WalletObjectTest::TearDown();
        StartKeySigningContext();
    }

    // The kernel test hits the funding output at exactly this time.
    void KernelAt(int64_t nTimeTx)
    {
        const COutPoint kernel(funding.GetHash(), 0);
        chain.fnKernel = [kernel, nTimeTx](const CBlockIndexEntry*, uint32_t, int64_t nTime,
                                           const COutPoint& prevout) {
            return prevout == kernel && nTime == nTimeTx;
        };
    }

    static CBlock StakeTemplate()
    {
        CBlock block;
        block.nBits = 0x1e0fffffu;
        block.nTime = static_cast<uint32_t>(T0 - 500);
        CTransaction coinbase;
        coinbase.nTime = block.nTime;
        coinbase.vin.assign(1, CTxIn(COutPoint()));
        coinbase.vout.assign(1, CTxOut(0, CScript()));
        block.vtx.push_back(coinbase);
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return block;
    }

    CTransaction funding;
    OneWinner masternodes;
};

TEST_F(StakeWalletTest, NoMasternodeToPayStakesNothingThenAWinnerIsPaid)
{
    CWalletStaking staking(*wallet);
    CBlock block = StakeTemplate();
    EXPECT_FALSE(StakeAndSignEx(block, staking, 0, T0 - 16, T0 - 1000));  // notes the time

    KernelAt(T0);
    EXPECT_FALSE(StakeAndSignEx(block, staking, 0, T0, T0 - 1000));
    const std::string log = LogText();
    EXPECT_NE(log.find("ERROR: CreateCoinStake: Failed to detect masternode to pay\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(block.IsStakeBlock());
    EXPECT_TRUE(block.vchBlockSig.empty());
    EXPECT_EQ(nLastStakeSearchInterval.load(), 16);

    const CSecretKey winnerKey = NewKey();
    masternodes.winner = winnerKey.GetPubKey();
    g_masternodeServices.Install(&masternodes);
    KernelAt(T0 + 16);
    ASSERT_TRUE(StakeAndSignEx(block, staking, 0, T0 + 16, T0 - 1000));
    ASSERT_TRUE(block.IsStakeBlock());
    EXPECT_EQ(block.nTime, static_cast<uint32_t>(T0 + 16));
    const CTransaction& coinstake = block.vtx[1];
    EXPECT_EQ(coinstake.vin[0].prevout, COutPoint(funding.GetHash(), 0));
    EXPECT_EQ(coinstake.vout.back().scriptPubKey,
              BuildScriptForDestination(winnerKey.GetPubKey().GetKeyId()));
    // The staker's output pays to the kernel's key, which signed the block.
    ScriptSolutions vSolutions;
    OutputScriptType type = OutputNonStandard;
    ASSERT_TRUE(MatchScriptTemplate(coinstake.vout[1].scriptPubKey, type, vSolutions));
    ASSERT_EQ(type, OutputPubKey);
    EXPECT_TRUE(CPubKey(vSolutions[0]).Verify(block.GetHash(), block.vchBlockSig));
}

// A miner replaced by a command that holds the wallet's lock must end without taking it: the
// reservation is dropped (the next one gets another key); with the lock free the key goes back
// (the next one gets it again).
TEST_F(StakeWalletTest, AReservationIsDroppedNotWaitedForWhileTheWalletIsBusy)
{
    for (const bool fBusy : {false, true}) {
        CPubKey pubkeyFirst, pubkeyNext;
        {
            CBlockReserveKey key(wallet.get());
            ASSERT_TRUE(key.GetReservedKey(pubkeyFirst));
            std::atomic<bool> fHeld{false}, fDone{false};
            std::thread holder([&] {
                if (!fBusy)
                    return;
                LOCK(wallet->cs_wallet);
                fHeld = true;
                while (!fDone)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            while (fBusy && !fHeld)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            key.ReleaseWithoutWaiting();  // returns at once either way
            fDone = true;
            holder.join();
        }
        CBlockReserveKey next(wallet.get());
        ASSERT_TRUE(next.GetReservedKey(pubkeyNext));
        EXPECT_EQ(pubkeyNext == pubkeyFirst, !fBusy) << fBusy;
    }
}

}  // namespace
