// Holds a lock on a thread of its own while it lives, as a busy core thread would, so that a
// test can show what only tries the lock and does not wait for it.
#pragma once

#include "util/sync.h"

#include <atomic>
#include <thread>

namespace testsupport {

template <typename Mutex>
class BusyLock
{
public:
    explicit BusyLock(Mutex& mutexIn) : mutex(mutexIn)
    {
        holder = std::thread([this] {
            LOCK(mutex);
            fHeld = true;
            while (!fRelease)
                std::this_thread::yield();
        });
        while (!fHeld)
            std::this_thread::yield();
    }
    ~BusyLock()
    {
        fRelease = true;
        holder.join();
    }
    BusyLock(const BusyLock&) = delete;
    BusyLock& operator=(const BusyLock&) = delete;

private:
    Mutex& mutex;
    std::atomic<bool> fHeld{false};
    std::atomic<bool> fRelease{false};
    std::thread holder;
};

}  // namespace testsupport
