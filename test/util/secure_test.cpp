#include "util/secure.h"

#include "support/pagelock.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records the system calls a registry makes instead of making them.
struct FakeLocker
{
    std::vector<std::pair<uintptr_t, size_t>> locks, unlocks;
    bool refuse = false;
    bool Lock(const void* addr, size_t len)
    {
        locks.emplace_back(reinterpret_cast<uintptr_t>(addr), len);
        return !refuse;
    }
    bool Unlock(const void* addr, size_t len)
    {
        unlocks.emplace_back(reinterpret_cast<uintptr_t>(addr), len);
        return !refuse;
    }
};

class TestRegistry : public LockedPageRegistryBase<FakeLocker>
{
public:
    TestRegistry() : LockedPageRegistryBase(kPage) {}
    static constexpr size_t kPage = 4096;
    FakeLocker& Calls() { return locker; }
};

const void* At(uintptr_t addr)
{
    return reinterpret_cast<const void*>(addr);
}

// Locked memory of this process in kB, from the kernel's own accounting.
long ReadVmLckKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmLck:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Whether the system lets this process lock len bytes right now.
bool ProbeLock(size_t len = 4096)
{
    std::vector<unsigned char> buf(len);
    if (mlock(buf.data(), len) != 0)
        return false;
    munlock(buf.data(), len);
    return true;
}

}  // namespace

TEST(LockedPageRegistry, SharedPageIsLockedOnceAndReleasedWithTheLastRange)
{
    TestRegistry reg;
    const uintptr_t page = 0x7f0000010000;
    reg.LockPages(At(page + 64), 32);
    reg.LockPages(At(page + 512), 32);
    EXPECT_EQ(reg.GetLockedPageCount(), 1);
    ASSERT_EQ(reg.Calls().locks.size(), 1u);
    EXPECT_EQ(reg.Calls().locks[0], std::make_pair(page, TestRegistry::kPage));

    reg.UnlockPages(At(page + 64), 32);
    EXPECT_EQ(reg.GetLockedPageCount(), 1);
    EXPECT_TRUE(reg.Calls().unlocks.empty());
    reg.UnlockPages(At(page + 512), 32);
    EXPECT_EQ(reg.GetLockedPageCount(), 0);
    ASSERT_EQ(reg.Calls().unlocks.size(), 1u);
    EXPECT_EQ(reg.Calls().unlocks[0], std::make_pair(page, TestRegistry::kPage));
}

TEST(LockedPageRegistry, RangesCountEveryPageTheyTouch)
{
    // Addresses above 4 GiB: pages that differ only in the high bits stay apart.
    const uintptr_t base = 0x5500000000 + 5 * TestRegistry::kPage;
    struct Case
    {
        uintptr_t addr;
        size_t len;
        int pages;
    } cases[] = {
        {base - 16, 32, 2},                          // straddles a page boundary
        {base, TestRegistry::kPage, 1},              // exactly one page
        {base + 1, TestRegistry::kPage, 2},          // one byte into the next
        {base - 1, 2 * TestRegistry::kPage + 2, 4},  // spans two, touches four
        {base, 0, 0},                                // empty range: nothing
        {base + 0x100000000, 32, 1},                 // same low 32 bits, another page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        TestRegistry reg;
        reg.LockPages(At(c.addr), c.len);
        EXPECT_EQ(reg.GetLockedPageCount(), c.pages);
        EXPECT_EQ(reg.Calls().locks.size(), static_cast<size_t>(c.pages));
        reg.UnlockPages(At(c.addr), c.len);
        EXPECT_EQ(reg.GetLockedPageCount(), 0);
        EXPECT_EQ(reg.Calls().unlocks.size(), static_cast<size_t>(c.pages));
    }

    TestRegistry reg;
    reg.LockPages(At(base), 32);
    reg.LockPages(At(base + 0x100000000), 32);
    EXPECT_EQ(reg.GetLockedPageCount(), 2);
    reg.UnlockPages(At(base), 32);
    reg.UnlockPages(At(base + 0x100000000), 32);
}

