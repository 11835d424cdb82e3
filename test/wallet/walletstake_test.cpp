// Staking in the wallet on a small chain whose kernel test hits chosen outpoints: which coins
// may stake, the stake weight, and coinstakes with a split stake, combined small coins, the
// masternode payment, signatures checked independently, and the ways a coinstake fails.
#include "chain/kernel.h"
#include "spend_reference.h"
#include "validation/masternodeservices.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

constexpr int64_t T0 = 1700000000;
constexpr int64_t CENT = COIN / 100;
// The reward at a low height: the early flat reward, no fees.
constexpr int64_t REWARD = 60000000;

// A masternode list whose current winner is one key.
class FixedWinner : public CMasternodeServices
{
public:
    CPubKey winner;
    bool CurrentWinnerKey(int, int64_t, int, CPubKey& pubkeyRet) const override
    {
        pubkeyRet = winner;
        return winner.IsValid();
    }
};

class WalletStakeTest : public WalletObjectTest
{
public:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        SetOptions({"-keypool=5", "-debug=coinstake"});
        fDebugLogging = true;
        OverrideClockTime(T0);
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        winnerKey = NewKey();
        masternodes.winner = winnerKey.GetPubKey();
        g_masternodeServices.Install(&masternodes);
    }
    void TearDown() override
    {
        g_masternodeServices.Install(nullptr);
        nReserveBalance = 0;
        fDebugLogging = false;
        WalletObjectTest::TearDown();
    }

    // Pays the outputs in one transaction of the given time, buried deep enough to stake.
    CTransaction Fund(const std::vector<std::pair<CScript, int64_t>>& vOut,
                      uint32_t nTime = T0 - 100000)
    {
        CTransaction tx = Payment(vOut, nSeed++);
        tx.nTime = nTime;
        const CBlock& block = chain.AddBlock({tx}, nTime);
        wallet->SyncTransaction(tx, &block, true);
        return tx;
    }
    void Bury(int n = 12)
    {
        for (int i = 0; i < n; i++)
            chain.AddBlock({}, T0 - 1000);
    }
    // The kernel test hits this outpoint at exactly this time.
    void KernelAt(const COutPoint& kernel, int64_t nTimeTx)
    {
        chain.fnKernel = [kernel, nTimeTx](const CBlockIndexEntry*, uint32_t, int64_t nTime,
                                           const COutPoint& prevout) {
            return prevout == kernel && nTime == nTimeTx;
        };
    }
    struct Staked
    {
        bool fOk = false;
        CTransaction tx;
        CSecretKey key;
    };
    Staked Stake(int64_t nSearchInterval = 60)
    {
        Staked s;
        s.tx.nTime = T0;
        s.fOk = wallet->CreateCoinStake(*wallet, 0x1e0fffff, nSearchInterval, 0, s.tx, s.key);
        return s;
    }
    std::vector<CScript> PrevScripts(const CTransaction& tx) const
    {
        std::vector<CScript> v;
        for (const CTxIn& txin : tx.vin)
            v.push_back(wallet->FindWalletTx(txin.prevout.hash)->vout[txin.prevout.n].scriptPubKey);
        return v;
    }
    CScript PayToKeyOf(const CScript& scriptHash) const
    {
        CTxDestination dest;
        EXPECT_TRUE(ExtractScriptDestination(scriptHash, dest));
        CPubKey pubkey;
        EXPECT_TRUE(wallet->LookupPubKey(boost::get<CKeyID>(dest), pubkey));
        return CScript() << pubkey << OP_CHECKSIG;
    }

    FixedWinner masternodes;
    CSecretKey winnerKey;
    uint32_t nSeed = 1;
};

}  // namespace

