#include "util/secure.h"

#include "platform/memlock.h"

#include <cstdio>
#include <cstdlib>

void SecureMemoryAssertionFailed(const char* expr, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file src/allocators, line %d\n", expr, line);
    std::fflush(stderr);
    std::abort();
}

bool PageLocker::Lock(const void* addr, size_t len)
{
    return LockMemoryRange(addr, len);
}

bool PageLocker::Unlock(const void* addr, size_t len)
{
    return UnlockMemoryRange(addr, len);
}

LockedPageRegistry& LockedPageRegistry::Instance()
{
    // Function-local static: concurrent first callers wait for the one creation. Deliberately
    // leaked (see the header).
    static LockedPageRegistry* const registry = new LockedPageRegistry(GetSystemPageSize());
    return *registry;
}
