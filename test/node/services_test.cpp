// The node's own answers behind the seams: InstallServices puts them in place (the RPC dispatch
// then reaches the real cs_main and the node's shutdown request) and UninstallServices takes back
// what would outlive its objects, leaving the best-chain listener for the program's life.
#include "node/services.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/txdb.h"
#include "masternode/masternode.h"
#include "masternode/masternodeman.h"
#include "masternode/spork.h"
#include "mixing/veilmixcontext.h"
#include "mixing/veilmixviews.h"
#include "net/netsignals.h"
#include "node/initsteps.h"
#include "protocol/peercommands.h"
#include "protocol/peerhooks.h"
#include "rpc/rpcservices.h"
#include "rpc/rpcwallet.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "validation/blockpeers.h"
#include "validation/masternodeservices.h"
#include "validation/mixingservices.h"
#include "validation/shutdown.h"
#include "validation/sporkservices.h"

#include <gtest/gtest.h>

#include <leveldb/env.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The seams are process-wide, so the test walks one full cycle of empty, installed and empty
// again, and leaves nothing behind for the tests that run after it in the same program.
TEST(NodeServicesTest, InstallReachesTheNodeAndUninstallPutsTheStandInBack)
{
    // Both seams must start empty, otherwise a leftover object would satisfy the checks after
    // InstallServices() without that call having done anything.
    ASSERT_EQ(g_rpcNodeServices.Installed(), nullptr);
    ASSERT_EQ(g_blockPeerList.Installed(), nullptr);
    InstallServices();
    EXPECT_NE(g_blockTreeListener.Installed(), nullptr);
    // The peer protocol's list, with its message handlers.
    EXPECT_NE(g_blockPeerList.Installed(), nullptr);
    EXPECT_FALSE(GetNodeSignals().ProcessMessages.empty());
    CRpcNodeServices& services = g_rpcNodeServices.Get();
    // Addresses are compared because the question is which lock object callers get: locking any
    // other one would not exclude code that holds the node's cs_main.
    EXPECT_EQ(&services.cs_main(), &cs_main);
    // No wallet has been loaded in this test, so the wallet and its lock are both null; a caller
    // has to check for that before using either.
    EXPECT_EQ(services.MainWalletLock(), nullptr);
    EXPECT_EQ(services.MainWallet(), nullptr);
    EXPECT_FALSE(ShutdownRequested());
    // The request travels through the seam and raises a process-wide flag. It is reset right after
    // the check, since other tests begin by expecting it to be false.
    services.RequestShutdown();
    EXPECT_TRUE(ShutdownRequested());
    ResetShutdownRequestForTests();

    UninstallServices();
    EXPECT_EQ(g_rpcNodeServices.Installed(), nullptr);
    // Get() still returns a usable object with nothing installed, but its cs_main() is a different
    // lock from the node's.
    EXPECT_NE(&g_rpcNodeServices.Get().cs_main(), &cs_main);
    EXPECT_EQ(g_blockPeerList.Installed(), nullptr);
    EXPECT_TRUE(GetNodeSignals().ProcessMessages.empty());
    // UninstallServices() keeps this listener in place, so the test removes it by hand; otherwise
    // it would stay installed for later tests.
    EXPECT_NE(g_blockTreeListener.Installed(), nullptr);
    g_blockTreeListener.Install(nullptr);
}

}  // namespace

namespace {

// Every seam the masternode step fills in, by name for the failure report.
struct CSeamState
{
    const char* pszName;
    bool fInstalled;
};

// Reads the seams at the moment of the call, so the result is a snapshot: the tests call it again
// after each step instead of reusing an earlier list.
std::vector<CSeamState> MasternodeSeams()
{
    return {{"g_sporkServices", g_sporkServices.Installed() != nullptr},
            {"g_masternodeServices", g_masternodeServices.Installed() != nullptr},
            {"g_peerMessageHooks", g_peerMessageHooks.Installed() != nullptr},
            {"g_mixingServices", g_mixingServices.Installed() != nullptr},
            {"g_veilmixPoolView", g_veilmixPoolView.Installed() != nullptr},
            {"g_mixingPoolView", g_mixingPoolView.Installed() != nullptr},
            {"g_mixingWallet", g_mixingWallet.Installed() != nullptr}};
}

// Peer commands the masternode step is expected to own. The list is kept by hand, and a command
// that is not in it goes unchecked.
const char* const MASTERNODE_COMMANDS[] = {
    "vmee", "vmeep", "mvote", "vmeg", "mnget", "mnw", "spork", "getsporks", "vma",
    "vmq",  "vmi",   "vmsu",  "vmf",  "vms",   "vmc", "vmtx",  "txlreq",    "txlvote"};

// Tells whether a command has a handler and leaves the registry as it found it, for owned and free
// commands alike.
bool Owned(const char* pszCommand)
{
    // A second registration is refused exactly while the command has an owner.
    if (!peerCommands.Register(pszCommand, [](CNode*, const std::string&, CDataStream&) {}))
        return true;
    // The probe's own empty handler must go again. Left behind, it would make a free command look
    // owned and cause a later InstallMasternodeSeams() to be refused.
    peerCommands.Unregister(pszCommand);
    return false;
}

}  // namespace