// A 250-coin kernel found 3 seconds back: the coinstake moves back to that time, pays the
// staker in two outputs that share the stake and a fifth of the reward (the first half rounded
// down to a whole hundredth of a coin), pays the masternode four fifths of the reward, combines
// nothing, is signed with the kernel's key and hands that key back for the block.
TEST_F(WalletStakeTest, LargeKernelSplitsTheStake)
{
    const CScript mine = NewScript();
    const CTransaction tx = Fund({{mine, 250 * COIN}, {mine, 20 * COIN}});
    Bury();
    KernelAt(COutPoint(tx.GetHash(), 0), T0 - 3);

    const Staked s = Stake();
    ASSERT_TRUE(s.fOk);
    EXPECT_EQ(s.tx.nTime, static_cast<uint32_t>(T0 - 3));
    ASSERT_EQ(s.tx.vin.size(), 1u);
    EXPECT_EQ(s.tx.vin[0].prevout, COutPoint(tx.GetHash(), 0));
    ASSERT_EQ(s.tx.vout.size(), 4u);
    EXPECT_TRUE(s.tx.vout[0].IsEmpty());
    EXPECT_TRUE(s.tx.IsCoinstakeTx());
    const int64_t nPayment = REWARD * 4 / 5;
    const int64_t nRest = 250 * COIN + REWARD - nPayment;
    EXPECT_EQ(s.tx.vout[1].nValue, nRest / 2000000 * 1000000);
    EXPECT_EQ(s.tx.vout[1].nValue % CENT, 0);
    EXPECT_EQ(s.tx.vout[1].nValue + s.tx.vout[2].nValue, 250 * COIN + REWARD / 5);
    EXPECT_EQ(s.tx.vout[1].scriptPubKey, PayToKeyOf(mine));
    EXPECT_EQ(s.tx.vout[2].scriptPubKey, PayToKeyOf(mine));
    EXPECT_EQ(s.tx.vout[3].nValue, nPayment);
    EXPECT_EQ(s.tx.vout[3].scriptPubKey,
              BuildScriptForDestination(CTxDestination(winnerKey.GetPubKey().GetKeyId())));
    EXPECT_EQ(BuildScriptForDestination(CTxDestination(s.key.GetPubKey().GetKeyId())), mine);

    const DecodedTx d = DecodeIndependently(s.tx, PrevScripts(s.tx));
    EXPECT_EQ(d.inputs, std::vector<std::string>{"ok"});
    ASSERT_EQ(d.outputs.size(), 4u);
    EXPECT_EQ(d.outputs[3].first, nPayment);
    EXPECT_NE(LogText().find("Masternode payment to "), std::string::npos);
}

// A 50-coin kernel takes the other 20-coin outputs to its script one by one until the stake
// reaches 100 coins (here 110), skipping one too young for stake weight; the staker's one
// output gets the stake plus a fifth of the reward, and every input is signed.
TEST_F(WalletStakeTest, SmallKernelCombinesCoinsOfItsScript)
{
    const CScript mine = NewScript();
    const CTransaction kernelTx = Fund({{mine, 50 * COIN}});
    const CTransaction young = Fund({{mine, 20 * COIN}}, T0 - 5000);
    const CTransaction small =
        Fund({{mine, 20 * COIN}, {mine, 20 * COIN}, {mine, 20 * COIN}, {mine, 20 * COIN}});
    const CTransaction other = Fund({{NewScript(), 30 * COIN}});
    Bury();
    KernelAt(COutPoint(kernelTx.GetHash(), 0), T0);

    const Staked s = Stake(1);
    ASSERT_TRUE(s.fOk);
    ASSERT_EQ(s.tx.vin.size(), 4u);
    EXPECT_EQ(s.tx.vin[0].prevout, COutPoint(kernelTx.GetHash(), 0));
    for (size_t i = 1; i < s.tx.vin.size(); i++)
        EXPECT_EQ(s.tx.vin[i].prevout.hash, small.GetHash());
    ASSERT_EQ(s.tx.vout.size(), 3u);
    EXPECT_EQ(s.tx.vout[1].nValue, 110 * COIN + REWARD / 5);
    EXPECT_EQ(s.tx.vout[2].nValue, REWARD * 4 / 5);
    EXPECT_EQ(DecodeIndependently(s.tx, PrevScripts(s.tx)).inputs,
              std::vector<std::string>(4, "ok"));
}

// Which outputs may stake: a transaction holding a mixing denomination or a collateral value
// is skipped whole; outputs below the minimum input, of a transaction younger than the minimum
// age or not yet mature never stake; the stake weight counts the spendable rest, and is 0 (and
// no coinstake is made) when the balance does not exceed the reserve.
TEST_F(WalletStakeTest, OnlyEligibleOutputsStakeAndWeigh)
{
    const CTransaction withDenom = Fund({{NewScript(), 500 * COIN}, {NewScript(), 100001000}});
    const CTransaction withCollateral = Fund({{NewScript(), 40 * COIN}, {NewScript(), 2000000}});
    const CTransaction tiny = Fund({{NewScript(), COIN / 2}, {NewScript(), 7 * COIN}});
    const CTransaction fresh = Fund({{NewScript(), 9 * COIN}}, T0 - 3000);
    const CScript watchedScript = ForeignScript();
    ASSERT_TRUE(wallet->AddWatchScript(watchedScript));
    const CTransaction watched = Fund({{watchedScript, 11 * COIN}});
    Bury(9);
    const CTransaction shallow = Fund({{NewScript(), 13 * COIN}});
    Bury(2);
    nMinInputValue = COIN;

    std::vector<CSpendableOutput> vCoins;
    wallet->ListStakeableOutputs(vCoins, T0);
    std::multiset<int64_t> values;
    for (const CSpendableOutput& out : vCoins)
        values.insert(out.tx->vout[out.i].nValue);
    // The watched output is listed, but only spendable coins weigh and stake.
    EXPECT_EQ(values, (std::multiset<int64_t>{7 * COIN, 11 * COIN}));
    EXPECT_EQ(wallet->ComputeStakeWeight(), 7 * COIN);

    nReserveBalance = wallet->GetBalance();
    EXPECT_EQ(wallet->ComputeStakeWeight(), 0);
    KernelAt(COutPoint(tiny.GetHash(), 1), T0);
    EXPECT_FALSE(Stake().fOk);
    nReserveBalance = 0;
    EXPECT_TRUE(Stake().fOk);
}

