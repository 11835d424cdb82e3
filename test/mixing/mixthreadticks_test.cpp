// The mixing thread's schedule: which steps each synced tick runs, with the pause and the chain's
// sync state scripted, and the loop's lite-mode exit.
#include <gtest/gtest.h>

#include <boost/thread/exceptions.hpp>

#include <map>
#include <string>
#include <vector>

#include "mixing/veilmixthread.h"

namespace {

// Records the steps run; the sync answers come from a script.
class RecordingSteps : public CVeilmixTickSteps
{
public:
    bool fLite = false;
    bool fIdle = true;
    std::vector<bool> vSynced;  // per call; past the end: synced
    size_t nSyncCalls = 0;
    std::vector<std::string> vRun;

    bool IsLiteMode() const override { return fLite; }
    bool IsChainSynced() override
    {
        const bool f = nSyncCalls < vSynced.size() ? vSynced[nSyncCalls] : true;
        nSyncCalls++;
        return f;
    }
    void LocalMasternodeStatus() override { vRun.push_back("status"); }
    void CleanUps() override { vRun.push_back("cleanup"); }
    void PoolTimeouts() override { vRun.push_back("timeouts"); }
    bool IsPoolIdle() override { return fIdle; }
    bool fRetry = false;
    bool TakeRetryRequest() override
    {
        const bool f = fRetry;
        fRetry = false;
        return f;
    }
    void AutomaticMixing() override { vRun.push_back("automix"); }
};

using Steps = std::vector<std::string>;

// Runs ticks and files the steps of each under the counter value it ended with (0: the calls
// that did not count).
struct TickLog
{
    RecordingSteps steps;
    uint32_t nTick = 0;
    std::map<uint32_t, Steps> mapAt;

    void Run(int nCalls)
    {
        for (int i = 0; i < nCalls; i++) {
            steps.vRun.clear();
            const bool fCounted = VeilmixTick(steps, nTick);
            Steps& v = mapAt[fCounted ? nTick : 0];
            v.insert(v.end(), steps.vRun.begin(), steps.vRun.end());
        }
    }
    Steps At(uint32_t n) { return mapAt[n]; }
};

TEST(VeilmixThreadTicks, ScheduleOfTheSyncedTicks)
{
    TickLog log;
    log.Run(121);
    const struct
    {
        uint32_t nTick;
        Steps vExpected;
    } cases[] = {
        {1, {"status", "timeouts"}},
        {2, {"timeouts"}},
        {15, {"timeouts", "automix"}},
        {30, {"timeouts", "automix"}},
        {59, {"timeouts"}},
        {60, {"cleanup", "timeouts", "automix"}},
        {61, {"status", "timeouts"}},
        {120, {"cleanup", "timeouts", "automix"}},
        {121, {"status", "timeouts"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log.At(c.nTick), c.vExpected) << "tick " << c.nTick;
}

TEST(VeilmixThreadTicks, BusyPoolSkipsAutomaticMixingUntilTheNextFifteenth)
{
    TickLog log;
    log.steps.fIdle = false;
    log.Run(15);
    EXPECT_EQ(log.At(15), Steps{"timeouts"});
    log.steps.fIdle = true;
    log.Run(15);
    EXPECT_EQ(log.At(29), Steps{"timeouts"});
    EXPECT_EQ(log.At(30), (Steps{"timeouts", "automix"}));
}

// A join refused on the message thread is retried here on the next tick, busy pool or not.
TEST(VeilmixThreadTicks, RefusedJoinIsRetriedOnTheNextTick)
{
    TickLog log;
    log.Run(2);
    log.steps.fRetry = true;
    log.steps.fIdle = false;
    log.Run(2);
    EXPECT_EQ(log.At(3), (Steps{"timeouts", "automix"}));
    EXPECT_EQ(log.At(4), Steps{"timeouts"});
}

TEST(VeilmixThreadTicks, UnsyncedTicksRunNothingAndAreNotCounted)
{
    TickLog log;
    // Synced once, then five pauses out of sync, then synced again.
    log.steps.vSynced = {true, false, false, false, false, false};
    log.Run(6);
    EXPECT_EQ(log.nTick, 1u);
    EXPECT_EQ(log.At(0), Steps{});
    EXPECT_EQ(log.At(1), (Steps{"status", "timeouts"}));
    // Counting goes on where it stopped.
    log.Run(59);
    EXPECT_EQ(log.nTick, 60u);
    EXPECT_EQ(log.At(15), (Steps{"timeouts", "automix"}));
    EXPECT_EQ(log.At(60), (Steps{"cleanup", "timeouts", "automix"}));
}

// The loop pauses before each tick and stops when the pause is interrupted.
TEST(VeilmixThreadTicks, LoopPausesBeforeEachTickAndEndsOnInterruption)
{
    RecordingSteps steps;
    int nPauses = 0;
    size_t nRunAtPause = 0;
    const auto pause = [&] {
        // Nothing runs before the first pause, and each tick follows one.
        EXPECT_EQ(steps.nSyncCalls, static_cast<size_t>(nPauses));
        nRunAtPause = steps.vRun.size();
        if (++nPauses > 60)
            throw boost::thread_interrupted();
    };
    EXPECT_THROW(RunVeilmixThread(steps, pause), boost::thread_interrupted);
    EXPECT_EQ(nPauses, 61);
    EXPECT_EQ(steps.nSyncCalls, 60u);
    // The 60th tick was the last: the clean-ups, time-outs and automatic mixing.
    EXPECT_EQ(Steps(steps.vRun.end() - 3, steps.vRun.end()),
              (Steps{"cleanup", "timeouts", "automix"}));
    EXPECT_EQ(nRunAtPause, steps.vRun.size());
}

TEST(VeilmixThreadTicks, LiteModeEndsAtOnce)
{
    RecordingSteps steps;
    steps.fLite = true;
    int nPauses = 0;
    RunVeilmixThread(steps, [&] { nPauses++; });
    EXPECT_EQ(nPauses, 0);
    EXPECT_EQ(steps.nSyncCalls, 0u);
    EXPECT_TRUE(steps.vRun.empty());
}

}  // namespace
