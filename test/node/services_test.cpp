// The node's own answers behind the seams: InstallServices puts them in place (the RPC dispatch
// then reaches the real cs_main and the node's shutdown request) and UninstallServices takes back
// what would outlive its objects, leaving the best-chain listener for the program's life.
#include "node/services.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "rpc/rpcservices.h"
#include "validation/shutdown.h"

#include <gtest/gtest.h>

namespace {

TEST(NodeServicesTest, InstallReachesTheNodeAndUninstallPutsTheStandInBack)
{
    ASSERT_EQ(g_rpcNodeServices.Installed(), nullptr);
    InstallServices();
    EXPECT_NE(g_blockTreeListener.Installed(), nullptr);
    CRpcNodeServices& services = g_rpcNodeServices.Get();
    EXPECT_EQ(&services.cs_main(), &cs_main);
    EXPECT_EQ(services.MainWalletLock(), nullptr);
    EXPECT_EQ(services.MainWallet(), nullptr);
    EXPECT_FALSE(ShutdownRequested());
    services.RequestShutdown();
    EXPECT_TRUE(ShutdownRequested());
    ResetShutdownRequestForTests();

    UninstallServices();
    EXPECT_EQ(g_rpcNodeServices.Installed(), nullptr);
    EXPECT_NE(&g_rpcNodeServices.Get().cs_main(), &cs_main);
    EXPECT_NE(g_blockTreeListener.Installed(), nullptr);
    g_blockTreeListener.Install(nullptr);
}

}  // namespace
