// The system's critical sections: recursive mutexes taken only through the scoped guard, in a
// blocking or a try form, at named lock sites. Lock order (cs_main before cs_wallet) is the
// callers' convention; the guard does not check it.
#pragma once

#include "util/threadsafety.h"

#include <boost/thread/recursive_mutex.hpp>

// The holder may lock again; each lock is matched by one release.
class CAPABILITY("mutex") CRecursiveMutex
{
public:
    CRecursiveMutex() = default;
    CRecursiveMutex(const CRecursiveMutex&) = delete;
    CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;

    void lock() ACQUIRE() { mutex.lock(); }
    void unlock() RELEASE() { mutex.unlock(); }
    // Succeeds at once when free or already held by the caller; never waits.
    [[nodiscard]] bool try_lock() TRY_ACQUIRE(true) { return mutex.try_lock(); }

private:
    boost::recursive_mutex mutex;
};

// Releases one level of a mutex held by this thread; at zero the mutex is free.
inline void ReleaseRecursiveLock(CRecursiveMutex& mutex) RELEASE(mutex)
{
    mutex.unlock();
}

// Holds a mutex for one scope. The name, file and line identify the site for whoever reads the
// code or a debugger; they cost nothing beyond being passed.
class SCOPED_CAPABILITY CScopedLock
{
public:
    CScopedLock(CRecursiveMutex& mutex, const char* pszName, const char* pszFile, int nLine,
                bool fTry = false) ACQUIRE(mutex)
        : pMutex(&mutex), fOwnsLock(false)
    {
        (void)pszName;
        (void)pszFile;
        (void)nLine;
        if (fTry) {
            fOwnsLock = mutex.try_lock();
        } else {
            mutex.lock();
            fOwnsLock = true;
        }
    }

    ~CScopedLock() RELEASE()
    {
        if (fOwnsLock) {
            ReleaseRecursiveLock(*pMutex);
        }
    }

    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

    // A try guard that failed owns nothing: the site must test it and skip its work.
    [[nodiscard]] bool OwnsLock() const { return fOwnsLock; }
    explicit operator bool() const { return fOwnsLock; }

private:
    CRecursiveMutex* pMutex;
    bool fOwnsLock;
};

#define PELMORA_LOCK_CONCAT2(a, b) a##b
#define PELMORA_LOCK_CONCAT(a, b) PELMORA_LOCK_CONCAT2(a, b)

// Takes cs for the rest of the enclosing scope, waiting as long as needed.
#define LOCK(cs) \
    CScopedLock PELMORA_LOCK_CONCAT(criticalBlock, __LINE__)(cs, #cs, __FILE__, __LINE__)
// Takes cs1, then cs2, for the rest of the scope.
#define LOCK2(cs1, cs2)                                                                        \
    CScopedLock PELMORA_LOCK_CONCAT(criticalBlock1_, __LINE__)(cs1, #cs1, __FILE__, __LINE__); \
    CScopedLock PELMORA_LOCK_CONCAT(criticalBlock2_, __LINE__)(cs2, #cs2, __FILE__, __LINE__)
// Tries cs once; the guard called name tells whether it was taken.
#define TRY_LOCK(cs, name) CScopedLock name(cs, #cs, __FILE__, __LINE__, true)
