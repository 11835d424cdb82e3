// Holds a lock on a thread of its own while it lives, as a busy core thread would, so that a
// test can show what only tries the lock and does not wait for it. It lets go by itself after
// maxHold, so that code that does wait ends the test with stillHeld() false instead of hanging.
#pragma once

#include "util/sync.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport {

template <typename Mutex>
class BusyLock
{
public:
    explicit BusyLock(Mutex& mutexIn,
                      std::chrono::milliseconds maxHold = std::chrono::milliseconds(30000))
        : mutex(mutexIn)
    {
        holder = std::thread([this, maxHold] {
            const auto deadline = std::chrono::steady_clock::now() + maxHold;
            LOCK(mutex);
            fHeld = true;
            while (!fRelease && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            fGaveUp = !fRelease;
        });
        while (!fHeld)
            std::this_thread::yield();
    }
    ~BusyLock()
    {
        fRelease = true;
        holder.join();
    }
    // The lock has been held throughout so far.
    bool stillHeld() const { return !fGaveUp; }
    BusyLock(const BusyLock&) = delete;
    BusyLock& operator=(const BusyLock&) = delete;

private:
    Mutex& mutex;
    std::atomic<bool> fHeld{false};
    std::atomic<bool> fRelease{false};
    std::atomic<bool> fGaveUp{false};
    std::thread holder;
};

}  // namespace testsupport
