// Coin selection: the general algorithm's rules in a table under a fixed random source, its
// properties over thousands of random wallets, and the entry's coin control, denominated sends
// and generated-coin maturity on a wallet following a small chain.
#include "wallet/coinselection.h"
#include "util/random.h"
#include "wallet/walletmixing.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t T0 = 1700000000;
constexpr int64_t CENT = COIN / 100;
const int64_t DENOM_1 = 100001000;    // 1.00001 coins
const int64_t DENOM_10 = 1000010000;  // 10.0001 coins

// The random source behind the shuffles and the subset search, fixed per test.
std::mt19937_64 fixedRandom;
int FixedRandBytes(unsigned char* buf, int num)
{
    for (int i = 0; i < num; i++)
        buf[i] = static_cast<unsigned char>(fixedRandom());
    return 1;
}

class CoinSelectionTest : public WalletObjectTest
{
public:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        OverrideClockTime(T0);
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        fixedRandom.seed(20261227);
        previousRand = SetRandBytesFunction(FixedRandBytes);
    }
    void TearDown() override
    {
        SetRandBytesFunction(previousRand);
        nVeilmixRounds = 2;
        WalletObjectTest::TearDown();
    }

    // A coin outside the wallet's transactions: one output of the value, from a transaction
    // with no wallet input (a payment from others) unless fFromMe.
    CSpendableOutput Coin(int64_t nValue, int nDepth = 20, bool fSpendable = true,
                          bool fFromMe = false, uint32_t nTime = T0 - 100000)
    {
        CTransaction tx;
        tx.nTime = nTime;
        if (fFromMe) {
            if (!ownFunding)
                ownFunding = AddOwnFunding();
            tx.vin.emplace_back(ownFunding->GetHash(), 0, CScript() << OP_1);
        } else {
            tx.vin.emplace_back(uint256(std::string("fe")), static_cast<uint32_t>(vCoinTxs.size()),
                                CScript() << OP_1);
        }
        tx.vin.back().nSequence = static_cast<uint32_t>(vCoinTxs.size());
        if (foreign.empty())
            foreign = ForeignScript();
        tx.vout.emplace_back(nValue, foreign);
        vCoinTxs.push_back(std::make_unique<CWalletTx>(wallet.get(), tx));
        return CSpendableOutput(vCoinTxs.back().get(), 0, nDepth, fSpendable);
    }

    // A wallet transaction paying the wallet, so that coins spending it are the wallet's own.
    const CWalletTx* AddOwnFunding()
    {
        const CTransaction tx = Payment({{NewScript(), 1000 * COIN}}, 77);
        (void)wallet->AddToWallet(CWalletTx(wallet.get(), tx), false);
        return wallet->FindWalletTx(tx.GetHash());
    }

    static std::vector<int64_t> Values(const CoinSet& setCoins)
    {
        std::vector<int64_t> v;
        for (const auto& coin : setCoins)
            v.push_back(coin.first->vout[coin.second].nValue);
        std::sort(v.begin(), v.end());
        return v;
    }

    std::vector<std::unique_ptr<CWalletTx>> vCoinTxs;
    const CWalletTx* ownFunding = nullptr;
    CScript foreign;
    RandBytesFunction previousRand = nullptr;
};

}  // namespace

