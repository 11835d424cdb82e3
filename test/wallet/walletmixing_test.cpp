// Mixing in the wallet: denominations and collateral values, rounds through the wallet's own
// ancestry, the mixing credits and balances, input selection, the collateral transaction and
// denominate preparation against a pool view of the test's own.
#include "wallet/walletmixing.h"
#include "script/standard.h"
#include "script/verify.h"
#include "util/time.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int64_t T0 = 1700000000;
constexpr int64_t COIN_UNITS = 100000000;
constexpr int64_t D1 = 100001000000LL;  // 1000.01
constexpr int64_t D2 = 10000100000LL;   // 100.001
constexpr int64_t D4 = 100001000LL;     // 1.00001
constexpr int64_t D5 = 10000100LL;      // 0.100001

// The pool as the test sets it; it records what the wallet hands over.
class FakePool : public CVeilmixPoolView
{
public:
    int nState = POOL_STATE_IDLE;
    size_t nEntries = 0;
    int nMask = 0;
    std::vector<CTxIn> vinSent;
    std::vector<CTxOut> voutSent;
    int64_t nAmountSent = -1;

    // Set: the pool sees outputs of other denominations than the session's.
    bool fMisreadOutputs = false;

    int GetState() const override { return nState; }
    int DenominationBits(const std::vector<CTxOut>& vout, bool fSingle) const override
    {
        return fMisreadOutputs ? 2 : CVeilmixPoolView::DenominationBits(vout, fSingle);
    }
    size_t EntryCount() const override { return nEntries; }
    int SessionDenominations() const override { return nMask; }
    void SendVeilmixDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout,
                               int64_t nAmount) override
    {
        vinSent = vin;
        voutSent = vout;
        nAmountSent = nAmount;
    }
};

class WalletMixingTest : public WalletObjectTest
{
public:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        OverrideClockTime(T0);
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        chain.AddBlock({Payment({{ForeignScript(), COIN_UNITS}}, 999)}, T0 - 100000);
        g_veilmixPoolView.Install(&pool);
    }
    void TearDown() override
    {
        g_veilmixPoolView.Install(nullptr);
        nVeilmixRounds = 2;
        fLiteMode = false;
        WalletObjectTest::TearDown();
    }

    // Confirms the transaction in a new block, as the chain code reports it.
    uint256 Confirm(const CTransaction& tx)
    {
        const CBlock& block = chain.AddBlock({tx}, static_cast<uint32_t>(T0 - 50000 + nBlocks++));
        wallet->SyncTransaction(tx, &block, true);
        return tx.GetHash();
    }
    // A confirmed payment from outside with one output per value, each to a new wallet key.
    uint256 Receive(const std::vector<int64_t>& vValues)
    {
        std::vector<std::pair<CScript, int64_t>> vout;
        for (int64_t nValue : vValues)
            vout.emplace_back(NewScript(), nValue);
        return Confirm(Payment(vout, nSeed++));
    }
    // Spends the wallet's outpoints into new wallet outputs of the values.
    uint256 Mix(const std::vector<COutPoint>& vIn, const std::vector<int64_t>& vValues)
    {
        std::vector<std::pair<CScript, int64_t>> vout;
        for (int64_t nValue : vValues)
            vout.emplace_back(NewScript(), nValue);
        return Confirm(Spend(vIn, vout, static_cast<uint32_t>(T0 + nSeed++)));
    }
    int RawRounds(const uint256& hash, unsigned int n)
    {
        LOCK(wallet->cs_wallet);
        return wallet->GetInputVeilmixRounds(CTxIn(hash, n), 0);
    }

    FakePool pool;
    int nBlocks = 0;
    uint32_t nSeed = 1;
};

}  // namespace

