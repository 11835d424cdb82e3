// Memory for secrets: pages locked in physical memory while a secret lives on them, and every
// buffer wiped before release. The registry's own mutex guards its page counts; it is a leaf lock
// (nothing else is taken under it), so any thread may lock and unlock, holding any other lock.
#pragma once

#include "util/cleanse.h"
#include "util/sync.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

// Stops the process with the text of a broken invariant of the page bookkeeping.
[[noreturn]] void SecureMemoryAssertionFailed(const char* expr, int line);

// The system's page locking.
class PageLocker
{
public:
    bool Lock(const void* addr, size_t len);
    bool Unlock(const void* addr, size_t len);
};

// Counts for every page how many locked ranges touch it, so that a page shared by several
// secrets is locked once and released only with the last of them. The locker is a parameter so
// that tests can watch the system calls; the process uses LockedPageRegistry.
template <class Locker>
class LockedPageRegistryBase
{
public:
    explicit LockedPageRegistryBase(size_t page_size_in) : page_size(page_size_in)
    {
        if (page_size == 0 || (page_size & (page_size - 1)) != 0) {
            SecureMemoryAssertionFailed("!(page_size & (page_size-1))", __LINE__);
        }
        page_mask = ~(page_size - 1);
    }

    ~LockedPageRegistryBase()
    {
        if (this->GetLockedPageCount() != 0) {
            SecureMemoryAssertionFailed("this->GetLockedPageCount() == 0", __LINE__);
        }
    }

    LockedPageRegistryBase(const LockedPageRegistryBase&) = delete;
    LockedPageRegistryBase& operator=(const LockedPageRegistryBase&) = delete;

    // Count the pages of a range in; a page entering the count is locked. A refused lock is not
    // an error: the page is counted all the same, and its secret is still wiped on release.
    void LockPages(const void* addr, size_t len)
    {
        ForEachPage(addr, len, [this](uintptr_t page) REQUIRES(mutex) {
            auto it = histogram.find(page);
            if (it == histogram.end()) {
                locker.Lock(reinterpret_cast<const void*>(page), page_size);
                histogram.emplace(page, 1);
            } else {
                ++it->second;
            }
        });
    }

    // Count the pages of a range out; a page leaving the count is unlocked.
    void UnlockPages(const void* addr, size_t len)
    {
        ForEachPage(addr, len, [this](uintptr_t page) REQUIRES(mutex) {
            auto it = histogram.find(page);
            if (!(it != histogram.end())) {
                SecureMemoryAssertionFailed("it != histogram.end()", __LINE__);
            }
            if (--it->second == 0) {
                locker.Unlock(reinterpret_cast<const void*>(page), page_size);
                histogram.erase(it);
            }
        });
    }

    // Number of distinct pages counted in.
    int GetLockedPageCount()
    {
        LOCK(mutex);
        return static_cast<int>(histogram.size());
    }

    size_t GetPageSize() const { return page_size; }

protected:
    Locker locker;

private:
    // Runs f on the base of every page the range touches, under the mutex for the whole range
    // (f is annotated to need it).
    template <typename F>
    void ForEachPage(const void* addr, size_t len, F f) EXCLUDES(mutex)
    {
        if (len == 0)
            return;
        LOCK(mutex);
        const uintptr_t first = reinterpret_cast<uintptr_t>(addr) & page_mask;
        const uintptr_t last = (reinterpret_cast<uintptr_t>(addr) + len - 1) & page_mask;
        for (uintptr_t page = first;; page += page_size) {
            f(page);
            if (page == last)
                break;  // not page <= last: the top page of the address space would wrap
        }
    }

    CMutex mutex;
    const uintptr_t page_size;
    uintptr_t page_mask;
    std::map<uintptr_t, int> histogram GUARDED_BY(mutex);
};

class LockedPageRegistry : public LockedPageRegistryBase<PageLocker>
{
public:
    // The one registry of the process, created on first use. It is never destroyed, so objects
    // with static storage that still hold secrets at exit can release them in any order.
    static LockedPageRegistry& Instance();

private:
    explicit LockedPageRegistry(size_t page_size_in) : LockedPageRegistryBase(page_size_in) {}
};

// Lock a fixed-size object where it lies (for instance a key's 32 secret bytes).
template <typename T>
void LockObjectMemory(const T& t)
{
    LockedPageRegistry::Instance().LockPages(static_cast<const void*>(&t), sizeof(T));
}

// Wipe the object's bytes, then release their pages; the wipe happens while still locked.
template <typename T>
void UnlockObjectMemory(T& t)
{
    CleanseMemory(static_cast<void*>(&t), sizeof(T));
    LockedPageRegistry::Instance().UnlockPages(static_cast<const void*>(&t), sizeof(T));
}

// Heap allocator that wipes every block before release; Pages says what else happens to the block
// while it is allocated. Containers hand over their whole capacity, so all of it is covered.
template <typename T, typename Pages>
struct WipingAllocator
{
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U, Pages>&) noexcept
    {
    }

    // As std::allocator: no object may exceed the signed size range.
    size_t max_size() const noexcept { return std::numeric_limits<ptrdiff_t>::max() / sizeof(T); }

    T* allocate(size_t n)
    {
        if (n > max_size())
            throw std::bad_array_new_length();
        T* p = static_cast<T*>(::operator new(n * sizeof(T)));
        Pages::Acquire(p, n * sizeof(T));
        return p;
    }

    void deallocate(T* p, size_t n) noexcept
    {
        if (p == nullptr)
            return;
        CleanseMemory(p, n * sizeof(T));
        Pages::Release(p, n * sizeof(T));
        ::operator delete(p);
    }

    template <typename U>
    bool operator==(const WipingAllocator<U, Pages>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const WipingAllocator<U, Pages>&) const noexcept
    {
        return false;
    }
};

struct LockedPages
{
    static void Acquire(const void* p, size_t len)
    {
        LockedPageRegistry::Instance().LockPages(p, len);
    }
    static void Release(const void* p, size_t len)
    {
        LockedPageRegistry::Instance().UnlockPages(p, len);
    }
};

struct UnlockedPages
{
    static void Acquire(const void*, size_t) {}
    static void Release(const void*, size_t) {}
};

// Heap memory whose pages are locked while allocated and which is wiped (while still locked)
// before release.
template <typename T>
using SecureAllocator = WipingAllocator<T, LockedPages>;

// Heap memory that is never locked but is wiped before release: serialization buffers, base58
// payloads and received message buffers, which pass secrets through now and then.
template <typename T>
using CleansingAllocator = WipingAllocator<T, UnlockedPages>;

// Passphrases. Reserve the room before filling one: a short string that never reserved is held
// inside the string object itself, outside the locked heap block.
typedef std::basic_string<char, std::char_traits<char>, SecureAllocator<char> > SecretString;

// Master keys, DER private keys and other secret byte strings.
typedef std::vector<unsigned char, SecureAllocator<unsigned char> > SecureByteVector;