// The general algorithm's rules, one case per row: exact match, the closest subset, the lowest
// larger coin, coins it must leave alone, and the confirmation demands of one tier.
TEST_F(CoinSelectionTest, GeneralAlgorithmFollowsItsRules)
{
    struct Candidate
    {
        int64_t nValue;
        int nDepth = 20;
        bool fSpendable = true;
        bool fFromMe = false;
        bool fNewerThanSpend = false;
    };
    struct Case
    {
        const char* name;
        std::vector<Candidate> candidates;
        int64_t nTarget;
        int nConfMine;
        int nConfTheirs;
        bool fFound;
        std::vector<int64_t> chosen;  // sorted
    };
    const std::vector<Case> cases = {
        {"exact match alone",
         {{3 * COIN}, {7 * COIN}, {10 * COIN}},
         7 * COIN,
         1,
         1,
         true,
         {7 * COIN}},
        {"subset hits the target",
         {{3 * COIN}, {4 * COIN}, {5 * COIN}, {10 * COIN}},
         7 * COIN,
         1,
         1,
         true,
         {3 * COIN, 4 * COIN}},
        {"larger coin not above best subset",
         {{3 * COIN}, {5 * COIN}, {8 * COIN}},
         7 * COIN,
         1,
         1,
         true,
         {8 * COIN}},
        {"small coins short of target",
         {{3 * COIN}, {3 * COIN}, {50 * COIN}},
         7 * COIN,
         1,
         1,
         true,
         {50 * COIN}},
        {"small coins exactly the target",
         {{2 * COIN}, {2 * COIN}, {3 * COIN}, {9 * COIN}},
         7 * COIN,
         1,
         1,
         true,
         {2 * COIN, 2 * COIN, 3 * COIN}},
        {"nothing reaches", {{2 * COIN}, {2 * COIN}}, 7 * COIN, 1, 1, false, {}},
        {"subset with room for change",
         {{6 * COIN}, {50 * CENT}, {60 * CENT}, {20 * COIN}},
         7 * COIN,
         1,
         1,
         true,
         {50 * CENT, 60 * CENT, 6 * COIN}},
        {"subset change below the margin loses to larger coin",
         {{650 * CENT}, {50 * CENT + 500000}, {20 * COIN}},
         7 * COIN,
         1,
         1,
         true,
         {20 * COIN}},
        // The margin of the minimum change: a coin of the target plus it is the lowest larger
        // coin, taken over small coins of the same sum; one unit less and it is a small coin.
        {"target plus the minimum change is the lowest larger coin",
         {{400 * CENT}, {301 * CENT}, {701 * CENT}},
         7 * COIN,
         1,
         1,
         true,
         {701 * CENT}},
        {"one unit below it joins the small coins",
         {{400 * CENT}, {300 * CENT + 500000}, {701 * CENT - 1}},
         7 * COIN,
         1,
         1,
         true,
         {300 * CENT + 500000, 701 * CENT - 1}},
        {"only denominations", {{DENOM_1}, {DENOM_10}, {DENOM_10}}, 1 * COIN, 0, 0, false, {}},
        {"denomination equal to target left alone",
         {{DENOM_1}, {5 * COIN}},
         DENOM_1,
         1,
         1,
         true,
         {5 * COIN}},
        {"newer than the spend",
         {{7 * COIN, 20, true, false, true}, {10 * COIN}},
         7 * COIN,
         1,
         1,
         true,
         {10 * COIN}},
        {"watch-only coin",
         {{7 * COIN, 20, false}, {10 * COIN}},
         7 * COIN,
         1,
         1,
         true,
         {10 * COIN}},
        {"others' coin below their tier",
         {{7 * COIN, 5}, {10 * COIN, 10}},
         7 * COIN,
         1,
         10,
         true,
         {10 * COIN}},
        {"others' coin within a lower tier",
         {{7 * COIN, 5}, {10 * COIN, 10}},
         7 * COIN,
         1,
         1,
         true,
         {7 * COIN}},
        {"own unconfirmed coin in the last tier",
         {{7 * COIN, 0, true, true}},
         7 * COIN,
         0,
         1,
         true,
         {7 * COIN}},
        {"own unconfirmed coin above it", {{7 * COIN, 0, true, true}}, 7 * COIN, 1, 1, false, {}},
    };
    const uint32_t nSpendTime = T0;
    for (const Case& c : cases) {
        std::vector<CSpendableOutput> vCoins;
        for (const Candidate& cand : c.candidates)
            vCoins.push_back(Coin(cand.nValue, cand.nDepth, cand.fSpendable, cand.fFromMe,
                                  cand.fNewerThanSpend ? nSpendTime + 1 : T0 - 100000));
        CoinSet setCoins;
        int64_t nValueRet = -1;
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_EQ(wallet->SelectCoins(c.nTarget, nSpendTime, c.nConfMine, c.nConfTheirs, vCoins,
                                      setCoins, nValueRet),
                  c.fFound)
            << c.name;
        EXPECT_EQ(Values(setCoins), c.chosen) << c.name;
        int64_t nSum = 0;
        for (int64_t v : c.chosen)
            nSum += v;
        EXPECT_EQ(nValueRet, nSum) << c.name;
    }
}

