// Templates built on a small chain: the coinbase alone for an empty pool, the placed pool
// transactions with parents first and their fees, transactions from the future left out, and no
// template without a key.
#include <gtest/gtest.h>

#include <algorithm>

#include "chain/pow.h"
#include "mining/blockcreate.h"
#include "script/standard.h"
#include "util/timedata.h"
#include "validation/chainfixture.h"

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

class BlockCreateTest : public ValidationChainTest
{
protected:
    void SetUp() override
    {
        ValidationChainTest::SetUp();
        std::vector<CTxOut> vPay(6, CTxOut(10 * COIN, PayToKeyHash(Key(1))));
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

}  // namespace
