// Page locking and the page size, the system side of the locked-page registry.
// Stateless; safe from any thread.
#pragma once

#include <cstddef>

// The system's memory page size in bytes.
size_t GetSystemPageSize();

// Keep the range in physical memory (never written to swap); true when the system agreed.
bool LockMemoryRange(const void* addr, size_t len);
// Release the lock of the range; true when the system agreed.
bool UnlockMemoryRange(const void* addr, size_t len);