TEST(MixingValues, DenominationsAndCollateral)
{
    struct Case
    {
        int64_t nValue;
        bool fDenom;
        bool fCollateral;
    };
    const std::vector<Case> cases = {
        {D1, true, false},           {D2, true, false},       {1000010000LL, true, false},
        {D4, true, false},           {D5, true, false},       {100000000LL, false, false},
        {100001001LL, false, false}, {2000000, false, true},  {3000000, false, true},
        {4000000, false, true},      {1000000, false, false}, {5000000, false, false},
        {2500000, false, false},     {0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDenominationValue(c.nValue), c.fDenom) << c.nValue;
        EXPECT_EQ(IsCollateralValue(c.nValue), c.fCollateral) << c.nValue;
    }
    ASSERT_EQ(vecVeilmixDenominations.size(), 5u);
    EXPECT_TRUE(std::is_sorted(vecVeilmixDenominations.rbegin(), vecVeilmixDenominations.rend()));
    CVeilmixPoolView view;
    const std::vector<CTxOut> vBoth = {CTxOut(D1, CScript()), CTxOut(D4, CScript()),
                                       CTxOut(D4, CScript())};
    EXPECT_EQ(view.DenominationBits(vBoth, false), 1 | 8);
    EXPECT_EQ(view.DenominationBits({CTxOut(D5, CScript()), CTxOut(COIN_UNITS, CScript())}, false),
              0);
}

