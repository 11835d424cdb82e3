// Two nodes on 127.0.0.1: node A, a child process of this test binary, imports a bootstrap.dat
// written by the independent generator and serves it; node B here starts with the genesis
// block only, connects to A alone and downloads the chain through the message loop and the
// periodic sending until both have the same best block; then a transaction given to A reaches
// B's memory pool.
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "net/connections.h"
#include "net/relay.h"
#include "protocol/network_fixture.h"
#include "support/child_process.h"
#include "util/options.h"
#include "validation/blockimport.h"

namespace {

// Past the work reward's last height and more than one round of blocks in flight; the
// generator is slow, so no more.
constexpr int CHAIN_BLOCKS = 200;

using TwoNodeTest = NetworkNodeTest;

// Node A, run by the test binary in a child process: imports the generated chain and serves it; on
// "tx" it takes a spend of one of those coins into its pool and relays it; on "stop" or the end of
// its input it stops.
TEST_F(TwoNodeTest, ChildServesChain)
{
    const char* pszBlocks = std::getenv("PELMORA_SERVE_BLOCKS");
    if (!pszBlocks)
        GTEST_SKIP() << "runs only as the child of TwoNodeTest.FreshNodeDownloadsTheWholeChain";
    const CBlock& genesis = GetCurrentParams().GetGenesisBlock();
    (void)RunPython(std::string(PELMORA_SOURCE_DIR) + "/test/validation/bootstrap_gen.py " +
                    (DataDir() / "bootstrap.dat").string() + " " + genesis.GetHash().ToString() +
                    " " + std::to_string(genesis.nTime) + " " + pszBlocks);
    OverrideClockTime(0);  // the generated chain lies in the past of the real clock
    ImportBlockFiles({});
    // Block 1's coinbase pays key 1 of the generator, which is the test key 1.
    const CTransaction coinbase = [] {
        LOCK(cs_main);
        return ReadCoinbase(pentryGenesis->pnextMain);
    }();
    CTransaction tx = txbuild::Spend(
        {COutPoint(coinbase.GetHash(), 0)},
        {CTxOut(coinbase.vout[0].nValue - COIN / 100, txbuild::PayToKeyHash(txbuild::Key(2)))},
        Tip()->nTime);
    txbuild::SignAll(tx, {&coinbase});
    const unsigned short port = Listen();
    StartNetwork({"-listen=1"});
    {
        LOCK(cs_main);
        std::cout << "best " << hashBestChain.ToString() << " " << nBestHeight << std::endl;
    }
    std::cout << "port " << port << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line != "stop") {
        if (line == "tx") {
            bool fMissing = false;
            bool fAccepted;
            {
                LOCK(cs_main);
                fAccepted = AcceptToMemoryPool(mempool, tx, true, &fMissing);
            }
            if (fAccepted)
                BroadcastTransaction(tx, tx.GetHash());
            std::cout << "txid " << tx.GetHash().ToString() << " " << fAccepted << std::endl;
        }
    }
    StopNetwork();
    std::cout << "stopped" << std::endl;
}

TEST_F(TwoNodeTest, FreshNodeDownloadsTheWholeChainAndATransaction)
{
    testtools::ChildProcess nodeA(
        {testtools::OwnExecutable(), "--gtest_filter=TwoNodeTest.ChildServesChain"},
        {"PELMORA_SERVE_BLOCKS=" + std::to_string(CHAIN_BLOCKS)});
    ASSERT_TRUE(nodeA.Started());
    // One time budget for every step, inside the test's time limit: the generator alone takes
    // half a minute on an idle machine and several times that on a loaded one.
    const int64_t nDeadline = GetTimeMilliseconds() + 540000;
    const auto left = [nDeadline] {
        return static_cast<int>(std::max<int64_t>(0, nDeadline - GetTimeMilliseconds()));
    };
    std::istringstream best(nodeA.WaitForLine("best ", left()));
    std::string strWord, strBest;
    int nHeightA = 0;
    best >> strWord >> strBest >> nHeightA;
    ASSERT_EQ(nHeightA, CHAIN_BLOCKS) << nodeA.Transcript();
    const std::string strPort = nodeA.WaitForLine("port ", left());
    ASSERT_FALSE(strPort.empty()) << nodeA.Transcript();

    OverrideClockTime(0);
    StartNetwork({"-listen=0", "-connect=127.0.0.1:" + strPort.substr(5)});
    const bool fSynced = WaitFor(
        [&] {
            LOCK(cs_main);
            return hashBestChain == uint256(strBest);
        },
        left());
    {
        LOCK(cs_main);
        EXPECT_TRUE(fSynced) << "B at height " << nBestHeight << " of " << nHeightA;
        EXPECT_EQ(nBestHeight, nHeightA);
    }
    // Exactly one peer: A.
    {
        LOCK(cs_vNodes);
        EXPECT_EQ(vNodes.size(), 1u);
    }

    nodeA.WriteLine("tx");
    std::istringstream txline(nodeA.WaitForLine("txid ", left()));
    std::string strTxid;
    int fAccepted = 0;
    txline >> strWord >> strTxid >> fAccepted;
    ASSERT_EQ(fAccepted, 1) << nodeA.Transcript();
    EXPECT_TRUE(WaitFor([&] { return mempool.Contains(uint256(strTxid)); }, left()));

    nodeA.WriteLine("stop");
    EXPECT_EQ(nodeA.WaitForLine("stopped", left()), "stopped") << nodeA.Transcript();
    EXPECT_EQ(nodeA.Wait(), 0);
}

}  // namespace
