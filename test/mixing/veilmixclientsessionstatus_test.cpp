// The pool's status line: the texts of each state, the dot animation over seven calls, the
// spacing after a success, and the collateral address; the synced test's hour without calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/chainparams.h"
#include "masternode/chainsync.h"
#include "mixfixture.h"
#include "testonly/testresets.h"
#include "util/time.h"

namespace {

using mixtest::MixingPoolTest;

// Writes the fields the status line depends on straight into the pool and reads back its texts,
// without a session behind them. Calls to StatusText move a dot counter, so the number and order
// of calls decide what a test sees.
class MixStatusTest : public MixingPoolTest
{
protected:
    void SetState(int32_t nState, int32_t nEntries = 0, int32_t nAccepted = 0)
    {
        LOCK(pool->cs_veilmix);
        pool->state = nState;
        pool->entriesCount = nEntries;
        pool->nLastEntryAccepted = nAccepted;
    }
    std::vector<std::string> Texts(int n)
    {
        std::vector<std::string> v;
        for (int i = 0; i < n; i++)
            v.push_back(pool->StatusText());
        return v;
    }
};

TEST_F(MixStatusTest, QueueDotsOverSevenCalls)
{
    SetState(POOL_STATE_QUEUE);
    const std::string s = "Submitted to masternode, waiting in queue ";
    // The counter goes up by 10 a call: 10 to 30 show one dot, 40 and 50 two, 60 three, and 70
    // starts over with one.
    EXPECT_EQ(Texts(7), (std::vector<std::string>{s + ".", s + ".", s + ".", s + "..", s + "..",
                                                  s + "...", s + "."}));
}

TEST_F(MixStatusTest, AcceptingEntriesWithOneEntryWaiting)
{
    SetState(POOL_STATE_ACCEPTING_ENTRIES, 1, 0);
    const std::string f = "Submitted following entries to masternode: 1 / 3";
    const std::string w = "Submitted to masternode, waiting for more entries ( 1 / 3 ) ";
    // At 10 to 40 the count of entries stands alone; 50 and 60 give the waiting text with one and
    // two dots, and 70 is the start again.
    EXPECT_EQ(Texts(7), (std::vector<std::string>{f, f, f, f, w + ".", w + "..", f}));
}

TEST_F(MixStatusTest, SigningWaitsWithDots)
{
    SetState(POOL_STATE_SIGNING);
    const std::string s = "Found enough users, signing ...";
    const std::string w = "Found enough users, signing ( waiting ";
    // The same steps as for a waiting entry: plain up to 40, dots at 50 and 60, plain at 70.
    EXPECT_EQ(Texts(7), (std::vector<std::string>{s, s, s, s, w + ". )", w + ".. )", s}));
}

TEST_F(MixStatusTest, AcceptingEntriesWithoutEntriesShowsTheDecisionAndRestartsTheDots)
{
    {
        LOCK(pool->cs_veilmix);
        pool->autoMixResult = "Mixing in progress...";
    }
    SetState(POOL_STATE_QUEUE);
    (void)Texts(3);
    SetState(POOL_STATE_ACCEPTING_ENTRIES, 0, 0);
    EXPECT_EQ(pool->StatusText(), "Mixing in progress...");
    // Back at 0: the queue's next three calls are m = 10, 20, 30, then 40.
    SetState(POOL_STATE_QUEUE);
    // Had the counter stayed at 30, the third of these calls would be at 60 and show three dots.
    const std::vector<std::string> v = Texts(4);
    EXPECT_EQ(v[2], "Submitted to masternode, waiting in queue .");
    EXPECT_EQ(v[3], "Submitted to masternode, waiting in queue ..");
}

TEST_F(MixStatusTest, FixedTextsByState)
{
    {
        LOCK(pool->cs_veilmix);
        // Shown by both the error and the success text, after a fixed start and, for the error,
        // before "Will retry...".
        pool->lastSessionMessage = "Transaction not valid.";
    }
    const struct
    {
        int32_t nState;
        int32_t nEntries;
        int32_t nAccepted;
        const char* pszText;
    } cases[] = {
        {POOL_STATE_IDLE, 0, 0, "Veilmix is idle."},
        {POOL_STATE_ACCEPTING_ENTRIES, 2, 1,
         "Veilmix request complete: Your transaction was accepted into the pool!"},
        {POOL_STATE_FINALIZE_TRANSACTION, 0, 0, "Finalizing transaction."},
        {POOL_STATE_TRANSMISSION, 0, 0, "Transmitting final transaction."},
        {POOL_STATE_ERROR, 0, 0,
         "Veilmix request incomplete: Transaction not valid. Will retry..."},
        {POOL_STATE_SUCCESS, 0, 0, "Veilmix request complete: Transaction not valid."},
        {42, 0, 0, "Unknown state: id = 42"},
    };
    for (const auto& c : cases) {
        SetState(c.nState, c.nEntries, c.nAccepted);
        EXPECT_EQ(pool->StatusText(), c.pszText) << "state " << c.nState;
    }
}

TEST_F(MixStatusTest, WithinTheSpacingAfterASuccessTheDecisionShows)
{
    const int nHeight = context.BestHeight();
    {
        LOCK(pool->cs_veilmix);
        pool->autoMixResult = "Last successful Veilmix action was too recent.";
        pool->nMinSuccessSpacing = 15;
        // 14 blocks after the success is still inside a spacing of 15, and the decision then hides
        // even the error state; at 15 blocks the state's own text is back.
        pool->nLastSuccessHeight = nHeight - 14;
    }
    SetState(POOL_STATE_ERROR);
    EXPECT_EQ(pool->StatusText(), "Last successful Veilmix action was too recent.");
    {
        LOCK(pool->cs_veilmix);
        pool->nLastSuccessHeight = nHeight - 15;
    }
    // Two spaces, because lastSessionMessage is empty here and the text puts a space on either
    // side of it.
    EXPECT_EQ(pool->StatusText(), "Veilmix request incomplete:  Will retry...");
}

TEST_F(MixStatusTest, CollateralAddress)
{
    // The address of the key hash 11...11 (20 bytes), base58check-encoded by a separate
    // writer for both networks' prefixes (73 main, 97 test).
    const bool fMain = GetCurrentParams().Base58Prefix(PUBKEY_ADDRESS)[0] == 73;
    const std::string strAddress =
        fMain ? "WQEGp13ekBXRHjioBvQRNAMYrXRf5dJAMU" : "g4LkScCZnWeSv94smzQ51AtRxdcJFDUJgV";
    const CScript scriptKey = CScript()
                              << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 0x11)
                              << OP_EQUALVERIFY << OP_CHECKSIG;
    EXPECT_TRUE(pool->SetCollateralAddress(strAddress));
    {
        LOCK(pool->cs_veilmix);
        EXPECT_EQ(pool->collateralScript, scriptKey);
    }
    const std::string strLog =
        txbuild::LoggedBy([&] { EXPECT_FALSE(pool->SetCollateralAddress("not-an-address")); });
    EXPECT_NE(strLog.find("CVeilmixPool::SetCollateralAddress - Invalid VeilMix collateral "
                          "address\n"),
              std::string::npos);
    // The refused address leaves the script from the successful call in place.
    LOCK(pool->cs_veilmix);
    EXPECT_EQ(pool->collateralScript, scriptKey);
}

