// The mixing code behind the seams once start-up installed it: the peer commands reach the pool
// and the broadcast handler, the chain's questions (inventory type 9, the fee-free broadcasts,
// the block path's time-outs) reach the pool and its broadcast store, the wallet and the
// masternode list read the pool; shutdown takes all of it back.
#include <gtest/gtest.h>

#include <ios>

#include "masternode/masternodeman.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"
#include "net/node.h"
#include "node/initsteps.h"
#include "protocol/peercommands.h"
#include "protocol/peerhooks.h"
#include "support/busylock.h"
#include "support/testveilmixpool.h"
#include "util/clientversion.h"
#include "util/time.h"
#include "validation/mixingservices.h"

namespace {

class MixingSeamsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mapVeilmixBroadcastTxes.Clear();
        std::string strError;
        ASSERT_TRUE(InstallMasternodeSeams(strError)) << strError;
    }
    void TearDown() override
    {
        ShutdownMasternodeSigners();
        mapVeilmixBroadcastTxes.Clear();
        fEnableVeilmix = false;
        LOCK(CVeilmixPoolTestAccess::Lock(veilmixPool));
        CVeilmixPoolTestAccess::ClearSession(veilmixPool);
    }

    CNode node{INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true};
};

TEST_F(MixingSeamsTest, CommandsAndChainQuestionsReachTheMixingCode)
{
    CDataStream empty(SerTypeNetwork, ProtocolVersion);
    for (const char* pszCommand : {"vma", "vmq", "vmi", "vmsu", "vmf", "vms", "vmc"})
        EXPECT_TRUE(peerCommands.Dispatch(&node, pszCommand, empty)) << pszCommand;
    // The broadcast handler reads its record first: an empty payload is too short.
    EXPECT_THROW((void)peerCommands.Dispatch(&node, "vmtx", empty), std::ios_base::failure);
    EXPECT_FALSE(peerCommands.Dispatch(&node, "vmr", empty));

    CVeilmixBroadcastTx broadcast;
    broadcast.sigTime = 77;
    const uint256 hash(uint64_t(99));
    EXPECT_FALSE(g_mixingServices.Get().IsMixingBroadcast(hash));
    (void)mapVeilmixBroadcastTxes.Insert(hash, broadcast, GetUnixTime());
    EXPECT_TRUE(g_mixingServices.Get().IsMixingBroadcast(hash));
    LOCK(cs_main);
    EXPECT_TRUE(g_peerMessageHooks.Get().HaveItem(CInv(MSG_MIXING_BROADCAST_TX, hash)));
    EXPECT_FALSE(g_peerMessageHooks.Get().HaveItem(CInv(MSG_MIXING_BROADCAST_TX, uint256())));
    EXPECT_TRUE(g_peerMessageHooks.Get().ServeItem(&node, CInv(MSG_MIXING_BROADCAST_TX, hash)));
    LOCK(node.cs_vSend);
    EXPECT_FALSE(node.vSendQueue.empty());
}

TEST_F(MixingSeamsTest, BlockPathRunsThePoolsTimeOutsUnlessTheLockIsBusy)
{
    fEnableVeilmix = true;
    const auto stale = [] {
        LOCK(CVeilmixPoolTestAccess::Lock(veilmixPool));
        const CVeilmixPoolTestAccess::Fields pool = CVeilmixPoolTestAccess::Of(veilmixPool);
        pool.state = POOL_STATE_QUEUE;
        pool.nStateChangedMs = GetTimeMilliseconds() - 41000;
    };
    stale();
    {
        testsupport::BusyLock busy(CVeilmixPoolTestAccess::Lock(veilmixPool));
        LOCK(cs_main);
        g_mixingServices.Get().CheckMixingTimeout();
        EXPECT_TRUE(busy.stillHeld());
    }
    EXPECT_EQ(veilmixPool.GetState(), POOL_STATE_QUEUE);
    LOCK(cs_main);
    g_mixingServices.Get().CheckMixingTimeout();
    EXPECT_EQ(veilmixPool.GetState(), POOL_STATE_IDLE);
}

TEST_F(MixingSeamsTest, WalletAndListReadThePool)
{
    {
        LOCK(CVeilmixPoolTestAccess::Lock(veilmixPool));
        const CVeilmixPoolTestAccess::Fields pool = CVeilmixPoolTestAccess::Of(veilmixPool);
        pool.state = POOL_STATE_SIGNING;
        pool.sessionDenom = 12;
        pool.entries.resize(1);
    }
    CVeilmixPoolView& view = g_veilmixPoolView.Get();
    EXPECT_EQ(view.GetState(), POOL_STATE_SIGNING);
    EXPECT_EQ(view.SessionDenominations(), 12);
    EXPECT_EQ(view.EntryCount(), 1u);
    // Without a session masternode the list has nobody to keep.
    CService service;
    EXPECT_FALSE(g_mixingPoolView.Get().SubmittedToService(service));

    ShutdownMasternodeSigners();
    EXPECT_EQ(g_veilmixPoolView.Get().GetState(), POOL_STATE_IDLE);
    EXPECT_EQ(g_mixingServices.Installed(), nullptr);
    CDataStream empty(SerTypeNetwork, ProtocolVersion);
    EXPECT_FALSE(peerCommands.Dispatch(&node, "vma", empty));
    std::string strError;
    EXPECT_TRUE(InstallMasternodeSeams(strError)) << strError;  // for the tear-down
}

}  // namespace