// Over thousands of random wallets: the result covers the target with the values it reports,
// an exact coin is taken alone, a larger coin is the lowest one, a subset never loses to the
// lowest larger coin, and a failure means the usable coins fall short.
TEST_F(CoinSelectionTest, PropertiesHoldOverRandomWallets)
{
    std::mt19937_64 rng(7);
    const int64_t vScales[] = {CENT / 10, CENT, COIN / 10, COIN, 10 * COIN, 100 * COIN};
    for (int nWallet = 0; nWallet < 3000; nWallet++) {
        vCoinTxs.clear();
        const int64_t nScale = vScales[rng() % 6];
        const int64_t nTarget = 1 + static_cast<int64_t>(rng() % (20 * nScale));
        std::vector<CSpendableOutput> vCoins;
        const int n = 1 + static_cast<int>(rng() % 25);
        for (int i = 0; i < n; i++) {
            int64_t nValue = 1 + static_cast<int64_t>(rng() % (10 * nScale));
            const unsigned r = rng() % 20;
            if (r == 0)
                nValue = nTarget;
            else if (r == 1)
                nValue = DENOM_1;
            else if (r == 2)
                nValue = nTarget + MIN_CHANGE_MARGIN + static_cast<int64_t>(rng() % (5 * nScale));
            vCoins.push_back(Coin(nValue, 20, rng() % 10 != 0));
        }
        // What the rules allow: spendable, not denominated.
        int64_t nUsable = 0, nLowestLarger = -1;
        bool fExact = false;
        for (const CSpendableOutput& out : vCoins) {
            const int64_t v = out.tx->vout[out.i].nValue;
            if (!out.fSpendable || IsDenominationValue(v))
                continue;
            nUsable += v;
            fExact |= v == nTarget;
            if (v >= nTarget + MIN_CHANGE_MARGIN && (nLowestLarger < 0 || v < nLowestLarger))
                nLowestLarger = v;
        }

        CoinSet setCoins;
        int64_t nValueRet = 0;
        LOCK2(cs_main, wallet->cs_wallet);
        const bool fFound = wallet->SelectCoins(nTarget, T0, 1, 1, vCoins, setCoins, nValueRet);
        const std::string what = "wallet " + std::to_string(nWallet);
        if (!fFound) {
            EXPECT_LT(nUsable, nTarget) << what;
            EXPECT_LT(nLowestLarger, 0) << what;
            continue;
        }
        int64_t nSum = 0;
        for (const auto& coin : setCoins) {
            const int64_t v = coin.first->vout[coin.second].nValue;
            EXPECT_FALSE(IsDenominationValue(v)) << what;
            nSum += v;
        }
        ASSERT_EQ(nSum, nValueRet) << what;
        ASSERT_GE(nSum, nTarget) << what;
        if (fExact) {
            EXPECT_EQ(setCoins.size(), 1u) << what;
            EXPECT_EQ(nSum, nTarget) << what;
        } else if (setCoins.size() == 1 && nSum >= nTarget + MIN_CHANGE_MARGIN) {
            EXPECT_EQ(nSum, nLowestLarger) << what;
        } else if (nLowestLarger >= 0) {
            EXPECT_LT(nSum, nLowestLarger) << what;
            EXPECT_TRUE(nSum == nTarget || nSum >= nTarget + MIN_CHANGE_MARGIN) << what;
        }
    }
}

// Equal candidates are taken in a random order: of three coins that each match the target
// alone, each is the one chosen about a third of the time.
TEST_F(CoinSelectionTest, EqualCandidatesAreChosenAtRandom)
{
    const std::vector<CSpendableOutput> vCoins = {Coin(5 * COIN), Coin(5 * COIN), Coin(5 * COIN)};
    const int N = 3000;
    std::vector<int> chosen(3, 0);
    LOCK2(cs_main, wallet->cs_wallet);
    for (int r = 0; r < N; r++) {
        CoinSet setCoins;
        int64_t nValueRet = 0;
        ASSERT_TRUE(wallet->SelectCoins(5 * COIN, T0, 1, 1, vCoins, setCoins, nValueRet));
        ASSERT_EQ(setCoins.size(), 1u);
        for (size_t i = 0; i < vCoins.size(); i++)
            chosen[i] += setCoins.begin()->first == vCoins[i].tx;
    }
    for (int c : chosen) {
        EXPECT_GT(c, N / 3 - 150);
        EXPECT_LT(c, N / 3 + 150);
    }
}

