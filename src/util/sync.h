// The system's critical sections: recursive mutexes (the named locks) and plain ones (leaf
// state), taken only through the scoped guard, in a blocking or a try form, at named lock sites,
// and the condition variables that wait on a plain one. All carry the clang thread-safety
// annotations, so GUARDED_BY, EXCLUSIVE_LOCKS_REQUIRED and LOCKS_EXCLUDED are checked by the
// compiler; the order locks are taken in is checked at run time where PELMORA_LOCK_ORDER is on.
//
// The lock order. A thread that holds one of these locks waits only for those below it; locks
// that share a row are never held together. A member lock goes by its owner's name.
//   cs_shutdownRun                 shutdown's one run
//   cs_rpcStartStop                the RPC server's start and stop
//   a node's cs_vRecvMsg           its received messages: tried by the message thread, which
//                                  handles them under it
//   cs_veilmix | cs_masternodeMessages | cs_masternodeRefresh
//                                  the mixing pool, held by each of its entry points (the block
//                                  path, which comes with cs_main, only tries it) | one
//                                  masternode message, dispatch to return | the GUI's masternode
//                                  list refresh (try-locked only)
//   cs_main                        the chain, the index, the best chain
//   cs_wallet                      a wallet's fields and transactions
//   cs_nUnlockedUntil              the end of the wallet's unlock period
//   cs_KeyStore                    a key store's keys and scripts
//   cs_dbFiles                     the wallet environment's files
//   cs_localMasternode             the local masternode's key, input, service and status
//   CMasternodeMan::cs             the masternode list and who asked whom for it
//   CMemoryPool::cs                the memory pool
//   cs_paymentWinners | cs_sporks | cs_swiftlock
//                                  the payment winner votes | the sporks | the instant locks
//   cs_mapAlerts                   the alerts; relaying under it takes the node locks below
//   a node's cs_vSend              held while a message to it is built, and while it is sent to
//   cs_vNodes                      the peer list: under it a node's own locks are only ever tried
//   cs_mapLocalHost                the node's own addresses
//   CAddressManager::cs            the peer addresses heard of and tried
//   cs_setBanned                   the ban list
// Then the leaf locks: no call under one takes another lock but the log's and the peer clock's
// (csPeerTimeOffset; the log's mutexOpen, then csDataDirCache and mutexDebugLog):
//   chain and validation           CFreeRateLimiter::csFreeLimiter, csSignatureChecks,
//                                  csAlertSource, csConnections (the wallets' connections), the
//                                  shared database's mutex (LevelDB's own locks sit below it)
//   script                         cs_sigcache (shared by lookups)
//   wallet                         cs_keptAnswers, cs_ownUnspentNotes, the notify queue's mutex
//   masternode                     CMasternodeEntry::cs (a record's constructors and stored form),
//                                  cs_entries (masternode.conf), cs_collateralScript,
//                                  cs_mapBlockHashCache (it takes cs_main to walk, never under it),
//                                  the signed-message keepers' cs_messageKeys
//   mixing                         cs_broadcasts (the stored mixing broadcasts)
//   mining                         csHashMeter, csMinerGroup, csExtraNonce, csStakeGroup
//   network                        a node's cs_inventory and cs_subVersion, cs_vOneShotTargets then
//                                  cs_vAddedNodes, cs_nLastNodeId, cs_nBytesReceivedTotal,
//                                  cs_nBytesSentTotal, cs_proxySettings, csMessageWake,
//                                  csRequestSpacing, csPeersFileWrite, csBanListFileWrite, a
//                                  semaphore's mutex
//   peer protocol                  cs_handlers (the peer-command table), cs_testKey
//   RPC                            cs_rpcServer (under cs_rpcStartStop) then the task timers'
//                                  cs_timers, cs_rpcConnections,
//                                  cs_rpcTestPeer, cs_queue (the work queue) | a slot's cs_job,
//                                  a connection's csDirect, csKeptChainFigures, the stand-in
//                                  services' mutex (in cs_main's place where no node runs)
//   foundation                     cs_options, cs_warning, the page locker's mutex
//   GUI                            cs_heldNotifications, the start thread's cs_interrupt,
//                                  cs_actionHandOver
// Never cs_vNodes then cs_main: a peer released under cs_vNodes must not reach the chain.
// The checker learns every pair a thread waits for in order and aborts, naming both locks and
// where each was taken, when a thread later waits for a pair in the reverse order. A try never
// waits, so it sets no order and breaks none; a lock waited for while a tried one is held does.
// The orders declared on the locks themselves (ACQUIRED_BEFORE, ACQUIRED_AFTER) are checked at
// compile time as well: clang's beta analysis (scripts/check-thread-safety) refuses a function
// that waits, through the scoped guard, for a declared pair in the reverse order. It compares
// only the locks the function itself takes, not those its callers hold.
#pragma once

