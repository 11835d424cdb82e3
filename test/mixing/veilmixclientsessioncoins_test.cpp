// Preparing coins for mixing and the first steps of automatic mixing: the split plan and its
// thresholds, the masks of amounts, a split through the first client's wallet, the key pool
// after failed splits, and the reasons automatic mixing gives for doing nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mixclientfixture.h"
#include "support/testveilmixpool.h"

namespace {

using mixtest::MixClientTest;

constexpr int64_t COIN_UNITS = 100000000LL;
// Amounts in units, each ten times the next one down and 0.001 % above a round figure: D5 is
// 10000000 + 100. The tests below pair D1 to D5 with the mask bits 1, 2, 4, 8 and 16.
constexpr int64_t D1 = 100001000000LL;  // 1000.01
constexpr int64_t D2 = 10000100000LL;   // 100.001
constexpr int64_t D3 = 1000010000LL;    // 10.0001
constexpr int64_t D4 = 100001000LL;     // 1.00001
constexpr int64_t D5 = 10000100LL;      // 0.100001

std::vector<int64_t> Repeat(int64_t nValue, int n)
{
    return std::vector<int64_t>(static_cast<size_t>(n), nValue);
}

std::vector<int64_t> Join(std::initializer_list<std::vector<int64_t>> parts)
{
    std::vector<int64_t> v;
    for (const auto& part : parts)
        v.insert(v.end(), part.begin(), part.end());
    return v;
}

TEST(MixCoinPlan, SplitsAndThresholds)
{
    // 55000500 is five times D5 (50000500) plus 4000000 plus 1000000; with the argument true the
    // 4000000 falls away, which gives 51000500. The first two cases below split exactly these
    // totals.
    EXPECT_EQ(LowestMixingAmount(false), 55000500);
    EXPECT_EQ(LowestMixingAmount(true), 51000500);
    const struct
    {
        int64_t nTotal;
        // When set, an output of 4000000 comes before the denominations: 55000500 - 4000000 -
        // 50000500 leaves 1000000.
        bool fWithCollateral;
        std::vector<int64_t> vExpected;
        // For the thousand coins the outputs add up to 92210922100 and leave 7789077900, which is
        // less than another D2; D1 is above the whole total. The last case shows that 1000000 is
        // not split at all.
        int64_t nLeft;
    } cases[] = {
        {55000500, true, Join({{4000000}, Repeat(D5, 5)}), 1000000},
        {51000500, false, Repeat(D5, 5), 1000000},
        {1000 * COIN_UNITS, false,
         Join({Repeat(D5, 11), Repeat(D4, 11), Repeat(D3, 11), Repeat(D2, 8)}), 7789077900},
        {1000000, false, {}, 1000000},
    };
    for (const auto& c : cases) {
        // -1 is no possible remainder, so a plan that returns without writing nLeft fails the
        // check.
        int64_t nLeft = -1;
        EXPECT_EQ(PlanDenominatedSplit(c.nTotal, c.fWithCollateral, nLeft), c.vExpected)
            << c.nTotal;
        EXPECT_EQ(nLeft, c.nLeft) << c.nTotal;
    }
}

TEST_F(MixClientTest, MasksOfAmounts)
{
    CTestVeilmixPool& pool = *vClients[0]->pool;
    // 25 coins cover D3, D4 and D5 but not D2, hence 4 + 8 + 16 = 28. The second argument of 8
    // narrows the mask to that one denomination.
    EXPECT_EQ(pool.GetDenominationsByAmount(25 * COIN_UNITS, 0), 28);
    EXPECT_EQ(pool.GetDenominationsByAmount(25 * COIN_UNITS, 8), 8);
    EXPECT_EQ(pool.RandomDenominationOfAmounts({}), 0);
    // One draw among the denominations present, whatever their count.
    const struct
    {
        std::vector<int64_t> vAmounts;
        // The draw indexes the distinct denominations from the largest down, not the amounts as
        // listed: for D4, D4, D5 a draw of 1 gives 16 and not the second D4, and for D5, D1 a draw
        // of 0 gives D1's bit. With no denomination among the amounts the mask is 0.
        uint32_t nDraw;
        int32_t nMask;
    } cases[] = {
        {{D4, D4, D5}, 0, 8}, {{D4, D4, D5}, 1, 16}, {{D5, D1}, 0, 1}, {{D1, D5}, 1, 16},
        {{}, 0, 0},           {{12345}, 0, 0},
    };
    for (const auto& c : cases) {
        vClients[0]->context.draws = {c.nDraw};
        EXPECT_EQ(UniformSessionDenomination(c.vAmounts, vClients[0]->context), c.nMask);
    }
    const std::vector<CVeilmixEntryOutput> vout = {CVeilmixEntryOutput(CTxOut(D2, CScript())),
                                                   CVeilmixEntryOutput(CTxOut(D5, CScript()))};
    EXPECT_EQ(pool.DenominationBits(vout), 2 | 16);
}

// Runs splits through the first client's pool and wallet. A test takes KeyPool before and after a
// split and passes both to Kept, which tells how many keys the split used up. FundPlainCoin comes
// first where the wallet should have money to split.
class MixSplitTest : public MixClientTest
{
protected:
    CTestVeilmixPool& Pool() { return *vClients[0]->pool; }
    CWallet& Wallet() { return *vClients[0]->wallet; }

