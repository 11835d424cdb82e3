/*
 * Thin wrappers over mlock, munlock and sysconf that report success as a bool; the page size falls
 * back to 4096.
 */
#include "platform/memlock.h"

#include <sys/mman.h>
#include <unistd.h>

size_t GetSystemPageSize()
{
    long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : 4096;
}

bool LockMemoryRange(const void* addr, size_t len)
{
    return mlock(addr, len) == 0;
}

bool UnlockMemoryRange(const void* addr, size_t len)
{
    return munlock(addr, len) == 0;
}
