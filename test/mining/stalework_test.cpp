// Work handed in after the best block moved on: the block is dropped as stale and the key it
// paid goes back to the wallet's pool; work on the best block is taken and its key kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mining/work.h"
#include "protocol/protocol_fixture.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

namespace {

class StaleWorkTest : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        ASSERT_TRUE(dbEnvMain.Open(DataDir()));
        wallet = std::make_unique<CWallet>("miner.dat");
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        ASSERT_TRUE(wallet->TopUpKeyPool(3));
    }

    void TearDown() override
    {
        wallet.reset();
        dbEnvMain.Close();
        ProtocolTest::TearDown();
    }

    // A solved proof-of-work block on pprev paying 10 coins to the public key.
    static CBlock SolvedPaying(const CBlockIndexEntry* pprev, const CPubKey& pubkey)
    {
        CBlock block =
            WorkBlock(pprev, {}, {CTxOut(10 * COIN, CScript() << pubkey << OP_CHECKSIG)});
        Seal(block);
        return block;
    }

    CPubKey NextReservedKey()
    {
        CReserveKey reservekey(wallet.get());
        CPubKey pubkey;
        EXPECT_TRUE(reservekey.GetReservedKey(pubkey));
        return pubkey;
    }

    std::unique_ptr<CWallet> wallet;
};

TEST_F(StaleWorkTest, WorkOnAReplacedTipIsDroppedAndItsKeyReturned)
{
    const CBlockIndexEntry* pprev = Tip();
    CPubKey pubStale;
    CBlock stale;
    std::string strLog;
    {
        CReserveKey reservekey(wallet.get());
        ASSERT_TRUE(reservekey.GetReservedKey(pubStale));
        stale = SolvedPaying(pprev, pubStale);
        // Another block takes the tip while the work is searched.
        CBlockIndexEntry* pother = AddWorkBlock();
        strLog = txbuild::LoggedBy([&] { EXPECT_FALSE(CheckWork(stale, *wallet, reservekey)); });
        EXPECT_EQ(Tip(), pother);
    }
    EXPECT_NE(strLog.find("ERROR: CheckWork() : generated block is stale"), std::string::npos)
        << strLog;
    {
        LOCK(cs_main);
        EXPECT_EQ(mapBlockIndex.count(stale.GetHash()), 0u);
    }
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapRequestCount.count(stale.GetHash()), 0u);
    }
    // The stale block's key is handed out again.
    EXPECT_EQ(NextReservedKey(), pubStale);

    // On the best block the same work is taken, and its key stays used.
    {
        CReserveKey reservekey(wallet.get());
        CPubKey pubkey;
        ASSERT_TRUE(reservekey.GetReservedKey(pubkey));
        EXPECT_EQ(pubkey, pubStale);
        CBlock block = SolvedPaying(Tip(), pubkey);
        EXPECT_TRUE(CheckWork(block, *wallet, reservekey));
        EXPECT_EQ(Tip()->GetBlockHash(), block.GetHash());
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapRequestCount.count(block.GetHash()), 1u);
    }
    EXPECT_NE(NextReservedKey(), pubStale);
}

}  // namespace
