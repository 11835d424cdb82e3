/*
 * Runs the periodic mixing work from one endless loop. VeilmixThreadMain passes the default steps
 * to RunVeilmixThread, which pauses and then calls VeilmixTick. The tick decides what is due from
 * its counter and calls it through CVeilmixTickSteps, whose methods forward to the node's global
 * objects.
 */
#include "mixing/veilmixthread.h"

#include "masternode/activemasternode.h"
#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "mixing/swiftlock.h"
#include "mixing/veilmixpool.h"
#include "util/thread.h"
#include "util/time.h"
#include "validation/mixingservices.h"

namespace {

constexpr uint32_t STATUS_AND_CLEANUP_TICKS = 60;
constexpr uint32_t AUTOMATIC_MIXING_TICKS = 15;
constexpr int64_t TICK_MS = 1000;

}  // namespace

bool CVeilmixTickSteps::IsLiteMode() const
{
    return fLiteMode;
}

bool CVeilmixTickSteps::IsChainSynced()
{
    return veilmixPool.IsChainSynced();
}

void CVeilmixTickSteps::LocalMasternodeStatus()
{
    localMasternode.ManageStatus();
}

void CVeilmixTickSteps::CleanUps()
{
    masternodeMan.CheckAndRemoveInactive();
    masternodeMan.CloseMixingConnections();
    paymentWinners.CleanPaymentList();
    ExpireSwiftlocks();
}

void CVeilmixTickSteps::PoolTimeouts()
{
    veilmixPool.CheckTimeout();
    veilmixPool.CheckQueueFilled();
}

bool CVeilmixTickSteps::IsPoolIdle()
{
    return veilmixPool.GetState() == POOL_STATE_IDLE;
}

bool CVeilmixTickSteps::TakeRetryRequest()
{
    return veilmixPool.TakeRetryRequest();
}

void CVeilmixTickSteps::AutomaticMixing()
{
    (void)veilmixPool.DoAutomaticDenominating();
}

void ExpireSwiftlocks()
{
    ExpireTransactionLocks();
}

bool VeilmixTick(CVeilmixTickSteps& steps, uint32_t& nTick)
{
    if (!steps.IsChainSynced())
        return false;
    // Counts synced ticks only, so a spell without sync delays the schedule without skipping part
    // of it. The status step is due on the first counted tick, the clean-ups only after a full
    // cycle.
    nTick++;
    if (nTick % STATUS_AND_CLEANUP_TICKS == 1)
        steps.LocalMasternodeStatus();
    else if (nTick % STATUS_AND_CLEANUP_TICKS == 0)
        steps.CleanUps();
    steps.PoolTimeouts();
    // Taken on each counted tick, so a request is used up at once. A retry bypasses both the
    // 15-tick spacing and the idle test, which otherwise sees the pool as the time-outs just left
    // it.
    const bool fRetry = steps.TakeRetryRequest();
    if (fRetry || (nTick % AUTOMATIC_MIXING_TICKS == 0 && steps.IsPoolIdle()))
        steps.AutomaticMixing();
    return true;
}

void RunVeilmixThread(CVeilmixTickSteps& steps, const std::function<void()>& pause)
{
    if (steps.IsLiteMode())
        return;
    NameCurrentThread("Pelmora-veilmix");
    uint32_t nTick = 0;
    while (true) {
        pause();
        (void)VeilmixTick(steps, nTick);
    }
}

void VeilmixThreadMain()
{
    CVeilmixTickSteps steps;
    RunVeilmixThread(steps, [] { SleepMilliseconds(TICK_MS); });
}
