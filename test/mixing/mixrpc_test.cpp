// The veilmix command in this process on the node's own pool, the first client's wallet as the
// main wallet: "auto" on a masternode, "auto" on a wallet with nothing to mix, and "reset".
#include <gtest/gtest.h>

#include <string>

#include "mixclientfixture.h"
#include "mixing/rpcveilmix.h"
#include "mixing/veilmixcontext.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "support/testveilmixpool.h"

namespace {

using mixtest::MixClientTest;

class WalletServices final : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    // Without a wallet there is no lock to hand out; the null check keeps the address of a member
    // from being formed on a null pointer.
    CRecursiveMutex* MainWalletLock() override { return pwallet ? &pwallet->cs_wallet : nullptr; }
    CWallet* MainWallet() override { return pwallet; }
    std::string GetWarnings(const std::string&) override { return std::string(); }
    void RequestShutdown() override {}

    CWallet* pwallet = nullptr;
};

class FixedMixingWallet final : public CMixingWallet
{
public:
    CWallet* Wallet() const override { return pwallet; }

    CWallet* pwallet = nullptr;
};

class MixRpcTest : public MixClientTest
{
protected:
    // The base set-up comes first because the first client's wallet is read from vClients below.
    // The RPC services and the mixing code get the same wallet.
    void SetUp() override
    {
        MixClientTest::SetUp();
        RegisterMixingRpcCommands();
        services.pwallet = vClients[0]->wallet.get();
        g_rpcNodeServices.Install(&services);
        mixingWallet.pwallet = vClients[0]->wallet.get();
        g_mixingWallet.Install(&mixingWallet);
        g_veilmixPoolView.Install(&view);
    }
    // The mode flags and the pool are global, so they are put back for later tests. The services
    // and mixing wallet are members of this fixture, so their pointers are withdrawn before it
    // goes away.
    void TearDown() override
    {
        fMasternodeMode = false;
        fEnableVeilmix = false;
        g_mixingWallet.Install(nullptr);
        veilmixPool.Reset();
        g_rpcNodeServices.Install(nullptr);
        MixClientTest::TearDown();
    }

    static std::string Veilmix(const std::string& strArg)
    {
        // Runs through the command table by name, so registration is tested too; get_str throws if
        // the result is not a string.
        return rpcCommandTable.Execute("veilmix", {CJsonValue(strArg)}).get_str();
    }

    WalletServices services;
    CVeilmixWalletView view{veilmixPool};
    FixedMixingWallet mixingWallet;
};

TEST_F(MixRpcTest, AutoAndReset)
{
    fMasternodeMode = true;
    EXPECT_EQ(Veilmix("auto"), "VeilMix is not supported from masternodes");
    // Must be off again, or the next "auto" would be refused in the same way.
    fMasternodeMode = false;
    // Mixing on, nothing wanted: the pass fails and the pool's status line follows.
    fEnableVeilmix = true;
    nAnonymizePelmoraAmount = 0;
    const std::string strResult = Veilmix("auto");
    EXPECT_EQ(strResult, "DoAutomaticDenominating failed: " + veilmixPool.StatusText());
    {
        // The inner block gives the pool's lock back before the next command runs.
        LOCK(CVeilmixPoolTestAccess::Lock(veilmixPool));
        const CVeilmixPoolTestAccess::Fields pool = CVeilmixPoolTestAccess::Of(veilmixPool);
        EXPECT_EQ(pool.autoMixResult, "No funds detected in need of denominating.");
        // The fields refer to the pool's own members, so this writes into the pool. A height other
        // than 0 is needed for the reset to show.
        pool.nLastSuccessHeight = 5;
    }
    EXPECT_EQ(Veilmix("reset"), "successfully reset veilmix");
    LOCK(CVeilmixPoolTestAccess::Lock(veilmixPool));
    EXPECT_EQ(CVeilmixPoolTestAccess::Of(veilmixPool).nLastSuccessHeight, 0);
}

}  // namespace