// The subset search on its own: it finds an exact subset when one exists among few coins, and
// never reports a sum below the target or one that its flags do not add up to.
TEST_F(CoinSelectionTest, SubsetSearchReportsReachableSums)
{
    struct Case
    {
        std::vector<int64_t> values;  // largest first
        int64_t nTarget;
        int64_t nBest;
    };
    const std::vector<Case> cases = {
        {{5, 4, 3}, 7, 7},      {{5, 3}, 7, 8}, {{9, 6, 5, 1}, 12, 12},
        {{10, 10, 10}, 25, 30}, {{4}, 4, 4},
    };
    for (const Case& c : cases) {
        std::vector<CoinValue> vValue;
        int64_t nTotal = 0;
        for (int64_t v : c.values) {
            vValue.emplace_back(v, std::make_pair(nullptr, 0u));
            nTotal += v;
        }
        std::vector<char> vfBest;
        int64_t nBest = 0;
        FindBestSubset(vValue, nTotal, c.nTarget, vfBest, nBest);
        EXPECT_EQ(nBest, c.nBest) << c.nTarget;
        int64_t nFlagged = 0;
        for (size_t i = 0; i < vValue.size(); i++)
            nFlagged += vfBest[i] ? vValue[i].first : 0;
        EXPECT_EQ(nFlagged, nBest) << c.nTarget;
    }
}

class SelectInputsTest : public CoinSelectionTest
{
public:
    // Pays the wallet one output per value in a new block; returns the outpoints.
    std::vector<COutPoint> Fund(const std::vector<int64_t>& vValues, const CScript& script,
                                uint32_t nSeed)
    {
        std::vector<std::pair<CScript, int64_t>> vOut;
        for (int64_t v : vValues)
            vOut.emplace_back(script, v);
        const CTransaction tx = Payment(vOut, nSeed);
        Connect({tx});
        std::vector<COutPoint> v;
        for (unsigned int i = 0; i < tx.vout.size(); i++)
            v.emplace_back(tx.GetHash(), i);
        return v;
    }
    void Connect(const std::vector<CTransaction>& vtx)
    {
        const CBlock& block = chain.AddBlock(vtx, T0 - 50000);
        for (const CTransaction& tx : block.vtx)
            wallet->SyncTransaction(tx, &block, true);
    }
    void EmptyBlocks(int n)
    {
        for (int i = 0; i < n; i++)
            Connect({});
    }
    bool Select(int64_t nTarget, CoinSet& setCoins, int64_t& nValueRet,
                const CCoinSelection* coinControl = nullptr, OutputFilter nFilter = OUTPUTS_ALL)
    {
        setCoins.clear();
        nValueRet = 0;
        LOCK2(cs_main, wallet->cs_wallet);
        return wallet->SelectInputs(nTarget, T0, setCoins, nValueRet, coinControl, nFilter, false);
    }
};

// Coin control: only the picked coins are used, and picked coins that fall short fail the
// selection although the wallet holds enough.
TEST_F(SelectInputsTest, CoinControlUsesOnlyThePickedCoins)
{
    const std::vector<COutPoint> vOut = Fund({2 * COIN, 3 * COIN, 50 * COIN}, NewScript(), 1);
    EmptyBlocks(10);
    CCoinSelection control;
    control.setSelected = {vOut[0], vOut[1]};
    CoinSet setCoins;
    int64_t nValueRet = 0;
    EXPECT_FALSE(Select(6 * COIN, setCoins, nValueRet, &control));
    EXPECT_EQ(nValueRet, 5 * COIN);
    EXPECT_TRUE(Select(4 * COIN, setCoins, nValueRet, &control));
    EXPECT_EQ(Values(setCoins), (std::vector<int64_t>{2 * COIN, 3 * COIN}));
    EXPECT_TRUE(Select(6 * COIN, setCoins, nValueRet));
    EXPECT_EQ(Values(setCoins), (std::vector<int64_t>{50 * COIN}));
}

