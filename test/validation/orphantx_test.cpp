// The orphan store: its size limit per transaction, its bounds by count and bytes overall and
// per peer under floods from one peer and from many, oldest-first eviction, and the spender
// index kept in step with the orphans.
#include "validation/orphantx.h"

#include <gtest/gtest.h>

#include <vector>

#include "txbuild.h"

namespace {

using txbuild::Filled;
using txbuild::S;

// An orphan of nSize bytes (at least the smallest form) spending output 0 of the given parent.
CTransaction Orphan(uint64_t nParent, uint64_t nSalt, unsigned int nSize = 200)
{
    CTransaction tx;
    tx.nTime = static_cast<uint32_t>(nSalt);
    tx.vin.emplace_back(uint256(nParent), 0);
    tx.vout.emplace_back(1, S("51"));
    // Grow the script until the whole form has the size (its length prefix may grow too).
    const unsigned int nBase = tx.SerializedSize();
    for (size_t nScript = nSize > nBase + 4 ? nSize - nBase - 4 : 1; tx.SerializedSize() < nSize;
         nScript++)
        tx.vout[0].scriptPubKey = Filled(nScript, 0x51);
    return tx;
}

// Every orphan is filed under each parent it names, and nothing else is.
void ExpectIndexConsistent(const COrphanTxStore& store)
{
    size_t nFiled = 0;
    for (const auto& entry : store.mapOrphanSpenders) {
        EXPECT_FALSE(entry.second.empty());
        for (const uint256& hash : entry.second) {
            ASSERT_TRUE(store.Contains(hash));
            nFiled++;
        }
    }
    size_t nInputs = 0;
    uint64_t nBytes = 0;
    for (const auto& entry : store.mapOrphanTxs) {
        nInputs += entry.second.tx.vin.size();
        nBytes += entry.second.tx.SerializedSize();
    }
    EXPECT_EQ(nFiled, nInputs);
    EXPECT_EQ(store.TotalBytes(), nBytes);
}

TEST(OrphanStoreTest, SizeLimitAndDuplicates)
{
    COrphanTxStore store;
    const CTransaction atLimit = Orphan(1, 1, MAX_ORPHAN_TX_SIZE);
    const CTransaction aboveLimit = Orphan(1, 2, MAX_ORPHAN_TX_SIZE + 1);
    ASSERT_EQ(atLimit.SerializedSize(), MAX_ORPHAN_TX_SIZE);
    ASSERT_EQ(aboveLimit.SerializedSize(), MAX_ORPHAN_TX_SIZE + 1);
    EXPECT_TRUE(store.StoreOrphanTx(atLimit));
    EXPECT_FALSE(store.StoreOrphanTx(aboveLimit));
    EXPECT_FALSE(store.StoreOrphanTx(atLimit));
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_EQ(store.SpendersOf(uint256(uint64_t{1})), std::vector<uint256>{atLimit.GetHash()});

    // Trimming to a count not below the stored one evicts nothing.
    EXPECT_EQ(store.TrimOrphanTxs(1), 0u);
    store.DropOrphanTx(atLimit.GetHash());
    store.DropOrphanTx(atLimit.GetHash());
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_TRUE(store.mapOrphanSpenders.empty());
}

TEST(OrphanStoreTest, OnePeersFloodOnlyChurnsItsOwnShare)
{
    COrphanTxStore store;
    // Honest orphans from two peers first.
    std::vector<uint256> vHonest;
    for (uint64_t i = 0; i < 20; i++) {
        const CTransaction tx = Orphan(100 + i, i);
        ASSERT_TRUE(store.StoreOrphanTx(tx, 1 + i % 2));
        vHonest.push_back(tx.GetHash());
    }
    // Peer 9 sends 5,000 orphans of 1,000 bytes.
    std::vector<uint256> vFlood;
    for (uint64_t i = 0; i < 5000; i++) {
        const CTransaction tx = Orphan(10000 + i, 1000 + i, 1000);
        EXPECT_TRUE(store.StoreOrphanTx(tx, 9));
        vFlood.push_back(tx.GetHash());
        ASSERT_LE(store.CountFromPeer(9), MAX_ORPHANS_PER_PEER);
        ASSERT_LE(store.BytesFromPeer(9), MAX_ORPHAN_BYTES_PER_PEER);
    }
    for (const uint256& hash : vHonest)
        EXPECT_TRUE(store.Contains(hash));
    // What is left of the flood is its newest part.
    const unsigned int nKept = store.CountFromPeer(9);
    EXPECT_EQ(nKept, std::min<uint64_t>(MAX_ORPHANS_PER_PEER, MAX_ORPHAN_BYTES_PER_PEER / 1000));
    for (size_t i = 0; i < vFlood.size(); i++)
        EXPECT_EQ(store.Contains(vFlood[i]), i >= vFlood.size() - nKept) << i;
    EXPECT_EQ(store.Count(), vHonest.size() + nKept);
    ExpectIndexConsistent(store);
}

TEST(OrphanStoreTest, ManyPeersFloodStaysWithinTheOverallBounds)
{
    struct Case
    {
        const char* name;
        unsigned int nSize;
        unsigned int nPeers;
    };
    const std::vector<Case> cases = {
        // Small orphans: the count binds first.
        {"small orphans", 200, 300},
        // Large orphans: the bytes bind first.
        {"large orphans", 4900, 300},
    };
    for (const Case& c : cases) {
        COrphanTxStore store;
        uint64_t nSalt = 0;
        std::vector<uint256> vOrder;
        for (int nRound = 0; nRound < 12; nRound++) {
            for (unsigned int peer = 0; peer < c.nPeers; peer++) {
                const CTransaction tx = Orphan(nSalt + 7, nSalt, c.nSize);
                nSalt++;
                store.StoreOrphanTx(tx, peer);
                vOrder.push_back(tx.GetHash());
                ASSERT_LE(store.Count(), MAX_ORPHAN_TRANSACTIONS) << c.name;
                ASSERT_LE(store.TotalBytes(), MAX_ORPHAN_BYTES) << c.name;
                ASSERT_LE(store.CountFromPeer(peer), MAX_ORPHANS_PER_PEER) << c.name;
            }
        }
        // The oldest went first: what is kept is the newest run of arrivals.
        size_t nKept = store.Count();
        EXPECT_GT(nKept, 0u) << c.name;
        for (size_t i = 0; i < vOrder.size(); i++)
            EXPECT_EQ(store.Contains(vOrder[i]), i >= vOrder.size() - nKept) << c.name << " " << i;
        ExpectIndexConsistent(store);

        EXPECT_EQ(store.TrimOrphanTxs(10), nKept - 10) << c.name;
        EXPECT_EQ(store.Count(), 10u) << c.name;
        for (size_t i = vOrder.size() - 10; i < vOrder.size(); i++)
            EXPECT_TRUE(store.Contains(vOrder[i])) << c.name;
        ExpectIndexConsistent(store);
    }
}

TEST(OrphanStoreTest, SpenderIndexFollowsDrops)
{
    COrphanTxStore store;
    CTransaction twoParents = Orphan(1, 1);
    twoParents.vin.emplace_back(uint256(uint64_t{2}), 3);
    twoParents.vin.emplace_back(uint256(uint64_t{2}), 4);
    const CTransaction sibling = Orphan(2, 2);
    ASSERT_TRUE(store.StoreOrphanTx(twoParents, 5));
    ASSERT_TRUE(store.StoreOrphanTx(sibling, 6));
    EXPECT_EQ(store.SpendersOf(uint256(uint64_t{2})).size(), 2u);
    store.DropOrphanTx(twoParents.GetHash());
    EXPECT_TRUE(store.SpendersOf(uint256(uint64_t{1})).empty());
    EXPECT_EQ(store.SpendersOf(uint256(uint64_t{2})), std::vector<uint256>{sibling.GetHash()});
    EXPECT_EQ(store.CountFromPeer(5), 0u);
    EXPECT_EQ(store.BytesFromPeer(5), 0u);
    ExpectIndexConsistent(store);
}

}  // namespace