// The same two lists are checked after the install and after the shutdown, so a row that is put in
// but not taken back shows up by name.
TEST(NodeServicesTest, TheMasternodeStepInstallsAndTakesBackEveryRowOfTheTable)
{
    std::string strError;
    ASSERT_TRUE(InstallMasternodeSeams(strError)) << strError;
    for (const CSeamState& seam : MasternodeSeams())
        EXPECT_TRUE(seam.fInstalled) << seam.pszName;
    for (const char* pszCommand : MASTERNODE_COMMANDS)
        EXPECT_TRUE(Owned(pszCommand)) << pszCommand;
    // The masternode code's seams forward to the node's one spork manager.
    EXPECT_EQ(g_sporkServices.Installed(), static_cast<CSporkServices*>(&sporkManager));

    ShutdownMasternodeSigners();
    for (const CSeamState& seam : MasternodeSeams())
        EXPECT_FALSE(seam.fInstalled) << seam.pszName;
    for (const char* pszCommand : MASTERNODE_COMMANDS)
        EXPECT_FALSE(Owned(pszCommand)) << pszCommand;
}

TEST(NodeServicesTest, ACommandWithAnotherOwnerFailsTheStepAndStaysThatOwners)
{
    bool fOtherOwnerRan = false;
    // The handler captures a local variable by reference, so it must be unregistered before the
    // test returns.
    ASSERT_TRUE(peerCommands.Register(
        "mnw",
        [&fOtherOwnerRan](CNode*, const std::string&, CDataStream&) { fOtherOwnerRan = true; }));
    std::string strError;
    EXPECT_FALSE(InstallMasternodeSeams(strError));
    EXPECT_EQ(strError, "Peer command \"mnw\" already has a handler");

    // The step failed part-way, yet the shutdown still has to cope with that state: it must free
    // what the step took and leave the foreign "mnw" handler registered.
    ShutdownMasternodeSigners();
    CDataStream empty(SerTypeNetwork, ProtocolVersion);
    // A null peer and an empty stream are enough because the test's handler ignores its arguments.
    // The flag it sets proves that this handler answered and not one from the failed step.
    EXPECT_TRUE(peerCommands.Dispatch(nullptr, "mnw", empty));
    EXPECT_TRUE(fOtherOwnerRan);
    for (const char* pszCommand : {"vmee", "mnget"})
        EXPECT_FALSE(Owned(pszCommand)) << pszCommand;
    for (const CSeamState& seam : MasternodeSeams())
        EXPECT_FALSE(seam.fInstalled) << seam.pszName;
    peerCommands.Unregister("mnw");
}

namespace {

// This class and the scheduler below serve as recognisable objects: the test compares their
// addresses and does not check their answers.
class FixedCollateralTest final : public CCollateralSpendTest
{
public:
    bool Spendable(const CTxIn&) override { return false; }
};

class FixedRelockScheduler final : public CWalletRelockScheduler
{
public:
    bool ServerRunning() override { return false; }
    bool Schedule(const std::string&, std::function<void()>, int64_t) override { return false; }
};

}  // namespace

// The seams whose default is the node's own answer: both steps leave them alone, so what a test
// installed for its scope stays in force through start-up and shutdown, and without one the
// default answers.
TEST(NodeServicesTest, TheStepsLeaveAloneTheSeamsTheNodeAnswersByDefault)
{
    // Declared outside the inner block so that both objects outlive the scoped installs that point
    // to them.
    FixedCollateralTest collateralTest;
    FixedRelockScheduler scheduler;
    // Remembers which environment answers before any step runs; the comparison by address inside
    // the block shows that the steps did not swap it.
    leveldb::Env& env = g_txDbEnv.Get();
    {
        const CScopedInstall<CCollateralSpendTest> installTest(g_collateralSpendTest,
                                                               collateralTest);
        const CScopedInstall<CWalletRelockScheduler> installScheduler(g_walletRelockScheduler,
                                                                      scheduler);
        std::string strError;
        InstallServices();
        ASSERT_TRUE(InstallMasternodeSeams(strError)) << strError;
        EXPECT_EQ(g_collateralSpendTest.Installed(), &collateralTest);
        EXPECT_EQ(g_walletRelockScheduler.Installed(), &scheduler);
        EXPECT_EQ(&g_txDbEnv.Get(), &env);
        // Teardown runs in the reverse order of the install, and the two test objects must still
        // be in force after both halves.
        ShutdownMasternodeSigners();
        UninstallServices();
        EXPECT_EQ(g_collateralSpendTest.Installed(), &collateralTest);
        EXPECT_EQ(g_walletRelockScheduler.Installed(), &scheduler);
    }
    // The end of the block has taken the scoped installs back. An empty seam means that the
    // default answers, which for the database environment is LevelDB's own default.
    EXPECT_EQ(g_collateralSpendTest.Installed(), nullptr);
    EXPECT_EQ(g_walletRelockScheduler.Installed(), nullptr);
    EXPECT_EQ(g_txDbEnv.Installed(), nullptr);
    EXPECT_EQ(&g_txDbEnv.Get(), leveldb::Env::Default());
    g_blockTreeListener.Install(nullptr);
}