// A coinbase is offered from the depth at which the memory pool takes its spend, one block past
// the maturity (its block the maturity below the tip): short of it, it is neither listed, nor
// counted in the balance, nor selected; from there on it is all three, and a send spends it.
TEST_F(SelectInputsTest, GeneratedCoinIsOfferedFromThePoolsDepth)
{
    CTransaction coinbase;
    coinbase.nTime = T0 - 60000;
    coinbase.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_2);
    coinbase.vout.emplace_back(30 * COIN, NewScript());
    Connect({coinbase});
    const uint256 hash = coinbase.GetHash();
    const struct
    {
        const char* pszCase;
        int nDepth;
        int nBlocksToMaturity;
        bool fOffered;
    } vDepths[] = {
        {"two blocks short", chain.nMaturity - 1, 2, false},
        {"as deep as the maturity: the last depth the pool refuses", chain.nMaturity, 1, false},
        {"one block deeper: the pool takes it", chain.nMaturity + 1, 0, true},
    };
    int nDepth = 1;
    for (const auto& c : vDepths) {
        SCOPED_TRACE(c.pszCase);
        EmptyBlocks(c.nDepth - nDepth);
        nDepth = c.nDepth;
        {
            LOCK2(cs_main, wallet->cs_wallet);
            const CWalletTx& wtx = *wallet->FindWalletTx(hash);
            ASSERT_EQ(chain.GetChainDepth(wtx, false), c.nDepth);
            EXPECT_EQ(chain.BlocksUntilMature(wtx), c.nBlocksToMaturity);
            EXPECT_EQ(wallet->TxStatus(wtx).nBlocksToMaturity, c.nBlocksToMaturity);
            std::vector<CSpendableOutput> vCoins;
            wallet->ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_ALL, false);
            EXPECT_EQ(vCoins.size(), c.fOffered ? 1u : 0u);
        }
        EXPECT_EQ(wallet->GetBalance(), c.fOffered ? 30 * COIN : 0);
        EXPECT_EQ(wallet->GetImmatureBalance(), c.fOffered ? 0 : 30 * COIN);
        CoinSet setCoins;
        int64_t nValueRet = 0;
        EXPECT_EQ(Select(10 * COIN, setCoins, nValueRet), c.fOffered);
        EXPECT_EQ(nValueRet, c.fOffered ? 30 * COIN : 0);
    }
    CWalletTx wtxSend;
    EXPECT_EQ(wallet->SendMoney(ForeignScript(), 10 * COIN, "", wtxSend), "");
    ASSERT_EQ(wtxSend.vin.size(), 1u);
    EXPECT_EQ(wtxSend.vin[0].prevout, COutPoint(hash, 0));
    ASSERT_FALSE(chain.vAccepted.empty());
    EXPECT_EQ(chain.vAccepted.back(), wtxSend.GetHash());
    EXPECT_TRUE(chain.mapPool.count(wtxSend.GetHash()));
}

// A denominated send takes mixed denominations, largest first, while the sum stays below the
// target plus 0.1 coin and 100 units; coins short of the rounds, and watch-only coins, never.
TEST_F(SelectInputsTest, DenominatedSendTakesMixedDenominationsWithinTheLimit)
{
    Fund({DENOM_10, DENOM_1, DENOM_1, DENOM_1, 5 * COIN}, NewScript(), 2);
    const CScript watched = ForeignScript();
    ASSERT_TRUE(wallet->AddWatchScript(watched));
    Fund({DENOM_10, DENOM_10}, watched, 3);
    EmptyBlocks(10);

    CoinSet setCoins;
    int64_t nValueRet = 0;
    // No output has the rounds yet.
    EXPECT_FALSE(Select(11 * COIN, setCoins, nValueRet, nullptr, OUTPUTS_DENOMINATED));
    EXPECT_TRUE(setCoins.empty());

    nVeilmixRounds = 0;
    const int64_t nTarget = 11 * COIN;
    EXPECT_TRUE(Select(nTarget, setCoins, nValueRet, nullptr, OUTPUTS_DENOMINATED));
    EXPECT_EQ(Values(setCoins), (std::vector<int64_t>{DENOM_1, DENOM_10}));
    EXPECT_EQ(nValueRet, DENOM_1 + DENOM_10);
    EXPECT_LT(nValueRet, nTarget + 10000100);
    // The spendable denominations fall short of this one; the watched ones would reach it but
    // cannot be signed for.
    EXPECT_FALSE(Select(20 * COIN, setCoins, nValueRet, nullptr, OUTPUTS_DENOMINATED));
    for (const auto& coin : setCoins)
        EXPECT_EQ(wallet->IsMineOutput(coin.first->vout[coin.second]), OwnershipSpendable);
}

