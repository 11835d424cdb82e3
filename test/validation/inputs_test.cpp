// The spending side against a built chain: fetching from the index and the pool, the silent
// answers for block assembly, out-of-range outputs, the maturity of a coinstake at its exact
// depth, undoing spends, and coin age with the worked example of one coin held for a day.
#include "validation/inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chainfixture.h"
#include "util/amount.h"

namespace {

using txbuild::Key;
using txbuild::LoggedBy;
using txbuild::PayToKeyHash;
using txbuild::SignAll;
using txbuild::Spend;

constexpr uint32_t DAY = 86400;

class InputsTest : public ValidationChainTest
{
protected:
    void SetUp() override
    {
        ValidationChainTest::SetUp();
        Connect(MakeFundingBlock(
            NextBlockTime(),
            {CTxOut(COIN, PayToKeyHash(Key(1))), CTxOut(COIN - 1, PayToKeyHash(Key(1))),
             CTxOut(5 * COIN, PayToKeyHash(Key(1))), CTxOut(5 * COIN, PayToKeyHash(Key(1)))}));
        LOCK(cs_main);
        pentryFunding = pentryBest;
        CTxDB txdb("r");
        CTxIndexRecord txindex;
        // The funding block's coinbase is its first transaction.
        EXPECT_TRUE(ReadTxFromDisk(funding, CDiskTxPos(pentryBest->nFile, pentryBest->nBlockPos,
                                                       pentryBest->nBlockPos + 81)));
    }

    COutPoint Coin(uint32_t n) const { return COutPoint(funding.GetHash(), n); }

    CTransaction Signed(const std::vector<COutPoint>& prevouts, CAmount nValue, uint32_t nTime,
                        const std::vector<const CTransaction*>& vPrev)
    {
        CTransaction tx = Spend(prevouts, {CTxOut(nValue, PayToKeyHash(Key(2)))}, nTime);
        SignAll(tx, vPrev);
        return tx;
    }

