// The address index answers, for a key or script address, the confirmed transactions that pay
// to it or spend from a transaction that pays to it; each id is kept once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blockfixture.h"
#include "key/stealth.h"
#include "script/standard.h"
#include "validation/addrindex.h"

namespace {

using txbuild::Key;

class AddressIndexTest : public BlockChainTest
{
protected:
    void SetUp() override
    {
        BlockChainTest::SetUp();
        Parse({"-datadir=" + (home / "data").string(), "-addrindex=1"});
    }

    static std::vector<uint256> Lookup(const CTxDestination& dest)
    {
        std::vector<uint256> vHashes;
        EXPECT_TRUE(FindTransactionsByDestination(dest, vHashes));
        std::sort(vHashes.begin(), vHashes.end());
        return vHashes;
    }

    static std::vector<uint256> Sorted(std::vector<uint256> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(AddressIndexTest, AddressesListTheirTransactionsAndThoseSpendingFromThem)
{
    // Block 1 pays key 1 (a public-key output); eleven blocks later it is spent to key 2 (a
    // key-hash output) and key 3, and one output of that spend is spent again to key 4.
    const CBlockIndexEntry* pentryFunding = AddWorkBlock();
    const CTransaction coinbase = ReadCoinbase(pentryFunding);
    AddWorkBlocks(10);
    const uint32_t nTime = Tip()->nTime + 64;
    CTransaction spend = txbuild::Spend({COutPoint(coinbase.GetHash(), 0)},
                                        {CTxOut(4 * COIN, txbuild::PayToKeyHash(Key(2))),
                                         CTxOut(5 * COIN, txbuild::PayToKey(Key(3)))},
                                        nTime);
    txbuild::SignAll(spend, {&coinbase});
    CTransaction respend = txbuild::Spend({COutPoint(spend.GetHash(), 0)},
                                          {CTxOut(3 * COIN, txbuild::PayToKeyHash(Key(4)))}, nTime);
    txbuild::SignAll(respend, {&spend});
    const CBlockIndexEntry* pentrySpend = AddWorkBlock({spend, respend});
    const CTransaction coinbaseSpend = ReadCoinbase(pentrySpend);

    const CKeyID id1 = Key(1).GetPubKey().GetKeyId();
    // Key 1: the funding coinbase and the spend of it; and every later coinbase pays it too.
    const std::vector<uint256> v1 = Lookup(id1);
    EXPECT_TRUE(std::binary_search(v1.begin(), v1.end(), coinbase.GetHash()));
    EXPECT_TRUE(std::binary_search(v1.begin(), v1.end(), spend.GetHash()));
    EXPECT_TRUE(std::binary_search(v1.begin(), v1.end(), coinbaseSpend.GetHash()));
    EXPECT_FALSE(std::binary_search(v1.begin(), v1.end(), respend.GetHash()));
    // Key 3 is paid by the spend only, yet the respend, which spends the spend's other output,
    // is listed under it as well.
    EXPECT_EQ(Lookup(Key(3).GetPubKey().GetKeyId()), Sorted({spend.GetHash(), respend.GetHash()}));
    EXPECT_EQ(Lookup(Key(2).GetPubKey().GetKeyId()), Sorted({spend.GetHash(), respend.GetHash()}));
    EXPECT_EQ(Lookup(Key(4).GetPubKey().GetKeyId()), std::vector<uint256>{respend.GetHash()});

    // Indexing the block again adds no second copy.
    CBlock block;
    ASSERT_TRUE(ReadBlockFromDisk(block, pentrySpend));
    {
        LOCK(cs_main);
        CTxDB txdb("rw");
        EXPECT_TRUE(RebuildAddressIndex(block, txdb));
    }
    EXPECT_EQ(Lookup(Key(4).GetPubKey().GetKeyId()), std::vector<uint256>{respend.GetHash()});
}

TEST_F(AddressIndexTest, LookupsWithoutAnAddressOrAnEntryFail)
{
    AddWorkBlock();
    struct Case
    {
        const char* name;
        CTxDestination dest;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no destination", CNoDestination(),
         "FindTransactionsByDestination(): Couldn't parse dest into addrid\n"},
        {"stealth address", CStealthAddress(),
         "FindTransactionsByDestination(): Couldn't parse dest into addrid\n"},
        {"never indexed", CTxDestination(Key(8).GetPubKey().GetKeyId()),
         "FindTransactionsByDestination(): txdb.ReadAddrIndex failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint256> vHashes;
        bool fFound = true;
        const std::string strLog =
            txbuild::LoggedBy([&] { fFound = FindTransactionsByDestination(c.dest, vHashes); });
        EXPECT_FALSE(fFound);
        EXPECT_NE(strLog.find(c.message), std::string::npos) << strLog;
    }
}

}  // namespace