// The send reads its candidates from the coins kept in the order of their values: the coins it
// chooses are those the tiers choose from the two lists it stands for (the spendable outputs
// without the generated coins the pool still refuses, then the unconfirmed change), with and
// without an instant lock, for targets that each tier, the change and no coin at all answer. Of
// equal coins either may be the one chosen, so the values are compared.
TEST_F(SelectInputsTest, ChoosesAsTheTiersOverBothLists)
{
    const std::vector<COutPoint> vOwn =
        Fund({2 * COIN, 3 * COIN, 5 * COIN, 8 * COIN, 8 * COIN, DENOM_1}, NewScript(), 11);
    const CScript watched = ForeignScript();
    ASSERT_TRUE(wallet->AddWatchScript(watched));
    Fund({40 * COIN}, watched, 12);
    CTransaction coinbase;
    coinbase.nTime = T0 - 60000;
    coinbase.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_3);
    coinbase.vout.emplace_back(21 * COIN, NewScript());
    Connect({coinbase});
    EmptyBlocks(chain.nMaturity);
    // A coinbase exactly as deep as the maturity: refused by the pool, so neither listed nor
    // offered.
    CTransaction young = coinbase;
    young.vin[0].scriptSig = CScript() << OP_1 << OP_4;
    Connect({young});
    EmptyBlocks(chain.nMaturity - 3);
    // Others' coins two blocks deep, below the first tier's demand.
    const std::vector<COutPoint> vLater = Fund({13 * COIN, 1 * COIN}, NewScript(), 13);
    EmptyBlocks(1);
    // A send of the wallet's own in the pool: its change of 3 coins is unconfirmed. Equal
    // values make the order of the candidates matter.
    const CTransaction send =
        Spend({vOwn[2]}, {{ForeignScript(), 190 * CENT}, {NewScript(), 3 * COIN}}, T0 - 1000);
    chain.mapPool[send.GetHash()] = send;
    wallet->SyncTransaction(send, nullptr, true);
    wallet->LockOutput(vLater[1]);

    struct Reference
    {
        std::vector<CSpendableOutput> vCoins;
        bool fHasChange = false;
        bool fHasYoungCoinbase = false;
    };
    const auto referenceCoins = [&](bool fSwift) {
        Reference ref;
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->ListSpendableOutputs(ref.vCoins, true, nullptr, OUTPUTS_ALL, fSwift);
        ref.fHasYoungCoinbase = std::any_of(
            ref.vCoins.begin(), ref.vCoins.end(),
            [&](const CSpendableOutput& out) { return out.tx->GetHash() == young.GetHash(); });
        ref.vCoins.erase(std::remove_if(ref.vCoins.begin(), ref.vCoins.end(),
                                        [&](const CSpendableOutput& out) {
                                            return out.tx->IsCoinbaseTx() &&
                                                   out.nDepth <= chain.nMaturity;
                                        }),
                         ref.vCoins.end());
        if (!fSwift) {
            std::vector<CSpendableOutput> vChange;
            wallet->ListUnconfirmedChange(vChange, nullptr, OUTPUTS_ALL);
            ref.fHasChange = !vChange.empty();
            ref.vCoins.insert(ref.vCoins.end(), vChange.begin(), vChange.end());
        }
        return ref;
    };
    const int TIERS[][2] = {{1, 10}, {1, 1}, {0, 1}};
    for (const bool fSwift : {false, true}) {
        const Reference ref = referenceCoins(fSwift);
        EXPECT_EQ(ref.fHasChange, !fSwift);
        for (const int64_t nTarget :
             {1 * COIN, 2 * COIN, 4 * COIN, 7 * COIN, 12 * COIN, 57 * COIN, 58 * COIN, 60 * COIN}) {
            const std::string what =
                std::to_string(nTarget) + (fSwift ? " with an instant lock" : "");
            fixedRandom.seed(nTarget);
            CoinSet setCoins;
            int64_t nValue = 0;
            bool fFound = false;
            {
                LOCK2(cs_main, wallet->cs_wallet);
                fFound = wallet->SelectInputs(nTarget, T0, setCoins, nValue, nullptr, OUTPUTS_ALL,
                                              fSwift);
            }
            fixedRandom.seed(nTarget);
            CoinSet setExpected;
            int64_t nExpected = 0;
            bool fExpected = false;
            {
                LOCK2(cs_main, wallet->cs_wallet);
                for (const auto& tier : TIERS) {
                    fExpected = wallet->SelectCoins(nTarget, T0, tier[0], tier[1], ref.vCoins,
                                                    setExpected, nExpected);
                    if (fExpected)
                        break;
                }
            }
            EXPECT_EQ(fFound, fExpected) << what;
            EXPECT_EQ(Values(setCoins), Values(setExpected)) << what;
            EXPECT_EQ(nValue, nExpected) << what;
            for (const auto& coin : setCoins) {
                EXPECT_TRUE(std::any_of(ref.vCoins.begin(), ref.vCoins.end(),
                                        [&](const CSpendableOutput& out) {
                                            return out.tx == coin.first &&
                                                   out.i == static_cast<int>(coin.second);
                                        }))
                    << what << ": a coin neither list offers";
            }
        }
    }
    // The cases reach what they are meant to: the young coinbase is no candidate (nor listed),
    // and the change is taken when the confirmed coins (55) fall short.
    EXPECT_FALSE(referenceCoins(false).fHasYoungCoinbase);
    CoinSet setCoins;
    int64_t nValue = 0;
    ASSERT_TRUE(Select(57 * COIN, setCoins, nValue));
    EXPECT_TRUE(std::any_of(setCoins.begin(), setCoins.end(), [&](const auto& coin) {
        return coin.first->GetHash() == send.GetHash();
    }));
    EXPECT_FALSE(Select(59 * COIN, setCoins, nValue));
}

