// The system's critical sections: recursive mutexes (the named locks) and plain ones (leaf
// state), taken only through the scoped guard, in a blocking or a try form, at named lock sites.
// Both carry the clang thread-safety annotations, so GUARDED_BY and REQUIRES are checked. Lock
// order (cs_main before cs_wallet) is the callers' convention; the guard does not check it.
#pragma once

#include "util/threadsafety.h"

#include <boost/thread/recursive_mutex.hpp>

#include <mutex>
#include <shared_mutex>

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

// Locking it again on the holding thread deadlocks: for leaf state, where no call under the lock
// comes back to it.
class CAPABILITY("mutex") CMutex
{
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    void lock() ACQUIRE() { mutex.lock(); }
    void unlock() RELEASE() { mutex.unlock(); }
    // Succeeds at once when free; never waits.
    [[nodiscard]] bool try_lock() TRY_ACQUIRE(true) { return mutex.try_lock(); }

private:
    std::mutex mutex;
};

// Readers share it, a writer holds it alone; not recursive in either form.
class CAPABILITY("shared mutex") CSharedMutex
{
public:
    CSharedMutex() = default;
    CSharedMutex(const CSharedMutex&) = delete;
    CSharedMutex& operator=(const CSharedMutex&) = delete;

    void lock() ACQUIRE() { mutex.lock(); }
    void unlock() RELEASE() { mutex.unlock(); }
    [[nodiscard]] bool try_lock() TRY_ACQUIRE(true) { return mutex.try_lock(); }
    void lock_shared() ACQUIRE_SHARED() { mutex.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { mutex.unlock_shared(); }
    [[nodiscard]] bool try_lock_shared() TRY_ACQUIRE_SHARED(true)
    {
        return mutex.try_lock_shared();
    }

private:
    std::shared_mutex mutex;
};

// Holds a shared mutex as one of its readers for one scope.
class SCOPED_CAPABILITY CScopedSharedLock
{
public:
    explicit CScopedSharedLock(CSharedMutex& mutex) ACQUIRE_SHARED(mutex) : rMutex(mutex)
    {
        mutex.lock_shared();
    }
    ~CScopedSharedLock() RELEASE() { rMutex.unlock_shared(); }
    CScopedSharedLock(const CScopedSharedLock&) = delete;
    CScopedSharedLock& operator=(const CScopedSharedLock&) = delete;

private:
    CSharedMutex& rMutex;
};

// Holds a mutex (CRecursiveMutex, CMutex or CSharedMutex alone) for one scope. The name, file and
// line identify the site for whoever reads the code or a debugger; they cost nothing beyond being
// passed.
template <typename Mutex>
class SCOPED_CAPABILITY CScopedLock
{
public:
    CScopedLock(Mutex& mutex, const char* pszName, const char* pszFile, int nLine,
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
            pMutex->unlock();
        }
    }

    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

    // A try guard that failed owns nothing: the site must test it and skip its work.
    [[nodiscard]] bool OwnsLock() const { return fOwnsLock; }
    explicit operator bool() const { return fOwnsLock; }

private:
    Mutex* pMutex;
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
// Takes cs as one of its readers for the rest of the scope.
#define LOCK_SHARED(cs) CScopedSharedLock PELMORA_LOCK_CONCAT(sharedBlock, __LINE__)(cs)
// The value of the expression, evaluated with cs held only for it.
#define WITH_LOCK(cs, expr) [&]() -> decltype(auto) { LOCK(cs); return expr; }()
// Tries cs once; the guard called name tells whether it was taken.
#define TRY_LOCK(cs, name) CScopedLock name(cs, #cs, __FILE__, __LINE__, true)
