// Templates built on a small chain: the coinbase alone for an empty pool, the placed pool
// transactions with parents first and their fees, transactions from the future left out, no
// template without a key, and the size and signature-operation limits at their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "chain/pow.h"
#include "mining/blockcreate.h"
#include "script/standard.h"
#include "util/options.h"
#include "util/timedata.h"
#include "validation/chainfixture.h"
#include "validation/txcheck.h"

using namespace txbuild;

namespace {

class FixedKey : public IBlockKeyReservation
{
public:
    bool fHave = true;
    int nDrawn = 0;
    bool GetReservedKey(CPubKey& pubkeyRet) override
    {
        if (!fHave)
            return false;
        nDrawn++;
        pubkeyRet = Key(7).GetPubKey();
        return true;
    }
};

// An option set for one test, removed when it ends.
class ScopedOption
{
public:
    ScopedOption(const std::string& strNameIn, int64_t nValue) : strName(strNameIn)
    {
        SetOption(strName, std::to_string(nValue));
    }
    ~ScopedOption() { WipeOption(strName); }
    ScopedOption(const ScopedOption&) = delete;
    ScopedOption& operator=(const ScopedOption&) = delete;

private:
    std::string strName;
};

// Redeem scripts of the pay-to-script-hash coins that hold without a signature: none, and a
// zero-of-zero multisig the count takes for 20 signature operations.
const CScript scriptNoSigOps = CScript() << OP_TRUE;
const CScript scriptTwentySigOps = CScript() << OP_0 << OP_0 << OP_0 << OP_CHECKMULTISIG;

class BlockCreateTest : public ValidationChainTest
{
protected:
    void SetUp() override
    {
        ValidationChainTest::SetUp();
        std::vector<CTxOut> vPay(6, CTxOut(10 * COIN, PayToKeyHash(Key(1))));
        // Outputs 6 to 9: large coins behind the two redeem scripts, 2,000 and 1,000 coins.
        vPay.emplace_back(1000000 * COIN, BuildScriptForDestination(CScriptID(scriptNoSigOps)));
        vPay.emplace_back(1000000 * COIN, BuildScriptForDestination(CScriptID(scriptTwentySigOps)));
        vPay.emplace_back(2000 * COIN, PayToKeyHash(Key(1)));
        vPay.emplace_back(1000 * COIN, PayToKeyHash(Key(1)));
        funding = MakeFundingBlock(NextBlockTime(), vPay);
        Connect(funding);
        Extend(10);
        LOCK(cs_main);
        nTxTime = pentryBest->nTime + 100;
    }

    CTransaction Pay(const CTransaction& prev, uint32_t n, CAmount nFee, uint32_t nTime = 0)
    {
        CTransaction tx = Spend({COutPoint(prev.GetHash(), n)},
                                {CTxOut(prev.vout[n].nValue - nFee, PayToKeyHash(Key(1)))},
                                nTime ? nTime : nTxTime);
        SignAll(tx, {&prev});
        return tx;
    }

    // Spends a coinbase output signed by key 1 to an output with no signature operations.
    CTransaction PayWithoutSigOps(uint32_t n, CAmount nFee)
    {
        const CTransaction& coins = funding.vtx[0];
        CTransaction tx =
            Spend({COutPoint(coins.GetHash(), n)},
                  {CTxOut(coins.vout[n].nValue - nFee, CScript() << OP_TRUE)}, nTxTime);
        SignAll(tx, {&coins});
        return tx;
    }

    // The ids of the pool transactions the template placed, in order.
    std::vector<uint256> PlacedIds()
    {
        FixedKey key;
        auto pblock = CreateNewBlock(key, false);
        EXPECT_NE(pblock, nullptr);
        std::vector<uint256> ids;
        if (pblock) {
            for (size_t i = 1; i < pblock->vtx.size(); i++)
                ids.push_back(pblock->vtx[i].GetHash());
        }
        return ids;
    }