// Of a wallet's equal coins, the one a send takes is drawn: each of three coins that match the
// target alone, and each of three that are the lowest larger coin, about a third of the time.
// Coins of other values beside them never change that, nor do many equal coins that the send
// may not take (locked), which are never drawn.
TEST_F(SelectInputsTest, EqualCoinsOfTheWalletAreChosenAtRandom)
{
    const std::vector<COutPoint> vEights =
        Fund({8 * COIN, 8 * COIN, 8 * COIN, 9 * COIN, 30 * COIN}, NewScript(), 21);
    EmptyBlocks(10);
    const struct
    {
        const char* pszCase;
        int64_t nTarget;
        bool fAmongLocked;
    } vCases[] = {
        {"three coins match the target", 8 * COIN, false},
        {"three coins are the lowest larger one", 5 * COIN, false},
        {"three coins among forty locked ones match the target", 8 * COIN, true},
        {"three coins among forty locked ones are the lowest larger one", 5 * COIN, true},
    };
    std::vector<COutPoint> vLocked;
    for (const auto& c : vCases) {
        SCOPED_TRACE(c.pszCase);
        if (c.fAmongLocked && vLocked.empty()) {
            vLocked = Fund(std::vector<int64_t>(40, 8 * COIN), NewScript(), 22);
            EmptyBlocks(10);
            for (const COutPoint& out : vLocked)
                wallet->LockOutput(out);
        }
        const int N = 600;
        std::vector<int> vChosen(3, 0);
        for (int r = 0; r < N; r++) {
            CoinSet setCoins;
            int64_t nValueRet = 0;
            ASSERT_TRUE(Select(c.nTarget, setCoins, nValueRet));
            ASSERT_EQ(setCoins.size(), 1u);
            const COutPoint chosen(setCoins.begin()->first->GetHash(), setCoins.begin()->second);
            const auto it = std::find(vEights.begin(), vEights.begin() + 3, chosen);
            ASSERT_NE(it, vEights.begin() + 3) << "not one of the equal coins";
            vChosen[it - vEights.begin()]++;
        }
        for (int n : vChosen) {
            EXPECT_GT(n, N / 3 - 100);
            EXPECT_LT(n, N / 3 + 100);
        }
    }
}
