#include "util/sync.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Whether another thread could take the mutex right now (without waiting).
template <typename Mutex>
bool FreeForOtherThread(Mutex& cs)
{
    bool fTaken = false;
    std::thread([&] {
        TRY_LOCK(cs, lockTry);
        fTaken = lockTry.OwnsLock();
    }).join();
    return fTaken;
}

// Locks cs again and again on purpose: the analysis cannot know the mutex is recursive.
void TakeItTwiceMore(CRecursiveMutex& cs) NO_THREAD_SAFETY_ANALYSIS
{
    LOCK(cs);  // the holder takes it again without waiting
    TRY_LOCK(cs, lockAgain);
    EXPECT_TRUE(lockAgain.OwnsLock());
    EXPECT_FALSE(FreeForOtherThread(cs));
}

}  // namespace

TEST(CScopedLock, RecursionIsFreeOnlyAfterTheLastGuardEnds)
{
    CRecursiveMutex cs;
    {
        LOCK(cs);
        TakeItTwiceMore(cs);
        EXPECT_FALSE(FreeForOtherThread(cs));  // one level is still held
    }
    EXPECT_TRUE(FreeForOtherThread(cs));
}

TEST(CScopedLock, TryFormOnABusyMutexNeitherOwnsNorWaits)
{
    CRecursiveMutex cs;
    std::atomic<bool> fHeld{false};
    std::atomic<bool> fDone{false};
    std::thread holder([&] {
        LOCK(cs);
        fHeld = true;
        while (!fDone) {
            std::this_thread::yield();
        }
    });
    while (!fHeld) {
        std::this_thread::yield();
    }
    {
        // Returns although the holder never lets go until after this scope.
        TRY_LOCK(cs, lockTry);
        EXPECT_FALSE(lockTry.OwnsLock());
        EXPECT_FALSE(static_cast<bool>(lockTry));
    }  // a guard that owns nothing releases nothing
    fDone = true;
    holder.join();
    EXPECT_TRUE(FreeForOtherThread(cs));
}