#include "util/threadsafety.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

// The lock-order checker's record of the calling thread; empty functions where it is off.
namespace lockorder {
#ifdef PELMORA_LOCK_ORDER
constexpr bool ENABLED = true;
// The thread is about to wait for pMutex at the site (or holds it after a try): a wait is checked
// against the orders seen so far, and a plain mutex taken again by its holder aborts as the
// deadlock it is, before the wait, so a deadlock is reported instead of entered. A lock that
// throws instead of taking the mutex is no hold: the site calls Released.
void Acquired(const void* pMutex, const char* pszName, const char* pszFile, int nLine, bool fTry,
              bool fRecursive);
// The thread's latest hold of pMutex ends.
void Released(const void* pMutex);
// The mutex is gone: the orders learnt for it no longer hold for whatever reuses its address.
void Forget(const void* pMutex);
// Aborts, naming the site, unless the calling thread holds pMutex.
void CheckHeld(const void* pMutex, const char* pszName, const char* pszFile, int nLine);
#else
constexpr bool ENABLED = false;
inline void Acquired(const void*, const char*, const char*, int, bool, bool) {}
inline void Released(const void*) {}
inline void Forget(const void*) {}
inline void CheckHeld(const void*, const char*, const char*, int) {}
#endif
}  // namespace lockorder

// The holder may lock again; each lock is matched by one release.
class CAPABILITY("mutex") CRecursiveMutex
{
public:
    static constexpr bool RECURSIVE = true;
    CRecursiveMutex() = default;
    ~CRecursiveMutex() { lockorder::Forget(this); }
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
    static constexpr bool RECURSIVE = false;
    CMutex() = default;
    ~CMutex() { lockorder::Forget(this); }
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
    static constexpr bool RECURSIVE = false;
    CSharedMutex() = default;
    ~CSharedMutex() { lockorder::Forget(this); }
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
    CScopedSharedLock(CSharedMutex& mutex, const char* pszName, const char* pszFile, int nLine)
        ACQUIRE_SHARED(mutex)
        : rMutex(mutex)
    {
        lockorder::Acquired(&mutex, pszName, pszFile, nLine, false, false);
        try {
            mutex.lock_shared();
        } catch (...) {
            lockorder::Released(&mutex);
            throw;
        }
    }
    ~CScopedSharedLock() RELEASE()
    {
        lockorder::Released(&rMutex);
        rMutex.unlock_shared();
    }
    CScopedSharedLock(const CScopedSharedLock&) = delete;
    CScopedSharedLock& operator=(const CScopedSharedLock&) = delete;

private:
    CSharedMutex& rMutex;
};

// Picks CScopedLock's try form.
struct CTryLockTag
{
};

// Holds a mutex (CRecursiveMutex, CMutex or CSharedMutex alone) for one scope. The name, file and
// line identify the site for the lock-order checker's report, a debugger and whoever reads it.
template <typename Mutex>
class SCOPED_CAPABILITY CScopedLock
{
public:
    CScopedLock(Mutex& mutex, const char* pszName, const char* pszFile, int nLine) ACQUIRE(mutex)
        : pMutex(&mutex), fOwnsLock(true)
    {
        lockorder::Acquired(&mutex, pszName, pszFile, nLine, false, Mutex::RECURSIVE);
        try {
            mutex.lock();
        } catch (...) {
            lockorder::Released(&mutex);
            throw;
        }
    }

    // The try form (TRY_LOCK): takes the mutex only when that needs no wait. The analysis counts
    // the mutex held only where the site has tested the guard (OwnsLock or the bool form).
    CScopedLock(Mutex& mutex, const char* pszName, const char* pszFile, int nLine, CTryLockTag)
        EXCLUDES(mutex)
        : pMutex(&mutex), fOwnsLock(mutex.try_lock())
    {
        if (fOwnsLock)
            lockorder::Acquired(&mutex, pszName, pszFile, nLine, true, Mutex::RECURSIVE);
    }