// A kernel of a type the builder cannot use (multisig) is logged and passed over; no kernel at
// all gives no coinstake, each coin tested once per second of the search interval; and without
// a payment winner or a current masternode the coinstake fails with its error line.
TEST_F(WalletStakeTest, UnusableKernelsAndMissingPayeeFail)
{
    const CScript multisig = BuildMultisigScript(1, {wallet->GenerateNewKey()});
    const CScript mine = NewScript();
    const CTransaction tx = Fund({{multisig, 30 * COIN}, {mine, 40 * COIN}});
    Bury();

    KernelAt(COutPoint(tx.GetHash(), 0), T0);
    EXPECT_FALSE(Stake().fOk);
    EXPECT_NE(LogText().find("CreateCoinStake : no support for kernel type=4\n"),
              std::string::npos);

    chain.fnKernel = nullptr;
    chain.vKernelTests.clear();
    EXPECT_FALSE(Stake(3).fOk);
    EXPECT_EQ(chain.vKernelTests.size(), 2u * 3u);
    chain.vKernelTests.clear();
    EXPECT_FALSE(Stake(0).fOk);
    EXPECT_TRUE(chain.vKernelTests.empty());

    KernelAt(COutPoint(tx.GetHash(), 1), T0);
    masternodes.winner = CPubKey();
    EXPECT_FALSE(Stake().fOk);
    EXPECT_NE(LogText().find("ERROR: CreateCoinStake: Failed to detect masternode to pay\n"),
              std::string::npos);
    masternodes.winner = winnerKey.GetPubKey();
    EXPECT_TRUE(Stake().fOk);
}

// A coin stakes and weighs from the depth of maturity on: one block short it is neither listed
// as stakeable nor counted in the stake weight.
TEST_F(WalletStakeTest, ACoinOneBlockShortOfMaturityNeitherStakesNorWeighs)
{
    nMinInputValue = COIN;
    (void)Fund({{NewScript(), 7 * COIN}});
    Bury(chain.nMaturity - 2);
    const auto listed = [&] {
        std::vector<CSpendableOutput> vCoins;
        wallet->ListStakeableOutputs(vCoins, T0);
        return vCoins.size();
    };
    EXPECT_EQ(listed(), 0u);
    EXPECT_EQ(wallet->ComputeStakeWeight(), 0);
    Bury(1);
    EXPECT_EQ(listed(), 1u);
    EXPECT_EQ(wallet->ComputeStakeWeight(), 7 * COIN);
}

// Staking keeps its own depth rule for generated coins: a coinstake's output stakes from the
// maturity depth on, one block before a send may take it (the memory pool refuses its spend
// until its block lies the maturity below the tip).
TEST_F(WalletStakeTest, AGeneratedCoinStakesAtTheMaturityDepthBeforeItIsSpendable)
{
    nMinInputValue = COIN;
    CTransaction coinstake;
    coinstake.nTime = T0 - 100000;
    coinstake.vin.emplace_back(uint256(std::string("c5")), 0, CScript() << OP_1);
    coinstake.vout.emplace_back(0, CScript());
    coinstake.vout.emplace_back(7 * COIN, NewScript());
    ASSERT_TRUE(coinstake.IsCoinstakeTx());
    const CBlock& block = chain.AddBlock({coinstake}, T0 - 100000);
    wallet->SyncTransaction(coinstake, &block, true);
    Bury(chain.nMaturity - 1);

    std::vector<CSpendableOutput> vCoins;
    wallet->ListStakeableOutputs(vCoins, T0);
    ASSERT_EQ(vCoins.size(), 1u);
    EXPECT_EQ(vCoins[0].tx->GetHash(), coinstake.GetHash());
    {
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_ALL, false);
    }
    EXPECT_TRUE(vCoins.empty());
    Bury(1);
    {
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_ALL, false);
    }
    EXPECT_EQ(vCoins.size(), 1u);
}