// Rounds of outputs in each position of the wallet's history.
TEST_F(WalletMixingTest, RoundsThroughTheWalletsAncestry)
{
    const uint256 hFresh = Receive({D4, D4});
    const uint256 hChange = Receive({D4, 5 * COIN_UNITS});
    const uint256 hCollateral = Receive({3000000});
    uint256 hPrev = hFresh;
    std::vector<uint256> vChain = {hFresh};
    for (int i = 1; i <= 4; i++) {
        hPrev = Mix({COutPoint(hPrev, 0)}, {D4});
        vChain.push_back(hPrev);
    }
    // Inputs of rounds 2 and 4: the smaller counts.
    const uint256 hMixed = Mix({COutPoint(vChain[2], 0), COutPoint(vChain[4], 0)}, {D4, D4});
    // A long chain stops counting at 16.
    uint256 hLong = Receive({D5});
    for (int i = 0; i < 20; i++)
        hLong = Mix({COutPoint(hLong, 0)}, {D5});

    struct Case
    {
        const char* name;
        uint256 hash;
        unsigned int n;
        int nRounds;
    };
    const std::vector<Case> cases = {
        {"all denominations, foreign inputs", hFresh, 1, 0},
        {"denomination beside change", hChange, 0, 0},
        {"not a denomination", hChange, 1, -2},
        {"collateral value", hCollateral, 0, -3},
        {"no such output", hFresh, 7, -4},
        {"not in the wallet", uint256(std::string("abcd")), 0, -1},
        {"one step", vChain[1], 0, 1},
        {"four steps", vChain[4], 0, 4},
        {"inputs of 2 and 4", hMixed, 1, 3},
        {"capped", hLong, 0, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RawRounds(c.hash, c.n), c.nRounds) << c.name;

    // The setting caps what callers see; negative values pass.
    nVeilmixRounds = 2;
    EXPECT_EQ(wallet->GetInputVeilmixRounds(CTxIn(hMixed, 0)), 2);
    EXPECT_EQ(wallet->GetInputVeilmixRounds(CTxIn(hChange, 1)), -2);
    nVeilmixRounds = 16;
    EXPECT_EQ(wallet->GetInputVeilmixRounds(CTxIn(hLong, 0)), 16);
    EXPECT_TRUE(wallet->IsDenominatedInput(CTxIn(hFresh, 0)));
    EXPECT_FALSE(wallet->IsDenominatedInput(CTxIn(hChange, 1)));
    EXPECT_FALSE(wallet->IsDenominatedInput(CTxIn(hFresh, 2)));
}

// The mixing balances over a small history, and all zero in lite mode.
TEST_F(WalletMixingTest, MixingBalances)
{
    const uint256 hFresh = Receive({D4, D4});
    (void)Receive({D4, 5 * COIN_UNITS});
    (void)Receive({3000000});
    const uint256 h1 = Mix({COutPoint(hFresh, 0)}, {D4});
    const uint256 h2 = Mix({COutPoint(h1, 0)}, {D4});
    (void)Mix({COutPoint(h2, 0)}, {D4, D4});  // rounds 3, reported as 2
    const CTransaction txPool = Payment({{NewScript(), D5}}, 77);
    chain.mapPool[txPool.GetHash()] = txPool;
    wallet->SyncTransaction(txPool, nullptr, true);

    nVeilmixRounds = 2;
    EXPECT_EQ(wallet->GetMixedBalance(), 2 * D4);
    EXPECT_EQ(wallet->GetMixableBalance(), 2 * D4 + 5 * COIN_UNITS);
    EXPECT_EQ(wallet->GetDenominationBalance(false), 4 * D4);
    EXPECT_EQ(wallet->GetDenominationBalance(true), D5);
    EXPECT_EQ(wallet->CountDenominatedOutputs(D4), 4);
    EXPECT_EQ(wallet->CountDenominatedOutputs(5 * COIN_UNITS), 0);
    EXPECT_EQ(wallet->GetMixedBalanceByRounds(), 2 * D4);
    EXPECT_DOUBLE_EQ(wallet->AverageMixingRounds(), 4.0 / 5.0);
    EXPECT_TRUE(wallet->OwnsCollateralInputs(true));

    // Locked outputs are not offered for mixing.
    wallet->LockOutput(COutPoint(hFresh, 1));
    {
        LOCK(wallet->cs_wallet);
        wallet->FindWalletTx(hFresh)->InvalidateCaches();
    }
    EXPECT_EQ(wallet->GetMixableBalance(), D4 + 5 * COIN_UNITS);

    fLiteMode = true;
    EXPECT_EQ(wallet->GetMixedBalance(), 0);
    EXPECT_EQ(wallet->GetMixableBalance(), 0);
    EXPECT_EQ(wallet->GetDenominationBalance(false), 0);
    EXPECT_EQ(wallet->GetDenominationBalance(true), 0);
    EXPECT_EQ(wallet->GetMixedBalanceByRounds(), 0);
    EXPECT_EQ(wallet->AverageMixingRounds(), 0.0);
}

// Denominated selection needs every asked denomination; a coin that would pass the maximum is
// skipped, not the end of the selection; watched coins are never taken.
TEST_F(WalletMixingTest, SelectDenominatedCoins)
{
    (void)Receive({D4, D4, D4});
    std::vector<CTxIn> vin;
    std::vector<CSpendableOutput> vout;
    int64_t nValue = 0;
    EXPECT_FALSE(
        wallet->SelectDenominatedCoins(1 | 8, 10000000, 999999000000LL, vin, vout, nValue, 0, 99));

    const CScript watched = ForeignScript();
    ASSERT_TRUE(wallet->AddWatchScript(watched));
    (void)Confirm(Payment({{watched, D1}, {watched, D2}}, 500));
    EXPECT_FALSE(
        wallet->SelectDenominatedCoins(1 | 8, 10000000, 999999000000LL, vin, vout, nValue, 0, 99));
    EXPECT_FALSE(
        wallet->SelectDenominatedCoins(2, 10000000, 999999000000LL, vin, vout, nValue, 0, 99));

    (void)Receive({D1});
    for (int run = 0; run < 20; run++) {
        ASSERT_TRUE(wallet->SelectDenominatedCoins(1 | 8, 10000000, 999999000000LL, vin, vout,
                                                   nValue, 0, 99));
        ASSERT_EQ(vin.size(), vout.size());
        std::set<int64_t> setValues;
        int64_t nSum = 0;
        for (size_t k = 0; k < vin.size(); k++) {
            const CTxOut& txout = vout[k].tx->vout[vout[k].i];
            EXPECT_EQ(vin[k].prevout, COutPoint(vout[k].tx->GetHash(), vout[k].i));
            EXPECT_EQ(vin[k].spentScriptPubKey, txout.scriptPubKey);
            EXPECT_NE(txout.scriptPubKey, watched);
            setValues.insert(txout.nValue);
            nSum += txout.nValue;
        }
        EXPECT_EQ(setValues, (std::set<int64_t>{D1, D4}));
        EXPECT_EQ(nValue, nSum);
    }
    // A maximum below the larger coin: it is skipped and the smaller ones still taken.
    for (int run = 0; run < 20; run++) {
        ASSERT_TRUE(wallet->SelectDenominatedCoins(8, D4, 2 * D4, vin, vout, nValue, 0, 99));
        EXPECT_GE(nValue, D4);
        EXPECT_LE(nValue, 2 * D4);
    }
    // The rounds window.
    EXPECT_FALSE(wallet->SelectDenominatedCoins(8, D4, 2 * D4, vin, vout, nValue, 1, 99));
}

// Coins still to be broken up: plain, not collateral, at least 0.01 coin, largest first.
TEST_F(WalletMixingTest, SelectCoinsForMixingTakesPlainCoinsLargestFirst)
{
    (void)Receive({2 * COIN_UNITS, 50000000, 500000, 3000000, D4, 5 * COIN_UNITS, 1000000});
    std::vector<CTxIn> vin;
    int64_t nValue = 0;
    ASSERT_TRUE(wallet->SelectCoinsForMixing(1, 100 * COIN_UNITS, vin, nValue, -2, 0));
    std::vector<int64_t> vValues;
    for (const CTxIn& txin : vin)
        vValues.push_back(wallet->FindWalletTx(txin.prevout.hash)->vout[txin.prevout.n].nValue);
    EXPECT_EQ(vValues, (std::vector<int64_t>{5 * COIN_UNITS, 2 * COIN_UNITS, 50000000, 1000000}));
    EXPECT_EQ(nValue, 7 * COIN_UNITS + 51000000);
    EXPECT_EQ(wallet->GetTotalValue(vin), nValue);
    std::vector<int64_t> vConverted;
    EXPECT_TRUE(wallet->ConvertList(vin, vConverted));
    EXPECT_EQ(vConverted, vValues);

    // Over the maximum: the 5-coin coin is passed over, the rest still taken.
    ASSERT_TRUE(wallet->SelectCoinsForMixing(1, 3 * COIN_UNITS, vin, nValue, -2, 0));
    EXPECT_EQ(nValue, 2 * COIN_UNITS + 51000000);
    EXPECT_FALSE(
        wallet->SelectCoinsForMixing(10 * COIN_UNITS, 100 * COIN_UNITS, vin, nValue, -2, 0));
}

// The collateral transaction: a collateral coin in, the coin less the charge back to a new key,
// signed for anyone to add inputs; without a collateral coin it fails with the pool's text.
TEST_F(WalletMixingTest, CollateralTransaction)
{
    CTransaction tx;
    std::string strReason;
    const uint256 hSmall = Receive({1000000});
    EXPECT_FALSE(wallet->BuildCollateralTx(tx, strReason));
    EXPECT_EQ(strReason,
              "Error: Veilmix requires a collateral transaction and could not locate an "
              "acceptable input!");
    EXPECT_FALSE(wallet->OwnsCollateralInputs(true));

    struct Case
    {
        int64_t nCoin;
        std::vector<int64_t> vOut;
    };
    for (const Case& c : std::vector<Case>{{2000000, {1000000}}, {4000000, {3000000}}}) {
        const uint256 hCoin = Receive({c.nCoin});
        strReason.clear();
        ASSERT_TRUE(wallet->BuildCollateralTx(tx, strReason)) << strReason;
        ASSERT_EQ(tx.vin.size(), 1u);
        EXPECT_EQ(tx.vin[0].prevout, COutPoint(hCoin, 0));
        std::vector<int64_t> vValues;
        for (const CTxOut& txout : tx.vout) {
            vValues.push_back(txout.nValue);
            EXPECT_EQ(wallet->IsMineOutput(txout), OwnershipSpendable);
        }
        EXPECT_EQ(vValues, c.vOut);
        const CWalletTx* pwtx = wallet->FindWalletTx(hCoin);
        EXPECT_TRUE(VerifyInputAgainstPrevTx(*pwtx, tx, 0, 0, 0));
        // Anyone can pay: another input does not break the signature.
        CTransaction txMore = tx;
        txMore.vin.emplace_back(hSmall, 0);
        EXPECT_TRUE(VerifyInputAgainstPrevTx(*pwtx, txMore, 0, 0, 0));
        txMore.vout.emplace_back(1, CScript() << OP_1);
        EXPECT_FALSE(VerifyInputAgainstPrevTx(*pwtx, txMore, 0, 0, 0));
        wallet->LockOutput(COutPoint(hCoin, 0));
    }
}

// This wallet's part of a round: the selected denominations to fresh keys, the inputs locked;
// the refusals leave nothing locked.
TEST_F(WalletMixingTest, PrepareDenominate)
{
    const uint256 hBig = Receive({D1});
    const uint256 hSmall = Receive({D4});
    pool.nMask = 1 | 8;

    pool.nState = 3;
    pool.nEntries = 1;
    EXPECT_EQ(wallet->PrepareVeilmixDenominate(0, 99),
              "Error: You already have pending entries in the Veilmix pool");
    pool.nEntries = 0;
    pool.nMask = 2;
    EXPECT_EQ(wallet->PrepareVeilmixDenominate(0, 99),
              "Error: Can't select current denominated inputs");
    std::vector<COutPoint> vLocked;
    wallet->LockedOutputs(vLocked);
    EXPECT_TRUE(vLocked.empty());
    EXPECT_EQ(pool.nAmountSent, -1);

    pool.nMask = 1 | 8;
    pool.fMisreadOutputs = true;
    EXPECT_EQ(wallet->PrepareVeilmixDenominate(0, 99),
              "Error: can't make current denominated outputs");
    wallet->LockedOutputs(vLocked);
    EXPECT_TRUE(vLocked.empty());
    EXPECT_EQ(pool.nAmountSent, -1);
    pool.fMisreadOutputs = false;

    EXPECT_EQ(wallet->PrepareVeilmixDenominate(0, 99), "");
    EXPECT_EQ(pool.nAmountSent, D1 + D4);
    std::set<COutPoint> setIn;
    for (const CTxIn& txin : pool.vinSent)
        setIn.insert(txin.prevout);
    EXPECT_EQ(setIn, (std::set<COutPoint>{COutPoint(hBig, 0), COutPoint(hSmall, 0)}));
    ASSERT_EQ(pool.voutSent.size(), 2u);
    std::set<int64_t> setValues;
    std::set<CScript> setScripts;
    for (const CTxOut& txout : pool.voutSent) {
        setValues.insert(txout.nValue);
        setScripts.insert(txout.scriptPubKey);
        EXPECT_EQ(wallet->IsMineOutput(txout), OwnershipSpendable);
    }
    EXPECT_EQ(setValues, (std::set<int64_t>{D1, D4}));
    EXPECT_EQ(setScripts.size(), 2u);
    EXPECT_TRUE(wallet->IsOutputLocked(hBig, 0));
    EXPECT_TRUE(wallet->IsOutputLocked(hSmall, 0));

    ASSERT_TRUE(wallet->EncryptWithPassphrase("mix pass"));
    EXPECT_EQ(wallet->PrepareVeilmixDenominate(0, 99),
              "Error: Wallet locked, unable to create transaction!");
}