    CTransaction funding;
    CBlockIndexEntry* pentryFunding = nullptr;
};

TEST_F(InputsTest, CoinAgeOfOneCoinForADay)
{
    Extend(12);
    const std::string strDay = "0000000000000000000000000000000000000000000000000000000000000001";
    struct Case
    {
        const char* name;
        std::vector<uint32_t> vCoins;
        uint32_t nHeld;
        bool fOk;
        uint64_t nCoinAge;
    };
    const std::vector<Case> cases = {
        {"one coin for a day", {0}, DAY, true, 1},
        {"one unit less for a day", {1}, DAY, true, 0},
        {"both: the cent-seconds add up first", {0, 1}, DAY, true, 1},
        {"five coins for ten days", {2}, 10 * DAY, true, 50},
        {"one coin for a day less a second", {0}, DAY - 1, true, 0},
    };
    LOCK(cs_main);
    CTxDB txdb("r");
    for (const Case& c : cases) {
        std::vector<COutPoint> prevouts;
        for (uint32_t n : c.vCoins)
            prevouts.push_back(Coin(n));
        const CTransaction tx = Signed(prevouts, COIN / 2, funding.nTime + c.nHeld, {&funding});
        uint64_t nCoinAge = 99;
        EXPECT_EQ(ComputeCoinAge(tx, txdb, nullptr, nCoinAge), c.fOk) << c.name;
        EXPECT_EQ(nCoinAge, c.nCoinAge) << c.name;
        // Measured from the tip, the funding block lies deep enough to count.
        EXPECT_EQ(ComputeCoinAge(tx, txdb, pentryBest, nCoinAge), c.fOk) << c.name;
        EXPECT_EQ(nCoinAge, c.nCoinAge) << c.name;
    }

    // The terms as the coinage log shows them: 1e8 units x 86,400 s / 1e6 = 8,640,000
    // cent-seconds (0x83d600), and one coin-day.
    const CTransaction day = Signed({Coin(0)}, COIN / 2, funding.nTime + DAY, {&funding});
    fDebugLogging = true;
    Parse({"-debug=coinage"});
    uint64_t nCoinAge = 0;
    const std::string log = LoggedBy([&] {
        AssertLockHeld(cs_main);
        fDebugLogging = true;
        EXPECT_TRUE(ComputeCoinAge(day, txdb, nullptr, nCoinAge));
    });
    EXPECT_EQ(log, "coin age nValueIn=100000000 nTimeDiff=86400 bnCentSecond=" +
                       std::string(58, '0') + "83d600\ncoin age bnCoinDay=" + strDay + "\n");
    fDebugLogging = false;

    // An unknown input is skipped; a spend older than its coin has no age.
    const CTransaction unknown = Signed({Coin(0), COutPoint(uint256(uint64_t{7}), 0)}, COIN / 2,
                                        funding.nTime + DAY, {&funding});
    EXPECT_TRUE(ComputeCoinAge(unknown, txdb, nullptr, nCoinAge));
    EXPECT_EQ(nCoinAge, 1u);
    const CTransaction early = Signed({Coin(0)}, COIN / 2, funding.nTime - 1, {&funding});
    EXPECT_FALSE(ComputeCoinAge(early, txdb, nullptr, nCoinAge));
    EXPECT_EQ(nCoinAge, 0u);
}

TEST_F(InputsTest, CoinAgeSkipsCoinsConfirmedTooRecently)
{
    // Maturity 10 at this height: coins fewer than 9 blocks below the entry do not count.
    Extend(8);
    const CTransaction tx = Signed({Coin(0)}, COIN / 2, funding.nTime + DAY, {&funding});
    uint64_t nCoinAge = 5;
    {
        LOCK(cs_main);
        CTxDB txdb("r");
        ASSERT_EQ(pentryBest->nHeight - pentryFunding->nHeight, 8);
        Parse({"-debug=coinage"});
        const std::string log = LoggedBy([&] {
            AssertLockHeld(cs_main);
            fDebugLogging = true;
            EXPECT_TRUE(ComputeCoinAge(tx, txdb, pentryBest, nCoinAge));
        });
        fDebugLogging = false;
        EXPECT_EQ(nCoinAge, 0u);
        EXPECT_EQ(log.substr(0, log.find('\n') + 1), "coin age skip nSpendDepth=9\n");
    }
    Extend(1);
    LOCK(cs_main);
    CTxDB txdb("r");
    EXPECT_TRUE(ComputeCoinAge(tx, txdb, pentryBest, nCoinAge));
    EXPECT_EQ(nCoinAge, 1u);
}

TEST_F(InputsTest, FetchFromTheIndexAndThePool)
{
    Extend(10);
    const CTransaction parent = Signed({Coin(2)}, 4 * COIN, funding.nTime + 10, {&funding});
    ASSERT_TRUE(AcceptToMemoryPool(mempool, parent, true, nullptr));
    CTransaction child = Spend({COutPoint(parent.GetHash(), 0), Coin(3)},
                               {CTxOut(8 * COIN, PayToKeyHash(Key(3)))}, funding.nTime + 20);
    SignAll(child, {&parent, &funding});

    LOCK(cs_main);
    CTxDB txdb("r");
    FetchedInputs inputs;
    bool fInvalid = true;
    ASSERT_TRUE(
        FetchInputs(child, txdb, PendingTxIndex(), CInputOptions::ForPool(), inputs, fInvalid));
    EXPECT_FALSE(fInvalid);
    ASSERT_EQ(inputs.size(), 2u);
    // From the pool: all outputs unspent, no position.
    const auto& pooled = inputs.at(parent.GetHash());
    EXPECT_TRUE(pooled.second == parent);
    EXPECT_TRUE(pooled.first.pos.IsNull());
    EXPECT_EQ(pooled.first.vSpent, std::vector<CDiskTxPos>(1));
    // From the index: the coinbase's position in the funding block.
    const auto& indexed = inputs.at(funding.GetHash());
    EXPECT_TRUE(indexed.second == funding);
    EXPECT_EQ(indexed.first.pos, CDiskTxPos(pentryFunding->nFile, pentryFunding->nBlockPos,
                                            pentryFunding->nBlockPos + 81));
    EXPECT_EQ(indexed.first.vSpent, std::vector<CDiskTxPos>(4));

    // Assembling a block never reaches the pool: a pool parent is simply missing, silently.
    FetchedInputs forMiner;
    std::string log = LoggedBy([&] {
        AssertLockHeld(cs_main);
        EXPECT_FALSE(FetchInputs(child, txdb, PendingTxIndex(), CInputOptions::ForMiner(), forMiner,
                                 fInvalid));
    });
    EXPECT_EQ(log, "");
    // Connecting a block reports it.
    FetchedInputs forBlock;
    log = LoggedBy([&] {
        AssertLockHeld(cs_main);
        EXPECT_FALSE(FetchInputs(child, txdb, PendingTxIndex(), CInputOptions::ForBlock(), forBlock,
                                 fInvalid));
    });
    EXPECT_EQ(log, "ERROR: FetchInputs() : " + child.GetHash().ToString() + " prev tx " +
                       parent.GetHash().ToString() + " index entry not found\n");

    // An output the previous transaction lacks makes the spend invalid.
    CTransaction beyond =
        Spend({COutPoint(funding.GetHash(), 4)}, {CTxOut(1, PayToKeyHash(Key(3)))});
    FetchedInputs none;
    log = LoggedBy([&] {
        AssertLockHeld(cs_main);
        EXPECT_FALSE(
            FetchInputs(beyond, txdb, PendingTxIndex(), CInputOptions::ForPool(), none, fInvalid));
    });
    EXPECT_TRUE(fInvalid);
    EXPECT_EQ(beyond.nDoSScore, 100);
    EXPECT_EQ(log.substr(0, log.find('\n')),
              "ERROR: FetchInputs() : " + beyond.GetHash().ToString() +
                  " prevout.n out of range 4 4 4 prev tx " + funding.GetHash().ToString());
}

TEST_F(InputsTest, SpendsAreMarkedCheckedForMaturityAndUndone)
{
    // Once the funding has matured, a coinstake-shaped transaction goes into the next block
    // (third, so the block stays a work block).
    Extend(10);
    CTransaction stake =
        Spend({Coin(2)}, {CTxOut(0, CScript()), CTxOut(6 * COIN, PayToKeyHash(Key(1)))},
              funding.nTime + 5);
    SignAll(stake, {&funding});
    ASSERT_TRUE(stake.IsCoinstakeTx());
    const CTransaction plain = Signed({Coin(3)}, 4 * COIN, funding.nTime + 5, {&funding});
    CBlockIndexEntry* pentryStake = Connect(
        MakeFundingBlock(NextBlockTime(), {CTxOut(1, PayToKeyHash(Key(1)))}, {plain, stake}));
    Extend(10);

    LOCK(cs_main);
    CTxDB txdb("r+");
    // The coinstake's output may be spent exactly 10 blocks up, not 9.
    const CTransaction spend =
        Signed({COutPoint(stake.GetHash(), 1)}, 5 * COIN, funding.nTime + 9, {&stake});
    const CBlockIndexEntry* pAt10 = pentryBest;
    ASSERT_EQ(pAt10->nHeight - pentryStake->nHeight, 10);
    struct Case
    {
        const CBlockIndexEntry* pentry;
        bool fOk;
        std::string strLog;
    };
    const std::vector<Case> cases = {
        {pAt10, true, ""},
        {pAt10->pprev, false, "ERROR: ConnectInputs() : tried to spend coinstake at depth 9\n"},
        {nullptr, true, ""},
    };
    for (const Case& c : cases) {
        FetchedInputs inputs;
        bool fInvalid = false;
        ASSERT_TRUE(
            FetchInputs(spend, txdb, PendingTxIndex(), CInputOptions::ForPool(), inputs, fInvalid));
        PendingTxIndex pending;
        bool fOk = false;
        const std::string log = LoggedBy([&] {
            AssertLockHeld(cs_main);
            fOk = ConnectInputs(spend, txdb, inputs, pending, MempoolTxPos(), c.pentry,
                                CInputOptions::ForPool());
        });
        EXPECT_EQ(fOk, c.fOk);
        EXPECT_EQ(log, c.strLog);
        EXPECT_EQ(spend.nDoSScore, 0);
        // The spend is marked in the fetched record only.
        EXPECT_EQ(inputs.at(stake.GetHash()).first.vSpent[1] == MempoolTxPos(), c.fOk);
        EXPECT_TRUE(pending.empty());
    }

    // The block connection marked the spends; undoing one clears its mark and its own record.
    CTxIndexRecord fundingRecord;
    ASSERT_TRUE(txdb.ReadTxIndex(funding.GetHash(), fundingRecord));
    EXPECT_FALSE(fundingRecord.vSpent[2].IsNull());
    EXPECT_FALSE(fundingRecord.vSpent[3].IsNull());
    EXPECT_TRUE(fundingRecord.vSpent[0].IsNull());
    ASSERT_TRUE(DisconnectInputs(plain, txdb));
    ASSERT_TRUE(txdb.ReadTxIndex(funding.GetHash(), fundingRecord));
    EXPECT_TRUE(fundingRecord.vSpent[3].IsNull());
    EXPECT_FALSE(fundingRecord.vSpent[2].IsNull());
    CTxIndexRecord gone;
    EXPECT_FALSE(txdb.ReadTxIndex(plain.GetHash(), gone));

    // A spent output refuses a second spend without blame; block assembly is told silently.
    const CTransaction again = Signed({Coin(2)}, COIN, funding.nTime + 9, {&funding});
    FetchedInputs inputs;
    bool fInvalid = false;
    ASSERT_TRUE(
        FetchInputs(again, txdb, PendingTxIndex(), CInputOptions::ForPool(), inputs, fInvalid));
    PendingTxIndex pending;
    std::string log = LoggedBy([&] {
        AssertLockHeld(cs_main);
        EXPECT_FALSE(ConnectInputs(again, txdb, inputs, pending, MempoolTxPos(), pentryBest,
                                   CInputOptions::ForPool()));
    });
    EXPECT_EQ(log, "ERROR: ConnectInputs() : " + again.GetHash().ToString() +
                       " prev tx already used at " + fundingRecord.vSpent[2].ToString() + "\n");
    log = LoggedBy([&] {
        AssertLockHeld(cs_main);
        EXPECT_FALSE(ConnectInputs(again, txdb, inputs, pending, MempoolTxPos(), pentryBest,
                                   CInputOptions::ForMiner()));
    });
    EXPECT_EQ(log, "");
    EXPECT_EQ(again.nDoSScore, 0);
}

}  // namespace
