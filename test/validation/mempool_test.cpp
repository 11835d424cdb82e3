// The memory pool's own bookkeeping: spends recorded per input, removal with and without what
// spends the removed transaction, conflicts, listing and the update count.
#include "validation/mempool.h"

#include <gtest/gtest.h>

#include <vector>

#include "txbuild.h"

namespace {

using txbuild::S;

CTransaction Tx(const std::vector<COutPoint>& prevouts, int nOutputs, uint32_t nTime = 1)
{
    CTransaction tx;
    tx.nTime = nTime;
    for (const COutPoint& prevout : prevouts)
        tx.vin.emplace_back(prevout);
    for (int i = 0; i < nOutputs; i++)
        tx.vout.emplace_back(1000 + i, S("51"));
    return tx;
}

// a <- b <- c (c spends b:0, b spends a:0), and d spending a:1.
struct Family
{
    CTransaction a = Tx({COutPoint(uint256(uint64_t{1}), 0)}, 2);
    CTransaction b = Tx({COutPoint(a.GetHash(), 0)}, 1);
    CTransaction c = Tx({COutPoint(b.GetHash(), 0)}, 1);
    CTransaction d = Tx({COutPoint(a.GetHash(), 1)}, 1);

    void InsertAll(CMemoryPool& pool) const
    {
        for (const CTransaction* tx : {&a, &b, &c, &d})
            pool.Insert(tx->GetHash(), *tx);
    }
};

TEST(MemoryPoolTest, InsertRecordsEverySpend)
{
    CMemoryPool pool;
    const Family f;
    f.InsertAll(pool);
    EXPECT_EQ(pool.TransactionCount(), 4u);
    EXPECT_EQ(pool.GetUpdateCount(), 4u);
    LOCK(pool.cs);
    ASSERT_EQ(pool.mapSpentBy.size(), 4u);
    const CSpenderRef& ref = pool.mapSpentBy.at(COutPoint(f.a.GetHash(), 1));
    EXPECT_EQ(ref.ptx->GetHash(), f.d.GetHash());
    EXPECT_EQ(ref.n, 0u);
    EXPECT_EQ(ref.ptx, &pool.mapPoolTx.at(f.d.GetHash()));

    CTransaction found;
    EXPECT_TRUE(pool.FindTx(f.c.GetHash(), found));
    EXPECT_TRUE(found == f.c);
    EXPECT_FALSE(pool.FindTx(uint256(uint64_t{5}), found));
    EXPECT_TRUE(pool.HasSpender(COutPoint(f.b.GetHash(), 0)));
    EXPECT_FALSE(pool.HasSpender(COutPoint(f.c.GetHash(), 0)));

    std::vector<uint256> vHashes{uint256(uint64_t{9})};
    pool.ListHashes(vHashes);
    std::vector<uint256> vSorted{f.a.GetHash(), f.b.GetHash(), f.c.GetHash(), f.d.GetHash()};
    std::sort(vSorted.begin(), vSorted.end());
    EXPECT_EQ(vHashes, vSorted);
}

TEST(MemoryPoolTest, RemovalWithAndWithoutSpenders)
{
    struct Case
    {
        const char* name;
        int nRemove;  // 0 a, 1 b
        bool fRecursive;
        std::vector<int> vLeft;  // of a, b, c, d
        uint32_t nUpdates;       // after the four insertions
    };
    const std::vector<Case> cases = {
        {"a, recursive", 0, true, {}, 8},
        {"a alone: it went into a block", 0, false, {1, 2, 3}, 5},
        {"b, recursive", 1, true, {0, 3}, 6},
    };
    for (const Case& c : cases) {
        CMemoryPool pool;
        const Family f;
        f.InsertAll(pool);
        const CTransaction* all[] = {&f.a, &f.b, &f.c, &f.d};
        EXPECT_TRUE(pool.RemoveTx(*all[c.nRemove], c.fRecursive));
        std::vector<int> vLeft;
        for (int i = 0; i < 4; i++) {
            if (pool.Contains(all[i]->GetHash()))
                vLeft.push_back(i);
        }
        EXPECT_EQ(vLeft, c.vLeft) << c.name;
        EXPECT_EQ(pool.GetUpdateCount(), c.nUpdates) << c.name;
        // Every spend left belongs to a transaction still there.
        LOCK(pool.cs);
        size_t nInputs = 0;
        for (const auto& entry : pool.mapPoolTx)
            nInputs += entry.second.vin.size();
        EXPECT_EQ(pool.mapSpentBy.size(), nInputs) << c.name;
        for (const auto& spent : pool.mapSpentBy)
            EXPECT_TRUE(pool.mapPoolTx.count(spent.second.ptx->GetHash())) << c.name;
    }
}

TEST(MemoryPoolTest, AbsentTransactionLeavesItsPoolDescendants)
{
    CMemoryPool pool;
    const Family f;
    pool.Insert(f.b.GetHash(), f.b);
    pool.Insert(f.c.GetHash(), f.c);
    EXPECT_TRUE(pool.RemoveTx(f.a, true));
    EXPECT_TRUE(pool.Contains(f.b.GetHash()));
    EXPECT_TRUE(pool.Contains(f.c.GetHash()));
    EXPECT_EQ(pool.GetUpdateCount(), 2u);
}

TEST(MemoryPoolTest, ConflictsGoWithTheirSpendersButNotTheSameTransaction)
{
    CMemoryPool pool;
    const Family f;
    f.InsertAll(pool);
    // The same transaction, say from a block: nothing goes.
    EXPECT_TRUE(pool.RemoveConflicting(f.b));
    EXPECT_EQ(pool.TransactionCount(), 4u);
    // A rival spend of a:0 takes b and c; d stays.
    const CTransaction rival = Tx({COutPoint(f.a.GetHash(), 0)}, 1, 99);
    EXPECT_TRUE(pool.RemoveConflicting(rival));
    EXPECT_TRUE(pool.Contains(f.a.GetHash()));
    EXPECT_FALSE(pool.Contains(f.b.GetHash()));
    EXPECT_FALSE(pool.Contains(f.c.GetHash()));
    EXPECT_TRUE(pool.Contains(f.d.GetHash()));
    // A copy that differs only in the memory-only rounds field counts as another transaction.
    CTransaction rounds = f.d;
    rounds.vout[0].nMixingRounds = 3;
    EXPECT_TRUE(pool.RemoveConflicting(rounds));
    EXPECT_FALSE(pool.Contains(f.d.GetHash()));
}

TEST(MemoryPoolTest, ClearAndUpdateCount)
{
    CMemoryPool pool;
    const Family f;
    f.InsertAll(pool);
    pool.AddUpdateCount(10);
    EXPECT_EQ(pool.GetUpdateCount(), 14u);
    pool.Clear();
    EXPECT_EQ(pool.TransactionCount(), 0u);
    EXPECT_EQ(pool.GetUpdateCount(), 15u);
    LOCK(pool.cs);
    EXPECT_TRUE(pool.mapSpentBy.empty());
}

}  // namespace