// More than an hour between two calls resets the pool and makes the next call test the tip again.
TEST_F(MixStatusTest, AnHourBetweenCallsResetsThePoolAndTestsTheTipAgain)
{
    ResetChainSyncedForTests();
    // The free function is the chain's own synced test, which remembers a success;
    // pool->IsChainSynced below is the method that watches the time between calls.
    ASSERT_TRUE(IsChainSynced());
    // The tip two hours old: still synced, once it was.
    OverrideClockTime(GetUnixTime() + 7200);
    ASSERT_TRUE(IsChainSynced());
    struct Case
    {
        int64_t nGapSeconds;
        bool fForgotten;
    };
    // The gap must exceed 3600 seconds, so 3600 itself changes nothing. The forgetting case goes
    // last because the other one expects the remembered success.
    for (const Case& c : {Case{3600, false}, Case{3601, true}}) {
        SCOPED_TRACE(c.nGapSeconds);
        // The first call notes the time, the clock moves, and the second call measures the gap.
        SetState(POOL_STATE_QUEUE);
        (void)pool->IsChainSynced();
        OverrideClockTime(GetUnixTime() + c.nGapSeconds);
        (void)pool->IsChainSynced();
        {
            LOCK(pool->cs_veilmix);
            const int32_t nExpected =
                c.fForgotten ? int32_t(POOL_STATE_IDLE) : int32_t(POOL_STATE_QUEUE);
            EXPECT_EQ(pool->state, nExpected);
        }
        // Once forgotten, the test looks at the tip again and finds it more than two hours old, so
        // it fails.
        EXPECT_EQ(IsChainSynced(), !c.fForgotten);
    }
    // Clears the remembered state, which outlives this test's pool.
    ResetChainSyncedForTests();
}

}  // namespace
