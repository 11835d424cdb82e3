#include "util/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
        CScopedLock lockTry(cs, "cs", __FILE__, __LINE__, true);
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
