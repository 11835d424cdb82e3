// The miner at work on the test network (about 2^16 hashes a block) with one peer registered:
// blocks on the best block paying the reserved key, each on a fresh extra nonce, until the
// thread is interrupted; and the coinbase script each template gets from the extra nonce.
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include "chain/pow.h"
#include "mining/blockkey.h"
#include "mining/miner.h"
#include "mining/work.h"
#include "protocol/protocol_fixture.h"
#include "support/hex.h"
#include "wallet/wallet.h"

namespace {

// A reservation with a fixed key: the wallet in memory has no key pool.
class FixedBlockKey : public CBlockReserveKey
{
public:
    explicit FixedBlockKey(CWallet* pwalletIn) : CBlockReserveKey(pwalletIn) {}
    bool GetReservedKey(CPubKey& pubkey) override
    {
        pubkey = txbuild::Key(5).GetPubKey();
        return true;
    }
};

class MinerRunTest : public ProtocolTest
{
protected:
    CWallet wallet;
};

TEST_F(MinerRunTest, MinesOnTheBestBlockUntilInterrupted)
{
    (void)NewPeer();
    const int nStart = Tip()->nHeight;
    FixedBlockKey key(&wallet);
    const std::string log = txbuild::LoggedBy([&] {
        boost::thread miner([&] { ProofOfWorkMinerLoop(&wallet, key); });
        for (int i = 0; i < 6000 && Tip()->nHeight < nStart + 3; i++)
            SleepMilliseconds(10);
        miner.interrupt();
        miner.join();
    });
    const int nEnd = Tip()->nHeight;
    ASSERT_GE(nEnd, nStart + 3) << log;

    const CBlockIndexEntry* pentry = Tip();
    for (int nHeight = nEnd; nHeight > nStart; nHeight--, pentry = pentry->pprev) {
        SCOPED_TRACE(nHeight);
        EXPECT_TRUE(CheckProofOfWork(pentry->GetBlockHash(), pentry->nBits));
        const CTransaction coinbase = ReadCoinbase(pentry);
        EXPECT_EQ(coinbase.vout[0].scriptPubKey, txbuild::PayToKeyHash(txbuild::Key(5)));
        // A new previous block each time: the extra nonce starts again at 1.
        const CScript& sig = coinbase.vin[0].scriptSig;
        ASSERT_GE(sig.size(), 3u);
        EXPECT_EQ(std::vector<unsigned char>(sig.end() - 2, sig.end()),
                  (std::vector<unsigned char>{0x01, 0x01}));
    }
    EXPECT_NE(log.find("PelmoraMiner started\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Running PelmoraMiner with 1 transactions in block ("), std::string::npos);
    EXPECT_NE(log.find("CheckWork() : new proof-of-work block found  \n  proof hash: "),
              std::string::npos);
    EXPECT_NE(log.find("PelmoraMiner terminated\n"), std::string::npos) << log;
}

TEST(BumpExtraNonce, HeightAndCounterPushesAndTheRestartOnANewParent)
{
    struct Case
    {
        int nPrevHeight;
        uint256 hashPrev;
        uint32_t nCounterAfter;
        std::string strScriptHex;
    };
    // Heights 1 to 16 are OP_1 .. OP_16, above as data pushes of their script numbers; the
    // counter is always a data push.
    const Case cases[] = {
        {0, uint256(1), 1, "510101"},
        {0, uint256(1), 2, "510102"},
        {15, uint256(2), 1, "600101"},
        {16, uint256(3), 1, "01110101"},
        {16, uint256(3), 2, "01110102"},
        {127, uint256(4), 1,
         "028000"
         "0101"},
        {255, uint256(5), 1,
         "020001"
         "0101"},
        {32767, uint256(6), 1,
         "03008000"
         "0101"},
    };
    CBlock block;
    block.vtx.resize(1);
    block.vtx[0].vin.resize(1);
    uint32_t nCounter = 0;
    for (const Case& c : cases) {
        CBlockIndexEntry prev;
        prev.nHeight = c.nPrevHeight;
        block.hashPrevBlock = c.hashPrev;
        BumpExtraNonce(block, &prev, nCounter);
        EXPECT_EQ(nCounter, c.nCounterAfter) << c.nPrevHeight;
        const CScript& sig = block.vtx[0].vin[0].scriptSig;
        EXPECT_EQ(testsupport::ToHex(sig.begin(), sig.end()), c.strScriptHex) << c.nPrevHeight;
        EXPECT_EQ(block.hashMerkleRoot, block.vtx[0].GetHash());
    }
}

}  // namespace