    std::set<int64_t> KeyPool()
    {
        LOCK(Wallet().cs_wallet);
        return Wallet().setKeyPool;
    }

    // Keys of the first set that left the pool for good.
    static size_t Kept(const std::set<int64_t>& setBefore, const std::set<int64_t>& setAfter)
    {
        size_t n = 0;
        // Indexes found only in the later set, such as those of a top-up in between, do not count.
        for (const int64_t nIndex : setBefore)
            n += setAfter.count(nIndex) == 0;
        return n;
    }

    // A plain coin of 1,100 coins for the first client, confirmed.
    void FundPlainCoin(CTransaction* ptxRet = nullptr)
    {
        // The transaction goes back through a pointer because gtest's ASSERT macros need a
        // function returning void. A failure here ends this helper, not the test that called it.
        const CTransaction tx =
            Fund({CTxOut(1100 * COIN_UNITS, txbuild::PayToKeyHash(vParticipants[0].key))});
        if (ptxRet)
            *ptxRet = tx;
        CBlock block;
        // The block is handed over with the transaction so that the wallet counts the coin as
        // confirmed.
        ASSERT_TRUE(ReadBlockFromDisk(block, Tip()));
        LOCK2(cs_main, Wallet().cs_wallet);
        ASSERT_TRUE(Wallet().AddIfMine(tx, &block, true));
    }
};

TEST_F(MixSplitTest, SplitOfAThousandCoins)
{
    FundPlainCoin();
    // Filled before the snapshot, so that the keys the split takes are among those counted.
    ASSERT_TRUE(Wallet().TopUpKeyPool());
    const std::set<int64_t> setBefore = KeyPool();
    LOCK(Pool().cs_veilmix);
    ASSERT_TRUE(Pool().CreateDenominated(1000 * COIN_UNITS));
    EXPECT_EQ(Pool().nLastSuccessHeight, context.BestHeight());
    const std::vector<CTransaction> vPool = PoolTransactions();
    ASSERT_EQ(vPool.size(), 1u);
    std::map<int64_t, int> mapCount;
    // The change is an output too: it must be the wallet's own, and its value falls outside the
    // five counts.
    for (const CTxOut& txout : vPool[0].vout) {
        EXPECT_TRUE(Owns(Wallet(), txout));
        mapCount[txout.nValue]++;
    }
    EXPECT_EQ(mapCount[D5], 11);
    EXPECT_EQ(mapCount[D4], 11);
    EXPECT_EQ(mapCount[D3], 11);
    EXPECT_EQ(mapCount[D2], 8);
    EXPECT_EQ(mapCount[D1], 0);
    // The 41 denomination keys and the change key left the pool.
    EXPECT_EQ(Kept(setBefore, KeyPool()), 42u);
}

TEST_F(MixSplitTest, FailedSplitsGiveTheirKeysBack)
{
    ASSERT_TRUE(Wallet().TopUpKeyPool());
    const std::set<int64_t> setBefore = KeyPool();
    // The first attempt's reservations top the pool up; the keys they give back stay in it.
    std::string strLog = txbuild::LoggedBy([&] {
        LOCK(Pool().cs_veilmix);
        ASSERT_FALSE(Pool().CreateDenominated(1000 * COIN_UNITS));
    });
    EXPECT_NE(strLog.find("CreateDenominated: Error - "), std::string::npos);
    // The size is compared with this snapshot and not with setBefore, because the first attempt
    // may enlarge the pool.
    const std::set<int64_t> setAfterOne = KeyPool();
    (void)txbuild::LoggedBy([&] {
        LOCK(Pool().cs_veilmix);
        for (int i = 1; i < 100; i++)
            ASSERT_FALSE(Pool().CreateDenominated(1000 * COIN_UNITS));
    });
    // Two checks after 100 attempts in all: the first sees an original key that was lost, the
    // second a pool that has grown or shrunk since the first attempt.
    EXPECT_EQ(Kept(setBefore, KeyPool()), 0u);
    EXPECT_EQ(KeyPool().size(), setAfterOne.size());
    const std::vector<CTransaction> vPool = PoolTransactions();
    EXPECT_TRUE(vPool.empty());
}

// The split's payment refused by the memory pool (its coin is spent there already): false, and
// none of the output keys leaves the pool; only the change key, kept by the commit, is gone.
TEST_F(MixSplitTest, AFailedCommitKeepsNoOutputKey)
{
    CTransaction txPlain;
    FundPlainCoin(&txPlain);
    CTransaction txElsewhere =
        txbuild::Spend({COutPoint(txPlain.GetHash(), 0)},
                       {CTxOut(1099 * COIN_UNITS, txbuild::PayToKeyHash(vParticipants[1].key))},
                       static_cast<uint32_t>(GetUnixTime()));
    txbuild::SignAll(txElsewhere, {&txPlain});
    {
        // The spend goes into the memory pool and is not handed to the wallet here, so the wallet
        // still picks the coin and the conflict shows up at the commit.
        LOCK(cs_main);
        ASSERT_TRUE(AcceptToMemoryPool(mempool, txElsewhere, false, nullptr));
    }
    ASSERT_TRUE(Wallet().TopUpKeyPool());
    const std::set<int64_t> setBefore = KeyPool();
    const std::string strLog = txbuild::LoggedBy([&] {
        LOCK(Pool().cs_veilmix);
        ASSERT_FALSE(Pool().CreateDenominated(1000 * COIN_UNITS));
    });
    EXPECT_NE(strLog.find("CreateDenominated: CommitTransaction failed!"), std::string::npos)
        << strLog;
    EXPECT_EQ(Kept(setBefore, KeyPool()), 1u);
}

TEST_F(MixSplitTest, CollateralCoin)
{
    FundPlainCoin();
    LOCK(Pool().cs_veilmix);
    ASSERT_TRUE(Pool().MakeCollateralAmounts());
    const std::vector<CTransaction> vPool = PoolTransactions();
    ASSERT_EQ(vPool.size(), 1u);
    int nCollateral = 0;
    // 4000000 is the value of the collateral output in the split plan; adding the comparison
    // counts the outputs that have it and belong to the wallet.
    for (const CTxOut& txout : vPool[0].vout)
        nCollateral += txout.nValue == 4000000 && Owns(Wallet(), txout);
    EXPECT_EQ(nCollateral, 1);
}

// An empty wallet: no draw modulo a zero balance, nothing paid.
TEST_F(MixClientTest, RandomPaymentPaysNothingFromATenthOfACoinOrLess)
{
    CWallet empty("empty.dat");
    bool fFirstRun = false;
    ASSERT_EQ(empty.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    mixtest::ClientContext ctx;
    ctx.fMasternode = false;
    ctx.pwallet = &empty;
    CTestVeilmixPool poolEmpty(ctx);
    LOCK(poolEmpty.cs_veilmix);
    EXPECT_FALSE(poolEmpty.SendRandomPaymentToSelf());
    const std::vector<CTransaction> vPool = PoolTransactions();
    EXPECT_TRUE(vPool.empty());
}

TEST_F(MixClientTest, WhyAutomaticMixingDoesNothing)
{
    CTestVeilmixPool& pool = *vClients[0]->pool;
    mixtest::ClientContext& ctx = vClients[0]->context;
    const struct
    {
        const char* pszCase;
        std::function<void()> set;
        // "before" is the text the loop puts there, so the cases that expect it return without
        // giving a reason.
        const char* pszText;
    } cases[] = {
        {"mixing off", [&] { ctx.fMixing = false; }, "before"},
        {"a masternode", [&] { ctx.fMasternode = true; }, "before"},
        {"a session that failed",
         [&] {
             LOCK(pool.cs_veilmix);
             pool.UpdateState(POOL_STATE_ERROR);
         },
         "before"},
        {"an entry in the session",
         [&] {
             LOCK(pool.cs_veilmix);
             pool.entries.emplace_back();
             pool.UpdateState(POOL_STATE_QUEUE);
         },
         "Mixing in progress..."},
        {"too soon after a success",
         [&] {
             LOCK(pool.cs_veilmix);
             pool.nMinSuccessSpacing = 15;
             pool.nLastSuccessHeight = context.BestHeight();
         },
         "Last successful Veilmix action was too recent."},
        {"no masternodes", [&] { masternodeMan.Clear(); }, "No Masternodes detected."},
        {"nothing wanted", [&] { nAnonymizePelmoraAmount = 0; },
         "No funds detected in need of denominating."},
    };
    for (const auto& c : cases) {
        // The settings are put back before set runs, so that the case's own condition stops the
        // call. A spacing of 0 switches off the height check, since nLastSuccessHeight keeps its
        // value from the case about a recent success.
        ctx.fMixing = true;
        ctx.fMasternode = false;
        nAnonymizePelmoraAmount = 2;
        {
            LOCK(pool.cs_veilmix);
            pool.entries.clear();
            pool.ClearSession();
            pool.nMinSuccessSpacing = 0;
            pool.autoMixResult = "before";
        }
        c.set();
        g_veilmixPoolView.Install(vClients[0]->view.get());
        EXPECT_FALSE(pool.DoAutomaticDenominating()) << c.pszCase;
        LOCK(pool.cs_veilmix);
        EXPECT_EQ(pool.autoMixResult, c.pszText) << c.pszCase;
        pool.entries.clear();
        pool.ClearSession();
        // The case without masternodes empties the list; the next one needs an entry again to get
        // past that check.
        if (masternodeMan.Size() == 0)
            ListMasternode(context.vinLocal, context.keyLocal.GetPubKey(), "127.0.0.1:20000");
    }
}

}  // namespace
