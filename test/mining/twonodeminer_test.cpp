// Two nodes on 127.0.0.1: node A, a child process of this test binary, runs the proof-of-work
// miner once B, here, is connected to it alone; B takes A's blocks through the network until it
// has three, each meeting its target and paying A's key; then A stops its miner and its network
// and exits cleanly.
#include <boost/thread/thread.hpp>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "chain/pow.h"
#include "mining/blockkey.h"
#include "mining/miner.h"
#include "protocol/network_fixture.h"
#include "support/child_process.h"
#include "util/options.h"
#include "wallet/wallet.h"

namespace {

constexpr int BLOCKS = 3;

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

using TwoNodeMinerTest = NetworkNodeTest;

// Node A: on "mine" it runs the miner, on "stop" or the end of its input it stops.
TEST_F(TwoNodeMinerTest, ChildMines)
{
    if (!std::getenv("PELMORA_MINER_CHILD"))
        GTEST_SKIP() << "runs only as the child of TwoNodeMinerTest.BlocksOfOneNodeReachTheOther";
    const unsigned short port = Listen();
    StartNetwork({"-listen=1"});
    std::cout << "port " << port << std::endl;
    CWallet wallet;
    FixedBlockKey key(&wallet);
    boost::thread miner;
    std::string line;
    while (std::getline(std::cin, line) && line != "stop") {
        if (line == "mine" && !miner.joinable())
            miner = boost::thread([&] { ProofOfWorkMinerLoop(&wallet, key); });
    }
    if (miner.joinable()) {
        miner.interrupt();
        miner.join();
    }
    StopNetwork();
    std::cout << "stopped" << std::endl;
}

TEST_F(TwoNodeMinerTest, BlocksOfOneNodeReachTheOther)
{
    testtools::ChildProcess nodeA(
        {testtools::OwnExecutable(), "--gtest_filter=TwoNodeMinerTest.ChildMines"},
        {"PELMORA_MINER_CHILD=1"});
    ASSERT_TRUE(nodeA.Started());
    const std::string strPort = nodeA.WaitForLine("port ", 120000);
    ASSERT_FALSE(strPort.empty()) << nodeA.Transcript();
    const int nStart = Tip()->nHeight;

    StartNetwork({"-listen=0", "-connect=127.0.0.1:" + strPort.substr(5)});
    ASSERT_TRUE(WaitFor(
        [] {
            LOCK(cs_vNodes);
            return vNodes.size() == 1 && vNodes[0]->fHandshakeDone;
        },
        60000));
    nodeA.WriteLine("mine");
    EXPECT_TRUE(WaitFor([&] { return Tip()->nHeight >= nStart + BLOCKS; }, 120000))
        << "B at height " << Tip()->nHeight << "\n"
        << nodeA.Transcript();

    const CBlockIndexEntry* pentry = Tip();
    for (; pentry && pentry->nHeight > nStart; pentry = pentry->pprev) {
        SCOPED_TRACE(pentry->nHeight);
        EXPECT_TRUE(CheckProofOfWork(pentry->GetBlockHash(), pentry->nBits));
        EXPECT_EQ(ReadCoinbase(pentry).vout[0].scriptPubKey,
                  txbuild::PayToKeyHash(txbuild::Key(5)));
    }

    nodeA.WriteLine("stop");
    EXPECT_EQ(nodeA.WaitForLine("stopped", 60000), "stopped") << nodeA.Transcript();
    EXPECT_EQ(nodeA.Wait(), 0);
}

}  // namespace
