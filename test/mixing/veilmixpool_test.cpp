// The pool's states: UpdateState and ClearSession, the time-outs of both roles as a table of
// (role, state, elapsed milliseconds), entries that expire, and the new-block throttle.
#include <gtest/gtest.h>

#include "mixfixture.h"
#include "support/busylock.h"
#include "support/testveilmixpool.h"

namespace {

using mixtest::MixingPoolTest;

class MixingStatesTest : public MixingPoolTest
{
protected:
    void SetState(int32_t nState)
    {
        LOCK(pool->cs_veilmix);
        pool->state = nState;
        pool->sessionID = 42;
        pool->nStateChangedMs = context.nNowMs;
    }
    std::string LastMessage() const
    {
        LOCK(pool->cs_veilmix);
        return pool->lastSessionMessage;
    }
};

TEST_F(MixingStatesTest, UpdateStateBroadcastsTheStateItLeaves)
{
    SetState(POOL_STATE_QUEUE);
    context.nNowMs += 500;
    ClearSent();
    std::string strLog = txbuild::LoggedBy([&] {
        LOCK(pool->cs_veilmix);
        pool->UpdateState(POOL_STATE_ACCEPTING_ENTRIES);
    });
    EXPECT_EQ(strLog, "CVeilmixPool::UpdateState() == 2 | 3 \n");
    EXPECT_EQ(SentOf(vParticipants[0].pnode, "vmsu"),
              std::vector<std::string>{VmsuHex(42, POOL_STATE_QUEUE, 0, MIX_STATUS_RESET, "")});
    {
        LOCK(pool->cs_veilmix);
        EXPECT_EQ(pool->nStateChangedMs, context.nNowMs);
    }
    // The same state: one log line, no new stamp, no broadcast.
    context.nNowMs += 500;
    strLog = txbuild::LoggedBy([&] {
        LOCK(pool->cs_veilmix);
        pool->UpdateState(POOL_STATE_ACCEPTING_ENTRIES);
        EXPECT_EQ(pool->nStateChangedMs, context.nNowMs - 500);
    });
    EXPECT_EQ(strLog, "CVeilmixPool::UpdateState() == 3 | 3 \n");
    EXPECT_TRUE(SentOf(vParticipants[0].pnode, "vmsu").empty());
    // A masternode never takes ERROR or SUCCESS.
    for (int32_t nState : {POOL_STATE_ERROR, POOL_STATE_SUCCESS}) {
        LOCK(pool->cs_veilmix);
        pool->UpdateState(nState);
        EXPECT_EQ(pool->state, POOL_STATE_ACCEPTING_ENTRIES);
    }
    EXPECT_TRUE(SentOf(vParticipants[0].pnode, "vmsu").empty());
    // ClearSession goes to IDLE silently and keeps the locked inputs.
    strLog = txbuild::LoggedBy([&] {
        LOCK(pool->cs_veilmix);
        pool->lockedInputs.emplace_back(COutPoint(uint256(std::string(64, '1')), 0));
        pool->ClearSession();
        EXPECT_EQ(pool->state, POOL_STATE_IDLE);
        EXPECT_EQ(pool->sessionID, 0);
        EXPECT_EQ(pool->lockedInputs.size(), 1u);
    });
    EXPECT_EQ(strLog, "");
    EXPECT_TRUE(SentOf(vParticipants[0].pnode, "vmsu").empty());
}

TEST_F(MixingStatesTest, TimeOutsOfBothRoles)
{
    struct Case
    {
        bool fMasternode;
        int32_t nFrom;
        int64_t nElapsedMs;
        int32_t nTo;
        const char* pszMessage;
    };
    const Case cases[] = {
        {true, POOL_STATE_QUEUE, 29999, POOL_STATE_QUEUE, ""},
        {true, POOL_STATE_QUEUE, 30000, POOL_STATE_IDLE, ""},
        {true, POOL_STATE_ACCEPTING_ENTRIES, 30000, POOL_STATE_IDLE, ""},
        {true, POOL_STATE_FINALIZE_TRANSACTION, 30000, POOL_STATE_IDLE, "Session timed out."},
        {true, POOL_STATE_TRANSMISSION, 29999, POOL_STATE_TRANSMISSION, ""},
        {true, POOL_STATE_TRANSMISSION, 30000, POOL_STATE_IDLE, "Session timed out."},
        {true, POOL_STATE_IDLE, 30000, POOL_STATE_IDLE, "Session timed out."},
        {true, POOL_STATE_SIGNING, 14999, POOL_STATE_SIGNING, ""},
        {true, POOL_STATE_SIGNING, 15000, POOL_STATE_IDLE, "Signing timed out."},
        {false, POOL_STATE_QUEUE, 39999, POOL_STATE_QUEUE, ""},
        {false, POOL_STATE_ACCEPTING_ENTRIES, 40000, POOL_STATE_IDLE, ""},
        {false, POOL_STATE_IDLE, 39999, POOL_STATE_IDLE, ""},
        {false, POOL_STATE_IDLE, 40000, POOL_STATE_ERROR, "Session timed out."},
        {false, POOL_STATE_SIGNING, 24999, POOL_STATE_SIGNING, ""},
        {false, POOL_STATE_SIGNING, 25000, POOL_STATE_ERROR, "Signing timed out."},
        {false, POOL_STATE_ERROR, 9999, POOL_STATE_ERROR, ""},
        {false, POOL_STATE_ERROR, 10000, POOL_STATE_IDLE, ""},
        {false, POOL_STATE_SUCCESS, 10000, POOL_STATE_IDLE, ""},
        {false, POOL_STATE_TRANSMISSION, 40000, POOL_STATE_ERROR, "Session timed out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fMasternode ? "masternode " : "client ") +
                     std::to_string(c.nFrom) + " after " + std::to_string(c.nElapsedMs));
        context.fMasternode = c.fMasternode;
        context.fMixing = !c.fMasternode;
        pool = std::make_unique<CTestVeilmixPool>(context);
        SetState(c.nFrom);
        context.nNowMs += c.nElapsedMs;
        pool->CheckTimeout();
        EXPECT_EQ(State(), c.nTo);
        EXPECT_EQ(LastMessage(), c.pszMessage);
    }
    // A node that neither mixes nor runs sessions has no time-outs.
    context.fMasternode = false;
    context.fMixing = false;
    pool = std::make_unique<CTestVeilmixPool>(context);
    SetState(POOL_STATE_SIGNING);
    context.nNowMs += 60000;
    pool->CheckTimeout();
    EXPECT_EQ(State(), POOL_STATE_SIGNING);
}

TEST_F(MixingStatesTest, ExpiredEntriesAreDroppedAndTheLastEndsTheSession)
{
    context.draws = {41};
    AdmitAll();
    pool->CheckQueueFilled();
    (void)Deliver(vParticipants[0].pnode, "vmi", EntryHex(0));
    OverrideClockTime(GetUnixTime() + 10);
    (void)Deliver(vParticipants[1].pnode, "vmi", EntryHex(1));
    ClearSent();
    // 30 s after the first: still there; 31 s: gone, with a status to everyone.
    OverrideClockTime(GetUnixTime() + 20);
    pool->CheckTimeout();
    {
        LOCK(pool->cs_veilmix);
        EXPECT_EQ(pool->entries.size(), 2u);
    }
    OverrideClockTime(GetUnixTime() + 1);
    pool->CheckTimeout();
    {
        LOCK(pool->cs_veilmix);
        EXPECT_EQ(pool->entries.size(), 1u);
        EXPECT_EQ(pool->state, POOL_STATE_ACCEPTING_ENTRIES);
    }
    EXPECT_EQ(SentOf(vParticipants[2].pnode, "vmsu"),
              std::vector<std::string>{
                  VmsuHex(42, POOL_STATE_ACCEPTING_ENTRIES, 1, MIX_STATUS_RESET, "")});
    OverrideClockTime(GetUnixTime() + 10);
    pool->CheckTimeout();
    EXPECT_EQ(State(), POOL_STATE_IDLE);
    EXPECT_EQ(Users(), 0);
}

TEST_F(MixingStatesTest, NewBlockRunsTheTimeOutsAtMostEveryTenSeconds)
{
    const int64_t nStart = GetUnixTime();
    pool->NewBlock();  // stamps the throttle
    SetState(POOL_STATE_QUEUE);
    context.nNowMs += VEILMIX_SESSION_TIMEOUT_MS;
    OverrideClockTime(nStart + 9);
    pool->NewBlock();
    EXPECT_EQ(State(), POOL_STATE_QUEUE);
    OverrideClockTime(nStart + 10);
    pool->NewBlock();
    EXPECT_EQ(State(), POOL_STATE_IDLE);
    // A clock that went back runs nothing either.
    SetState(POOL_STATE_QUEUE);
    context.nNowMs += VEILMIX_SESSION_TIMEOUT_MS;
    OverrideClockTime(nStart);
    pool->NewBlock();
    EXPECT_EQ(State(), POOL_STATE_QUEUE);
    // The block path's own check is not throttled.
    pool->TryCheckTimeout();
    EXPECT_EQ(State(), POOL_STATE_IDLE);
}

TEST_F(MixingStatesTest, BlockPathSkipsABusyPool)
{
    SetState(POOL_STATE_QUEUE);
    context.nNowMs += VEILMIX_SESSION_TIMEOUT_MS;
    {
        testsupport::BusyLock busy(pool->cs_veilmix);
        LOCK(cs_main);
        pool->TryCheckTimeout();
        pool->TryNewBlock();
        EXPECT_TRUE(busy.stillHeld());
    }
    EXPECT_EQ(State(), POOL_STATE_QUEUE);
    pool->CheckTimeout();  // the next tick
    EXPECT_EQ(State(), POOL_STATE_IDLE);
}

}  // namespace
