// The outbound connection slots.
#include "net/semaphore.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

// Checks that units taken from a counting semaphore through slots are given back exactly once,
// whether by release, by move or at the end of a scope.
TEST(SemaphoreTest, SlotsTakeAndGiveBackUnits)
{
    CCountingSemaphore sem(2);
    {
        CSemaphoreSlot a(sem);
        // Passing true makes the slot try without waiting, so the third one below comes back empty
        // instead of blocking the test.
        CSemaphoreSlot b(sem, true);
        EXPECT_TRUE(b.IsHeld());
        CSemaphoreSlot c(sem, true);
        EXPECT_FALSE(c.IsHeld()) << "no unit left";
        EXPECT_EQ(sem.GetValue(), 0);
        CSemaphoreSlot moved;
        moved.MoveFrom(a);
        EXPECT_FALSE(a.IsHeld());
        EXPECT_TRUE(moved.IsHeld());
        EXPECT_EQ(sem.GetValue(), 0);
        b.Release();
        b.Release();
        EXPECT_EQ(sem.GetValue(), 1) << "a release gives back one unit once";
        // The source is empty, so the target ends up empty too and the count rises from 1 to 2.
        moved.MoveFrom(c);  // what it held goes back first
        EXPECT_EQ(sem.GetValue(), 2);
    }
    EXPECT_EQ(sem.GetValue(), 2);
}

TEST(SemaphoreTest, AWaitEndsWithAPostOrAnInterruption)
{
    CCountingSemaphore sem(0);
    bool fGot = false;
    boost::thread waiter([&] {
        CSemaphoreSlot slot(sem);
        fGot = slot.IsHeld();
    });
    // The post may come before the thread starts waiting; the count keeps the unit for it.
    sem.post();
    waiter.join();
    EXPECT_TRUE(fGot);
    EXPECT_EQ(sem.GetValue(), 1) << "the waiter's slot went back";

    // Takes the one unit, so the next thread has nothing to obtain and can end only by
    // interruption.
    CSemaphoreSlot held(sem);
    bool fInterrupted = false;
    boost::thread stuck([&] {
        try {
            CSemaphoreSlot slot(sem);
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    stuck.interrupt();
    stuck.join();
    EXPECT_TRUE(fInterrupted);
}