    CBlock funding;
    uint32_t nTxTime = 0;
};

TEST_F(BlockCreateTest, EmptyPoolGivesTheCoinbaseAlone)
{
    FixedKey key;
    auto pblock = CreateNewBlock(key, false);
    ASSERT_NE(pblock, nullptr);
    ASSERT_EQ(pblock->vtx.size(), 1u);
    EXPECT_EQ(nLastTemplateTxCount.load(), 0u);
    EXPECT_EQ(nLastTemplateSize.load(), 1000u);
    LOCK(cs_main);
    EXPECT_EQ(pblock->hashPrevBlock, hashBestChain);
    EXPECT_EQ(pblock->nVersion, 7);
    EXPECT_EQ(pblock->nBits, NextTargetCompact(pentryBest, false));
    const CTransaction& cb = pblock->vtx[0];
    EXPECT_TRUE(cb.IsCoinbaseTx());
    EXPECT_EQ(cb.vout[0].nValue, WorkRewardForHeight(nBestHeight + 1));
    EXPECT_EQ(cb.vout[0].scriptPubKey, PayToKeyHash(Key(7)));
    EXPECT_GE(static_cast<int64_t>(pblock->nTime), GetPeerAdjustedTime() - 1);
    EXPECT_EQ(key.nDrawn, 1);

    // A staked template draws no key and leaves the coinbase output empty.
    auto pstake = CreateNewBlock(key, true);
    ASSERT_NE(pstake, nullptr);
    EXPECT_TRUE(pstake->vtx[0].vout[0].IsEmpty());
    EXPECT_EQ(pstake->vtx[0].vin[0].scriptSig, CScript() << static_cast<int64_t>(nBestHeight + 1));
    EXPECT_EQ(key.nDrawn, 1);

    key.fHave = false;
    EXPECT_EQ(CreateNewBlock(key, false), nullptr);
}

TEST_F(BlockCreateTest, PlacesParentsFirstAndLeavesOutFutureTransactions)
{
    const CTransaction& coins = funding.vtx[0];
    const CTransaction parent = Pay(coins, 0, COIN / 100);
    const CTransaction child = Pay(parent, 0, COIN / 2);  // pays most: still after its parent
    const CTransaction other = Pay(coins, 1, COIN / 10);
    const CTransaction future =
        Pay(coins, 2, COIN / 10, static_cast<uint32_t>(GetPeerAdjustedTime() + 10000));
    for (const CTransaction* tx : {&parent, &child, &other, &future})
        ASSERT_TRUE(mempool.Insert(tx->GetHash(), *tx));

    FixedKey key;
    int64_t nFees = -1;
    auto pblock = CreateNewBlock(key, false, &nFees);
    ASSERT_NE(pblock, nullptr);
    std::vector<uint256> ids;
    for (const CTransaction& tx : pblock->vtx)
        ids.push_back(tx.GetHash());
    ASSERT_EQ(ids.size(), 4u);
    auto pos = [&](const CTransaction& tx) {
        return std::find(ids.begin(), ids.end(), tx.GetHash()) - ids.begin();
    };
    EXPECT_LT(pos(parent), pos(child));
    EXPECT_LT(pos(other), 4);
    EXPECT_EQ(pos(future), 4);
    EXPECT_EQ(nFees, COIN / 100 + COIN / 2 + COIN / 10);
    EXPECT_EQ(nLastTemplateTxCount.load(), 3u);
    EXPECT_EQ(nLastTemplateSize.load(),
              1000u + parent.SerializedSize() + child.SerializedSize() + other.SerializedSize());
    // The fees are not claimed by a proof-of-work coinbase.
    LOCK(cs_main);
    EXPECT_EQ(pblock->vtx[0].vout[0].nValue, WorkRewardForHeight(nBestHeight + 1));
}

// "-blockmaxsize" bounds the block with the 1,000 bytes the template counts for its header and
// coinbase: a transaction that would bring it to the maximum is left out, one byte more of room
// takes it; the transactions placed before count too.
TEST_F(BlockCreateTest, MaximumSizeAtItsEdgeAndOnePast)
{
    const CTransaction& coins = funding.vtx[0];
    // The larger coin ranks first.
    const CTransaction first = Pay(coins, 8, COIN / 10);
    const CTransaction second = Pay(coins, 0, COIN / 100);
    const uint64_t nFirst = first.SerializedSize();
    const uint64_t nBoth = nFirst + second.SerializedSize();
    const struct
    {
        const char* name;
        bool fBoth;
        uint64_t nMaxSize;
        size_t nPlaced;
    } cases[] = {
        {"one transaction reaching the maximum", false, 1000 + nFirst, 0},
        {"one transaction a byte below it", false, 1000 + nFirst + 1, 1},
        {"the second reaching the maximum", true, 1000 + nBoth, 1},
        {"the second a byte below it", true, 1000 + nBoth + 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mempool.Clear();
        ASSERT_TRUE(mempool.Insert(first.GetHash(), first));
        if (c.fBoth) {
            ASSERT_TRUE(mempool.Insert(second.GetHash(), second));
        }
        ScopedOption maxSize("-blockmaxsize", static_cast<int64_t>(c.nMaxSize));
        const std::vector<uint256> ids = PlacedIds();
        ASSERT_EQ(ids.size(), c.nPlaced);
        if (c.nPlaced > 0) {
            EXPECT_EQ(ids[0], first.GetHash());
        }
    }
}

// The block holds at most 399,999 signature operations, 100 of them counted for the coinbase:
// a transaction of 399,899 is placed and one of 399,900 is not, whether they are all in its
// own scripts or 20 come from the redeem script it spends. Counted in its own scripts, the
// excess is found before the order test, so the transaction is dropped before it can end the
// block's priority part; counted with the redeem script, after.
TEST_F(BlockCreateTest, SignatureOperationsAtTheirEdgeAndOnePast)
{
    // After the heavy transaction, the two small ones: by priority "small" first, by fee
    // "rich" first.
    const CTransaction small = PayWithoutSigOps(8, COIN / 100);
    const CTransaction rich = PayWithoutSigOps(9, COIN / 10);
    ASSERT_EQ(CountLegacySigOps(small) + CountLegacySigOps(rich), 0u);
    ASSERT_EQ(scriptTwentySigOps.CountSigOps(true), 20u);
    const struct
    {
        const char* name;
        unsigned int nOwn;  // in the transaction's output script
        bool fRedeemTwenty;
        bool fPlaced;
        bool fSwitchedToFees;
    } cases[] = {
        {"399,899 of its own", 399899, false, true, true},
        {"399,900 of its own", 399900, false, false, false},
        {"399,879 of its own and 20 redeemed", 399879, true, true, true},
        {"399,880 of its own and 20 redeemed", 399880, true, false, true},
    };
    // The heavy transaction is larger than the priority part, so reaching that test ends it.
    ScopedOption prioritySize("-blockprioritysize", 15000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t nCoin = c.fRedeemTwenty ? 7 : 6;
        const CScript& redeem = c.fRedeemTwenty ? scriptTwentySigOps : scriptNoSigOps;
        CScript scriptHeavy = Filled(c.nOwn / 20, OP_CHECKMULTISIG);
        const CScript scriptRest = Filled(c.nOwn % 20, OP_CHECKSIG);
        scriptHeavy.insert(scriptHeavy.end(), scriptRest.begin(), scriptRest.end());
        const CTransaction& coins = funding.vtx[0];
        CTransaction heavy = Spend({COutPoint(coins.GetHash(), nCoin)},
                                   {CTxOut(coins.vout[nCoin].nValue - COIN, scriptHeavy)}, nTxTime);
        heavy.vin[0].scriptSig = CScript()
                                 << std::vector<unsigned char>(redeem.begin(), redeem.end());
        ASSERT_EQ(CountLegacySigOps(heavy), c.nOwn);
        ASSERT_GT(heavy.SerializedSize(), 15000u);

        mempool.Clear();
        for (const CTransaction* tx : {&std::as_const(heavy), &small, &rich})
            ASSERT_TRUE(mempool.Insert(tx->GetHash(), *tx));
        const std::vector<uint256> ids = PlacedIds();
        std::vector<uint256> expected;
        if (c.fPlaced)
            expected.push_back(heavy.GetHash());
        if (c.fSwitchedToFees) {
            expected.push_back(rich.GetHash());
            expected.push_back(small.GetHash());
        } else {
            expected.push_back(small.GetHash());
            expected.push_back(rich.GetHash());
        }
        EXPECT_EQ(ids, expected);
    }
}

}  // namespace