TEST(LockedPageRegistry, RefusedLockIsStillCounted)
{
    TestRegistry reg;
    reg.Calls().refuse = true;
    reg.LockPages(At(0x10000), 100);
    EXPECT_EQ(reg.GetLockedPageCount(), 1);
    reg.UnlockPages(At(0x10000), 100);
    EXPECT_EQ(reg.GetLockedPageCount(), 0);
}

TEST(LockedPageRegistryDeathTest, BrokenBookkeepingStopsTheProcess)
{
    EXPECT_DEATH(
        {
            TestRegistry reg;
            reg.UnlockPages(At(0x10000), 1);
        },
        "it != histogram.end\\(\\).*src/allocators");
    EXPECT_DEATH(
        {
            TestRegistry reg;
            reg.LockPages(At(0x10000), 1);
        },
        "this->GetLockedPageCount\\(\\) == 0.*src/allocators");
    EXPECT_DEATH({ LockedPageRegistryBase<FakeLocker> reg(3000); },
                 "!\\(page_size & \\(page_size-1\\)\\).*src/allocators");
}

TEST(LockedPageRegistry, ProcessRegistryIsOneObjectOnTheSystemPageSize)
{
    LockedPageRegistry& reg = LockedPageRegistry::Instance();
    EXPECT_EQ(&reg, &LockedPageRegistry::Instance());
    EXPECT_EQ(reg.GetPageSize(), static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

TEST(LockObjectMemory, CountsTheObjectAndWipesItOnUnlock)
{
    LockedPageRegistry& reg = LockedPageRegistry::Instance();
    const int before = reg.GetLockedPageCount();
    alignas(64) unsigned char secret[32];
    std::memset(secret, 0x5A, sizeof(secret));
    LockObjectMemory(secret);
    EXPECT_EQ(reg.GetLockedPageCount(), before + 1);
    UnlockObjectMemory(secret);
    EXPECT_EQ(reg.GetLockedPageCount(), before);
    EXPECT_TRUE(
        std::all_of(secret, secret + sizeof(secret), [](unsigned char c) { return c == 0; }));
}

TEST(SecureByteVector, GrowingReplacesTheLockedBlock)
{
    LockedPageRegistry& reg = LockedPageRegistry::Instance();
    const int before = reg.GetLockedPageCount();
    const size_t page = reg.GetPageSize();
    {
        SecureByteVector empty;
        EXPECT_EQ(reg.GetLockedPageCount(), before);  // no capacity, nothing locked

        SecureByteVector v(1);
        const int small = reg.GetLockedPageCount();
        EXPECT_GE(small, before + 1);
        v.resize(8 * page);  // the old block goes, a larger one of 8 or 9 pages replaces it
        EXPECT_GE(reg.GetLockedPageCount(), before + 8);
        EXPECT_LE(reg.GetLockedPageCount(), before + 10);
        v.clear();
        v.shrink_to_fit();
        EXPECT_EQ(reg.GetLockedPageCount(), before);
    }
    EXPECT_EQ(reg.GetLockedPageCount(), before);
}

TEST(SecureMemory, KernelLockedMemoryFollowsTheSecrets)
{
    // The kernel's own count, not the registry's: proves the pages really are locked.
    if (!kSystemLocksPages)
        GTEST_SKIP() << "page locking is disabled in this build";
    if (!ProbeLock(1024 * 1024))
        GTEST_SKIP() << "this process may not lock 1 MiB";
    ASSERT_EQ(ReadVmLckKb(), 0);
    {
        SecureByteVector key(256 * 1024, 0x11);
        SecretString pass;
        pass.reserve(100);
        pass = "correct horse battery staple";
        EXPECT_GE(ReadVmLckKb(), 256);
    }
    EXPECT_EQ(ReadVmLckKb(), 0);
}

// Exit code 0 when a secure vector works and is counted although every page lock is refused.
int AllocateWithoutLockLimit()
{
    struct rlimit none;
    none.rlim_cur = none.rlim_max = 0;
    if (setrlimit(RLIMIT_MEMLOCK, &none) != 0)
        return 2;
    // A privileged process (root in a container) is not bound by the limit: drop that privilege.
    struct __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct caps[2];
    if (syscall(SYS_capget, &hdr, caps) != 0)
        return 2;
    caps[CAP_TO_INDEX(CAP_IPC_LOCK)].effective &= ~CAP_TO_MASK(CAP_IPC_LOCK);
    if (syscall(SYS_capset, &hdr, caps) != 0)
        return 2;
    if (ProbeLock())
        return 2;
    LockedPageRegistry& reg = LockedPageRegistry::Instance();
    const int before = reg.GetLockedPageCount();
    SecureByteVector v(100, 7);
    if (v[99] != 7 || reg.GetLockedPageCount() < before + 1)
        return 3;
    if (ReadVmLckKb() != 0)
        return 4;
    v = SecureByteVector();
    return reg.GetLockedPageCount() == before ? 0 : 5;
}

TEST(SecureMemoryDeathTest, RefusedLockStillAllocatesAndCounts)
{
    if (!kSystemLocksPages)
        GTEST_SKIP() << "page locking is disabled in this build";
    // In a child whose lock limit is 0 the system refuses every lock; nothing else changes.
    EXPECT_EXIT(std::_Exit(AllocateWithoutLockLimit()), ::testing::ExitedWithCode(0), "");
}

// Both allocators must overwrite the whole block before handing it back. Watch the frees of this
// test program to see the bytes as they leave. AddressSanitizer and ThreadSanitizer bring their
// own operator new and delete (a replaced pair is reported as mismatched, hides frees from the
// race checks, or fails to link against clang's static runtime), so the watch exists only
// without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELMORA_WATCH_FREES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELMORA_WATCH_FREES 0
#endif
#endif
#ifndef PELMORA_WATCH_FREES
#define PELMORA_WATCH_FREES 1
#endif

#if PELMORA_WATCH_FREES
namespace {
const void* watched_block = nullptr;
std::vector<unsigned char> bytes_at_free;
size_t watched_len = 0;
}  // namespace

// Not inlined, so the compiler sees the replaced pair as the one it is.
__attribute__((noinline)) void* operator new(size_t n)
{
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

__attribute__((noinline)) void operator delete(void* p) noexcept
{
    if (p != nullptr && p == watched_block) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        watched_block = nullptr;
        bytes_at_free.assign(b, b + watched_len);
    }
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

template <typename Alloc>
void ExpectWipedOnRelease()
{
    Alloc alloc;
    const size_t n = 200;
    unsigned char* p = alloc.allocate(n);
    std::memset(p, 0xC3, n);
    bytes_at_free.clear();
    watched_len = n;
    watched_block = p;
    alloc.deallocate(p, n);
    ASSERT_EQ(bytes_at_free.size(), n) << "block was not freed";
    EXPECT_TRUE(std::all_of(bytes_at_free.begin(), bytes_at_free.end(),
                            [](unsigned char c) { return c == 0; }));
}

TEST(SecureAllocator, WipesTheWholeBlockBeforeFreeing)
{
    ExpectWipedOnRelease<SecureAllocator<unsigned char>>();
}

TEST(CleansingAllocator, WipesTheWholeBlockBeforeFreeingWithoutLocking)
{
    const int before = LockedPageRegistry::Instance().GetLockedPageCount();
    std::vector<unsigned char, CleansingAllocator<unsigned char>> v(10000, 1);
    EXPECT_EQ(LockedPageRegistry::Instance().GetLockedPageCount(), before);
    ExpectWipedOnRelease<CleansingAllocator<unsigned char>>();
}
#endif  // PELMORA_WATCH_FREES