TEST(CScopedLock, BlockingFormWaitsForTheHolder)
{
    CRecursiveMutex cs;
    std::atomic<bool> fAcquired{false};
    std::thread waiter;
    {
        LOCK(cs);
        waiter = std::thread([&] {
            LOCK(cs);
            fAcquired = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(fAcquired);
    }
    waiter.join();
    EXPECT_TRUE(fAcquired);
}

TEST(CScopedLock, ReleasesWhenAnExceptionLeavesTheScope)
{
    CRecursiveMutex cs;
    try {
        LOCK(cs);
        throw std::runtime_error("inside the lock");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(FreeForOtherThread(cs));
}

TEST(CScopedLock, GuardsSharedStateAcrossThreads)
{
    CRecursiveMutex csA;
    CRecursiveMutex csB;
    long nCounter = 0;  // a plain variable: only the locks make the increments safe
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                LOCK2(csA, csB);
                ++nCounter;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(nCounter, 8 * 20000);
    EXPECT_TRUE(FreeForOtherThread(csA));
    EXPECT_TRUE(FreeForOtherThread(csB));
}

namespace {

// Whether another thread could read under the mutex right now (without waiting).
bool FreeForOtherReader(CSharedMutex& cs)
{
    bool fTaken = false;
    std::thread([&] {
        if (cs.try_lock_shared()) {
            cs.unlock_shared();
            fTaken = true;
        }
    }).join();
    return fTaken;
}

}  // namespace

TEST(CScopedLock, PlainAndSharedMutexesExcludeWhomTheyShould)
{
    CMutex plain;
    {
        LOCK(plain);
        EXPECT_FALSE(FreeForOtherThread(plain));
    }
    EXPECT_TRUE(FreeForOtherThread(plain));

    CSharedMutex shared;
    {
        LOCK_SHARED(shared);
        EXPECT_TRUE(FreeForOtherReader(shared));   // readers share it
        EXPECT_FALSE(FreeForOtherThread(shared));  // a writer waits for them
    }
    {
        LOCK(shared);
        EXPECT_FALSE(FreeForOtherReader(shared));
        EXPECT_FALSE(FreeForOtherThread(shared));
    }
    EXPECT_TRUE(FreeForOtherReader(shared));
    EXPECT_TRUE(FreeForOtherThread(shared));
}

TEST(CConditionVariable, WaitsUntilNotifiedAndTimesOutOtherwise)
{
    CMutex cs;
    CConditionVariable cond;
    bool fReady = false;  // guarded by cs; a plain local the analysis does not see
    std::thread notifier([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            LOCK(cs);
            fReady = true;
        }
        cond.NotifyOne();
    });
    {
        LOCK(cs);
        while (!fReady)
            cond.Wait(cs);
        EXPECT_TRUE(fReady);
        // Nobody notifies again: the timed wait ends by itself, with cs held once more.
        EXPECT_FALSE(cond.WaitForMs(cs, 10));
    }
    notifier.join();
    EXPECT_TRUE(FreeForOtherThread(cs));
}

TEST(CInterruptibleCondition, AnInterruptEndsTheWaitAndLetsTheMutexGo)
{
    CMutex cs;
    CInterruptibleCondition cond;
    std::atomic<bool> fInterrupted{false};
    boost::thread waiter([&] {
        try {
            LOCK(cs);
            while (true)
                cond.Wait(cs);
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    waiter.interrupt();
    waiter.join();
    EXPECT_TRUE(fInterrupted);
    EXPECT_TRUE(FreeForOtherThread(cs));
}

namespace {

// Takes first, then second, at lines the reports can be matched against.
template <typename M1, typename M2>
void TakeInOrder(M1& first, M2& second)
{
    LOCK(first);
    LOCK(second);
}

class LockOrderChecker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!lockorder::ENABLED)
            GTEST_SKIP() << "built without PELMORA_LOCK_ORDER";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

}  // namespace

TEST_F(LockOrderChecker, AbortsOnAReversedPairNamingBothLocksAndSites)
{
    CRecursiveMutex cs_first;
    CMutex cs_second;
    // Seen once in this order, on another thread: orders hold across threads.
    std::thread([&] { TakeInOrder(cs_first, cs_second); }).join();
    const std::string strSite = "sync_test\\.cpp:[0-9]+";
    EXPECT_DEATH(
        {
            LOCK(cs_second);
            LOCK(cs_first);
        },
        "lock order reversed: took cs_first \\(.*" + strSite +
            "\\) while holding cs_second "
            "\\(.*" +
            strSite + "\\); earlier second \\(.*" + strSite + "\\) was taken while holding first");
    // The same order again, any number of times, and the try form against it, are fine.
    TakeInOrder(cs_first, cs_second);
    {
        LOCK(cs_second);
        TRY_LOCK(cs_first, lockFirst);
        EXPECT_TRUE(lockFirst.OwnsLock());
    }
}

TEST_F(LockOrderChecker, ReentryAndSeparateHoldsAddNoOrder)
{
    CRecursiveMutex csA;
    CRecursiveMutex csB;
    [&]() NO_THREAD_SAFETY_ANALYSIS {
        LOCK(csA);
        LOCK(csA);  // a recursive re-entry of the one held
    }();
    {
        LOCK(csB);
    }
    {
        LOCK(csA);
    }
    // Nothing was ever held beside the other, so either order is the first.
    TakeInOrder(csB, csA);
}

TEST_F(LockOrderChecker, ATryNeverWaitsSoItSetsNoOrderButWhatFollowsItDoes)
{
    CRecursiveMutex cs_outer;
    CRecursiveMutex cs_tried;
    CRecursiveMutex cs_after;
    {
        LOCK(cs_outer);
        TRY_LOCK(cs_tried, lockTried);
        ASSERT_TRUE(lockTried.OwnsLock());
        LOCK(cs_after);  // cs_outer, then cs_tried, before cs_after
    }
    TakeInOrder(cs_tried, cs_outer);  // the reverse of the try: no wait, no cycle
    EXPECT_DEATH(TakeInOrder(cs_after, cs_tried),
                 "took second \\(.*\\) while holding first .*earlier cs_after \\(.*\\) was "
                 "taken while holding cs_tried");
}

TEST_F(LockOrderChecker, ADestroyedMutexTakesItsOrdersWithIt)
{
    CRecursiveMutex csKept;
    std::optional<CRecursiveMutex> gone;
    gone.emplace();
    TakeInOrder(csKept, *gone);
    // A new mutex at the same address is another lock, free to come first.
    gone.emplace();
    TakeInOrder(*gone, csKept);
}

TEST_F(LockOrderChecker, AbortsWhenAPlainMutexIsTakenAgainOrAnAssertedLockIsNotHeld)
{
    CMutex cs_leaf;
    EXPECT_DEATH(
        {
            LOCK(cs_leaf);
            [&]() NO_THREAD_SAFETY_ANALYSIS { LOCK(cs_leaf); }();
        },
        "lock taken again by its holder: cs_leaf \\(.*sync_test\\.cpp:[0-9]+\\)");
    EXPECT_DEATH([&]() NO_THREAD_SAFETY_ANALYSIS { AssertLockHeld(cs_leaf); }(),
                 "lock not held: cs_leaf \\(.*sync_test\\.cpp:[0-9]+\\)");
    LOCK(cs_leaf);
    AssertLockHeld(cs_leaf);
}