    ~CScopedLock() RELEASE()
    {
        if (fOwnsLock) {
            lockorder::Released(pMutex);
            pMutex->unlock();
        }
    }

    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

    // A try guard that failed owns nothing: the site must test it, once, and skip its work.
    [[nodiscard]] bool OwnsLock() TRY_ACQUIRE(true) { return fOwnsLock; }
    explicit operator bool() TRY_ACQUIRE(true) { return fOwnsLock; }

private:
    Mutex* pMutex;
    bool fOwnsLock;
};

// Takes cs at a site and leaves it held past the scope, for the rare lock that one call takes
// and another lets go (a message built over several calls); ENTER and LEAVE pair up.
template <typename Mutex>
void EnterCritical(Mutex& cs, const char* pszName, const char* pszFile, int nLine) ACQUIRE(cs)
{
    lockorder::Acquired(&cs, pszName, pszFile, nLine, false, Mutex::RECURSIVE);
    try {
        cs.lock();
    } catch (...) {
        lockorder::Released(&cs);
        throw;
    }
}
template <typename Mutex>
void LeaveCritical(Mutex& cs) RELEASE(cs)
{
    lockorder::Released(&cs);
    cs.unlock();
}
#define ENTER_CRITICAL_SECTION(cs) EnterCritical(cs, #cs, __FILE__, __LINE__)
#define LEAVE_CRITICAL_SECTION(cs) LeaveCritical(cs)

// Asserts that the calling thread holds cs: the analysis takes it as held from here on, and the
// lock-order checker, where on, aborts naming the site when it is not.
template <typename Mutex>
inline void AssertLockHeldAt(Mutex& cs, const char* pszName, const char* pszFile, int nLine)
    ASSERT_CAPABILITY(cs)
{
    lockorder::CheckHeld(&cs, pszName, pszFile, nLine);
}
#define AssertLockHeld(cs) AssertLockHeldAt(cs, #cs, __FILE__, __LINE__)

// Waits on a CMutex that the caller holds: the wait lets it go and has it again on return, so
// the analysis sees it held throughout. Wakes may be spurious: test the condition in a loop.
// Impl is std::condition_variable_any (never an interruption point) or boost's (an
// interruption point, for a thread that thread_group::interrupt_all must be able to stop).
template <typename Impl>
class CConditionVariableBase
{
public:
    CConditionVariableBase() = default;
    CConditionVariableBase(const CConditionVariableBase&) = delete;
    CConditionVariableBase& operator=(const CConditionVariableBase&) = delete;

    void Wait(CMutex& cs) EXCLUSIVE_LOCKS_REQUIRED(cs) { cond.wait(cs); }
    // False when the time ran out before a wake.
    bool WaitForMs(CMutex& cs, int64_t nMilliseconds) EXCLUSIVE_LOCKS_REQUIRED(cs)
    {
        if constexpr (std::is_same_v<Impl, boost::condition_variable_any>) {
            return cond.timed_wait(cs, boost::posix_time::milliseconds(nMilliseconds));
        } else {
            return cond.wait_for(cs, std::chrono::milliseconds(nMilliseconds)) ==
                   std::cv_status::no_timeout;
        }
    }
    void NotifyOne() { cond.notify_one(); }
    void NotifyAll() { cond.notify_all(); }

private:
    Impl cond;
};

using CConditionVariable = CConditionVariableBase<std::condition_variable_any>;
using CInterruptibleCondition = CConditionVariableBase<boost::condition_variable_any>;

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
#define LOCK_SHARED(cs) \
    CScopedSharedLock PELMORA_LOCK_CONCAT(sharedBlock, __LINE__)(cs, #cs, __FILE__, __LINE__)
// The value of the expression, evaluated with cs held only for it.
#define WITH_LOCK(cs, expr)   \
    [&]() -> decltype(auto) { \
        LOCK(cs);             \
        return expr;          \
    }()
// Tries cs once; the guard called name tells whether it was taken, and must be tested before
// anything cs guards is touched.
#define TRY_LOCK(cs, name) CScopedLock name(cs, #cs, __FILE__, __LINE__, CTryLockTag())
